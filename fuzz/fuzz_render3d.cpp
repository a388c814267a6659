// The 3D module on operands built from arbitrary bytes: vertex buffers,
// index arrays, matrices, lights and materials of nearly the right sizes
// and any bits, then primitive objects, textures and rasteriser states
// whose areas are small enough to stop the run, damaged between calls.
// The primitives must stay inside every object (ASan watches), convert no
// float outside its target's range (UBSan watches), end, and leave a sound
// heap.
#include <cstring>

#include "fuzz/fuzzinput.h"
#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

constexpr const char *Module = "Plovex3D";

// Mostly coordinates a scene would hold; sometimes the bits of anything.
uint32_t floatBits(FuzzBytes &in) {
  static const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 1e-38f, 3.4e38f, 1e30f, -1e30f, 0.001f};
  float f;
  switch (in.below(4)) {
    case 0:
      return in.word();
    case 1:
      f = edges[in.below(12)];
      break;
    default:
      f = (static_cast<float>(in.below(200)) - 100) / 50;
      break;
  }
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

oop floats(FuzzBytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(w, i, floatBits(in));
  return w;
}

// A size that is usually right and sometimes one off. Choices read a 0 byte
// (also once the input is used up) as the ordinary case.
uint32_t near(FuzzBytes &in, uint32_t size) {
  if (in.below(8) != 7) return size;
  return size + static_cast<uint32_t>(in.below(3)) - (size ? 1 : 0);
}

// Vertices: floats everywhere but the colour and the clip flags.
oop vertices(FuzzBytes &in, uint32_t count) {
  oop v = floats(in, near(in, 16 * count));
  for (uint32_t i = 12; i < fieldCountOf(v); i += 16) storePointerUnchecked(v, i, in.word());
  for (uint32_t i = 13; i < fieldCountOf(v); i += 16) storePointerUnchecked(v, i, in.word() & 0xFFF);
  return v;
}

// Mostly 1..vertexCount, following the position where the input is used up;
// now and then 0, one past the end, or any word.
oop indexes(FuzzBytes &in, uint32_t count, uint32_t vertexCount) {
  oop w = allocate(splObj(ClassBitmap), count);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t value;
    switch (in.below(24)) {
      case 21:
        value = 0;
        break;
      case 22:
        value = vertexCount + 1;
        break;
      case 23:
        value = in.word();
        break;
      default:
        value = vertexCount ? 1 + (static_cast<uint32_t>(in.below(vertexCount)) + i) % vertexCount : 0;
    }
    storePointerUnchecked(w, i, value);
  }
  return w;
}

oop count(FuzzBytes &in, uint32_t around) {
  switch (in.below(10)) {
    case 7:
      return smallIntFor(-1);
    case 8:
      return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 9:
      return nilOop;
    default:
      return smallIntFor(static_cast<int32_t>(near(in, around)));
  }
}

oop lights(FuzzBytes &in) {
  uint32_t n = static_cast<uint32_t>(in.below(4));
  oop a = allocate(splObj(ClassArray), n);
  for (uint32_t i = 0; i < n; i++) {
    oop light = floats(in, near(in, 32));
    if (fieldCountOf(light) > 21) storePointerUnchecked(light, 21, in.word() & 0x70F);
    storePointer(a, i, light);
  }
  return a;
}

oop point(int32_t x, int32_t y) {
  oop p = allocate(splObj(ClassPoint), 0);
  storePointer(p, 0, smallIntFor(x));
  storePointer(p, 1, smallIntFor(y));
  return p;
}

oop array(std::initializer_list<oop> elements) {
  oop a = allocate(splObj(ClassArray), static_cast<uint32_t>(elements.size()));
  uint32_t i = 0;
  for (oop e : elements) storePointer(a, i++, e);
  return a;
}

oop form(oop bits, int32_t width, int32_t height) {
  oop f = allocate(splObj(ClassArray), 8);
  const oop fields[] = {bits,    smallIntFor(width), smallIntFor(height), smallIntFor(32), nilOop, falseOop,
                        trueOop, smallIntFor(0)};
  for (uint32_t i = 0; i < 8; i++) storePointer(f, i, fields[i]);
  return f;
}

