// The scan loop: faces started line by line, their edges made or shared,
// the active edge table merged and stepped, each line walked and copied.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "plugins/Plovex3D/rasterrun.h"

namespace render3d {

namespace {

// Rasterises a run of prepared objects one window row at a time, from the top down. run() lets
// startFaces turn triples into faces, whose edges collect in an added list sorted by x; mergeAdded
// moves them into the active table, walk draws the row, and stepTable then advances or retires
// each edge. A retired V0-V1 edge puts the face's V1-V2 edge on the added list, so it joins the
// table before the next row is walked. Records refer to one another by one-based pool numbers, 0
// meaning none, and a nonzero result code ends the run at once.
int32_t rowOf(int32_t fixed) { return fixed >> 12; }

// Same place: the upper end of an edge matches on Y and z (X is already equal), the lower on X, Y and z.
bool sameUpper(const WindowVertex &a, const WindowVertex &b) { return a.Y == b.Y && a.z == b.z; }
bool sameLower(const WindowVertex &a, const WindowVertex &b) { return a.X == b.X && a.Y == b.Y && a.z == b.z; }

// Window (Y, X) order.
bool above(const WindowVertex &a, const WindowVertex &b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; }

}  // namespace

// Must come before any other method touches a pool or list, since they all work through these
// pointers.
void RasterRun::bind() {
  facePool_ = reinterpret_cast<PoolHeader *>(areas[FacePoolSlot].bytes);
  // Record 1 lies right behind the header, which leaves number 0 free to mean none.
  faces_ = reinterpret_cast<Face *>(areas[FacePoolSlot].bytes + PoolHeaderBytes);
  edgePool_ = reinterpret_cast<PoolHeader *>(areas[EdgePoolSlot].bytes);
  edges_ = reinterpret_cast<Edge *>(areas[EdgePoolSlot].bytes + PoolHeaderBytes);
  attributePool_ = reinterpret_cast<PoolHeader *>(areas[AttributePoolSlot].bytes);
  attributes_ = reinterpret_cast<Attribute *>(areas[AttributePoolSlot].bytes + PoolHeaderBytes);
  table_ = reinterpret_cast<EdgeTableHeader *>(areas[EdgeTableSlot].bytes);
  event1_ = reinterpret_cast<Edge *>(areas[EdgeTableSlot].bytes + sizeof(EdgeTableHeader));
  event2_ = event1_ + 1;
  tableEntries_ = reinterpret_cast<uint32_t *>(areas[EdgeTableSlot].bytes + EdgeTableEntriesAt);
  added_ = reinterpret_cast<EdgeListHeader *>(areas[AddedEdgesSlot].bytes);
  addedEntries_ = reinterpret_cast<uint32_t *>(areas[AddedEdgesSlot].bytes + sizeof(EdgeListHeader));
  fill_ = reinterpret_cast<FillListHeader *>(areas[FillListSlot].bytes);
  std::memset(event1_, 0, 2 * sizeof(Edge));
}

// Pools: the free list first, then the next record never handed out.
uint32_t RasterRun::take(PoolHeader *pool, uint8_t *records, size_t recordBytes) {
  // Does not test for room: callers compare freeRecords with what they need first.
  uint32_t i;
  if (pool->freeHead) {
    i = pool->freeHead;
    // Word 1 of a free record holds the number of the next free one. After giving back 3 and then
    // 5, freeHead is 5 and record 5 points to 3, so the next two takes return 5 and 3.
    pool->freeHead = reinterpret_cast<uint32_t *>(records + (i - 1) * recordBytes)[1];
    pool->freeCount--;
  } else {
    // used is the highest number handed out so far, so a fresh pool starts with record 1.
    i = ++pool->used;
  }
  // A reused record still holds its last owner's data; zeroing makes links such as rightFace and
  // firstAttribute start as none.
  std::memset(records + (i - 1) * recordBytes, 0, recordBytes);
  reinterpret_cast<uint32_t *>(records + (i - 1) * recordBytes)[0] = 1;
  return i;
}

// Overwrites the record's first two words, so anything still needed from them has to be read
// before the call.
void RasterRun::giveBack(PoolHeader *pool, uint8_t *records, size_t recordBytes, uint32_t i) {
  uint32_t *record = reinterpret_cast<uint32_t *>(records + (i - 1) * recordBytes);
  record[0] = 0;
  record[1] = pool->freeHead;
  pool->freeHead = i;
  pool->freeCount++;
}

// Answers false, with no record taken, for a vertex index of 0 or a triangle with next to no area.
bool RasterRun::createFace(const RasterObject &object, uint32_t objectNumber, const uint32_t *triple, Face **out) {
  uint32_t v[3] = {triple[0], triple[1], triple[2]};
  if (v[0] == 0 || v[1] == 0 || v[2] == 0) return false;
  WindowVertex w[3] = {vertexOf(object, v[0]), vertexOf(object, v[1]), vertexOf(object, v[2])};
  // Top to bottom, whatever order the image left them in.
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < 2 - pass; k++)
      if (above(w[k + 1], w[k])) std::swap(w[k], w[k + 1]), std::swap(v[k], v[k + 1]);
  double dx2 = w[2].x - w[0].x, dy2 = w[2].y - w[0].y, dx1 = w[1].x - w[0].x, dy1 = w[1].y - w[0].y;
  // Twice the signed area, and the divisor of the plane equations below. Corners (0,0), (0,4),
  // (4,4) give 4*4 - 4*0 = 16.
  double det = dx2 * dy1 - dy2 * dx1;
  if (det > -0.001 && det < 0.001) return false;
  Face *f = face(take(facePool_, reinterpret_cast<uint8_t *>(faces_), sizeof(Face)));
  // The object number has to be in place before vertex() is used on this face, because wordsOf
  // finds the object through these upper bits.
  f->flags = FaceInUse | object.faceFlags | objectNumber << FaceObjectShift;
  f->v0 = v[0], f->v1 = v[1], f->v2 = v[2];
  f->dx2 = static_cast<float>(dx2), f->dy2 = static_cast<float>(dy2);
  f->dx1 = static_cast<float>(dx1), f->dy1 = static_cast<float>(dy1);
  f->oneOverDet = static_cast<float>(1 / det);
  f->minZ = std::min({w[0].z, w[1].z, w[2].z}), f->maxZ = std::max({w[0].z, w[1].z, w[2].z});
  double dz1 = w[1].z - w[0].z, dz2 = w[2].z - w[0].z;
  // Depth change per pixel in x and y. With the corners (0,0), (0,4), (4,4) and depths 0, 0, 8,
  // dzdx is (4*8 - 0*4) / 16 = 2 and dzdy is (4*0 - 0*8) / 16 = 0.
  f->dzdx = static_cast<float>((dy1 * dz2 - dz1 * dy2) / det);
  f->dzdy = static_cast<float>((dx2 * dz1 - dx1 * dz2) / det);
  f->texture = object.texture;
  *out = f;
  return true;
}

