// Frames per second of plovex's window for a 1024x768 display at 32 and 8
// bits, whole frames and 64x64 changed rectangles, against a plain SDL2
// program showing the same pixels the fastest way SDL2 offers: a copy into
// the window's surface at 32 bits, SDL2's own blit from an 8-bit surface
// with the palette at 8. Runs itself under xvfb-run when there is no display.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "host/common/displaypixels.h"
#include "host/hostinterface.h"
#include "host/posix/posixHost.h"

namespace {

constexpr int Width = 1024, Height = 768, Small = 64;
constexpr int Rounds = 5;  // the machine is shared: the best round is the one least disturbed

// Rectangles of a frame: the whole display, or a 64x64 one that moves.
SDL_Rect frameRect(bool small, int frame) {
  if (!small) return {0, 0, Width, Height};
  return {(frame * 97) % (Width - Small), (frame * 61) % (Height - Small), Small, Small};
}

// The best of the rounds, in frames per second.
double framesPerSecond(int frames, const std::function<void(int)> &show) {
  double best = 0;
  for (int r = 0; r < Rounds; r++) {
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) show(f);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (frames / seconds > best) best = frames / seconds;
  }
  return best;
}

// The image's display words: pixel 0 of a word in its high bits.
std::vector<uint32_t> imageBitmap(uint32_t depth) {
  std::vector<uint32_t> words(wordsPerRow(Width, depth) * Height);
  for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint32_t>(i * 2654435761u) & (depth == 32 ? 0xFFFFFF : ~0u);
  return words;
}

// The same pixels as SDL2 takes them: bytes in pixel order.
std::vector<uint8_t> plainBytes(const std::vector<uint32_t> &words, uint32_t depth) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  if (depth == 8) swapBitmapPixelOrder(reinterpret_cast<uint32_t *>(bytes.data()), Width, Height, 8);
  return bytes;
}

struct Figures {
  double plovex, plain;
};

double plainFps(uint32_t depth, bool small, const std::vector<uint8_t> &bytes) {
  SDL_Window *window = SDL_CreateWindow("plain", 0, 0, Width, Height, 0);
  SDL_Surface *target = SDL_GetWindowSurface(window);
  SDL_Surface *source = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t *>(bytes.data()), Width, Height, static_cast<int>(depth), Width * static_cast<int>(depth) / 8,
      depth == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_INDEX8);
  if (depth == 8) {
    SDL_Color colours[256];
    for (int i = 0; i < 256; i++) colours[i] = {displayPalette()[i].red, displayPalette()[i].green, displayPalette()[i].blue, 255};
    SDL_SetPaletteColors(source->format->palette, colours, 0, 256);
  }
  double fps = framesPerSecond(small ? 400 : 60, [&](int f) {
    SDL_Rect r = frameRect(small, f);
    if (depth == 32 && target->format->format == SDL_PIXELFORMAT_RGB888) {
      for (int y = r.y; y < r.y + r.h; y++)
        std::memcpy(static_cast<uint8_t *>(target->pixels) + y * target->pitch + r.x * 4,
                    bytes.data() + (static_cast<size_t>(y) * Width + r.x) * 4, static_cast<size_t>(r.w) * 4);
    } else {
      SDL_Rect to = r;
      SDL_BlitSurface(source, &r, target, &to);
    }
    SDL_UpdateWindowSurfaceRects(window, &r, 1);
  });
  SDL_FreeSurface(source);
  SDL_DestroyWindow(window);
  return fps;
}

double plovexFps(uint32_t depth, bool small, std::vector<uint32_t> &words) {
  return framesPerSecond(small ? 400 : 60, [&](int f) {
    SDL_Rect r = frameRect(small, f);
    ioShowDisplayBits(words.data(), Width, Height, static_cast<int32_t>(depth), r.x, r.x + r.w, r.y, r.y + r.h);
  });
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("PLOVEX_BENCH_XVFB")) {
    setenv("PLOVEX_BENCH_XVFB", "1", 1);
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], nullptr);
    std::printf("no display and no xvfb-run: nothing measured\n");
    return 0;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::printf("no window: %s\n", SDL_GetError());
    return 0;
  }
  hostOpenWindow();
  if (!hostSetDisplayMode(Width, Height, 32, 0)) {
    std::printf("plovex opened no window: nothing measured\n");
    return 0;
  }
  hostProcessMessages();
  // The ratio is plovex's time per frame over the plain program's.
  std::printf("%-24s %12s %12s %8s\n", "1024x768 display", "plovex fps", "SDL2 fps", "ratio");
  for (uint32_t depth : {32u, 8u}) {
    std::vector<uint32_t> words = imageBitmap(depth);
    std::vector<uint8_t> bytes = plainBytes(words, depth);
    for (bool small : {false, true}) {
      Figures f;
      f.plain = plainFps(depth, small, bytes);
      f.plovex = plovexFps(depth, small, words);
      hostProcessMessages();
      char name[40];
      std::snprintf(name, sizeof name, "%u bits, %s", depth, small ? "64x64 rectangles" : "whole frames");
      std::printf("%-24s %12.0f %12.0f %8.2f\n", name, f.plovex, f.plain, f.plain / f.plovex);
    }
  }
  return 0;
}
