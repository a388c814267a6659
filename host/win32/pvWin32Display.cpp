// Display output: the palette and the bitmap headers, the copy of a
// rectangle of the image's display bitmap into the window, deferred
// updates, and the image's cursor.
#include <windows.h>

#include <cstring>
#include <vector>

#include "host/common/displaypixels.h"
#include "host/hostinterface.h"
#include "host/win32/pvWin32Window.h"
#include "interpreter/vm.h"

namespace {

// A header with room for the largest colour table.
struct DisplayHeader {
  // The header must stay first with the table directly behind it, because copyToDevice passes the
  // whole struct as a BITMAPINFO.
  BITMAPINFOHEADER header;
  // Depths up to 8 use the colours; 16 and 32 use the three masks in the same place.
  union {
    RGBQUAD colours[256];
    DWORD masks[3];
  };
};

DisplayHeader headers[5];  // depths 1, 4, 8, 16, 32
HPALETTE palette = nullptr;

// The rectangle to draw, set by hostPaint for a paint and by ioShowDisplayBits for an ordinary
// update.
RECT pendingRect;
// Tells ioShowDisplayBits that pendingRect and updateRegion already describe a paint and must not
// be replaced by its arguments.
bool paintPending = false;
// Set while hostPaint waits for vmShowDisplay, so that a nested paint does not start another
// redraw.
bool painting = false;

// Answers null for other depths. ioShowDisplayBits uses the result unchecked and relies on
// isShowableDepth to have turned those away.
DisplayHeader *headerFor(uint32_t depth) {
  switch (depth) {
    case 1: return &headers[0];
    case 4: return &headers[1];
    case 8: return &headers[2];
    case 16: return &headers[3];
    case 32: return &headers[4];
    default: return nullptr;
  }
}

void fillHeader(DisplayHeader *h, uint32_t depth) {
  std::memset(h, 0, sizeof *h);
  h->header.biSize = sizeof h->header;
  h->header.biPlanes = 1;
  h->header.biBitCount = static_cast<WORD>(depth);
  const auto &colours = displayPalette();
  if (depth <= 8) {
    h->header.biCompression = BI_RGB;
    // A depth of 4 fills 16 entries. RGBQUAD stores blue first, unlike the palette entries in
    // hostBuildPalette, which start with red.
    for (uint32_t i = 0; i < (1u << depth); i++) h->colours[i] = {colours[i].blue, colours[i].green, colours[i].red, 0};
  } else {
    h->header.biCompression = BI_BITFIELDS;
    // At 16 bits each colour has five bits and the top bit is unused; at 32 each has eight.
    bool five = depth == 16;
    h->masks[0] = five ? 0x7C00 : 0x00FF0000;
    h->masks[1] = five ? 0x03E0 : 0x0000FF00;
    h->masks[2] = five ? 0x001F : 0x000000FF;
  }
}

bool deferring() { return hostPreferences.deferUpdate && !vmDisplayUpdatesDeferred(); }

// Copies the whole bitmap (the clip region limits what changes); when the
// device refuses, row by row the words of the rectangle.
bool copyToDevice(HDC dc, DisplayHeader *h, const uint32_t *bits, int32_t width, int32_t height, uint32_t depth,
                  const RECT &r) {
  BITMAPINFO *info = reinterpret_cast<BITMAPINFO *>(h);
  h->header.biWidth = width;
  // A negative height tells the system that the first row in memory is the top one.
  h->header.biHeight = -height;
  h->header.biSizeImage = 0;
  if (SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, info, DIB_RGB_COLORS) != 0) return true;
  // The rectangle is widened to whole 32-bit words, since a row must start on one. At depth 8,
  // left 5 and right 20 give bits 32 to 160, so x0 is 4, w is 16 and the row's data starts at its
  // second word.
  uint32_t firstBit = static_cast<uint32_t>(r.left) * depth / 32 * 32;
  uint32_t endBit = (static_cast<uint32_t>(r.right) * depth + 31) / 32 * 32;
  int32_t x0 = static_cast<int32_t>(firstBit / depth), w = static_cast<int32_t>((endBit - firstBit) / depth);
  uint32_t pitch = wordsPerRow(width, depth);
  // From here the header describes a single row. The full size is set again at the start of the
  // next call.
  h->header.biWidth = w;
  h->header.biHeight = 1;
  bool copied = true;
  for (int32_t y = r.top; y < r.bottom; y++) {
    const uint32_t *row = bits + static_cast<size_t>(y) * pitch + firstBit / 32;
    copied = SetDIBitsToDevice(dc, x0, y, w, 1, 0, 0, 0, 1, row, info, DIB_RGB_COLORS) != 0;
  }
  return copied;
}

}  // namespace

