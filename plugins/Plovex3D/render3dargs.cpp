// The checks every primitive applies to what the image hands in.
#include "plugins/Plovex3D/render3d.h"

namespace render3d {

// Turns the object pointers a primitive receives into checked C pointers and counts, and pushes
// its result. The word, size and vertex-buffer checks build on one format test and report false,
// leaving it to the caller to fail the primitive.
bool wordsOf(ProxyOop object, Words *out) {
  if (vm3d().isSmallInt(object) || !vm3d().isWordFormat(object)) return false;
  out->object = object;
  out->size = vm3d().slotCountOf(object);
  out->words = static_cast<uint32_t *>(vm3d().indexedFieldsPointerOf(object));
  return !vm3d().primFailed() && out->size >= 0;
}

bool wordsSized(ProxyOop object, int32_t size, Words *out) { return wordsOf(object, out) && out->size == size; }

// Dividing the size, rather than multiplying count by 16, keeps a huge count from overflowing.
bool vertexBufferOf(ProxyOop object, int64_t count, Words *out) {
  return count >= 0 && wordsOf(object, out) && out->size % VertexWords == 0 && out->size / VertexWords >= count;
}

bool countOf(ProxyOop value, int64_t limit, int32_t *out) {
  if (!vm3d().isSmallInt(value)) return false;
  int32_t v = vm3d().smallIntValueOf(value);
  if (v < 0 || v > limit) return false;
  *out = v;
  return true;
}

// The extra slot dropped is the receiver, lying beneath the arguments.
void answer(ProxyOop value) { vm3d().stackDropThenPush(vm3d().currentArgCount() + 1, value); }
void answerReceiver() { answer(vm3d().stackAt(vm3d().currentArgCount())); }
void answerInteger(int32_t value) { answer(vm3d().smallIntFor(value)); }

// Each plane sets one bit of a pair, inside or outside: x = 2 with w = 1 gives 1 | 8.
uint32_t clipFlagsOf(const float *r) {
  float x = r[0], y = r[1], z = r[2], w = r[3];
  // A comparison that fails (NaN) counts as inside.
  return (x < -w ? 2u : 1u) | (x > w ? 8u : 4u) | (y > w ? 32u : 16u) | (y < -w ? 128u : 64u) | (z < -w ? 512u : 256u) |
         (z > w ? 2048u : 1024u);
}

float depthKeyOf(const float *vertex) {
  float z = vertex[VxRaster + 2], w = vertex[VxRaster + 3];
  return w == 0.0f ? z : z / w;
}

}  // namespace render3d
