// b3dStartRasterizer: everything the image hands in is checked before the
// first write, the working areas are reset, and the objects are rendered
// from the start, sorted top-down.
#include <algorithm>
#include <cstring>

#include "plugins/Plovex3D/bitblthooks.h"
#include "plugins/Plovex3D/rasterrun.h"

namespace render3d {

namespace {

// Validates the arguments of a rasteriser call, turns them into a RasterRun and answers the result
// code. Malformed arguments fail the primitive, while a nil state or a wrong magic answers
// RasterInvalid as an ordinary result. Textures and objects are first gathered as pointers into
// the image's own arrays; once they have all passed, the areas are reset, the objects' words
// rebuilt and the objects sorted. That sorted position gives each object the number by which
// faces, neighbour links and the object table know it.
enum FormSlot { FormBits, FormWidth, FormHeight, FormDepth, FormSlots = 8 };
// Eleven 32-bit words, as laid out in writeTextureRecord.
const int32_t TextureRecordBytes = 44;
const int32_t MostObjects = 0xFFFF;  // a face keeps its object's number in 16 bits

bool isNilOr(ProxyOop value, bool (*check)(ProxyOop)) { return value == vm3d().nilValue() || check(value); }

// The caller must know that the slot exists; *out is left alone when the slot holds no
// SmallInteger.
bool intSlot(ProxyOop object, int32_t slot, int32_t *out) {
  ProxyOop v = vm3d().fieldAt(slot, object);
  if (!vm3d().isSmallInt(v)) return false;
  *out = vm3d().smallIntValueOf(v);
  return true;
}

bool isBoolean(ProxyOop v) { return v == vm3d().trueValue() || v == vm3d().falseValue(); }

// 1 gives 0 and 64 gives 6. The argument must be a power of two.
uint32_t log2Of(uint32_t powerOfTwo) {
  uint32_t shift = 0;
  while ((1u << shift) < powerOfTwo) shift++;
  return shift;
}

// A texture form: 32 bits deep, its bits exactly width x height words.
bool textureOf(ProxyOop form, Texture *out) {
  const InterpreterProxy &vm = vm3d();
  int32_t width, height, depth, flag;
  // The order matters: the slot count is known to be large enough before any slot is read.
  if (vm.isSmallInt(form) || !vm.isPointerFormat(form) || vm.slotCountOf(form) < FormSlots ||
      !intSlot(form, FormWidth, &width) || !intSlot(form, FormHeight, &height) || !intSlot(form, FormDepth, &depth) ||
      width <= 0 || height <= 0 || depth != 32 || !isBoolean(vm.fieldAt(5, form)) || !isBoolean(vm.fieldAt(6, form)) ||
      !intSlot(form, 7, &flag) || (flag != 0 && flag != 1))
    return false;
  ProxyOop bits = vm.fieldAt(FormBits, form);
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and match an empty
  // bitmap.
  if (vm.isSmallInt(bits) || vm.classOf(bits) != vm.bitmapClass() ||
      vm.slotCountOf(bits) != static_cast<int64_t>(width) * height)
    return false;
  out->pixels = static_cast<const uint32_t *>(vm.indexedFieldsPointerOf(bits));
  out->width = width, out->height = height;
  // A power of two shares no bit with its predecessor: 64 & 63 is 0, giving mask 63, while 48 & 47
  // is 32, giving mask 0. A size of 1 also has mask 0.
  bool sPower = (width & (width - 1)) == 0, tPower = (height & (height - 1)) == 0;
  out->sMask = sPower ? static_cast<uint32_t>(width - 1) : 0;
  out->tMask = tPower ? static_cast<uint32_t>(height - 1) : 0;
  return !vm.primFailed();
}

// The last word is the texture's one-based number, the same numbering as an object's texture
// index. Shifts are stored only beside a nonzero mask.
void writeTextureRecord(uint8_t *records, size_t i, const Texture &t) {
  uint32_t w = static_cast<uint32_t>(t.width), h = static_cast<uint32_t>(t.height);
  uint32_t record[11] = {w,
                         h,
                         32,
                         w,
                         t.sMask,
                         t.sMask ? log2Of(w) : 0,
                         t.tMask,
                         t.tMask ? log2Of(h) : 0,
                         0,
                         0,
                         static_cast<uint32_t>(i + 1)};
  std::memcpy(records + i * TextureRecordBytes, record, sizeof record);
}

// A primitive object as b3dInitPrimitiveObject built it, with every count, index and window coordinate the
// rasteriser will use checked against the object itself.
enum class ObjectCheck { Ok, Shape, Magic };
// Reads without writing, so a rejected call leaves the object as it was. Shape covers bad sizes,
// indices and coordinates; Magic means the object is not of this kind.
ObjectCheck objectOf(ProxyOop oop, RasterObject *out) {
  Words o;
  if (!wordsOf(oop, &o) || o.size < ObHeaderWords) return ObjectCheck::Shape;
  uint32_t *w = o.words;
  if (w[ObMagic] != ObjectMagic) return ObjectCheck::Magic;
  // Usable vertices are numbered 1 to n, so a stored count of 0 gives n = -1 and is refused. The
  // 64-bit sums below cannot wrap for any 32-bit counts.
  int64_t n = static_cast<int64_t>(w[ObVertexCount]) - 1, faces = w[ObFaceCount], zero = w[ObZeroFaces];
  if (n < 0 || zero > faces || ObHeaderWords + 16 * n + 3 * faces > o.size) return ObjectCheck::Shape;
  out->oop = oop;
  out->words = w;
  out->vertices = w + ObVertex0;
  out->triples = w + ObHeaderWords + 16 * n;
  // The zero faces are taken off the end of the triple list, so those triples are neither checked
  // nor started.
  out->faceCount = static_cast<int32_t>(faces - zero);
  for (int64_t i = 0; i < 3 * out->faceCount; i++)
    if (out->triples[i] == 0 || out->triples[i] > n) return ObjectCheck::Shape;
  // Kept by an object without vertices; otherwise replaced by the smallest column and row.
  out->minX = out->minY = WindowLimit;
  for (int64_t i = 1; i <= n; i++) {
    const uint32_t *v = out->vertices + 16 * i;
    int32_t x = static_cast<int32_t>(v[VxWindowX]), y = static_cast<int32_t>(v[VxWindowY]);
    // Tests all vertices from 1 to n, whether or not a face uses them. An unused one can therefore
    // set minY above the first face, in which case startFaces simply waits.
    if (x < -WindowLimit || x > WindowLimit || y < -WindowLimit || y > WindowLimit) return ObjectCheck::Shape;
    out->minX = std::min(out->minX, x >> 12), out->minY = std::min(out->minY, y >> 12);
  }
  return ObjectCheck::Ok;
}

// The words the rasteriser keeps in the object, derived again rather than trusted.
void prepareObject(RasterObject *o, size_t textureCount) {
  uint32_t *w = o->words;
  uint32_t index = w[ObTextureIndex];
  // An index outside the texture list leaves the object untextured instead of failing the call.
  bool textured = index >= 1 && index <= textureCount;
  // Only colour and alpha are carried over, so active and finished marks from an earlier run
  // disappear.
  uint32_t flags = (w[ObFlags] & (FaceColour | FaceAlpha)) | (textured ? FaceTexture : 0u);
  w[ObOwn] = w[ObReference] = o->oop;
  w[ObFlags] = flags;
  w[ObTexture] = textured ? index : 0;
  w[ObNextFace] = 0;
  // Stored as word offsets from the object's start, not as addresses.
  w[ObFaces] = static_cast<uint32_t>(o->triples - w);
  w[ObVertices] = ObVertex0;
  o->faceFlags = flags;
  o->texture = textured ? index : 0;
}

bool isByteArray(ProxyOop v) { return !vm3d().isSmallInt(v) && vm3d().isByteFormat(v); }
bool isBitmap(ProxyOop v) { return !vm3d().isSmallInt(v) && vm3d().classOf(v) == vm3d().bitmapClass(); }
bool isArray(ProxyOop v) { return !vm3d().isSmallInt(v) && vm3d().classOf(v) == vm3d().arrayClass(); }

}  // namespace

// rasteriser state, textures (Array of Forms, or nil for none), primitive objects (Array) -> result code
void b3dStartRasterizer() {
  const InterpreterProxy &vm = vm3d();
  if (!argumentCountIs(vm, 3)) return;
  // The last argument is on top of the stack.
  ProxyOop state = vm.stackAt(2), textureForms = vm.stackAt(1), objectArray = vm.stackAt(0);
  if (state == vm.nilValue()) return answerInteger(RasterInvalid);
  RasterRun run;
  AreaCheck areas = stateAreas(state, true, run.areas);
  if (areas == AreaCheck::Shape) return vm.primFail();
  if (areas == AreaCheck::Magic) return answerInteger(RasterInvalid);
  Words objectTable;
  ProxyOop records = vm.fieldAt(TextureRecordsSlot, state), spanBuffer = vm.fieldAt(SpanBufferSlot, state);
  ProxyOop bitBlt = vm.fieldAt(BitBltSlot, state);
  if (!wordsOf(vm.fieldAt(ObjectTableSlot, state), &objectTable) || !isNilOr(records, isByteArray) ||
      !isNilOr(spanBuffer, isBitmap) || !isNilOr(textureForms, isArray) || !isArray(objectArray))
    return vm.primFail();
  LoadBitBltEntry load = nullptr;
  CopyLineEntry copy = nullptr;
  // Without a BitBlt, copy stays null and the run fills spans without copying them out.
  if (bitBlt != vm.nilValue() && (!bitBltHooks(&load, &copy) || load(bitBlt) != 1)) return vm.primFail();

  int32_t textureCount = textureForms == vm.nilValue() ? 0 : vm.slotCountOf(textureForms);
  // Whole records only: 100 bytes hold two of 44.
  int32_t recordRoom = records == vm.nilValue() ? 0 : vm.slotCountOf(records) / TextureRecordBytes;
  if (textureCount > recordRoom) return vm.primFail();
  run.textures.resize(static_cast<size_t>(textureCount));
  for (int32_t i = 0; i < textureCount; i++)
    if (!textureOf(vm.fieldAt(i, textureForms), &run.textures[i])) return vm.primFail();
  int32_t objectCount = vm.slotCountOf(objectArray);
  // Every object needs an entry in the state's object table, and its number has to fit the bits a
  // face reserves for it.
  if (objectCount > objectTable.size || objectCount > MostObjects) return vm.primFail();
  run.objects.resize(static_cast<size_t>(objectCount));
  for (int32_t i = 0; i < objectCount; i++) {
    ObjectCheck check = objectOf(vm.fieldAt(i, objectArray), &run.objects[i]);
    if (check == ObjectCheck::Shape) return vm.primFail();
    if (check == ObjectCheck::Magic) return answerInteger(RasterInvalid);
  }
  // The same object twice would be rendered twice over one set of words.
  std::vector<ProxyOop> seen;
  for (const RasterObject &o : run.objects) seen.push_back(o.oop);
  std::sort(seen.begin(), seen.end());
  // Sorting a separate list puts equal objects side by side and leaves run.objects in argument
  // order for the stable sort below.
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return vm.primFail();

  // From here on the state is being rewritten, so each check that can refuse the call stands
  // above.
  resetAreas(state, run.areas);
  // A nonzero texture count implies that records is not nil, through the room check above.
  uint8_t *recordBytes = textureCount ? static_cast<uint8_t *>(vm.dataPointerOf(records)) : nullptr;
  for (int32_t i = 0; i < textureCount; i++) writeTextureRecord(recordBytes, static_cast<size_t>(i), run.textures[i]);
  for (RasterObject &o : run.objects) prepareObject(&o, run.textures.size());
  // The run needs this order by top row. Objects equal in both row and column keep the order of
  // the argument array.
  std::stable_sort(run.objects.begin(), run.objects.end(), [](const RasterObject &a, const RasterObject &b) {
    return a.minY != b.minY ? a.minY < b.minY : a.minX < b.minX;
  });
  for (size_t i = 0; i < run.objects.size(); i++) {
    uint32_t *w = run.objects[i].words;
    // Three objects get previous 0, 1, 2 and next 2, 3, 0.
    w[ObPrevious] = static_cast<uint32_t>(i);  // object numbers: position + 1, 0 = none
    w[ObNext] = i + 1 < run.objects.size() ? static_cast<uint32_t>(i + 2) : 0;
    objectTable.words[i] = run.objects[i].oop;
  }
  if (spanBuffer != vm.nilValue()) {
    run.span = static_cast<uint32_t *>(vm.indexedFieldsPointerOf(spanBuffer));
    run.spanWidth = vm.slotCountOf(spanBuffer);
  }
  run.copyLine = copy;
  int32_t code = run.run();
  // The caller's array is put in rendering order whatever the result code, so its positions agree
  // with the object numbers.
  for (size_t i = 0; i < run.objects.size(); i++)
    vm.storeField(static_cast<int32_t>(i), objectArray, run.objects[i].oop);
  answerInteger(code);
}

}  // namespace render3d
