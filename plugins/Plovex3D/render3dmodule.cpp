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
//
// The rasteriser. A state object has (at least) 10 pointer slots: 0-5 working areas, word or byte arrays
// of the byte sizes below; 6 the object table, words, one per primitive object; 7 texture records, bytes,
// 44 per texture, or nil; 8 the span buffer, a Bitmap as wide as the destination, or nil; 9 a BitBlt
// whose source is a Form on the span buffer (width x 1, depth 32) and whose destination is the target,
// or nil. Areas, in bytes for r records: face pool 24 + 80r; edge pool 24 + 44r; attribute pool 24 + 16r
// (up to 7 per face on screen); active edge table 128 + 4r; added-edge list 20 + 4r; fill list 16.
//
//   b3dInitializeRasterizerState: state                                                  -> receiver
//   b3dInitPrimitiveObject: object(words) type(3 polygon | 5 triangles | 6 quads) buffer n indexes
//       indexCount viewport(Array: origin Point, corner Point) textureIndex(1-based, 0 none) -> object.
//       Words needed: 37 + 16n + 3 x faces (polygon: n - 2 faces, n >= 3; triangles: indexCount // 3;
//       quads: 2 x (indexCount // 4)).
//   b3dStartRasterizer: state textures(nil or Array of 32-bit Forms, 8 slots: bits width height depth _ bool
//       bool 0|1) objects(Array of primitive objects) -> 0 done; 0x10001 edge pool, 0x10002 face pool,
//       0x10005 added-edge list, 0x20004 active edge table, 0x40003 attribute pool full: enlarge that
//       area, initialise the state again and call again (each call renders from the start); -1 a wrong
//       magic. The objects Array comes back sorted top-down.
//   primitiveSetZuzOdaDededi: the BitBlt module's name                                   -> receiver
#include <cstring>

#include "plugins/Plovex3D/bitblthooks.h"
#include "plugins/Plovex3D/render3d.h"

namespace render3d {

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

int32_t render3dInitialiseModule() { return resolveBitBltHooks() ? 1 : 0; }

int32_t render3dModuleUnloaded(const char *moduleName) {
  if (moduleName && std::strcmp(moduleName, blitModuleName()) == 0) forgetBitBltHooks();
  return 1;
}

// module name (bytes, at most 255) -> receiver; a new name resolves both functions again and fails
// unless that module has them.
void primitiveSetZuzOdaDededi() {
  if (!argumentCountIs(vm3d(), 1)) return;
  ProxyOop name = vm3d().stackAt(0);
  if (vm3d().isSmallInt(name) || !vm3d().isByteFormat(name)) return vm3d().primFail();
  int32_t length = vm3d().slotCountOf(name);
  const char *bytes = static_cast<const char *>(vm3d().dataPointerOf(name));
  if (vm3d().primFailed() || length > 255 || std::memchr(bytes, 0, static_cast<size_t>(length)))
    return vm3d().primFail();
  if (setBlitModuleName(bytes, length) && !resolveBitBltHooks()) return vm3d().primFail();
  answerReceiver();
}

}  // namespace render3d
