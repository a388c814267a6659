// The rasteriser's records and working areas. Every record lives in an
// image-owned word or byte array; references between records are stored as
// one-based record numbers within their own area (0 = none), so a collector
// that moves an area between calls leaves them valid. A face's vertex
// references are vertex numbers within its object, whose number the face
// keeps in the upper half of its flags word.
#ifndef PLOVEX_RASTER_H
#define PLOVEX_RASTER_H

#include <cstdint>
#include <vector>

#include "plugins/Plovex3D/render3d.h"

namespace render3d {

// Result codes of a run.
enum RasterResult : int32_t {
  RasterDone = 0,
  EdgePoolFull = 0x10001,
  FacePoolFull = 0x10002,
  AddedEdgesFull = 0x10005,
  ActiveEdgesFull = 0x20004,
  AttributePoolFull = 0x40003,
  RasterInvalid = -1,
};

// Face flags.
enum FaceFlag : uint32_t {
  FaceInUse = 1,
  FaceAttributesDone = 0x10,
  FaceInside = 0x20,
  FaceColour = 0x100,
  FaceAlpha = 0x200,
  FaceTexture = 0x400,
  FaceObjectShift = 16,
};

// Edge role bits: which face's which edge it is.
enum EdgeRole : uint32_t {
  EdgeInUse = 1,
  LeftFace01 = 0x10,
  RightFace01 = 0x20,
  LeftFace02 = 0x40,
  RightFace02 = 0x80,
};

struct Face {
  uint32_t flags, nextFree, v0, v1, v2, previousFill, nextFill, leftEdge, rightEdge;
  float dx2, dy2, dx1, dy1, oneOverDet, minZ, maxZ, dzdx, dzdy;
  uint32_t texture, firstAttribute;
};
struct Edge {
  uint32_t flags, nextFree, upper, lower, leftFace, rightFace;
  int32_t x;
  float z;
  int32_t dx;
  float dz;
  int32_t lines;
};
struct Attribute {
  uint32_t next;
  float value, dx, dy;
};
static_assert(sizeof(Face) == 80 && sizeof(Edge) == 44 && sizeof(Attribute) == 16, "record sizes");

// The header every pool starts with.
struct PoolHeader {
  uint32_t magic, own, capacity, used, freeCount, freeHead;
};
constexpr int32_t PoolHeaderBytes = sizeof(PoolHeader);
// The active edge table: a header, the two crossing events, the entries.
struct EdgeTableHeader {
  uint32_t magic, own, capacity, size, reserved[6];
};
constexpr int32_t EdgeTableEntriesAt = sizeof(EdgeTableHeader) + 2 * sizeof(Edge);
// The added-edge list.
struct EdgeListHeader {
  uint32_t magic, own, capacity, size, reserved;
};
struct FillListHeader {
  uint32_t magic, own, head, tail;
};

// Slots of the rasteriser state object.
enum StateSlot {
  FacePoolSlot,
  EdgePoolSlot,
  AttributePoolSlot,
  EdgeTableSlot,
  AddedEdgesSlot,
  FillListSlot,
  ObjectTableSlot,
  TextureRecordsSlot,
  SpanBufferSlot,
  BitBltSlot,
  StateSlots
};

// A working area of the state: its bytes and the capacity its size allows.
struct Area {
  uint8_t *bytes = nullptr;
  int32_t byteSize = 0;
  uint32_t capacity = 0;
};

// Checks the state's six working areas (word or byte arrays of a usable
// size) and reads their capacities from their sizes alone. With `magic`
// false the magics are not compared (initialising writes them).
enum class AreaCheck { Ok, Shape, Magic };
AreaCheck stateAreas(ProxyOop state, bool magic, Area areas[6]);
// Writes fresh headers: empty pools, lists and table.
void resetAreas(ProxyOop state, Area areas[6]);

// Words of a primitive object.
enum ObjectWord : int32_t {
  ObMagic,
  ObOwn,
  ObReference,
  ObNext,
  ObPrevious,
  ObFlags,
  ObTextureIndex,
  ObTexture,
  ObMinX,
  ObMaxX,
  ObMinY,
  ObMaxY,
  ObMinZ,
  ObMaxZ,
  ObOutOfOrder,
  ObZeroFaces,
  ObNextFace,
  ObFaceCount,
  ObFaces,
  ObVertexCount,
  ObVertices,
  ObVertex0,
  ObHeaderWords = ObVertex0 + VertexWords,
};
enum ObjectFlag : uint32_t { ObjectActive = 0x10, ObjectFinished = 0x20 };

// Fixed-point window coordinates stay within this, so sums and differences
// of two never leave 32 bits.
constexpr int32_t WindowLimit = 1 << 29;
// Vertex 0's window X and Y: faces that use it sort after every other.
constexpr int32_t PlaceholderWindow = 0x7FFFFFFF;

uint32_t magicWord(const char *text);
extern const uint32_t ObjectMagic;

}  // namespace render3d

#endif
