// The four primitives: every object the image hands in is checked for
// shape before anything is read through it, and results are written only
// once the work has succeeded.
#include "plugins/ZODUZedizuDazizo/jpeg.h"
#include "plugins/ZODUZedizuDazizo/jpegcore.h"

namespace {

enum StreamSlot : int32_t { SsData = 0, SsPosition, SsLimit, SsBitBuffer, SsBitCount, SsSlotCount };
enum ComponentSlot : int32_t {
  CsHorizontalDivisor = 2,
  CsVerticalDivisor = 3,
  CsBlocks = 4,
  CsBlocksPerRow = 5,
  CsMcuWidth = 8,
  CsPreviousDc = 10,
  CsSlotCount = 11,
};
constexpr int32_t MaxBufferedBits = 24;

// Reads of the receiver, arguments and their fields; the first one of the
// wrong kind spoils the load, and the primitive fails after loading.
class Loader {
 public:
  explicit Loader(int32_t argumentCount)
      : count_(argumentCount), ok_(jpegProxy->currentArgCount() == argumentCount) {}
  // Checked once all is loaded: a read the proxy refused fails the load too.
  bool ok() const { return ok_ && !jpegProxy->primFailed(); }
  void check(bool condition) { ok_ = ok_ && condition; }

  ProxyOop argument(int32_t position) { return ok_ ? jpegProxy->stackAt(count_ - position) : 0; }
  // Only of an object already checked to have the slot.
  ProxyOop field(ProxyOop object, int32_t slot) { return ok_ ? jpegProxy->fieldAt(slot, object) : 0; }
  int32_t integer(ProxyOop value) {
    check(ok_ && jpegProxy->isSmallInt(value));
    return ok_ ? jpegProxy->smallIntValueOf(value) : 0;
  }
  int32_t integerField(ProxyOop object, int32_t slot) { return integer(field(object, slot)); }
  // A pointers object of at least `slots` slots (exactly, when `exact`).
  ProxyOop pointers(ProxyOop value, int32_t slots, bool exact = false) {
    if (!ok_) return 0;
    int32_t n = jpegProxy->isPointerFormat(value) ? jpegProxy->slotCountOf(value) : -1;
    check(exact ? n == slots : n >= slots);
    return value;
  }
  // A word array; of exactly `size` words unless size is negative.
  template <typename T>
  T *words(ProxyOop value, int32_t size, int32_t *actual = nullptr) {
    check(ok_ && jpegProxy->isWordFormat(value));
    if (!ok_) return nullptr;
    int32_t n = jpegProxy->slotCountOf(value);
    check(size < 0 || n == size);
    if (actual) *actual = n;
    T *data = static_cast<T *>(jpegProxy->dataPointerOf(value));
    check(data != nullptr || n == 0);
    return data;
  }
  jpeg::HuffmanTable table(ProxyOop value) {
    jpeg::HuffmanTable t;
    t.words = words<const uint32_t>(value, -1, &t.size);
    check(t.size > 0);
    return t;
  }
  // The blocks and walk fields of a component.
  jpeg::ComponentWalk walk(ProxyOop component, const int32_t **blocks) {
    jpeg::ComponentWalk w;
    pointers(component, CsSlotCount);
    w.horizontalDivisor = integerField(component, CsHorizontalDivisor);
    w.verticalDivisor = integerField(component, CsVerticalDivisor);
    w.blocksPerRow = integerField(component, CsBlocksPerRow);
    w.mcuWidth = integerField(component, CsMcuWidth);
    ProxyOop array = pointers(field(component, CsBlocks), 0);
    w.blockCount = ok_ ? jpegProxy->slotCountOf(array) : 0;
    check(w.blockCount <= jpeg::MaxBlocks);
    for (int32_t i = 0; ok_ && i < w.blockCount; i++) blocks[i] = words<const int32_t>(field(array, i), jpeg::BlockSize);
    w.blocks = blocks;
    return w;
  }
  void answerReceiver() const { jpegProxy->stackDropThenPush(count_ + 1, jpegProxy->stackAt(count_)); }