// The callers pass ends on different rows and have checked for a free record. The new face becomes
// the left face; a second one may join later through sharedEdge.
Edge *RasterRun::newEdge(Face *f, uint32_t upper, uint32_t lower, uint32_t role) {
  Edge *e = edge(take(edgePool_, reinterpret_cast<uint8_t *>(edges_), sizeof(Edge)));
  WindowVertex u = vertex(f, upper), l = vertex(f, lower);
  e->flags = EdgeInUse | role;
  e->upper = upper, e->lower = lower;
  e->leftFace = number(f);
  e->x = u.X, e->z = u.z;
  // The lower end's row is not covered. From row 1 to row 4 gives 3 lines: rows 1, 2 and 3.
  e->lines = rowOf(l.Y) - rowOf(u.Y);
  int32_t dx = l.X - u.X;
  float dz = l.z - u.z;
  // An edge of one line is retired before it is ever stepped, so its dx serves only to order edges
  // in addEdges. Longer edges divide and truncate: 8192 over 3 lines steps by 2730.
  e->dx = e->lines < 2 ? dx : dx / e->lines;
  e->dz = e->lines < 2 ? dz : dz / static_cast<float>(e->lines);
  return e;
}

// The added-edge list stays sorted by x; a new edge goes after those of equal x.
void RasterRun::insertAdded(Edge *e) {
  // The caller has checked that the list has room for one more entry.
  uint32_t *begin = addedEntries_, *end = addedEntries_ + added_->size;
  uint32_t *at = std::upper_bound(begin, end, e->x, [&](int32_t x, uint32_t entry) { return x < edge(entry)->x; });
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * 4);
  *at = number(e);
  added_->size++;
}

