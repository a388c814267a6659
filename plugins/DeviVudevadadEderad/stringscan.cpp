// The string loops on memory the primitives have checked. Raw equal bytes are
// equal under any table, so the loops skip them in word-sized steps and look
// up the table only where bytes differ.
#include <cstring>

#include "plugins/DeviVudevadadEderad/misc.h"

namespace {

// The first index from `at` where a and b differ, or n. memcmp skips equal
// blocks; the words narrow down the one that differs.
size_t firstMismatch(const uint8_t *a, const uint8_t *b, size_t n, size_t at) {
  constexpr size_t Block = 256;
  while (at + Block <= n && std::memcmp(a + at, b + at, Block) == 0) at += Block;
  for (; at + 8 <= n; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < n && a[at] == b[at]) at++;
  return at;
}

// A key read through the match table, with the skip of every raw body byte:
// how far the window may move when that byte is under the key's last
// position. Nothing is allocated, whatever the key's size.
class MappedKey {
 public:
  MappedKey(const uint8_t *key, size_t size, const uint8_t *table) : key_(key), size_(size), table_(table) {
    size_t mappedShift[256];
    for (size_t &s : mappedShift) s = size;
    for (size_t k = 0; k + 1 < size; k++) mappedShift[table[key[k]]] = size - 1 - k;
    // Bytes that may end a match shift 0: the fast loop stops only on them.
    uint8_t last = table[key[size - 1]];
    candidateShift_ = mappedShift[last];
    for (int c = 0; c < 256; c++) shift_[c] = table[c] == last ? 0 : mappedShift[table[c]];
    for (int c = 0; c < 256; c++)
      if (table[c] == table[key[0]]) firstRaw_ = firstRaw_ < 0 ? c : 256;
  }

  size_t find(const uint8_t *body, size_t bodySize, size_t start) const {
    return size_ <= 3 && firstRaw_ < 256 ? findFromFirstByte(body, bodySize, start) : findShifting(body, bodySize, start);
  }

 private:
  // Short keys move the window too little: look instead for the one raw byte
  // that matches the key's first.
  size_t findFromFirstByte(const uint8_t *body, size_t bodySize, size_t start) const {
    size_t lastStart = bodySize - size_;
    for (size_t p = start; p <= lastStart; p++) {
      const void *hit = std::memchr(body + p, firstRaw_, lastStart - p + 1);
      if (!hit) break;
      p = static_cast<size_t>(static_cast<const uint8_t *>(hit) - body);
      if (matchesFrom(body + p, 1, size_)) return p;
    }
    return NotFound;
  }

  size_t findShifting(const uint8_t *body, size_t bodySize, size_t start) const {
    const uint8_t *ends = body + size_ - 1;
    for (size_t p = start, lastStart = bodySize - size_; p <= lastStart;) {
      size_t s;
      while ((s = shift_[ends[p]]) != 0)
        if ((p += s) > lastStart) return NotFound;
      if (matchesFrom(body + p, 0, size_ - 1)) return p;
      p += candidateShift_;
    }
    return NotFound;
  }

  bool matchesFrom(const uint8_t *window, size_t from, size_t to) const {
    for (size_t k = from; k < to; k++)
      if (table_[window[k]] != table_[key_[k]]) return false;
    return true;
  }

  const uint8_t *key_;
  size_t size_;
  const uint8_t *table_;
  size_t shift_[256];
  size_t candidateShift_;
  // The only raw byte the table maps to the key's first, or 256 for several.
  int firstRaw_ = -1;
};

}  // namespace

int compareCollated(const uint8_t *a, size_t aSize, const uint8_t *b, size_t bSize, const uint8_t *order) {
  size_t n = aSize < bSize ? aSize : bSize;
  for (size_t i = firstMismatch(a, b, n, 0); i < n; i = firstMismatch(a, b, n, i + 1)) {
    uint8_t ca = order[a[i]], cb = order[b[i]];
    if (ca != cb) return ca < cb ? 1 : 3;
  }
  return aSize == bSize ? 2 : aSize < bSize ? 1 : 3;
}

uint32_t stringHash(const uint8_t *s, size_t size, uint32_t speciesHash) {
  uint32_t h = speciesHash & 0x0FFFFFFF;
  for (size_t i = 0; i < size; i++) h = ((h + s[i]) * 1664525u) & 0x0FFFFFFF;
  return h;
}

size_t findFirstIncluded(const uint8_t *s, size_t size, size_t start, const uint8_t *map) {
  for (size_t i = start; i < size; i++)
    if (map[s[i]]) return i;
  return NotFound;
}

size_t findByte(const uint8_t *s, size_t size, size_t start, uint8_t value) {
  if (start >= size) return NotFound;
  const void *hit = std::memchr(s + start, value, size - start);
  return hit ? static_cast<size_t>(static_cast<const uint8_t *>(hit) - s) : NotFound;
}

size_t findSubstring(const uint8_t *key, size_t keySize, const uint8_t *body, size_t bodySize, size_t start,
                     const uint8_t *matchTable) {
  if (keySize == 0 || keySize > bodySize || start > bodySize - keySize) return NotFound;
  return MappedKey(key, keySize, matchTable).find(body, bodySize, start);
}
