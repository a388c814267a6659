// The rasteriser state's working areas: their magics, their capacities
// (always derived from the objects' sizes, never from the image-writable
// header words) and their fresh headers.
#include <cstring>

#include "plugins/Plovex3D/raster.h"

namespace render3d {

// Checks and resets the six working areas held in the first six slots of a rasteriser state. One
// table describes the areas; stateAreas uses it to validate them and work out capacities, and
// resetAreas, which needs those results, writes the headers. Initialising ignores the old magics,
// while a caller passing true has them compared. A magic is copied byte by byte, so it reads the
// same in memory on any byte order.
uint32_t magicWord(const char *text) {
  uint32_t word;
  std::memcpy(&word, text, 4);
  return word;
}

const uint32_t ObjectMagic = magicWord("B3DO");

namespace {

// firstRecord is also the number of bytes resetAreas clears; recordBytes of 0 marks an area
// without a capacity.
struct AreaKind {
  const char *magic;
  int32_t smallest;  // bytes
  int32_t firstRecord, recordBytes;
};
// In state slot order, as one index serves both.
const AreaKind Kinds[6] = {
    {"A3DF", PoolHeaderBytes + sizeof(Face), PoolHeaderBytes, sizeof(Face)},
    {"A3DE", PoolHeaderBytes + sizeof(Edge), PoolHeaderBytes, sizeof(Edge)},
    {"A3DA", PoolHeaderBytes + sizeof(Attribute), PoolHeaderBytes, sizeof(Attribute)},
    {" TEA", EdgeTableEntriesAt + 4, EdgeTableEntriesAt, 4},
    {"B3UE", sizeof(EdgeListHeader) + 4, sizeof(EdgeListHeader), 4},
    {"B3DF", sizeof(FillListHeader), sizeof(FillListHeader), 0},
};

}  // namespace

AreaCheck stateAreas(ProxyOop state, bool magic, Area areas[6]) {
  const InterpreterProxy &vm = vm3d();
  if (vm.isSmallInt(state) || !vm.isPointerFormat(state) || vm.slotCountOf(state) < StateSlots) return AreaCheck::Shape;
  bool magicsMatch = true;
  for (int i = 0; i < 6; i++) {
    ProxyOop area = vm.fieldAt(i, state);
    if (vm.isSmallInt(area) || !vm.isWordOrByteFormat(area)) return AreaCheck::Shape;
    Area &a = areas[i];
    a.byteSize = vm.dataByteSizeOf(area);
    a.bytes = static_cast<uint8_t *>(vm.dataPointerOf(area));
    if (vm.primFailed() || a.byteSize < Kinds[i].smallest) return AreaCheck::Shape;
    a.capacity =
        Kinds[i].recordBytes ? static_cast<uint32_t>((a.byteSize - Kinds[i].firstRecord) / Kinds[i].recordBytes) : 0;
    // Only noted here, so a malformed later area is still reported as Shape rather than Magic.
    magicsMatch = magicsMatch && std::memcmp(a.bytes, Kinds[i].magic, 4) == 0;
  }
  return magic && !magicsMatch ? AreaCheck::Magic : AreaCheck::Ok;
}

void resetAreas(ProxyOop state, Area areas[6]) {
  for (int i = 0; i < 6; i++) {
    // Old records stay as they are; the pools zero each one when it is taken.
    std::memset(areas[i].bytes, 0, static_cast<size_t>(Kinds[i].firstRecord));
    uint32_t *header = reinterpret_cast<uint32_t *>(areas[i].bytes);
    header[0] = magicWord(Kinds[i].magic);
    // The area's own object, as the state holds it.
    header[1] = vm3d().fieldAt(i, state);
    if (i != FillListSlot) header[2] = areas[i].capacity;
  }
}

// rasteriser state -> receiver
void b3dInitializeRasterizerState() {
  if (!argumentCountIs(vm3d(), 1)) return;
  ProxyOop state = vm3d().stackAt(0);
  Area areas[6];
  if (stateAreas(state, false, areas) != AreaCheck::Ok) return vm3d().primFail();
  resetAreas(state, areas);
  answerReceiver();
}

}  // namespace render3d