// The transformation, shading and clipping primitives once each, on related operands.
void vertexPrimitives(FuzzBytes &in) {
  uint32_t n = static_cast<uint32_t>(in.below(12));
  oop buffer = vertices(in, n + static_cast<uint32_t>(in.below(7)));
  oop matrix = floats(in, near(in, 16)), other = floats(in, 16);
  oop index = indexes(in, near(in, 3 * n), n);
  oop nCount = count(in, n), iCount = count(in, 3 * n);
  oop type = smallIntFor(in.below(8));
  switch (in.below(15)) {
    case 0:
      callModuleFunction(Module, "b3dTransformVertexBuffer",
                         {nilOop, buffer, nCount, matrix, other, smallIntFor(in.below(2) * 0x10)});
      break;
    case 1:
      callModuleFunction(Module, "b3dShadeVertexBuffer",
                         {nilOop, buffer, nCount, lights(in), floats(in, near(in, 17)), smallIntFor(in.below(256))});
      break;
    case 2:
      callModuleFunction(Module, "b3dDetermineClipFlags", {nilOop, buffer, nCount});
      break;
    case 3:
      callModuleFunction(
          Module, "b3dClipPolygon",
          {nilOop, buffer, nCount, vertices(in, n + 6), smallIntFor(in.below(8) ? 0xAAA : 2 << (2 * in.below(6)))});
      break;
    case 4:
      callModuleFunction(Module, "b3dComputeMinZ", {nilOop, type, buffer, nCount, index, iCount});
      break;
    case 5:
      callModuleFunction(Module, "b3dComputeMinIndexZ", {nilOop, type, buffer, nCount, index, iCount});
      break;
    case 6:
      callModuleFunction(Module, "b3dPrimitiveNextClippedTriangle",
                         {nilOop, count(in, 1), buffer, nCount, index, iCount});
      break;
    case 7:
      callModuleFunction(Module, "b3dMapVertexBuffer",
                         {nilOop, buffer, nCount, array({nilOop, nilOop, nilOop, nilOop})});
      break;
    case 8:
      callModuleFunction(Module, "b3dInplaceHouseHolderInvert", {matrix});
      break;
    case 9:
      callModuleFunction(Module, "b3dTransformMatrixWithInto", {nilOop, matrix, other, in.below(2) ? matrix : other});
      break;
    case 10:
      callModuleFunction(Module, "b3dTransformPrimitiveNormal",
                         {nilOop, buffer, matrix, in.below(2) ? nilOop : trueOop});
      break;
    case 11:
      callModuleFunction(Module, "b3dTransformPrimitivePosition", {nilOop, buffer, matrix});
      break;
    case 12:
      callModuleFunction(Module, "b3dTransformPrimitiveRasterPosition", {nilOop, buffer, matrix});
      break;
    case 13:
      callModuleFunction(
          Module, "b3dLoadIndexArray",
          {nilOop, index, count(in, 0), indexes(in, n, n), nCount, count(in, n), smallIntFor(in.below(5))});
      break;
    default:
      callModuleFunction(
          Module, "b3dLoadVertexBuffer",
          {nilOop, buffer, count(in, 0), floats(in, near(in, 3 * n)), in.below(2) ? nilOop : floats(in, 3 * n), nilOop,
           floats(in, near(in, 2 * n)), nCount, floats(in, 16)});
  }
}

// One primitive object from vertices mostly on a 24 x 20 window.
oop primitiveObject(FuzzBytes &in) {
  uint32_t n = 3 + static_cast<uint32_t>(in.below(8));
  oop buffer = allocate(splObj(ClassBitmap), 16 * n);
  for (uint32_t i = 0; i < 16 * n; i++) {
    uint32_t word = floatBits(in);
    // Raster x and y spread over the window even where the input is used up; w mostly 1.
    float f;
    std::memcpy(&f, &word, 4);
    if (i % 16 == 8 || i % 16 == 9) f += static_cast<float>((i * 7 + i / 16 * 5) % 13) / 6.5f - 1;
    if (i % 16 == 11 && in.below(4) != 3) f = 1.0f;
    std::memcpy(&word, &f, 4);
    if (i % 16 == 12) word = in.word();
    storePointerUnchecked(buffer, i, word);
  }
  int32_t type = in.below(4) != 3 ? 5 : 3 + 3 * in.below(2);
  uint32_t indexCount = static_cast<uint32_t>(24 - in.below(24));
  oop index = indexes(in, indexCount, n);
  uint32_t faces = type == 3 ? n - 2 : type == 5 ? indexCount / 3 : 2 * (indexCount / 4);
  oop object = allocate(splObj(ClassBitmap), near(in, 37 + 16 * n + 3 * faces));
  callModuleFunction(
      Module, "b3dInitPrimitiveObject",
      {nilOop, object, smallIntFor(type), buffer, smallIntFor(static_cast<int32_t>(n)), index,
       smallIntFor(static_cast<int32_t>(indexCount)), array({point(0, 0), point(24, 20)}), smallIntFor(in.below(3))});
  return object;
}

void damage(FuzzBytes &in, oop object) {
  if (isSmallInt(object) || !(isWords(object) || isBytes(object))) return;
  uint32_t words = isBytes(object) ? byteCountOf(object) / 4 : fieldCountOf(object);
  if (words == 0) return;
  uint32_t *w = reinterpret_cast<uint32_t *>(firstByteOf(object));
  w[in.word() % words] = in.below(2) ? in.word() : static_cast<uint32_t>(in.below(40));
}

const int32_t Failed = 0x7FFFFFFF;