 private:
  int32_t count_;
  bool ok_;
};

jpeg::BitSource streamBits(Loader &in, ProxyOop stream) {
  jpeg::BitSource b;
  in.pointers(stream, SsSlotCount);
  ProxyOop data = in.field(stream, SsData);
  bool bytes = in.ok() && jpegProxy->isWordOrByteFormat(data) && !jpegProxy->isWordFormat(data);
  in.check(bytes);
  int32_t size = bytes ? jpegProxy->slotCountOf(data) : 0;
  b.data = bytes ? static_cast<const uint8_t *>(jpegProxy->dataPointerOf(data)) : nullptr;
  b.position = in.integerField(stream, SsPosition);
  b.limit = in.integerField(stream, SsLimit);
  int32_t buffer = in.integerField(stream, SsBitBuffer);
  b.count = in.integerField(stream, SsBitCount);
  in.check(b.position >= 0 && b.position < b.limit && b.limit <= size && b.data != nullptr);
  // Only a state the reader itself leaves: at most 24 bits, none above them.
  in.check(b.count >= 0 && b.count <= MaxBufferedBits && buffer >= 0 && buffer < (1 << b.count));
  b.buffer = static_cast<uint32_t>(buffer);
  return b;
}

// The three carried values and the mask shared by both conversions.
struct Carry {
  int32_t *words = nullptr;
  int32_t mask = 0;
};

Carry loadCarry(Loader &in) {
  Carry c;
  c.words = in.words<int32_t>(in.argument(3), 3);
  c.mask = in.integer(in.argument(4));
  in.check(c.mask >= 0 && c.mask <= 255);
  return c;
}

}  // namespace

// decoder decodeBlock: block component: component dcTable: dc acTable: ac stream: stream
void primitiveDecodeMCU() {
  Loader in(5);
  int32_t *block = in.words<int32_t>(in.argument(1), jpeg::BlockSize);
  ProxyOop component = in.pointers(in.argument(2), CsSlotCount);
  int32_t previousDc = in.integerField(component, CsPreviousDc);
  jpeg::HuffmanTable dc = in.table(in.argument(3)), ac = in.table(in.argument(4));
  ProxyOop stream = in.argument(5);
  jpeg::BitSource bits = streamBits(in, stream);
  if (!in.ok()) return jpegProxy->primFail();
  int32_t coefficients[jpeg::BlockSize];
  if (!jpeg::decodeBlock(coefficients, &previousDc, dc, ac, &bits)) return jpegProxy->primFail();
  for (int32_t i = 0; i < jpeg::BlockSize; i++) block[i] = coefficients[i];
  jpegProxy->storeSmallIntField(SsPosition, stream, bits.position);
  jpegProxy->storeSmallIntField(SsBitBuffer, stream, static_cast<int32_t>(bits.buffer));
  jpegProxy->storeSmallIntField(SsBitCount, stream, bits.count);
  jpegProxy->storeSmallIntField(CsPreviousDc, component, previousDc);
  in.answerReceiver();
}

// decoder idct: block quantisation: table
void primitiveIdctInt() {
  Loader in(2);
  int32_t *block = in.words<int32_t>(in.argument(1), jpeg::BlockSize);
  const int32_t *quantisation = in.words<const int32_t>(in.argument(2), jpeg::BlockSize);
  if (!in.ok()) return jpegProxy->primFail();
  jpeg::inverseDct(block, quantisation);
  in.answerReceiver();
}

// decoder convert: components pixels: bits carry: words mask: integer
void primitiveColorConvertMCU() {
  Loader in(4);
  ProxyOop components = in.pointers(in.argument(1), 3, true);
  int32_t count = 0;
  uint32_t *pixels = in.words<uint32_t>(in.argument(2), -1, &count);
  Carry carry = loadCarry(in);
  const int32_t *blocks[3][jpeg::MaxBlocks];
  jpeg::ComponentWalk walks[3];
  for (int32_t c = 0; c < 3; c++) {
    walks[c] = in.walk(in.field(components, c), blocks[c]);
    in.check(jpeg::walkFits(walks[c], count));
  }
  if (!in.ok()) return jpegProxy->primFail();
  jpeg::convertColourMcu(walks, pixels, count, carry.words, carry.mask);
  in.answerReceiver();
}

// decoder convertGray: component pixels: bits carry: words mask: integer
void primitiveColorConvertGrayscaleMCU() {
  Loader in(4);
  int32_t count = 0;
  const int32_t *blocks[jpeg::MaxBlocks];
  jpeg::ComponentWalk walk = in.walk(in.argument(1), blocks);
  uint32_t *pixels = in.words<uint32_t>(in.argument(2), -1, &count);
  Carry carry = loadCarry(in);
  in.check(jpeg::walkFits(walk, count));
  if (!in.ok()) return jpegProxy->primFail();
  jpeg::convertGrayMcu(walk, pixels, count, carry.words, carry.mask);
  in.answerReceiver();
}
