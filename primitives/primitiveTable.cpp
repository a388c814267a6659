// The primitive table as data: rows {first, last, argument count, routine},
// laid out by number at compile time. Numbers without a row fail; later
// routines are added by adding rows.
#include <array>

#include "primitives/control/controlrows.h"
#include "primitives/pluginrows.h"
#include "primitives/routines.h"
#include "primitives/segments/segmentrows.h"
#include "primitives/storage/storagerows.h"
#include "primitives/system/systemrows.h"

namespace {

// Maps each primitive number to its routine and argument count. The arithmetic, float and
// forwarded rows stand here, while the other groups come from their own headers; layOut expands
// them all into one array during compilation. At run time dispatchPrimitive only indexes that
// array through primitiveEntry.
constexpr int32_t Any = AnyArgumentCount;

// Ranges include both ends, so {146, 147} fills two entries with the same routine. A routine
// shared by several numbers, such as primitiveForwarded, reads primIndex to tell them apart.
constexpr PrimitiveRow Rows[] = {
    {1, 1, 1, primitiveAdd},
    {2, 2, 1, primitiveSubtract},
    {3, 3, 1, primitiveLessThan},
    {4, 4, 1, primitiveGreaterThan},
    {5, 5, 1, primitiveLessOrEqual},
    {6, 6, 1, primitiveGreaterOrEqual},
    {7, 7, 1, primitiveEqual},
    {8, 8, 1, primitiveNotEqual},
    {9, 9, 1, primitiveMultiply},
    {10, 10, 1, primitiveDivide},
    {11, 11, 1, primitiveMod},
    {12, 12, 1, primitiveDiv},
    {13, 13, 1, primitiveQuo},
    {14, 14, 1, primitiveBitAnd},
    {15, 15, 1, primitiveBitOr},
    {16, 16, 1, primitiveBitXor},
    {17, 17, 1, primitiveBitShift},
    {18, 18, 1, primitiveMakePoint},

    {40, 40, 0, primitiveAsFloat},
    {41, 41, 1, primitiveFloatAdd},
    {42, 42, 1, primitiveFloatSubtract},
    {43, 43, 1, primitiveFloatLessThan},
    {44, 44, 1, primitiveFloatGreaterThan},
    {45, 45, 1, primitiveFloatLessOrEqual},
    {46, 46, 1, primitiveFloatGreaterOrEqual},
    {47, 47, 1, primitiveFloatEqual},
    {48, 48, 1, primitiveFloatNotEqual},
    {49, 49, 1, primitiveFloatMultiply},
    {50, 50, 1, primitiveFloatDivide},
    {51, 51, 0, primitiveTruncated},
    {52, 52, 0, primitiveFractionPart},
    {53, 53, 0, primitiveExponent},
    {54, 54, 1, primitiveTimesTwoPower},
    {55, 55, 0, primitiveSquareRoot},
    {56, 56, 0, primitiveSine},
    {57, 57, 0, primitiveArctan},
    {58, 58, 0, primitiveLogN},
    {59, 59, 0, primitiveExp},

    {96, 96, Any, primitiveForwarded},
    {104, 104, Any, primitiveForwarded},
    {117, 117, Any, primitiveExternalCall},
    {146, 147, Any, primitiveForwarded},
    {150, 164, Any, primitiveForwarded},
    {169, 185, Any, primitiveForwarded},
    {189, 194, Any, primitiveForwarded},
    {200, 225, Any, primitiveForwarded},
    {234, 241, Any, primitiveForwarded},
    {243, 246, Any, primitiveForwarded},

    {256, 519, Any, primitiveQuickReturn},

    {521, 529, Any, primitiveForwarded},
    {540, 545, Any, primitiveForwarded},
    {548, 553, Any, primitiveForwarded},
};

constexpr uint32_t TableSize = MaxPrimitiveIndex + 1;

// N is deduced from the array argument, so groups of different sizes share this function without
// passing a count.
template <size_t N>
constexpr void layOutRows(std::array<PrimitiveEntry, TableSize> &table, const PrimitiveRow (&rows)[N]) {
  // A last number above MaxPrimitiveIndex would write outside the array, which stops the
  // compile-time evaluation and so the build.
  for (const PrimitiveRow &row : rows)
    for (uint32_t n = row.first; n <= row.last; n++) table[n] = {row.routine, row.argumentCount};
}

constexpr std::array<PrimitiveEntry, TableSize> layOut() {
  std::array<PrimitiveEntry, TableSize> table{};
  // Filling comes first because a value-initialized entry has a null routine, which dispatch would
  // call. With Any, an unassigned number reaches primitiveFail whatever the argument count.
  for (PrimitiveEntry &entry : table) entry = {primitiveFail, Any};
  // Order matters only for numbers claimed twice: the later group silently replaces the earlier
  // entry.
  layOutRows(table, Rows);
  layOutRows(table, StorageRows);
  layOutRows(table, ControlRows);
  layOutRows(table, SystemRows);
  layOutRows(table, SegmentRows);
  layOutRows(table, PluginRows);
  return table;
}

constexpr std::array<PrimitiveEntry, TableSize> Table = layOut();
// A named constant, because primitiveEntry answers a reference that must outlive the call.
constexpr PrimitiveEntry Unassigned = {primitiveFail, Any};

}  // namespace

// Accepts any index. A negative primIndex, cast to unsigned by dispatchPrimitive, lies beyond the
// table and gets Unassigned.
const PrimitiveEntry &primitiveEntry(uint32_t index) { return index < TableSize ? Table[index] : Unassigned; }

PrimitiveRoutine primitiveRoutine(uint32_t index) { return primitiveEntry(index).routine; }
