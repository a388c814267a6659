// The fill stack: (fill, depth, right x) triples from buffer top to the end
// of the work buffer. The last triple is the visible fill; the others are
// unordered.
#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

struct Triple {
  int32_t fill, depth, right;
};

Triple *bottom() { return reinterpret_cast<Triple *>(E.w + E[WBufferTop]); }
Triple *top() { return reinterpret_cast<Triple *>(E.w + E.n - 3); }
int32_t tripleCount() { return (E.n - E[WBufferTop]) / 3; }

// Deeper first; at equal depth the smaller fill as an unsigned number.
bool sortsBefore(const Triple &a, const Triple &b) {
  if (a.depth != b.depth) return a.depth > b.depth;
  return static_cast<uint32_t>(a.fill) < static_cast<uint32_t>(b.fill);
}

void swapTriples(Triple *a, Triple *b) {
  Triple t = *a;
  *a = *b;
  *b = t;
}

Triple *find(int32_t fill, int32_t depth) {
  for (Triple *t = bottom(); t <= top(); t++)
    if (t->fill == fill && t->depth == depth) return t;
  return nullptr;
}

bool show(int32_t fill, int32_t depth, int32_t right) {
  if (!hasRoom(3)) {
    stopEngine(NoSpace);
    return false;
  }
  E[WBufferTop] -= 3;
  *bottom() = {fill, depth, right};
  if (tripleCount() > 1 && sortsBefore(*bottom(), *top())) swapTriples(bottom(), top());
  return true;
}

bool hide(int32_t fill, int32_t depth) {
  Triple *t = find(fill, depth);
  if (!t) return false;
  if (t != bottom()) *t = *bottom();
  E[WBufferTop] += 3;
  if (tripleCount() > 1) {
    Triple *best = bottom();
    for (Triple *c = bottom() + 1; c <= top(); c++)
      if (sortsBefore(*c, *best)) best = c;
    if (best != top()) swapTriples(best, top());
  }
  return true;
}

void toggle(int32_t fill, int32_t depth) {
  if (fill == 0) return;
  if (stackEmpty())
    show(fill, depth, FarRight);
  else if (!hide(fill, depth))
    show(fill, depth, FarRight);
}

}  // namespace

bool stackEmpty() { return E[WBufferTop] >= E.n; }
uint32_t topFill() { return stackEmpty() ? 0 : static_cast<uint32_t>(top()->fill); }
int32_t topRightX() { return stackEmpty() ? FarRight : top()->right; }

void removeExpired(int32_t x) {
  while (!stackEmpty() && top()->right <= x) hide(top()->fill, top()->depth);
}

bool toggleFills(const int32_t *edge) {
  if (!hasRoom(6)) {
    stopEngine(NoSpace);
    return false;
  }
  int32_t depth = add32(edge[EZ], edge[EZ]);
  toggle(edge[ELeftFill], depth);
  toggle(edge[ERightFill], depth);
  return true;
}

// Without room the engine stops rather than drop the stroke.
bool toggleStroke(const int32_t *edge) {
  int32_t fill = edge[WStrokeFill];
  if (fill == 0) return true;
  if (!hasRoom(3)) {
    stopEngine(NoSpace);
    return false;
  }
  int32_t right = add32(edge[EX], edge[WExtent]), depth = add32(add32(edge[EZ], edge[EZ]), 1);
  if (Triple *t = find(fill, depth)) {
    if (t->right < right) t->right = right;
    return true;
  }
  return show(fill, depth, right);
}

}  // namespace vec
