// The display Form, the cursor and the host screen: primitives 91, 92, 101,
// 102, 106, 126, 127 and 231-233.
#include "primitives/display.h"

#include "objectmemory/collector.h"
#include "primitives/namedfunctions.h"
#include "primitives/system/systemrows.h"
#include "primitives/system/systemsupport.h"
#include "objectmemory/objectchecks.h"

// Set by primitiveDeferDisplayUpdates. showDisplayRectangle does not test it and shows its
// rectangle either way.
bool displayUpdatesDeferred = false;

namespace {

enum FormField : uint32_t { FormBits = 0, FormWidth = 1, FormHeight = 2, FormDepth = 3, FormOffset = 4 };

struct FormShape {
  oop bits;
  int32_t width, height, depth;
};

// A negative depth says the pixels are in little-endian order.
uint32_t pixelBits(int32_t depth) { return static_cast<uint32_t>(depth < 0 ? -depth : depth); }

// Depths a Form's pixels can have; any other would divide a word unevenly.
bool isFormDepth(int32_t depth) {
  uint32_t bits = pixelBits(depth);
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// A pointer object with more than minimumFields fields whose width, height
// and depth are SmallIntegers of a drawable Form.
bool formShapeOf(oop form, uint32_t minimumFields, FormShape *shape) {
  // The argument is the highest field index the caller will use: FormDepth asks for 4 fields,
  // FormOffset for 5. The bits are handed over unchecked and may be a SmallInteger, so callers
  // test them before touching pixels.
  if (!isPointerObjectWith(form, minimumFields + 1)) return false;
  shape->bits = fetchPointer(form, FormBits);
  return smallIntFieldOf(form, FormWidth, &shape->width) && smallIntFieldOf(form, FormHeight, &shape->height) &&
         smallIntFieldOf(form, FormDepth, &shape->depth) && shape->width >= 0 && shape->height >= 0 &&
         isFormDepth(shape->depth);
}

// Words a Form's bitmap needs: every row starts on a word.
uint64_t bitmapWordsFor(const FormShape &shape) {
  // At depth 1 a word holds 32 pixels, so a row 33 wide takes (33 + 31) / 32 = 2 words, and 10
  // such rows take 20. The 64-bit arithmetic keeps a large width times height from wrapping to a
  // small size that would pass the callers' checks.
  uint64_t pixelsPerWord = 32 / pixelBits(shape.depth);
  return static_cast<uint64_t>(shape.height) * ((static_cast<uint64_t>(shape.width) + pixelsPerWord - 1) / pixelsPerWord);
}

uint64_t bitmapBytesOf(oop bits) {
  // A SmallInteger or a pointer object counts as 0 bytes, which is too few for a Form with any
  // pixels.
  if (isSmallInt(bits)) return 0;
  if (isWords(bits)) return static_cast<uint64_t>(fieldCountOf(bits)) * 4;
  return isBytes(bits) ? byteCountOf(bits) : 0;
}

// ---- Showing -------------------------------------------------------------

typedef int32_t (*SurfaceShow)(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height);
// Kept between calls to spare the lookup, until forgetSurfaceShowFunction clears it.
SurfaceShow surfaceShowFunction = nullptr;

bool showSurface(int32_t handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // A failed lookup leaves the pointer null, so the next call tries again.
  if (!surfaceShowFunction)
    surfaceShowFunction = reinterpret_cast<SurfaceShow>(namedFunctionLookup("ZededorIdazuv", "ioShowSurface"));
  if (!surfaceShowFunction) return false;
  surfaceShowFunction(handle, left, top, right - left, bottom - top);
  return true;
}

// ---- Cursor --------------------------------------------------------------

constexpr int32_t CursorExtent = 16;

// The 16 bitmap words of a 16 x 16 x 1 cursor or mask Form, or nullptr.
const uint32_t *cursorBitsOf(oop form) {
  FormShape shape;
  // Asking for FormOffset here is what lets primitiveBeCursor fetch the offset field without its
  // own check. A mask must have that field too, though it is not read.
  if (!formShapeOf(form, FormOffset, &shape) || shape.width != CursorExtent || shape.height != CursorExtent ||
      shape.depth != 1)
    return nullptr;
  if (isSmallInt(shape.bits) || !isWords(shape.bits) || fieldCountOf(shape.bits) != CursorExtent) return nullptr;
  // The pointer leads into the object itself, so nothing that can move objects may run before the
  // host has used it.
  return wordPointer(fieldAddress(shape.bits, 0));
}

bool isCursorOffset(int32_t value) { return value >= -CursorExtent && value <= 0; }

}  // namespace

bool showDisplayRectangle(oop form, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Drawing on any other Form counts as success with nothing to show, so callers need not ask
  // whether theirs is the display.
  if (form != splObj(TheDisplay)) return true;
  FormShape shape;
  if (!formShapeOf(form, FormDepth, &shape)) return false;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > shape.width) right = shape.width;
  if (bottom > shape.height) bottom = shape.height;
  // A rectangle wholly outside ends up inverted after clipping: on a width of 640, 700 to 800
  // becomes 700 to 640. That is success, not failure.
  if (right < left || bottom < top) return true;
  // A SmallInteger in the bits field is a surface handle, not a bitmap, so there is no size to
  // check and the surface function does the showing.
  if (isSmallInt(shape.bits)) return showSurface(smallIntValue(shape.bits), left, top, right, bottom);
  // The host reads the whole bitmap the Form describes.
  if (bitmapBytesOf(shape.bits) < bitmapWordsFor(shape) * 4) return false;
  // A depth the window cannot show fails, so that the image can pick another.
  return ioShowDisplayBits(firstByteOf(shape.bits), shape.width, shape.height, shape.depth, left, right, top, bottom) != 0;
}

