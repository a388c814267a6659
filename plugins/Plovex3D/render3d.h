// The 3D module's shared declarations: the proxy, the vertex layout, the
// checked views of the image's word arrays every primitive starts from, and
// the primitives themselves (grouped by the file that defines them).
#ifndef PLOVEX_RENDER3D_H
#define PLOVEX_RENDER3D_H

#include <cstdint>

#include "plugins/floatwords.h"

namespace render3d {

extern const InterpreterProxy *render3dProxy;
inline const InterpreterProxy &vm3d() { return *render3dProxy; }

// Words of a vertex.
enum VertexWord : int32_t {
  VxPosition = 0,
  VxNormal = 3,
  VxTexture = 6,
  VxRaster = 8,
  VxColour = 12,
  VxClipFlags = 13,
  VxWindowX = 14,
  VxWindowY = 15,
  VertexWords = 16,
};

constexpr uint32_t ClipInsideAll = 0x555, ClipOutsideAll = 0xAAA;

// A word array seen as floats and as words.
struct Words {
  ProxyOop object = 0;
  uint32_t *words = nullptr;
  int32_t size = 0;
  float *floats() const { return reinterpret_cast<float *>(words); }
};

// A word-format object; false for anything else.
bool wordsOf(ProxyOop object, Words *out);
// A word array of exactly `size` words.
bool wordsSized(ProxyOop object, int32_t size, Words *out);
// A vertex buffer holding at least `count` vertices: a word array of a
// multiple of 16 words.
bool vertexBufferOf(ProxyOop object, int64_t count, Words *out);
// A SmallInteger in 0..limit.
bool countOf(ProxyOop value, int64_t limit, int32_t *out);
// Replaces the receiver and arguments by the answer.
void answer(ProxyOop value);
void answerReceiver();
void answerInteger(int32_t value);

// The clip flags of one raster position.
uint32_t clipFlagsOf(const float *raster);
// The depth key z / w of a vertex (z when w = 0).
float depthKeyOf(const float *vertex);

// loading.cpp
void b3dLoadVertexBuffer();
void b3dLoadIndexArray();
// transform.cpp
void b3dTransformVertexBuffer();
void b3dTransformPrimitivePosition();
void b3dTransformPrimitiveRasterPosition();
void b3dTransformPrimitiveNormal();
void b3dTransformMatrixWithInto();
void b3dInplaceHouseHolderInvert();
// shading.cpp
void b3dShadeVertexBuffer();
// clipping.cpp
void b3dDetermineClipFlags();
void b3dClipPolygon();
void b3dMapVertexBuffer();
// depthkeys.cpp
void b3dComputeMinZ();
void b3dComputeMinIndexZ();
void b3dPrimitiveNextClippedTriangle();
// primitiveobject.cpp
void b3dInitPrimitiveObject();
// rasterstate.cpp
void b3dInitializeRasterizerState();
// rasterstart.cpp
void b3dStartRasterizer();
// render3dmodule.cpp
int32_t render3dSetInterpreter(const InterpreterProxy *proxy);
const char *render3dModuleName();
int32_t render3dInitialiseModule();
int32_t render3dModuleUnloaded(const char *moduleName);
void primitiveSetZuzOdaDededi();
void b3dTransformerVersion();
void b3dShaderVersion();
void b3dRasterizerVersion();
void b3dPrimitiveObjectSize();
void b3dPrimitiveTextureSize();

}  // namespace render3d

#endif
