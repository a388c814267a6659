// The float-array, matrix and FFT primitives on operands built from
// arbitrary bytes: word objects of any size and bits (NaNs, infinities,
// denormals), Floats and SmallIntegers at the edges, Points and rectangles
// of any coordinates, FFT objects whose sizes and tables nearly agree, and
// calls with the wrong number of arguments. The primitives must stay inside
// every object (ASan watches), convert no float outside its target's range
// (UBSan watches), fail or answer, and leave a sound heap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/segmentheap.h"
#include "plugins/moduleregistry.h"

namespace {

// Reading past the end yields zeros instead of failing, so the builders below still finish on a
// short or empty input, each choice taking its zero branch. below() spends one byte, so its answer
// stays under 256 however large n is, and n must not be zero.
struct Bytes {
  const uint8_t *data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
  int32_t below(uint32_t n) { return static_cast<int32_t>(byte() % n); }
};

// args leaves out the receiver, which runOne pushes beneath the arguments.
struct Function {
  const char *module, *name;
  int32_t args;
};

constexpr const char *FloatArrays = "ZarovAzudaVezadu";
constexpr const char *Matrices = "Veduva2d3Ivuruz";
constexpr const char *Fft = "DUVAzodur";

const Function Functions[] = {
    {FloatArrays, "primitiveAt", 1},
    {FloatArrays, "primitiveAtPut", 2},
    {FloatArrays, "primitiveAddFloatArray", 1},
    {FloatArrays, "primitiveSubFloatArray", 1},
    {FloatArrays, "primitiveMulFloatArray", 1},
    {FloatArrays, "primitiveDivFloatArray", 1},
    {FloatArrays, "primitiveAddScalar", 1},
    {FloatArrays, "primitiveSubScalar", 1},
    {FloatArrays, "primitiveMulScalar", 1},
    {FloatArrays, "primitiveDivScalar", 1},
    {FloatArrays, "primitiveDotProduct", 1},
    {FloatArrays, "primitiveEqual", 1},
    {FloatArrays, "primitiveHashArray", 0},
    {Matrices, "primitiveComposeMatrix", 2},
    {Matrices, "primitiveTransformPoint", 1},
    {Matrices, "primitiveInvertPoint", 1},
    {Matrices, "primitiveTransformRectInto", 2},
    {Matrices, "primitiveInvertRectInto", 2},
    {Matrices, "primitiveIsIdentity", 0},
    {Matrices, "primitiveIsPureTranslation", 0},
    {Fft, "primitiveFFTPermuteData", 0},
    {Fft, "primitiveFFTTransformData", 1},
    {Fft, "primitiveFFTScaleData", 0},
};

// operand picks an entry with below(14), so that number has to change along with this list.
const uint32_t Lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 32, 64};

// Mostly ordinary floats; sometimes the bits of anything.
uint32_t floatBits(Bytes &in) {
  static const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-45f, 3.4e38f, 1e30f, -2.5f, 2.5f};
  if (in.below(3) == 0) return in.word();
  float f = edges[in.below(10)];
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

oop floats(Bytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(w, i, floatBits(in));
  return w;
}

oop floatObject(Bytes &in) {
  // 1073741823.5 and -1073741824.5 lie half a unit outside the SmallInteger range: truncation
  // brings them back to its limits, rounding away from zero does not.
  static const double edges[] = {0.0, -0.0, 1.0, 2.5, -2.5, 1e300, -1e300, 1073741823.5, -1073741824.5, 5e-324};
  double value = edges[in.below(10)];
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (in.below(3) == 0) bits = uint64_t(in.word()) << 32 | in.word();
  oop f = allocate(splObj(ClassFloat), 2);
  // The high half goes into field 0: 1.0 is stored as 0x3FF00000, then 0.
  storePointerUnchecked(f, 0, static_cast<uint32_t>(bits >> 32));
  storePointerUnchecked(f, 1, static_cast<uint32_t>(bits));
  return f;
}

oop number(Bytes &in) {
  static const int32_t edges[] = {0, 1, -1, 3, (1 << 30) - 1, -(1 << 30), 64, -64};
  switch (in.below(4)) {
    case 0: return smallIntFor(edges[in.below(8)]);
    // The arithmetic shift leaves a 30-bit signed value, which fits a SmallInteger for any word
    // read.
    case 1: return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 2: return nilOop;
    default: return floatObject(in);
  }
}

oop point(Bytes &in) {
  oop x = number(in), y = number(in);
  oop p = allocate(splObj(ClassPoint), 0);
  storePointer(p, 0, x);
  storePointer(p, 1, y);
  return p;
}

// About one in eight has a bare number or nil as its origin, and about one in eight has a third
// element, so a primitive cannot rely on the shape of either.
oop rectangle(Bytes &in) {
  oop origin = in.below(8) ? point(in) : number(in);
  oop corner = point(in);
  oop r = allocate(splObj(ClassArray), in.below(8) ? 2 : 3);
  storePointer(r, 0, origin);
  storePointer(r, 1, corner);
  return r;
}