// An added edge from `upper` to `lower` that has no right face yet; it takes `f` as its right face.
Edge *RasterRun::sharedEdge(const WindowVertex &upper, const WindowVertex &lower, Face *f) {
  uint32_t *begin = addedEntries_, *end = addedEntries_ + added_->size;
  // Searches the added list only, so an edge can be shared until mergeAdded moves it to the table.
  // The list being sorted by x lets the search stop after the entries of equal x.
  uint32_t *at = std::lower_bound(begin, end, upper.X, [&](uint32_t entry, int32_t x) { return edge(entry)->x < x; });
  for (; at != end && edge(*at)->x == upper.X; at++) {
    Edge *e = edge(*at);
    // An edge has room for two faces; a third face on the same line gets an edge of its own.
    if (e->rightFace) continue;
    // The stored vertex indices belong to the left face's object, so positions are compared rather
    // than indices, and faces of different objects can share an edge.
    Face *owner = face(e->leftFace);
    if (sameUpper(vertex(owner, e->upper), upper) && sameLower(vertex(owner, e->lower), lower)) {
      e->rightFace = number(f);
      return e;
    }
  }
  return nullptr;
}

// Room for two edges and two added entries was checked before the face was
// made: a face takes at most its V0->V2 edge and one other here.
void RasterRun::addEdges(Face *f) {
  WindowVertex v0 = vertex(f, f->v0), v1 = vertex(f, f->v1), v2 = vertex(f, f->v2);
  Edge *e02 = sharedEdge(v0, v2, f);
  // The role flags tell removeEdge what an edge's end means for this face: 02 finishes it, 01
  // carries it on along V1-V2. A V1-V2 edge needs no role.
  if (e02) e02->flags |= RightFace02;
  Edge *second = sharedEdge(v0, v1, f);
  if (second) second->flags |= RightFace01;
  if (!e02) {
    // V2 on V0's row: the face covers no line (and shares nothing, edges being at least a line long).
    if (rowOf(v2.Y) == rowOf(v0.Y))
      return giveBack(facePool_, reinterpret_cast<uint8_t *>(faces_), sizeof(Face), number(f));
    insertAdded(e02 = newEdge(f, f->v0, f->v2, LeftFace02));
  }
  if (!second) {
    // With a flat top the V0-V1 side covers no row, so the face starts with V1-V2 as its second
    // side.
    if (rowOf(v1.Y) == rowOf(v0.Y)) {
      second = sharedEdge(v1, v2, f);
      if (!second) insertAdded(second = newEdge(f, f->v1, f->v2, 0));
    } else {
      insertAdded(second = newEdge(f, f->v0, f->v1, LeftFace01));
    }
  }
  // Sides starting at the same x are ordered by slope: with dx of -50 and 30, the -50 one is the
  // left edge.
  bool e02Left = e02->x != second->x ? e02->x < second->x : e02->dx <= second->dx;
  f->leftEdge = number(e02Left ? e02 : second);
  f->rightEdge = number(e02Left ? second : e02);
}

