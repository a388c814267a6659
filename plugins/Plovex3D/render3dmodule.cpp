// The 3D module: vertex transformation, shading and clipping, and a
// scan-line rasteriser without a depth buffer.
//
// Driving it (receiver first, then the arguments in order; integers are
// SmallIntegers, "words" a word-format object such as a Bitmap or a
// FloatArray):
//
// A vertex is 16 words: position x y z, normal x y z, texture s t, raster
// x y z w (floats), colour ARGB, clip flags, two words the rasteriser uses.
// A vertex buffer for n vertices is words, a multiple of 16 and >= 16n.
// Matrices are 16 float words, row-major, applied to column vectors.
//
//   b3dLoadVertexBuffer: buffer start(0-based) positions(3n) normals(3n|nil) colours(n|nil) texCoords(2n|nil)
//                        n defaultVertex(16)                                            -> n
//   b3dLoadIndexArray: dest destStart(0-based) source n maxValue offset                 -> n
//   b3dTransformVertexBuffer: buffer n modelView projection flags(0x10: normals too)     -> receiver
//   b3dTransformPrimitivePosition / ...RasterPosition: vertex matrix                     -> receiver
//   b3dTransformPrimitiveNormal: vertex matrix rescale(true|false|nil)                   -> receiver
//   b3dTransformMatrixWithInto: a b result (result may be a, not b)                      -> receiver
//   b3dInplaceHouseHolderInvert: receiver is the matrix; fails when singular             -> receiver
//   b3dShadeVertexBuffer: buffer n lights(Array of 32-word lights) material(17 words) shaderFlags -> true
//   b3dDetermineClipFlags: buffer n                                                      -> AND of flags
//   b3dClipPolygon: vertices n temporary outMask. Both arrays hold n + 6 vertices (n + 1 when the mask is
//                   a single out bit); the result is in the vertex array                 -> vertex count
//   b3dComputeMinZ / b3dComputeMinIndexZ: type(1-6) buffer vertexCount indexes indexCount -> Float / index
//   b3dPrimitiveNextClippedTriangle: firstIndex(1-based) buffer vertexCount indexes indexCount -> index or 0
//   b3dMapVertexBuffer: buffer n box(Array of 4)                                        -> receiver
//   b3dTransformerVersion, b3dShaderVersion, b3dRasterizerVersion -> 1; b3dPrimitiveObjectSize -> 38;
//   b3dPrimitiveTextureSize -> 12.
#include <cstring>

#include "plugins/Plovex3D/render3d.h"

const InterpreterProxy *render3dProxy;

int32_t render3dSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  render3dProxy = proxy;
  return 1;
}

const char *render3dModuleName() { return "Plovex3D 22 January 2002 (i)"; }

namespace {

void answerConstant(int32_t value) {
  if (argumentCountIs(vm3d(), 0)) answerInteger(value);
}

}  // namespace

void b3dTransformerVersion() { answerConstant(1); }
void b3dShaderVersion() { answerConstant(1); }
void b3dRasterizerVersion() { answerConstant(1); }
void b3dPrimitiveObjectSize() { answerConstant(38); }
void b3dPrimitiveTextureSize() { answerConstant(12); }