// b3dStartRasterizer's answer, or Failed.
int32_t start(oop state, oop textures, oop objects) {
  void *address = namedFunction("b3dStartRasterizer", Module);
  if (!address) std::abort();
  uint32_t base = vmSP;
  for (oop v : {nilOop, state, textures, objects}) push(v);
  sendArgCount = 3;
  primOk = 1;
  reinterpret_cast<void (*)()>(address)();
  if (vmSP != (primOk ? base + 4 : base + 16)) std::abort();
  int32_t answer = primOk && isSmallInt(stackTop()) ? smallIntValue(stackTop()) : Failed;
  vmSP = base;
  return answer;
}

// The area a result code names, or -1.
int areaNamed(int32_t code) {
  static const int32_t codes[] = {0x10002, 0x10001, 0x40003, 0x20004, 0x10005};
  for (int i = 0; i < 5; i++)
    if (code == codes[i]) return i;
  return -1;
}

void rasterise(FuzzBytes &in) {
  const int32_t width = 24, height = 20;
  static const int32_t records[] = {80, 44, 16, 4, 4, 0};
  static const int32_t smallest[] = {104, 68, 40, 132, 24, 16};
  oop state = allocate(splObj(ClassArray), static_cast<uint32_t>(in.below(8) != 7 ? 10 : 7 + in.below(5)));
  for (uint32_t i = 0; i < 6 && i < fieldCountOf(state); i++) {
    int32_t bytes = smallest[i] + records[i] * in.below(in.below(2) ? 40 : 4) - (in.below(16) != 15 ? 0 : 1);
    // Byte arrays of that many bytes, or word arrays of that many bytes rounded down (one short, now and then).
    bool inWords = in.below(2);
    storePointer(
        state, i,
        allocate(splObj(inWords ? ClassBitmap : ClassByteArray), static_cast<uint32_t>(inWords ? bytes / 4 : bytes)));
  }
  oop span = allocate(splObj(ClassBitmap), static_cast<uint32_t>(width - in.below(3)));
  oop dest = form(allocate(splObj(ClassBitmap), width * height), width, height);
  oop blt = allocate(splObj(ClassArray), BbFieldCount);
  storePointer(blt, BbDestForm, dest);
  storePointer(blt, BbSourceForm, form(span, static_cast<int32_t>(fieldCountOf(span)), 1));
  storePointer(blt, BbRule, smallIntFor(3));
  const uint32_t ints[] = {BbDestX,   BbDestY, BbWidth, BbHeight,    BbSourceX,
                           BbSourceY, BbClipX, BbClipY, BbClipWidth, BbClipHeight};
  const int32_t values[] = {0, 0, width, 1, 0, 0, 0, 0, width, height};
  for (int i = 0; i < 10; i++) storePointer(blt, ints[i], smallIntFor(values[i]));
  const oop tail[] = {allocate(splObj(ClassBitmap), static_cast<uint32_t>(4 - in.below(5))),
                      allocate(splObj(ClassByteArray), static_cast<uint32_t>(44 * (2 - in.below(3)))), span, blt};
  for (uint32_t i = 6; i < 10 && i < fieldCountOf(state); i++)
    storePointer(state, i, in.below(12) != 11 ? tail[i - 6] : nilOop);
  callModuleFunction(Module, "b3dInitializeRasterizerState", {nilOop, state});

  int32_t tw = 1 + in.below(5), th = 1 + in.below(4);
  oop texture = form(floats(in, near(in, static_cast<uint32_t>(tw * th))), tw, th);
  oop textures = in.below(3) != 2 ? array({texture}) : array({});
  uint32_t objectCount = static_cast<uint32_t>(3 - in.below(4));
  oop objects = allocate(splObj(ClassArray), objectCount);
  for (uint32_t i = 0; i < objectCount; i++) storePointer(objects, i, primitiveObject(in));
  // At least one start, then more while input lasts: damage between calls, resume after a full area.
  for (int round = 0; round < 3 && (round == 0 || in.at < in.size); round++) {
    if (in.below(3) == 1 && objectCount)
      damage(in, fetchPointer(objects, static_cast<uint32_t>(in.below(objectCount))));
    if (in.below(4) == 1) damage(in, fetchPointer(state, static_cast<uint32_t>(in.below(6))));
    int32_t code = start(state, textures, objects);
    // The image enlarges the area a code names and starts again.
    int area = areaNamed(code);
    if (area >= 0) {
      oop old = fetchPointer(state, static_cast<uint32_t>(area));
      uint32_t bytes = isBytes(old) ? byteCountOf(old) : 4 * fieldCountOf(old);
      storePointer(state, static_cast<uint32_t>(area), allocate(splObj(ClassByteArray), 2 * bytes + 256));
      callModuleFunction(Module, "b3dInitializeRasterizerState", {nilOop, state});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  FuzzBytes in{data, size};
  for (int round = 0; round < 4 && in.at < size; round++) {
    if (in.below(3))
      rasterise(in);
    else
      vertexPrimitives(in);
  }
  unloadModule(Module);
  unloadModule("ZuzOdaDededi");
  checkHeapAfter("the 3D primitives");
  return 0;
}
