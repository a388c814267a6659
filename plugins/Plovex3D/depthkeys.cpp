// Depth-sorting keys of primitives and the walk for the next triangle that
// crosses the view volume.
#include "plugins/Plovex3D/render3d.h"

namespace render3d {

namespace {

enum PrimitiveType { Points = 1, Lines, Polygon, IndexedLines, IndexedTriangles, IndexedQuads };

// The nearest vertex: its key and its position (one-based; 0 for none).
struct Nearest {
  float key = 10.0f;
  int32_t position = 0;
};

// primitive type, vertex buffer, vertex count, index array, index count.
// Index values are checked against the vertex count.
bool nearestOf(Nearest *out) {
  if (!argumentCountIs(vm3d(), 5)) return false;
  Words buffer, indexes;
  int32_t type, vertexCount, indexCount;
  if (!countOf(vm3d().stackAt(4), IndexedQuads, &type) || type < Points ||
      !countOf(vm3d().stackAt(2), 0x3FFFFFFF, &vertexCount) || !vertexBufferOf(vm3d().stackAt(3), vertexCount, &buffer))
    return false;
  const float *v = buffer.floats();
  if (type <= Polygon) {
    for (int32_t i = 0; i < vertexCount; i++) {
      float key = depthKeyOf(v + static_cast<int64_t>(i) * VertexWords);
      if (key < out->key) out->key = key, out->position = i + 1;
    }
    return true;
  }
  if (!wordsOf(vm3d().stackAt(1), &indexes) || !countOf(vm3d().stackAt(0), indexes.size, &indexCount)) return false;
  for (int32_t i = 0; i < indexCount; i++) {
    uint32_t index = indexes.words[i];
    if (index > static_cast<uint32_t>(vertexCount)) return false;
    if (index == 0) continue;
    float key = depthKeyOf(v + static_cast<int64_t>(index - 1) * VertexWords);
    if (key < out->key) out->key = key, out->position = i + 1;
  }
  return true;
}

}  // namespace

void b3dComputeMinZ() {
  Nearest n;
  if (!nearestOf(&n)) return vm3d().primFail();
  ProxyOop f = vm3d().newFloat(n.key);
  if (!vm3d().primFailed()) answer(f);
}

void b3dComputeMinIndexZ() {
  Nearest n;
  if (!nearestOf(&n)) return vm3d().primFail();
  answerInteger(n.position);
}

// first index (one-based), vertex buffer, vertex count, index array, index
// count. Triangles wholly outside one plane have their indices zeroed on the
// way; a value beyond the vertex count fails the primitive there.
void b3dPrimitiveNextClippedTriangle() {
  if (!argumentCountIs(vm3d(), 5)) return;
  Words buffer, indexes;
  int32_t first, vertexCount, indexCount;
  if (!countOf(vm3d().stackAt(2), 0x3FFFFFFF, &vertexCount) ||
      !vertexBufferOf(vm3d().stackAt(3), vertexCount, &buffer) || !wordsOf(vm3d().stackAt(1), &indexes) ||
      !countOf(vm3d().stackAt(0), indexes.size, &indexCount) || !countOf(vm3d().stackAt(4), 0x3FFFFFFF, &first) ||
      first < 1)
    return vm3d().primFail();
  for (int64_t i = first; i + 2 <= indexCount; i += 3) {
    uint32_t *triple = indexes.words + i - 1;
    if (triple[0] > static_cast<uint32_t>(vertexCount) || triple[1] > static_cast<uint32_t>(vertexCount) ||
        triple[2] > static_cast<uint32_t>(vertexCount))
      return vm3d().primFail();
    if (triple[0] == 0 || triple[1] == 0 || triple[2] == 0) continue;
    uint32_t f = 0xFFFFFFFFu;
    for (int k = 0; k < 3; k++) f &= buffer.words[static_cast<int64_t>(triple[k] - 1) * VertexWords + VxClipFlags];
    if ((f & ClipInsideAll) == ClipInsideAll) continue;
    if ((f & ClipOutsideAll) == 0) return answerInteger(static_cast<int32_t>(i));
    triple[0] = triple[1] = triple[2] = 0;
  }
  answerInteger(0);
}

}  // namespace render3d
