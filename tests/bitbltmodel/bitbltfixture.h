// Transfers described by model cases, laid out as BitBlt and Form objects
// in a kernel heap made with the heap writer, loaded, and run through
// primitive 96 as the interpreter runs it.
#ifndef PLOVEX_TESTS_BITBLTMODEL_BITBLTFIXTURE_H
#define PLOVEX_TESTS_BITBLTMODEL_BITBLTFIXTURE_H

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bitbltmodel/pixelmodel.h"
#include "tests/primitives/primitivefixture.h"

namespace bitbltmodel {

constexpr uint32_t BitBltFieldCount = 15;
constexpr uint32_t FormFieldCount = 4;
constexpr uint32_t ColourMapFieldCount = 3;
constexpr int32_t CopyBitsPrimitive = 96;

// What the engine did with one case.
struct EngineOutcome {
  // The words are read back after a refusal too, so that a caller can check nothing was drawn; the
  // answer fields are set only when ok is true.
  bool ok = false;
  std::vector<uint32_t> dstWords;
  std::vector<uint32_t> table;
  bool answeredReceiver = false;
  bool answeredSmallInt = false;
  int64_t answer = 0;
};

class BitBltFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {}  // each batch of cases brings its own heap

  // The oops of one case's objects, as the heap writer placed them.
  struct Placed {
    // 0 marks a missing object; loadCases then skips the relocation and runCase the reading.
    oop bitBlt = 0, dstBits = 0, table = 0;
  };

  // Builds every case into one heap and loads it.
  void loadCases(const std::vector<Case> &cases) {
    // The classes are made once and shared by the cases. place notes oops at the builder's
    // addresses, and only after the load can they be moved to the loaded heap's.
    KernelBuilder k;
    oop formClass = k.makeClass("Form", k.classes.object, FormatFixed, FormFieldCount);
    oop bitBltClass = k.makeClass("BitBlt", k.classes.object, FormatFixed, bitBltFieldCount);
    oop mapClass = k.makeClass("ColorMap", k.classes.object, FormatFixed, ColourMapFieldCount);
    placed.clear();
    for (const Case &c : cases) placed.push_back(place(k, c, formClass, bitBltClass, mapClass));
    MethodParts parts;
    parts.bytecodes = {219};  // ^self
    parts.stackReserve = 4;
    k.startProcessIn(k.nil, k.compiledMethod(parts));
    ImageLoadResult loaded = loadBytes(imageBytes(k.heap, ImageOptions{}));
    // ASSERT leaves only this method: after a failed load placed still holds the builder's
    // addresses, so the caller must not go on to runCase.
    ASSERT_EQ(loaded.status, ImageLoaded);
    uint32_t delta = heapBase - k.heap.base();
    for (Placed &p : placed) {
      p.bitBlt += delta;
      if (p.dstBits) p.dstBits += delta;
      if (p.table) p.table += delta;
    }
    base = vmSP;
  }

  // Runs case i of the loaded batch.
  EngineOutcome runCase(size_t i, const Case &c) {
    // Index and case must match the vector given to loadCases, since c supplies only the alpha.
    // Drawing changes the loaded objects, so a second run starts from what the first one left.
    const Placed &p = placed[i];
    std::vector<oop> stack = {p.bitBlt};
    // The alpha goes above the receiver as the single argument. Values over 255 are passed on
    // unchanged, for the engine to refuse.
    if (c.passAlpha) stack.push_back(smallIntFor(c.alpha));
    EngineOutcome out;
    out.ok = run(CopyBitsPrimitive, stack);
    if (p.dstBits) out.dstWords = wordsOf(p.dstBits);
    if (p.table) out.table = wordsOf(p.table);
    if (out.ok) {
      out.answeredReceiver = result == p.bitBlt;
      out.answeredSmallInt = isSmallInt(result);
      if (out.answeredSmallInt) out.answer = smallIntValue(result);
    }
    return out;
  }

  // The words of a word object, or of a byte object read in host order.
  static std::vector<uint32_t> wordsOf(oop bits) {
    // A byte object's length is counted in bytes, four to a word; an empty object skips the copy,
    // whose pointer might be null.
    std::vector<uint32_t> out(isBytes(bits) ? byteCountOf(bits) / 4 : fieldCountOf(bits));
    if (!out.empty()) std::memcpy(out.data(), firstByteOf(bits), out.size() * 4);
    return out;
  }

  std::vector<Placed> placed;
  // Set before loadCases to give the receivers fewer fields. It has to stay at 4 or more, as place
  // stores the first four without a check.
  uint32_t bitBltFieldCount = BitBltFieldCount;  // of the next batch's BitBlt objects

 private:
  static oop valueOop(KernelBuilder &k, const Value &v) {
    if (v.kind == Value::Nil) return k.nil;
    if (v.kind == Value::Integer) return smallIntFor(static_cast<int32_t>(v.integer));
    return k.floatObject(v.real);
  }

  static oop formOop(KernelBuilder &k, oop formClass, oop bits, int32_t width, int32_t height, int32_t depthField) {
    oop form = k.instance(formClass);
    k.heap.setField(form, 0, bits);
    k.heap.setField(form, 1, smallIntFor(width));
    k.heap.setField(form, 2, smallIntFor(height));
    k.heap.setField(form, 3, smallIntFor(depthField));
    return form;
  }