void hostBuildPalette() {
  static const uint32_t Depths[] = {1, 4, 8, 16, 32};
  // The headers are all zero until this has run, so it must come before the first
  // ioShowDisplayBits.
  for (uint32_t depth : Depths) fillHeader(headerFor(depth), depth);
  // LOGPALETTE declares a single entry, so the other entries need storage behind it.
  std::vector<char> storage(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  LOGPALETTE *logical = reinterpret_cast<LOGPALETTE *>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 256;
  const auto &colours = displayPalette();
  for (int i = 0; i < 256; i++) logical->palPalEntry[i] = {colours[i].red, colours[i].green, colours[i].blue, 0};
  palette = CreatePalette(logical);
}

void hostDeletePalette() {
  if (palette) DeleteObject(palette);
  // Clearing the handle makes a second call harmless and lets ioShowDisplayBits skip the palette.
  palette = nullptr;
}

int32_t hostScreenDepth(void) {
  if (!stWindow) return 0;
  HDC dc = GetDC(stWindow);
  if (!dc) return 0;
  int depth = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(stWindow, dc);
  return depth;
}

int32_t hostHasDisplayDepth(int32_t depth) { return isAnnouncedDepth(depth) ? 1 : 0; }

int32_t ioShowDisplayBits(const void *bitsIn, int32_t width, int32_t height, int32_t depthIn, int32_t left,
                          int32_t right, int32_t top, int32_t bottom) {
  if (!stWindow) return 0;
  // An empty rectangle counts as success, since there is nothing to draw.
  if (right < left || bottom < top) return 1;
  // A depth the window cannot show fails the caller; the image picks another.
  if (!isShowableDepth(depthIn) || width <= 0 || height <= 0) return 0;
  if (paintPending) {
    // The flag serves one drawing only; the next call uses its own arguments again.
    paintPending = false;
  } else {
    pendingRect = {left, top, right, bottom};
    if (deferring()) {
      // Nothing is drawn now: the rectangle joins the window's update region, and
      // hostForceDisplayUpdate can bring the paint forward.
      InvalidateRect(stWindow, &pendingRect, FALSE);
      return 1;
    }
    SetRectRgn(updateRegion, left, top, right, bottom);
  }
  RECT r = pendingRect;
  // Clipping to the bitmap matters because the pixel swap and the row copy use the rectangle to
  // find words in memory.
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > width) r.right = width;
  if (r.bottom > height) r.bottom = height;
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  uint32_t depth = depthMagnitude(depthIn);
  DisplayHeader *h = headerFor(depth);
  uint32_t *bits = static_cast<uint32_t *>(const_cast<void *>(bitsIn));  // the image's own words, restored below
  // Positive depths below 32 have their pixel order swapped in place for the copy. The same swap
  // with the same rectangle undoes it, so it must run once more on each way out.
  bool convert = depthIn > 0 && depth < 32;
  if (convert) swapPixelOrder(bits, width, depth, r.left, r.right, r.top, r.bottom);
  HDC dc = GetDC(stWindow);
  if (!dc) {
    hostLogError("ioShowDisplayBits: GetDC() failed");
    if (convert) swapPixelOrder(bits, width, depth, r.left, r.right, r.top, r.bottom);
    return 0;
  }
  HPALETTE previous = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(dc);
  // copyToDevice sends the whole bitmap, so without this clip pixels outside the update would be
  // drawn too.
  SelectClipRgn(dc, updateRegion);
  bool copied = copyToDevice(dc, h, bits, width, height, depth, r);
  SelectClipRgn(dc, nullptr);
  if (previous) SelectPalette(dc, previous, FALSE);
  ReleaseDC(stWindow, dc);
  if (!copied) {
    hostLogError("SetDIBitsToDevice failed");
    hostLog("width=%d,height=%d,bits=%X,dc=%X\n", width, height, static_cast<unsigned>(reinterpret_cast<uintptr_t>(bits)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(dc)));
  }
  if (convert) swapPixelOrder(bits, width, depth, r.left, r.right, r.top, r.bottom);
  // A failed copy is only logged; the caller still gets 1.
  return 1;
}

