// Display output into the window's surface: only the rectangle shown is
// converted (host/common/displaypixels.h) and sent to the screen; and the
// image's cursor.
#include <algorithm>
#include <vector>

#include "host/common/displaypixels.h"
#include "host/hostinterface.h"
#include "host/posix/posixWindow.h"

int32_t hostScreenDepth(void) { return hostWindow ? 32 : 0; }

int32_t hostHasDisplayDepth(int32_t depth) { return hostWindow && isAnnouncedDepth(depth) ? 1 : 0; }

static bool isConvertibleDepth(uint32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}

// Rows of the rectangle straight into a surface of 0x00RRGGBB words, or
// through a row of those for any other format.
static void convertRectangle(const uint32_t *bits, int32_t width, uint32_t depth, bool deviceOrder,
                             const SDL_Rect &r, SDL_Surface *surface) {
  uint32_t pitch = wordsPerRow(width, depth);
  bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  static std::vector<uint32_t> scratch;
  if (!direct) scratch.resize(static_cast<size_t>(r.w));
  for (int32_t y = r.y; y < r.y + r.h; y++) {
    uint8_t *target = static_cast<uint8_t *>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    const uint32_t *row = bits + static_cast<size_t>(y) * pitch;
    if (direct) {
      rowToRgb(row, depth, deviceOrder, r.x, r.x + r.w, reinterpret_cast<uint32_t *>(target) + r.x);
    } else {
      rowToRgb(row, depth, deviceOrder, r.x, r.x + r.w, scratch.data());
      sdl()->SDL_ConvertPixels(r.w, 1, SDL_PIXELFORMAT_RGB888, scratch.data(), r.w * 4, surface->format->format,
                               target + r.x * surface->format->BytesPerPixel, surface->pitch);
    }
  }
}

// Without a window the bits stay in the image: there is nowhere to put them.
int32_t ioShowDisplayBits(const void *bits, int32_t width, int32_t height, int32_t depthIn, int32_t left,
                          int32_t right, int32_t top, int32_t bottom) {
  if (!hostWindow) return 1;
  uint32_t depth = depthMagnitude(depthIn);
  if (!isConvertibleDepth(depth) || width <= 0 || height <= 0) return 0;
  SDL_Surface *surface = sdl()->SDL_GetWindowSurface(hostWindow);
  if (!surface) return 0;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min({right, width, surface->w});
  bottom = std::min({bottom, height, surface->h});
  if (right <= left || bottom <= top) return 1;
  SDL_Rect r{left, top, right - left, bottom - top};
  convertRectangle(static_cast<const uint32_t *>(bits), width, depth, depthIn < 0, r, surface);
  sdl()->SDL_UpdateWindowSurfaceRects(hostWindow, &r, 1);
  return 1;
}

// Every rectangle is on the screen once shown.
int32_t hostForceDisplayUpdate(void) { return 1; }

// ---- Cursor ------------------------------------------------------------------

constexpr int CursorExtent = 16;

static SDL_Cursor *imageCursor = nullptr;

// Form 1 over mask 1 is black, form 0 over mask 1 white, mask 0 transparent
// (inverted where the form is 1): the rows' top 16 bits, most significant
// first, as the window system takes them. Without a mask the form is its
// own mask.
static void setImageCursor(const uint32_t *bits, const uint32_t *maskBits, int32_t offsetX, int32_t offsetY) {
  if (!hostWindow) return;
  uint8_t form[2 * CursorExtent], mask[2 * CursorExtent];
  for (int r = 0; r < CursorExtent; r++) {
    uint32_t maskRow = maskBits ? maskBits[r] : bits[r];
    form[2 * r] = static_cast<uint8_t>(bits[r] >> 24);
    form[2 * r + 1] = static_cast<uint8_t>(bits[r] >> 16);
    mask[2 * r] = static_cast<uint8_t>(maskRow >> 24);
    mask[2 * r + 1] = static_cast<uint8_t>(maskRow >> 16);
  }
  int hotX = std::clamp(-offsetX, 0, CursorExtent - 1), hotY = std::clamp(-offsetY, 0, CursorExtent - 1);
  SDL_Cursor *created = sdl()->SDL_CreateCursor(form, mask, CursorExtent, CursorExtent, hotX, hotY);
  if (!created) return;
  // The old cursor goes only once it is no longer the one in use.
  sdl()->SDL_SetCursor(created);
  if (imageCursor) sdl()->SDL_FreeCursor(imageCursor);
  imageCursor = created;
}

void hostSetCursor(const uint32_t *bits, const uint32_t *maskBits, int32_t hotX, int32_t hotY) {
  setImageCursor(bits, maskBits, hotX, hotY);
}

void hostSetCursorNoMask(const uint32_t *bits, int32_t hotX, int32_t hotY) { setImageCursor(bits, nullptr, hotX, hotY); }
