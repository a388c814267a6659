// Filling vertex buffers from separate arrays and copying index arrays.
#include "plugins/Plovex3D/render3d.h"

namespace render3d {

namespace {

const int32_t MaxCount = 0x3FFFFFFF;

// An optional array: nil, or a word array of exactly `size` words.
bool optionalWords(ProxyOop object, int64_t size, Words *out) {
  if (object == vm3d().nilValue()) {
    out->words = nullptr;
    return true;
  }
  return size <= MaxCount && wordsSized(object, static_cast<int32_t>(size), out);
}

}  // namespace

// vertex buffer, start, positions, normals, colours, texture coordinates, count, default vertex
void b3dLoadVertexBuffer() {
  if (!argumentCountIs(vm3d(), 8)) return;
  Words buffer, positions, normals, colours, textures, defaults;
  int32_t start, n;
  if (!countOf(vm3d().stackAt(6), MaxCount, &start) || !countOf(vm3d().stackAt(1), MaxCount / 3, &n) ||
      !vertexBufferOf(vm3d().stackAt(7), static_cast<int64_t>(start) + n, &buffer) ||
      !wordsSized(vm3d().stackAt(5), 3 * n, &positions) || !optionalWords(vm3d().stackAt(4), 3 * n, &normals) ||
      !optionalWords(vm3d().stackAt(3), n, &colours) || !optionalWords(vm3d().stackAt(2), 2 * n, &textures) ||
      !wordsSized(vm3d().stackAt(0), VertexWords, &defaults))
    return vm3d().primFail();
  for (int32_t i = 0; i < n; i++) {
    uint32_t *v = buffer.words + static_cast<int64_t>(start + i) * VertexWords;
    for (int k = 0; k < 3; k++) v[VxPosition + k] = positions.words[3 * i + k];
    for (int k = 0; k < 3; k++)
      v[VxNormal + k] = normals.words ? normals.words[3 * i + k] : defaults.words[VxNormal + k];
    for (int k = 0; k < 2; k++)
      v[VxTexture + k] = textures.words ? textures.words[2 * i + k] : defaults.words[VxTexture + k];
    v[VxColour] = colours.words ? colours.words[i] : defaults.words[VxColour];
  }
  answerInteger(n);
}

// destination, destination start (from 0), source, count, maximum value, offset. Entries before a value
// outside 1..maximum stay written.
void b3dLoadIndexArray() {
  if (!argumentCountIs(vm3d(), 6)) return;
  Words destination, source;
  int32_t start, n, maximum;
  ProxyOop offsetOop = vm3d().stackAt(0);
  if (!wordsOf(vm3d().stackAt(5), &destination) || !countOf(vm3d().stackAt(4), destination.size, &start) ||
      !wordsOf(vm3d().stackAt(3), &source) || !countOf(vm3d().stackAt(2), source.size, &n) ||
      n > destination.size - start || !countOf(vm3d().stackAt(1), MaxCount, &maximum) || !vm3d().isSmallInt(offsetOop))
    return vm3d().primFail();
  uint32_t offset = static_cast<uint32_t>(vm3d().smallIntValueOf(offsetOop));
  for (int32_t i = 0; i < n; i++) {
    uint32_t value = source.words[i];
    if (value < 1 || value > static_cast<uint32_t>(maximum)) return vm3d().primFail();
    destination.words[start + i] = value + offset;
  }
  answerInteger(n);
}

}  // namespace render3d