// Relies on the triples being ordered by their top row, as it stops at the first face that begins
// below row y. On a full area *next still names the face that was not started.
int32_t RasterRun::startFaces(RasterObject &object, uint32_t objectNumber, int32_t *next, int32_t y) {
  // The first 20.12 value under row y, in 64 bits so that the largest y does not overflow. For y =
  // 2 it is 12288: a top of 12287 starts now, 12288 waits.
  int64_t below = (static_cast<int64_t>(y) + 1) * 4096;
  while (*next < object.faceCount) {
    const uint32_t *triple = object.triples + 3 * static_cast<size_t>(*next);
    auto windowY = [&](uint32_t i) { return static_cast<int32_t>(wordsOf(object, i)[VxWindowY]); };
    int32_t top = std::min({windowY(triple[0]), windowY(triple[1]), windowY(triple[2])});
    if (top >= below) break;
    // Checked for the worst case before the face is built, so a full pool cannot leave a face with
    // half its edges.
    if (freeRecords(facePool_) < 1) return FacePoolFull;
    if (freeRecords(edgePool_) < 2) return EdgePoolFull;
    if (added_->capacity - added_->size < 2) return AddedEdgesFull;
    Face *f;
    if (createFace(object, objectNumber, triple, &f)) addEdges(f);
    (*next)++;
  }
  return RasterDone;
}

// Replaces an ended V0-V1 edge by V1-V2 in the face. The new edge starts from V1's own x and z, so
// rounding gathered while stepping the old edge is dropped.
int32_t RasterRun::continueAlongV1V2(uint32_t faceNumber, const Edge *ended) {
  Face *f = face(faceNumber);
  if (!(f->flags & FaceInUse)) return RasterDone;
  WindowVertex v1 = vertex(f, f->v1), v2 = vertex(f, f->v2);
  Edge *next = nullptr;
  // With V1 and V2 on one row no line is left to cover; the side becomes 0, and the end of the
  // V0-V2 edge finishes the face.
  if (rowOf(v2.Y) != rowOf(v1.Y)) {
    next = sharedEdge(v1, v2, f);
    if (!next) {
      // The ended edge's record is given back only after this call, so it does not count as room
      // here.
      if (freeRecords(edgePool_) < 1) return EdgePoolFull;
      if (added_->size >= added_->capacity) return AddedEdgesFull;
      insertAdded(next = newEdge(f, f->v1, f->v2, 0));
    }
  }
  uint32_t replacement = next ? number(next) : 0;
  if (f->leftEdge == number(ended)) f->leftEdge = replacement;
  if (f->rightEdge == number(ended)) f->rightEdge = replacement;
  return RasterDone;
}

void RasterRun::finishFace(uint32_t faceNumber) {
  Face *f = face(faceNumber);
  // A face already given back must not enter the free list a second time.
  if (!(f->flags & FaceInUse)) return;
  for (uint32_t a = f->firstAttribute; a;) {
    // Read first, because giveBack reuses the record's words for the free list.
    uint32_t next = attribute(a)->next;
    giveBack(attributePool_, reinterpret_cast<uint8_t *>(attributes_), sizeof(Attribute), a);
    a = next;
  }
  giveBack(facePool_, reinterpret_cast<uint8_t *>(faces_), sizeof(Face), faceNumber);
}

// The continuations run first because they can fail; nothing has been given back when they do. The
// left and right faces may have different roles on the same edge.
int32_t RasterRun::removeEdge(Edge *e) {
  int32_t code = RasterDone;
  if ((e->flags & LeftFace01) && e->leftFace) code = continueAlongV1V2(e->leftFace, e);
  if (!code && (e->flags & RightFace01) && e->rightFace) code = continueAlongV1V2(e->rightFace, e);
  if (code) return code;
  if ((e->flags & LeftFace02) && e->leftFace) finishFace(e->leftFace);
  if ((e->flags & RightFace02) && e->rightFace) finishFace(e->rightFace);
  giveBack(edgePool_, reinterpret_cast<uint8_t *>(edges_), sizeof(Edge), number(e));
  return RasterDone;
}

// Added edges go after table entries of equal x.
int32_t RasterRun::mergeAdded() {
  uint32_t n = table_->size, m = added_->size;
  if (m > table_->capacity - n) return ActiveEdgesFull;
  uint32_t *t = tableEntries_;
  // From the back, so the table's entries move once.
  int64_t i = static_cast<int64_t>(n) - 1, j = static_cast<int64_t>(m) - 1, k = i + j + 1;
  // Once the added entries run out, the remaining table entries are already in place. Table x
  // values 10, 30 with added 20, 30 become 10, 20, 30, 30, the added 30 last.
  while (j >= 0) {
    if (i >= 0 && edge(t[i])->x > edge(addedEntries_[j])->x)
      t[k--] = t[i--];
    else
      t[k--] = addedEntries_[j--];
  }
  table_->size = n + m;
  added_->size = 0;
  return RasterDone;
}

