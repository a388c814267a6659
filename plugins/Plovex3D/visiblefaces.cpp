// Walking one line of the active edge table: the fill list of faces the
// line is inside of, its front face, and the crossings where a face behind
// comes in front; each visible stretch becomes a span.
#include <algorithm>
#include <cmath>

#include "plugins/Plovex3D/rasterrun.h"

namespace render3d {

namespace {

const int32_t NoCrossing = 0x7FFFFFFF;

// A window x in 20.12 from a double, held inside 32 bits.
int32_t fixedClamped(double v) {
  if (!(v > -2147483648.0)) return v != v ? NoCrossing : INT32_MIN;
  return v < 2147483647.0 ? static_cast<int32_t>(v) : NoCrossing;
}

bool inside(const Face *f) { return (f->flags & FaceInside) != 0; }
void toggleInside(Face *f) { f->flags ^= FaceInside; }

}  // namespace

void RasterRun::unlink(Face *f) {
  uint32_t n = number(f);
  if (f->previousFill)
    face(f->previousFill)->nextFill = f->nextFill;
  else if (fill_->head == n)
    fill_->head = f->nextFill;
  if (f->nextFill)
    face(f->nextFill)->previousFill = f->previousFill;
  else if (fill_->tail == n)
    fill_->tail = f->previousFill;
  f->previousFill = f->nextFill = 0;
}

void RasterRun::append(Face *f) { insertAfter(f, fill_->tail ? face(fill_->tail) : nullptr); }

// After `after`, or as the head when it is null.
void RasterRun::insertAfter(Face *f, Face *after) {
  uint32_t n = number(f);
  if (f == after) return;
  // A face is in the list at most once, so no walk over it can loop.
  if (f->previousFill || fill_->head == n) unlink(f);
  uint32_t next = after ? after->nextFill : fill_->head;
  f->previousFill = after ? number(after) : 0;
  f->nextFill = next;
  if (after)
    after->nextFill = n;
  else
    fill_->head = n;
  if (next)
    face(next)->previousFill = n;
  else
    fill_->tail = n;
}

// The old head goes to its place by min z, before the first face whose min z is not smaller.
void RasterRun::makeFront(Face *f) {
  if (Face *old = head()) {
    Face *before = old;
    for (Face *g = old->nextFill ? face(old->nextFill) : nullptr; g && g->minZ < old->minZ;
         g = g->nextFill ? face(g->nextFill) : nullptr)
      before = g;
    if (before != old) {
      unlink(old);
      insertAfter(old, before);
    }
  }
  insertAfter(f, nullptr);
}

void RasterRun::insertByDepth(Face *f) {
  Face *first = head(), *last = fill_->tail ? face(fill_->tail) : nullptr;
  if (!first || first == last || !(f->minZ < last->minZ)) return append(f);
  if (f->minZ > (first->minZ + last->minZ) / 2) {
    // Backward: after the last face whose min z is at most f's; never before the head.
    Face *g = last;
    while (g != first && !(g->minZ <= f->minZ)) g = face(g->previousFill);
    return insertAfter(f, g);
  }
  // Forward from the second face: before the first whose min z is at least f's.
  Face *g = face(first->nextFill);
  while (g && !(g->minZ >= f->minZ)) g = g->nextFill ? face(g->nextFill) : nullptr;
  insertAfter(f, g ? face(g->previousFill) : last);
}

void RasterRun::chooseFront(int32_t x, int32_t y) {
  Face *best = head();
  if (!best) return;
  double at = x / 4096.0, bestDepth = depthAt(best, at, y);
  for (Face *g = best->nextFill ? face(best->nextFill) : nullptr; g && !(bestDepth < g->minZ);
       g = g->nextFill ? face(g->nextFill) : nullptr) {
    double d = depthAt(g, at, y);
    if (d < bestDepth) best = g, bestDepth = d;
  }
  unlink(best);
  makeFront(best);
}

void RasterRun::crossEdge(Edge *e, int32_t y) {
  Face *a = e->leftFace ? face(e->leftFace) : nullptr, *b = e->rightFace ? face(e->rightFace) : nullptr;
  if (!a) return;
  if (b) {
    if (inside(a) != inside(b)) {
      Face *in = inside(a) ? a : b, *out = inside(a) ? b : a;
      unlink(in);
      makeFront(out);
    } else if (!inside(a)) {
      bool aFront = !(b->dzdx < a->dzdx);
      makeFront(aFront ? a : b);
      insertByDepth(aFront ? b : a);
    } else {
      unlink(a);
      unlink(b);
      chooseFront(e->x, y);
    }
    toggleInside(a);
    toggleInside(b);
    return;
  }
  if (inside(a)) {
    unlink(a);
    chooseFront(e->x, y);
  } else {
    makeFront(a);
  }
  toggleInside(a);
}

// An edge behind the front face: its faces join or leave the list without changing the front.
void RasterRun::crossQuietly(Edge *e, int32_t y, const Edge *left) {
  uint32_t faces[2] = {e->leftFace, e->rightFace};
  for (uint32_t n : faces) {
    if (!n) continue;
    Face *f = face(n);
    if (inside(f)) {
      unlink(f);
    } else {
      insertByDepth(f);
      if (head() && head() != f) crossingGoesOn(head(), f, left, y);
    }
    toggleInside(f);
  }
}

// Whether the front face P can be cut by F on this line; records the
// nearest cut in the pending crossing event. False: no later face can cut.
bool RasterRun::crossingGoesOn(Face *p, Face *f, const Edge *left, int32_t y) {
  if (!(p->maxZ > f->minZ)) return false;
  if (p->leftEdge == f->leftEdge || p->rightEdge == f->rightEdge) return true;
  if (!p->leftEdge || !p->rightEdge || !f->leftEdge || !f->rightEdge) return true;
  const Edge *pl = edge(p->leftEdge), *pr = edge(p->rightEdge), *fl = edge(f->leftEdge), *fr = edge(f->rightEdge);
  if (pl->x >> 12 == pr->x >> 12) return false;
  if (fl->x >> 12 == fr->x >> 12) return true;
  int32_t h = std::min(pr->x, fr->x);
  double zF, zP;
  if (fr->x < pr->x) {
    zF = fr->z, zP = depthAt(p, fr->x / 4096.0, y);
  } else {
    zF = depthAt(f, pr->x / 4096.0, y), zP = pr->z;
  }
  if (zF >= zP) return true;
  double xPl = pl->x, xPr = pr->x, xFl = fl->x, xFr = fr->x;
  double zPl = pl->z, zPr = pr->z, zFl = fl->z, zFr = fr->z;
  double u = (xPr - xPl) * (zFr - zFl) - (zPr - zPl) * (xFr - xFl);
  int32_t xc = left->x;
  if (u != 0)
    xc = fixedClamped(xPl + std::trunc((xPr - xPl) * ((zFr - zFl) * (xFl - xPl) - (xFr - xFl) * (zFl - zPl)) / u));
  xc = std::min(xc, h);
  // F shows only right of its own left edge: one passed behind P since the last event may lie right of
  // that event, and a cut left of it would draw F where it is not.
  if (fl->x > h) return true;
  xc = std::max(xc, fl->x);
  int32_t column = left->x >> 12;
  if (xc >> 12 <= column) xc = column >= (NoCrossing >> 12) ? NoCrossing : (column + 1) * 4096;
  // Only columns on the span matter: a cut left of it is made in column -1, one right of it never, so
  // faces far off screen cannot make a line walk through every column between.
  if (xc < -4096) xc = std::max(-4096, (column + 1) * 4096);
  if (xc >> 12 >= spanWidth) return true;
  if (xc < event2_->x) {
    event2_->x = xc;
    event2_->leftFace = number(p);
    event2_->rightFace = number(f);
  }
  return true;
}

void RasterRun::emptyFillList() {
  for (uint32_t n = fill_->head; n;) {
    Face *f = face(n);
    n = f->nextFill;
    toggleInside(f);
    f->previousFill = f->nextFill = 0;
  }
  fill_->head = fill_->tail = 0;
}

int32_t RasterRun::walk(int32_t y) {
  event2_->x = NoCrossing;
  emptyFillList();
  uint32_t count = table_->size, k = 1;
  const uint32_t *entries = tableEntries_;
  Edge *left = edge(entries[0]);
  int32_t code = RasterDone;
  while (k < count) {
    if (left == event1_) {
      // The face recorded as crossing in front; one that left the line meanwhile changes nothing.
      Face *f = event1_->rightFace ? face(event1_->rightFace) : nullptr;
      if (f && inside(f)) {
        unlink(f);
        makeFront(f);
      }
    } else {
      crossEdge(left, y);
    }
    for (Face *p = head(), *g = p && p->nextFill ? face(p->nextFill) : nullptr; g;
         g = g->nextFill ? face(g->nextFill) : nullptr)
      if (!crossingGoesOn(p, g, left, y)) break;
    Edge *right;
    if (!head()) {
      right = edge(entries[k++]);
    } else {
      right = edge(entries[k]);
      bool ended = false;
      while (right->x < event2_->x) {
        k++;
        Face *front = head();
        if (right->leftFace == number(front) || right->rightFace == number(front)) break;
        if (right->z < depthAt(front, right->x / 4096.0, y)) break;
        crossQuietly(right, y, left);
        if (k == count) {
          ended = true;
          break;
        }
        right = edge(entries[k]);
      }
      if (ended) break;
      if (right->x >= event2_->x) right = event2_;
    }
    if (Face *front = head()) {
      int32_t from = std::max((left->x >> 12) + 1, 0), to = std::min(right->x >> 12, spanWidth - 1);
      if (from <= to) code = drawSpan(front, from, to, y);
      if (code) break;
    }
    left = right;
    if (right == event2_) std::swap(event1_, event2_);
    event2_->x = NoCrossing;
  }
  emptyFillList();
  return code;
}

}  // namespace render3d
