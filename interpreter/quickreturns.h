// The quick-return primitives: a method marked with one answers the
// receiver, a constant or one of the receiver's fields without a frame.
#ifndef PLOVEX_QUICKRETURNS_H
#define PLOVEX_QUICKRETURNS_H

#include <cstdint>

namespace QuickReturn {

constexpr uint32_t Self = 256;
constexpr uint32_t True = 257, False = 258, Nil = 259;
constexpr uint32_t SmallConstants = 260;  // -1, 0, 1, 2
constexpr int32_t LeastConstant = -1, GreatestConstant = 2;
constexpr uint32_t Fields = 264;  // field 0; up to Last
constexpr uint32_t Last = 519;

constexpr bool holds(uint32_t primitive) { return primitive >= Self && primitive <= Last; }
constexpr uint32_t forConstant(int32_t value) { return SmallConstants + static_cast<uint32_t>(value - LeastConstant); }
constexpr uint32_t forField(uint32_t index) { return Fields + index; }
constexpr bool hasField(uint32_t index) { return index <= Last - Fields; }

}  // namespace QuickReturn

#endif