  Placed place(KernelBuilder &k, const Case &c, oop formClass, oop bitBltClass, oop mapClass) const {
    Placed p;
    auto words = [&](const std::vector<uint32_t> &w) { return k.wordObject(k.classes.bitmap, w); };
    auto bits = [&](const Form &f) -> oop {
      if (f.storage == Form::Surface) return smallIntFor(f.surfaceHandle);
      if (f.storage == Form::WordBits) return words(f.words);
      std::vector<uint8_t> bytes(f.words.size() * 4);
      if (!bytes.empty()) std::memcpy(bytes.data(), f.words.data(), bytes.size());
      return k.byteArray(bytes);
    };
    p.dstBits = bits(c.dst);
    oop dst = formOop(k, formClass, p.dstBits, c.dst.width, c.dst.height, c.dst.depthField());
    // Comes after the Form is made, which needs the handle; as a plain number it must be neither
    // relocated nor read as an object.
    if (isSmallInt(p.dstBits)) p.dstBits = 0;
    // A source is either the destination's own Form, a second Form on the same bits, or a Form
    // with its own bits. The shared bits are read from the Form because dstBits may just have been
    // set to 0.
    oop src = k.nil;
    if (c.hasSource)
      src = c.sourceIsDest ? dst
            : c.sharesBits ? formOop(k, formClass, k.heap.field(dst, 0), c.dst.width, c.dst.height, c.dst.depthField())
                           : formOop(k, formClass, bits(c.src), c.src.width, c.src.height, c.src.depthField());
    oop halftone = k.nil;
    if (c.halftone.kind == Halftone::Words) halftone = words(c.halftone.words);
    if (c.halftone.kind == Halftone::FormObject)
      halftone = formOop(k, formClass, words(c.halftone.words), 32, c.halftone.rows, 1);
    oop map = k.nil;
    if (c.map.kind == ColourMap::Table) {
      map = p.table = words(c.map.table);
    } else if (c.map.kind == ColourMap::Object) {
      map = k.instance(mapClass);
      if (c.map.hasShifts) k.heap.setField(map, 0, words(c.map.shifts));
      if (c.map.hasMasks) k.heap.setField(map, 1, words(c.map.masks));
      if (c.map.hasTable) k.heap.setField(map, 2, p.table = words(c.map.table));
    }
    oop b = k.instance(bitBltClass);
    // The order is that of the fields: clipX, at index 6, goes to field 10.
    const Value *numbers[] = {&c.dstX, &c.dstY,  &c.width, &c.height, &c.srcX,
                              &c.srcY, &c.clipX, &c.clipY, &c.clipW,  &c.clipH};
    k.heap.setField(b, 0, dst);
    k.heap.setField(b, 1, src);
    k.heap.setField(b, 2, halftone);
    k.heap.setField(b, 3, smallIntFor(c.rule));
    // With 14 fields the ten numbers still fit, ending at field 13, and only the map is left out.
    for (uint32_t i = 0; i < 10 && 4 + i < bitBltFieldCount; i++) k.heap.setField(b, 4 + i, valueOop(k, *numbers[i]));
    if (bitBltFieldCount > 14) k.heap.setField(b, 14, map);
    p.bitBlt = b;
    return p;
  }
};

// Where the engine's destination first differs from the model's, as text.
inline std::string firstDifference(const Form &dst, const std::vector<uint32_t> &before,
                                   const std::vector<uint32_t> &model, const std::vector<uint32_t> &engine,
                                   int32_t *atX = nullptr, int32_t *atY = nullptr, const char *expectedName = "model") {
  // Compares words first and looks for the pixel only where they differ. before is indexed like
  // model and must be as long.
  std::ostringstream o;
  if (model.size() != engine.size()) {
    o << "destination sizes differ";
    return o.str();
  }
  for (size_t i = 0; i < model.size(); i++) {
    if (model[i] == engine[i]) continue;
    // With a pitch of 3 words, word 7 is word 1 of row 2; at 4 pixels a word, j = 2 there is
    // column 6.
    int32_t ppw = dst.pixelsPerWord(), pitch = dst.pitchWords();
    int32_t y = static_cast<int32_t>(i) / pitch, wordInRow = static_cast<int32_t>(i) % pitch;
    for (int32_t j = 0; j < ppw; j++) {
      int32_t shift = slotShift(dst.depth, dst.msbFirst, j);
      uint32_t mask = pixelMaskOf(dst.depth);
      uint32_t m = (model[i] >> shift) & mask, e = (engine[i] >> shift) & mask;
      if (m == e) continue;
      // atX and atY go together: atY is written whenever atX is given.
      if (atX) *atX = wordInRow * ppw + j, *atY = y;
      o << std::hex << "first differing pixel (" << std::dec << wordInRow * ppw + j << ", " << y << ")" << std::hex
        << ": " << expectedName << " 0x" << m << ", engine 0x" << e << ", before 0x" << ((before[i] >> shift) & mask)
        << "; word " << std::dec << i << std::hex << ": " << expectedName << " 0x" << model[i] << ", engine 0x"
        << engine[i] << ", before 0x" << before[i];
      return o.str();
    }
  }
  // Also reached when the words differ only in bits that no pixel covers.
  return "destinations agree";
}

}  // namespace bitbltmodel

#endif
