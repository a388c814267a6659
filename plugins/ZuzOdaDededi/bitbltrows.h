// Rows of the two Forms as the loops see them: destination rows in place,
// and source rows either in place or copied aside when source and
// destination are the same pixels and the loop cannot order its reads
// before its writes.
#ifndef PLOVEX_BITBLTROWS_H
#define PLOVEX_BITBLTROWS_H

#include <cstdlib>
#include <cstring>

#include "plugins/ZuzOdaDededi/bitblt.h"

inline uint32_t *destRow(int64_t y) { return reinterpret_cast<uint32_t *>(blt.dst.base + y * blt.dst.pitch); }

struct SourceRows {
  const uint8_t *base;
  int64_t firstRow;
  const uint32_t *row(int64_t y) const {
    return reinterpret_cast<const uint32_t *>(base + (y - firstRow) * blt.src.pitch);
  }
};

struct SourceCopy {
  void *buffer = nullptr;
  SourceCopy() = default;
  SourceCopy(const SourceCopy &) = delete;
  SourceCopy &operator=(const SourceCopy &) = delete;
  ~SourceCopy() { std::free(buffer); }
  bool take(SourceRows *rows) {
    size_t bytes = static_cast<size_t>(blt.bbH * blt.src.pitch);
    buffer = std::malloc(bytes ? bytes : 1);
    if (!buffer) return false;
    std::memcpy(buffer, blt.src.base + blt.sy * blt.src.pitch, bytes);
    *rows = SourceRows{static_cast<const uint8_t *>(buffer), blt.sy};
    return true;
  }
};

// Whether the memory of the two Forms overlaps: never for two bitmaps of
// the heap, possible for surfaces whose owner hands out the same memory
// twice. Loops that read ahead of their writes need it not to.
inline bool pixelsOverlap() {
  uintptr_t s0 = reinterpret_cast<uintptr_t>(blt.src.base), d0 = reinterpret_cast<uintptr_t>(blt.dst.base);
  uintptr_t s1 = s0 + static_cast<uintptr_t>(blt.src.pitch * blt.src.height);
  uintptr_t d1 = d0 + static_cast<uintptr_t>(blt.dst.pitch * blt.dst.height);
  return s0 < d1 && d0 < s1;
}

inline int64_t minimum(int64_t a, int64_t b) { return a < b ? a : b; }

#endif