// An FFT object whose fields mostly agree: size, sine table, swaps and data.
oop fftObject(Bytes &in) {
  int32_t nu = in.below(8) ? in.below(7) : in.below(40) - 4;
  // The masks keep the shift within 0..7 even for an odd nu: -4 gives 4, so n is 16 while the
  // object still says -4. The other branch picks 0..69, often no power of two.
  int32_t n = in.below(8) ? int32_t(1) << (nu & 31 & 7) : in.below(70);
  // Usually the exact size, now and then one less or one more. The clamp comes before the cast,
  // since -1 would become a huge length.
  auto near = [&](int32_t size) { return static_cast<uint32_t>(std::max(0, size + (in.below(6) ? 0 : in.below(3) - 1))); };
  oop sine = floats(in, near(n / 4 + 1));
  uint32_t pairs = static_cast<uint32_t>(in.below(12));
  oop swaps = allocate(splObj(ClassBitmap), near(static_cast<int32_t>(2 * pairs)));
  // Entries run from 0 to n + 1, so n = 8 gives 0..9, and about one in ten is an arbitrary word.
  for (uint32_t i = 0; i < fieldCountOf(swaps); i++)
    storePointerUnchecked(swaps, i, in.below(10) ? static_cast<uint32_t>(in.below(static_cast<uint32_t>(n) + 2)) : in.word());
  oop real = floats(in, near(n)), imag = floats(in, near(n));
  oop fft = allocate(splObj(ClassArray), static_cast<uint32_t>(5 + in.below(3)));
  const oop fields[] = {smallIntFor(nu), smallIntFor(n), sine, swaps, real, imag};
  // Five fields leave out imag; a seventh stays as allocated. About one field in twenty becomes
  // nil.
  for (uint32_t i = 0; i < fieldCountOf(fft) && i < 6; i++) storePointer(fft, i, in.below(20) ? fields[i] : nilOop);
  return fft;
}

oop operand(Bytes &in) {
  switch (in.below(9)) {
    // Six words get a case of their own because the list of lengths would seldom give them.
    case 0: return floats(in, 6);
    case 1: return floats(in, Lengths[in.below(14)]);
    case 2: return number(in);
    case 3: return point(in);
    case 4: return rectangle(in);
    case 5: return fftObject(in);
    case 6: return in.below(2) ? trueOop : falseOop;
    case 7: return smallIntFor(in.below(10));
    default: return floatObject(in);
  }
}

void runOne(Bytes &in) {
  const Function &f = Functions[in.below(sizeof Functions / sizeof Functions[0])];
  int32_t args = f.args + (in.below(16) == 0 ? in.below(3) - 1 : 0);
  // A function of no arguments may have drawn -1; the receiver is still pushed.
  if (args < 0) args = 0;
  void *address = namedFunction(f.name, f.module);
  if (!address) std::abort();
  std::vector<oop> values;
  // The loop runs to args inclusive, receiver first. Until they are pushed, the objects are held
  // just by this vector.
  for (int32_t i = 0; i <= args; i++) values.push_back(operand(in));
  uint32_t base = vmSP;
  for (oop v : values) push(v);
  sendArgCount = args;
  primOk = 1;
  // The primitive takes no C++ parameters: it finds its operands through the stack and
  // sendArgCount, and reports failure by clearing primOk.
  reinterpret_cast<void (*)()>(address)();
  // One answer in the receiver's slot, or the stack as it was.
  uint32_t expected = primOk ? base + 4 : base + 4 * static_cast<uint32_t>(values.size());
  // vmSP counts bytes, four to a slot. With two arguments, three values are pushed: success must
  // leave base + 4, failure base + 12.
  if (vmSP != expected) {
    std::fprintf(stderr, "%s left the stack at %d slots, not %d\n", f.name, int(vmSP - base) / 4,
                 int(expected - base) / 4);
    std::abort();
  }
  // Drops the answer or the untouched operands, so the next round starts at the same depth.
  vmSP = base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!loadSegmentHeap()) std::abort();
  // The operands are built before they are pushed: no collection may move them.
  if (!ensureFreeSpace(8u << 20)) std::abort();
  allocsPerYoungGC = 0xFFFFFFFFu;
  Bytes in{data, size};
  // Rounds share one heap, so later calls run among the objects earlier ones left. An empty input
  // runs none.
  for (int round = 0; round < 4 && in.at < size; round++) runOne(in);
  for (const char *module : {FloatArrays, Matrices, Fft}) unloadModule(module);
  oop bad;
  // The check follows all the rounds, so a report may stem from any of up to four calls.
  if (const char *problem = checkHeap(&bad)) {
    std::fprintf(stderr, "heap unsound after the numeric primitives: %s at %08x\n", problem, bad);
    std::abort();
  }
  return 0;
}