// The next showSurface looks the function up afresh, so an address that no longer holds is not
// called.
void forgetSurfaceShowFunction() { surfaceShowFunction = nullptr; }

void primitiveBeCursor() {
  if (sendArgCount > 1) return primFail();
  oop cursor = stackReceiver();
  const uint32_t *bits = cursorBitsOf(cursor);
  int32_t x = 1, y = 1;
  if (!bits) return primFail();
  oop offset = fetchPointer(cursor, FormOffset);
  if (!isInstanceOfSpecial(offset, ClassPoint) || !smallIntFieldOf(offset, 0, &x) || !smallIntFieldOf(offset, 1, &y) ||
      !isCursorOffset(x) || !isCursorOffset(y))
    return primFail();
  // With no argument the cursor is itself on top of the stack; with one, the mask is on top and
  // the cursor below it. A bad mask fails before the host is called, leaving the current cursor in
  // place.
  if (sendArgCount == 0) {
    hostSetCursorNoMask(bits, x, y);
  } else {
    const uint32_t *mask = cursorBitsOf(stackTop());
    if (!mask) return primFail();
    hostSetCursor(bits, mask, x, y);
  }
  answerReceiver();
}

void primitiveBeDisplay() {
  oop form = stackTop();
  // Only the field count is tested. The width, height, depth and bits can change later, so
  // showDisplayRectangle checks them at every showing.
  if (!isPointerObjectWith(form, FormDepth + 1)) return primFail();
  storePointer(specialObjects, TheDisplay, form);
}

void primitiveScreenSize() {
  uint32_t packed = hostScreenSize();
  // The high half is x and the low half y: 0x04000300 gives 1024 @ 768.
  oop point = newPoint(static_cast<int32_t>(packed >> 16), static_cast<int32_t>(packed & 0xFFFF));
  if (!point) return primFail();
  answer(point);
}

void primitiveTestDisplayDepth() {
  oop depth = stackTop();
  if (!isSmallInt(depth)) return primFail();
  // An unsupported depth is answered as false; only an argument that is not a SmallInteger fails.
  answer(booleanObjectFor(hostHasDisplayDepth(smallIntValue(depth)) != 0));
}

void primitiveSetDisplayMode() {
  oop depth = stackValue(3), width = stackValue(2), height = stackValue(1), fullScreen = stackValue(0);
  if (!isSmallInt(depth) || !isSmallInt(width) || !isSmallInt(height) || !isBooleanObject(fullScreen))
    return primFail();
  // The host takes the depth last, while the send passes it first. A mode the host refuses answers
  // false rather than failing.
  int32_t ok = hostSetDisplayMode(smallIntValue(width), smallIntValue(height), smallIntValue(depth),
                                  fullScreen == trueOop ? 1 : 0);
  answer(booleanObjectFor(ok != 0));
}

void primitiveSetFullScreen() {
  oop flag = stackTop();
  if (!isBooleanObject(flag)) return primFail();
  hostSetFullScreen(flag == trueOop ? 1 : 0);
  answerReceiver();
}

void primitiveDeferDisplayUpdates() {
  oop flag = stackTop();
  if (!isBooleanObject(flag)) return primFail();
  displayUpdatesDeferred = flag == trueOop;
  answerReceiver();
}

void primitiveShowDisplayRect() {
  // The arguments come as left, right, top, bottom, but showDisplayRectangle takes left, top,
  // right, bottom, so the middle two are swapped in the call.
  oop left = stackValue(3), right = stackValue(2), top = stackValue(1), bottom = stackValue(0);
  if (!isSmallInt(left) || !isSmallInt(right) || !isSmallInt(top) || !isSmallInt(bottom)) return primFail();
  if (!showDisplayRectangle(splObj(TheDisplay), smallIntValue(left), smallIntValue(top), smallIntValue(right),
                            smallIntValue(bottom)))
    return primFail();
  // Reached only after a successful showing, so a failed primitive forces no update.
  hostForceDisplayUpdate();
  answerReceiver();
}

void primitiveForceDisplayUpdate() { hostForceDisplayUpdate(); }

void primitivePrintForm() {
  oop form = stackValue(3), hScale = stackValue(2), vScale = stackValue(1), landscape = stackValue(0);
  FormShape shape;
  if (!formShapeOf(form, FormDepth, &shape) || !isFloat(hScale) || !isFloat(vScale) ||
      !isBooleanObject(landscape))
    return primFail();
  // Printing needs pixels in memory, so a surface handle is refused. The size must match exactly,
  // whereas showing accepts a larger bitmap.
  if (isSmallInt(shape.bits) || (!isWords(shape.bits) && !isBytes(shape.bits)) ||
      bitmapBytesOf(shape.bits) != bitmapWordsFor(shape) * 4)
    return primFail();
  int32_t printed = hostPrintDisplay(firstByteOf(shape.bits), shape.width, shape.height, shape.depth,
                                     floatValueOfObject(hScale), floatValueOfObject(vScale),
                                     landscape == trueOop ? 1 : 0);
  if (!printed) return primFail();
  answerReceiver();
}