int32_t hostForceDisplayUpdate(void) {
  // UpdateWindow has the window painted at once instead of when the message queue is idle, and
  // does nothing when no area is waiting.
  if (stWindow && deferring()) UpdateWindow(stWindow);
  return 1;
}

// The image redraws what the window lost. A paint that arrives while one is
// being served (a message box's loop inside it) is only validated.
void hostPaint(HWND window) {
  // The region must be fetched first, because BeginPaint marks the window as valid and empties it.
  GetUpdateRgn(window, updateRegion, FALSE);
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
  if (painting || IsRectEmpty(&paint.rcPaint)) return;
  painting = true;
  pendingRect = paint.rcPaint;
  paintPending = true;
  vmShowDisplay(paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom);
  // Cleared here as well, in case the redraw never reached ioShowDisplayBits; a flag left set
  // would make the next ordinary update draw this old rectangle.
  paintPending = false;
  painting = false;
}

// ---- Cursor ------------------------------------------------------------------

namespace {

HCURSOR imageCursor = nullptr;
int cursorWidth = 0, cursorHeight = 0;
std::vector<uint8_t> andMask, xorMask;

void setImageCursor(const uint32_t *bits, const uint32_t *maskBits, int32_t offsetX, int32_t offsetY) {
  if (!stWindow) return;
  // The first call fixes the cursor size and allocates the masks. A filled andMask is the sign
  // that this is done, hence at least one byte; a 32 by 32 cursor takes 128. Ones in the AND mask
  // with zeros in the XOR mask leave the screen unchanged.
  if (andMask.empty()) {
    cursorWidth = GetSystemMetrics(SM_CXCURSOR);
    cursorHeight = GetSystemMetrics(SM_CYCURSOR);
    size_t bytes = static_cast<size_t>(cursorWidth > 0 ? cursorWidth : 0) * (cursorHeight > 0 ? cursorHeight : 0) / 8;
    andMask.assign(bytes ? bytes : 1, 0xFF);
    xorMask.assign(andMask.size(), 0);
  }
  HCURSOR created = nullptr;
  // The offsets are negated to give the hot spot: an offset of -3 puts it at 3.
  if (makeCursorMasks(bits, maskBits, cursorWidth, cursorHeight, andMask.data(), xorMask.data()))
    created = CreateCursor(GetModuleHandleA(nullptr), -offsetX, -offsetY, cursorWidth, cursorHeight, andMask.data(),
                           xorMask.data());
  if (!created) hostLogError("CreateCursor failed");
  // The old cursor goes only once it is no longer the one in use.
  HCURSOR old = imageCursor;
  imageCursor = created;
  // After a failure this is null, which shows no cursor.
  SetCursor(created);
  if (old) DestroyCursor(old);
}

}  // namespace

HCURSOR hostImageCursor() { return imageCursor; }

void hostSetCursor(const uint32_t *bits, const uint32_t *maskBits, int32_t hotX, int32_t hotY) {
  setImageCursor(bits, maskBits, hotX, hotY);
}

void hostSetCursorNoMask(const uint32_t *bits, int32_t hotX, int32_t hotY) {
  setImageCursor(bits, nullptr, hotX, hotY);
}
