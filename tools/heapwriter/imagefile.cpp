// Image file output: header, optional prefix, heap words in either order.
#include <cstdio>
#include <cstring>

#include "tools/heapwriter/heapwriter.h"

namespace {

bool hostIsLittleEndian() {
  uint32_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t swapBytes(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

// Adds delta to every pointer the loader relocates: class words and the
// live pointer fields (non-SmallInteger) of pointer objects.
void relocate(std::vector<uint32_t> &words, const HeapWriter &heap, uint32_t delta) {
  // Addresses are looked up under the old base, and headers and sizes are read from the unchanged
  // heap while the copy is modified. The additions therefore cannot disturb the walk.
  auto at = [&](uint32_t address) -> uint32_t & { return words[(address - heap.base()) / 4]; };
  for (oop obj : heap.objects()) {
    uint32_t header = heap.header(obj);
    uint32_t type = header & HeaderTypeMask;
    // The class word also holds the header type in its low bits; adding delta preserves them when
    // delta is a multiple of 4.
    if (type == HeaderClass || type == HeaderSizeAndClass) at(obj - 4) += delta;
    uint32_t format = (header >> FormatShift) & FormatMask;
    if (!isPointerFormat(format)) continue;
    uint32_t count = heap.fieldCount(obj);
    bool chunk = ((header >> CompactClassShift) & CompactClassMask) == StackChunkCompactIndex &&
                 format == FormatFixedAndIndexable;
    if (chunk && count > 0) {
      oop top = heap.field(obj, 0);
      // Slots above the saved top of a stack chunk are dead and may hold anything, so they are
      // left alone. The live part is the three fixed fields and slots 0 to top: a saved top of 6
      // gives 10 fields. A top that is missing or not positive still leaves slot 0 live.
      uint32_t saved = isSmallInt(top) && smallIntValue(top) > 0 ? smallIntValue(top) : 0;
      if (4 + saved < count) count = 4 + saved;
    }
    for (uint32_t i = 0; i < count; i++) {
      uint32_t &value = at(fieldAddress(obj, i));
      if (!isSmallInt(value)) value += delta;
    }
  }
}

// Byte objects' field words are swapped back so their bytes keep their
// order: the loader swaps every word, then the byte objects' fields again.
void swapForOtherOrder(std::vector<uint32_t> &words, const HeapWriter &heap) {
  std::vector<bool> keep(words.size(), false);
  for (oop obj : heap.objects()) {
    if (!isByteFormat((heap.header(obj) >> FormatShift) & FormatMask)) continue;
    // Starts one word past the base header, because the headers of byte objects are swapped like
    // other words and just their contents are kept.
    uint32_t first = (obj - heap.base()) / 4 + 1;
    uint32_t last = (obj + heap.byteSize(obj) - heap.base()) / 4;
    for (uint32_t i = first; i < last; i++) keep[i] = true;
  }
  for (size_t i = 0; i < words.size(); i++)
    if (!keep[i]) words[i] = swapBytes(words[i]);
}

void appendWords(std::vector<uint8_t> &out, const std::vector<uint32_t> &words) {
  size_t start = out.size();
  out.resize(start + 4 * words.size());
  if (!words.empty()) std::memcpy(out.data() + start, words.data(), 4 * words.size());
}

}  // namespace

std::vector<uint8_t> imageBytes(const HeapWriter &heap, const ImageOptions &options) {
  uint32_t base = options.baseAddress != 0 ? options.baseAddress : heap.base();
  // The difference is unsigned and wraps, so moving down works as well: from 0x00400000 to
  // 0x00300000 delta is 0xFFF00000, and adding it gives the lower address.
  uint32_t delta = base - heap.base();
  // Relocation and swapping work on this copy, so one heap can be written several times with
  // different options.
  std::vector<uint32_t> data = heap.words;
  if (delta != 0) relocate(data, heap, delta);

  // A heap without a special objects array keeps 0 here instead of turning into the bare delta.
  uint32_t special = heap.specialObjects == 0 ? 0 : heap.specialObjects + delta;
  uint32_t seed = options.hashSeed == KeepHashSeed ? heap.hashSeed : static_cast<uint32_t>(options.hashSeed);
  std::vector<uint32_t> header = {ImageFormatVersion, ImageHeaderBytes, heap.dataSize(), base,
                                  special, seed, options.windowSize, options.fullScreen,
                                  options.extraMemory};
  header.resize(ImageHeaderBytes / 4, 0);

  // The two flags are equal exactly when file and host order differ, for example a big-endian file
  // on a little-endian host. Swapping comes after relocation, since adding delta to swapped words
  // would carry into the wrong bytes.
  bool swap = options.bigEndian == hostIsLittleEndian();
  if (swap) {
    for (uint32_t &w : header) w = swapBytes(w);
    swapForOtherOrder(data, heap);
  }
  std::vector<uint8_t> out;
  if (options.prefix512) out.assign(ImagePrefixBytes, options.prefixFill);
  appendWords(out, header);
  appendWords(out, data);
  return out;
}

bool writeImageFile(const HeapWriter &heap, const std::string &path, const ImageOptions &options) {
  std::vector<uint8_t> bytes = imageBytes(heap, options);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered data and can fail by itself, so its result counts too. It is called
  // before ok is looked at, which closes the file even after a short write.
  return std::fclose(file) == 0 && ok;
}
