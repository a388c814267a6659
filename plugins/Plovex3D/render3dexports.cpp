// The 3D module's exports.
#include "plugins/Plovex3D/render3d.h"
#include "plugins/builtinmodules.h"

using namespace render3d;

// Pairs each exported name with the address of the function behind it, and ends with a null pair
// in place of a count, so new entries go before that pair. The first four entries manage the
// module, and their names differ from those of their functions. Of these, setInterpreter stores
// the interpreter proxy and answers 0 without storing it when the proxy is not compatible,
// initialiseModule looks up the BitBlt functions, and moduleUnloaded forgets them when the BitBlt
// module goes. The other entries are primitives, exported under their own function names.
const BuiltinExport Plovex3DExports[] = {
    {"setInterpreter", exportAddress(render3dSetInterpreter)},
    {"getModuleName", exportAddress(render3dModuleName)},
    {"initialiseModule", exportAddress(render3dInitialiseModule)},
    {"moduleUnloaded", exportAddress(render3dModuleUnloaded)},
    {"primitiveSetZuzOdaDededi", exportAddress(primitiveSetZuzOdaDededi)},
    {"b3dTransformerVersion", exportAddress(b3dTransformerVersion)},
    {"b3dShaderVersion", exportAddress(b3dShaderVersion)},
    {"b3dRasterizerVersion", exportAddress(b3dRasterizerVersion)},
    {"b3dPrimitiveObjectSize", exportAddress(b3dPrimitiveObjectSize)},
    {"b3dPrimitiveTextureSize", exportAddress(b3dPrimitiveTextureSize)},
    {"b3dLoadVertexBuffer", exportAddress(b3dLoadVertexBuffer)},
    {"b3dLoadIndexArray", exportAddress(b3dLoadIndexArray)},
    {"b3dTransformVertexBuffer", exportAddress(b3dTransformVertexBuffer)},
    {"b3dTransformPrimitivePosition", exportAddress(b3dTransformPrimitivePosition)},
    {"b3dTransformPrimitiveRasterPosition", exportAddress(b3dTransformPrimitiveRasterPosition)},
    {"b3dTransformPrimitiveNormal", exportAddress(b3dTransformPrimitiveNormal)},
    {"b3dTransformMatrixWithInto", exportAddress(b3dTransformMatrixWithInto)},
    {"b3dInplaceHouseHolderInvert", exportAddress(b3dInplaceHouseHolderInvert)},
    {"b3dShadeVertexBuffer", exportAddress(b3dShadeVertexBuffer)},
    {"b3dDetermineClipFlags", exportAddress(b3dDetermineClipFlags)},
    {"b3dClipPolygon", exportAddress(b3dClipPolygon)},
    {"b3dComputeMinZ", exportAddress(b3dComputeMinZ)},
    {"b3dComputeMinIndexZ", exportAddress(b3dComputeMinIndexZ)},
    {"b3dPrimitiveNextClippedTriangle", exportAddress(b3dPrimitiveNextClippedTriangle)},
    {"b3dMapVertexBuffer", exportAddress(b3dMapVertexBuffer)},
    {"b3dInitializeRasterizerState", exportAddress(b3dInitializeRasterizerState)},
    {"b3dInitPrimitiveObject", exportAddress(b3dInitPrimitiveObject)},
    {"b3dStartRasterizer", exportAddress(b3dStartRasterizer)},
    {nullptr, nullptr},
};