// One line down: edges on their last line leave, the rest move by dx and dz
// and keep the table sorted by x.
int32_t RasterRun::stepTable() {
  uint32_t *t = tableEntries_, kept = 0;
  for (uint32_t r = 0; r < table_->size; r++) {
    Edge *e = edge(t[r]);
    // Retiring an edge may grow the added list but does not touch the table being read here.
    if (e->lines <= 1) {
      int32_t code = removeEdge(e);
      if (code) return code;
      continue;
    }
    e->lines--;
    // Added as unsigned so that an overflow wraps rather than being undefined.
    e->x = static_cast<int32_t>(static_cast<uint32_t>(e->x) + static_cast<uint32_t>(e->dx));
    e->z += e->dz;
    // kept never passes r, so moving entries up cannot overwrite one that is still to be read.
    uint32_t j = kept++;
    for (; j > 0 && edge(t[j - 1])->x > e->x; j--) t[j] = t[j - 1];
    t[j] = number(e);
  }
  table_->size = kept;
  return RasterDone;
}

// Both ends are included and are cut to the span; without a span buffer nothing happens.
void RasterRun::clearSpan(int32_t from, int32_t to) {
  from = std::max(from, 0), to = std::min(to, spanWidth - 1);
  if (span && from <= to) std::fill(span + from, span + to + 1, 0u);
}

// Expects objects sorted by minY, as the waiting ones are taken strictly in that order.
int32_t RasterRun::run() {
  bind();
  if (objects.empty()) return RasterDone;
  std::vector<uint32_t> active;
  // The loop works from these counters; the object's ObNextFace word is only a copy for the image.
  std::vector<int32_t> nextFace(objects.size(), 0);
  size_t waiting = 0;
  int32_t y = objects[0].minY;
  for (;;) {
    // Rows between objects are skipped in one jump. The max keeps y from moving back up.
    if (active.empty() && table_->size == 0 && added_->size == 0) {
      if (waiting == objects.size()) return RasterDone;
      y = std::max(y, objects[waiting].minY);  // nothing to draw until the next object
    }
    for (; waiting < objects.size() && objects[waiting].minY <= y; waiting++) {
      objects[waiting].words[ObFlags] |= ObjectActive;
      active.push_back(static_cast<uint32_t>(waiting));
    }
    for (size_t a = 0; a < active.size();) {
      uint32_t i = active[a];
      int32_t code = startFaces(objects[i], i + 1, &nextFace[i], y);
      objects[i].words[ObNextFace] = static_cast<uint32_t>(nextFace[i]);
      if (code) return code;
      if (nextFace[i] < objects[i].faceCount) {
        a++;
        continue;
      }
      // Finished here means that all faces were started; their edges may still have many rows to
      // go.
      objects[i].words[ObFlags] = (objects[i].words[ObFlags] & ~ObjectActive) | ObjectFinished;
      // The next object slides into position a, so a is not advanced.
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(a));
    }
    if (added_->size) {
      int32_t code = mergeAdded();
      if (code) return code;
    }
    if (table_->size) {
      // The table is sorted by x, so its first and last entries bound the columns of this row.
      int32_t first = edge(tableEntries_[0])->x >> 12, last = edge(tableEntries_[table_->size - 1])->x >> 12;
      clearSpan(first, last);
      int32_t code = walk(y);
      if (code) return code;
      // The walk draws up to and including the last edge's column.
      int32_t from = std::max(first, 0), to = std::min(last + 1, spanWidth);
      if (copyLine && from < to) copyLine(from, to, y);
    }
    // The increment below would overflow.
    if (y == 0x7FFFFFFF) return RasterDone;
    y++;
    // Comes after y has moved on, so V1-V2 edges added here belong to the new row, where faces
    // starting on that row can still share them.
    int32_t code = stepTable();
    if (code) return code;
  }
}

}  // namespace render3d
