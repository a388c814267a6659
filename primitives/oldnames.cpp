// The old-name table as data; each family of renamed functions shares a
// prefix rule, spelled out by the macros.
#include "primitives/oldnames.h"

#include <cstring>

namespace {

// Maps function names that older methods use to the module and name that now provide them. The
// macros build each row from one word by turning it into a string and joining it to fixed
// prefixes: AddLine gives the old name gePrimitiveAddLine and the new name primitiveAddLine.
// findOldName searches the rows for lookUp in primitives/externalcall.cpp, which tries the
// original name when the replacement cannot be found.
#define RENAMED_RENDERER(x) {"gePrimitive" #x, "R2IRurera", "primitive" #x}
// The new name loses the FloatArray part: primitiveFloatArrayAt becomes primitiveAt. The hash row
// below is written out because its new name, primitiveHashArray, does not follow this rule.
#define RENAMED_FLOAT_ARRAY(x) {"primitiveFloatArray" #x, "ZarovAzudaVezadu", "primitive" #x}
#define RENAMED_MATRIX(x) {"m23Primitive" #x, "Veduva2d3Ivuruz", "primitive" #x}
// Here the function kept its name and only gained a module, so the same string serves as old and
// new name.
#define MOVED_TO(module, name) {name, module, name}

// Old names should be unique, because the search stops at the first match. Order has no other
// effect.
const OldName Rows[] = {
    RENAMED_RENDERER(MergeFillFrom),
    RENAMED_RENDERER(SetClipRect),
    RENAMED_RENDERER(DoProfileStats),
    RENAMED_RENDERER(AddCompressedShape),
    RENAMED_RENDERER(FinishedProcessing),
    RENAMED_RENDERER(GetBezierStats),
    RENAMED_RENDERER(SetDepth),
    RENAMED_RENDERER(AbortProcessing),
    RENAMED_RENDERER(GetTimes),
    RENAMED_RENDERER(NextActiveEdgeEntry),
    RENAMED_RENDERER(AddBezier),
    RENAMED_RENDERER(RenderScanline),
    RENAMED_RENDERER(AddBezierShape),
    RENAMED_RENDERER(AddLine),
    RENAMED_RENDERER(RenderImage),
    RENAMED_RENDERER(GetAALevel),
    RENAMED_RENDERER(RegisterExternalEdge),
    RENAMED_RENDERER(InitializeBuffer),
    RENAMED_RENDERER(AddRect),
    RENAMED_RENDERER(InitializeProcessing),
    RENAMED_RENDERER(AddBitmapFill),
    RENAMED_RENDERER(GetClipRect),
    RENAMED_RENDERER(GetFailureReason),
    RENAMED_RENDERER(NextGlobalEdgeEntry),
    RENAMED_RENDERER(NextFillEntry),
    RENAMED_RENDERER(SetColorTransform),
    RENAMED_RENDERER(DisplaySpanBuffer),
    RENAMED_RENDERER(GetOffset),
    RENAMED_RENDERER(AddPolygon),
    RENAMED_RENDERER(NeedsFlush),
    RENAMED_RENDERER(AddOval),
    RENAMED_RENDERER(SetAALevel),
    RENAMED_RENDERER(CopyBuffer),
    RENAMED_RENDERER(AddActiveEdgeEntry),
    RENAMED_RENDERER(GetCounts),
    RENAMED_RENDERER(SetOffset),
    RENAMED_RENDERER(AddGradientFill),
    RENAMED_RENDERER(ChangedActiveEdgeEntry),
    RENAMED_RENDERER(RegisterExternalFill),
    RENAMED_RENDERER(GetDepth),
    RENAMED_RENDERER(SetEdgeTransform),
    RENAMED_RENDERER(NeedsFlushPut),

    RENAMED_FLOAT_ARRAY(At),
    RENAMED_FLOAT_ARRAY(MulFloatArray),
    RENAMED_FLOAT_ARRAY(AddScalar),
    RENAMED_FLOAT_ARRAY(DivFloatArray),
    RENAMED_FLOAT_ARRAY(DivScalar),
    {"primitiveFloatArrayHash", "ZarovAzudaVezadu", "primitiveHashArray"},
    RENAMED_FLOAT_ARRAY(AtPut),
    RENAMED_FLOAT_ARRAY(MulScalar),
    RENAMED_FLOAT_ARRAY(AddFloatArray),
    RENAMED_FLOAT_ARRAY(SubScalar),
    RENAMED_FLOAT_ARRAY(SubFloatArray),
    RENAMED_FLOAT_ARRAY(Equal),
    RENAMED_FLOAT_ARRAY(DotProduct),

    RENAMED_MATRIX(InvertRectInto),
    RENAMED_MATRIX(TransformPoint),
    RENAMED_MATRIX(IsPureTranslation),
    RENAMED_MATRIX(ComposeMatrix),
    RENAMED_MATRIX(TransformRectInto),
    RENAMED_MATRIX(IsIdentity),
    RENAMED_MATRIX(InvertPoint),

    MOVED_TO("DivOdizod", "primitiveDeflateBlock"),
    MOVED_TO("DivOdizod", "primitiveDeflateUpdateHashTable"),
    MOVED_TO("DivOdizod", "primitiveUpdateGZipCrc32"),
    MOVED_TO("DivOdizod", "primitiveInflateDecompressBlock"),
    MOVED_TO("DivOdizod", "primitiveZipSendBlock"),

    MOVED_TO("DUVAzodur", "primitiveFFTTransformData"),
    MOVED_TO("DUVAzodur", "primitiveFFTScaleData"),
    MOVED_TO("DUVAzodur", "primitiveFFTPermuteData"),
};

#undef RENAMED_RENDERER
#undef RENAMED_FLOAT_ARRAY
#undef RENAMED_MATRIX
#undef MOVED_TO

// Computed from the array, so adding a row needs no other change.
constexpr uint32_t RowCount = sizeof Rows / sizeof Rows[0];

}  // namespace

uint32_t oldNameCount() { return RowCount; }

// There is no range check: index must be below oldNameCount().
const OldName &oldNameAt(uint32_t index) { return Rows[index]; }

// The name needs no terminating zero, since length decides where it ends. Comparing lengths first
// keeps memcmp within both strings and stops a mere prefix from matching. The answer points into
// the static table, so the caller must not free it.
const OldName *findOldName(const uint8_t *name, uint32_t length) {
  for (const OldName &row : Rows)
    if (std::strlen(row.oldName) == length && std::memcmp(row.oldName, name, length) == 0) return &row;
  return nullptr;
}
