// Baseline JPEG decoding of a generated 12-megapixel picture (4:2:0,
// quality 85): the JPEG module's primitives driven by the C++ model of the
// image's decoder, and the whole decode in the kernel image, against
// libjpeg-turbo's accurate integer decoder with its SIMD and without it
// (JSIMD_FORCENONE=1, in a child run of this program) in the same run.
// Aims: the primitives within 2x of libjpeg-turbo without SIMD, the image
// within 4x.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/benchheap.h"
#include "tests/jpeg/jpegmodel.h"
#include "tests/jpeg/libjpegoracle.h"

namespace {

using jpegoracle::Bytes;
using Clock = std::chrono::steady_clock;
const char *const ImagePath = "/tmp/plovex-bench-jpeg.image";
const char *const JpegPath = "/tmp/plovex-bench-12mp.jpg";
constexpr int Width = 4000, Height = 3000, Runs = 5;

// Smooth shading with edges and a little grain, like a photograph.
Bytes picture() {
  std::mt19937 rng(1);
  Bytes p(size_t(Width) * Height * 3);
  for (int y = 0; y < Height; y++)
    for (int x = 0; x < Width; x++) {
      double base = 128 + 60 * std::sin(x / 170.0) * std::cos(y / 230.0) + ((x / 400 + y / 300) % 2 ? 30 : -30);
      for (int c = 0; c < 3; c++) {
        double v = base + 40 * std::sin((x + 300 * c) / (90.0 + 40 * c)) + static_cast<int>(rng() % 13) - 6;
        p[(size_t(y) * Width + x) * 3 + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  return p;
}

Bytes encode(const Bytes &pixels) { return jpegoracle::encodePixels({Width, Height, 85, false, 2, 2, 0}, pixels); }

// One decode to 32-bit pixels in a new buffer of the whole picture, as the
// image gets them, with the same replicated chroma.
double libjpegSeconds(const Bytes &file) {
  auto start = Clock::now();
  std::vector<uint8_t> picture(size_t(Width) * Height * 4);
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[16];
    for (int i = 0; i < 16; i++)
      rows[i] = &picture[size_t(std::min<JDIMENSION>(d.output_scanline + i, d.output_height - 1)) * Width * 4];
    jpeg_read_scanlines(&d, rows, 16);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double best(F f) {
  double t = 1e30;
  for (int i = 0; i < Runs; i++) t = std::min(t, f());
  return t;
}

Bytes readFile(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return {};
  Bytes b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  return b;
}

// The child run without SIMD: prints its best time.
int libjpegOnly() {
  Bytes file = readFile(JpegPath);
  if (file.empty()) return 1;
  std::printf("%.6f\n", best([&] { return libjpegSeconds(file); }));
  return 0;
}

double childSeconds(const std::string &command) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return 0;
  char line[256] = {0};
  double seconds = 0;
  while (std::fgets(line, sizeof line, p)) {
    int ms;
    if (std::sscanf(line, "decoded in %d ms", &ms) == 1) seconds = ms / 1000.0;
    else if (seconds == 0) seconds = std::atof(line);
  }
  return pclose(p) == 0 ? seconds : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--libjpeg-only") == 0) return libjpegOnly();
  std::string build = argc > 1 ? argv[1] : "build";
  Bytes file = encode(picture());
  FILE *f = std::fopen(JpegPath, "wb");
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return std::fprintf(stderr, "bench_jpeg: cannot write\n"), 1;
  std::fclose(f);
  if (!loadBenchHeap(ImagePath, 64u << 20)) return std::fprintf(stderr, "bench_jpeg: no heap\n"), 1;
  std::printf("picture: %dx%d, 4:2:0, quality 85, %.1f MB\n", Width, Height, file.size() / 1e6);

  double simd = best([&] { return libjpegSeconds(file); });
  double plain = childSeconds("JSIMD_FORCENONE=1 '" + std::string(argv[0]) + "' --libjpeg-only");
  double primitives = best([&] {
    auto start = Clock::now();
    jpegmodel::Picture p = jpegmodel::decode(file);
    double t = std::chrono::duration<double>(Clock::now() - start).count();
    return p.error.empty() ? t : 1e30;
  });
  std::string image = "'" + build + "/plovex' -headless '" + build + "/images/kernel.image' jpeg " + JpegPath + " time";
  double kernel = best([&] { double t = childSeconds(image); return t > 0 ? t : 1e30; });

  std::printf("%-34s %9.1f ms\n", "libjpeg-turbo with SIMD", simd * 1e3);
  std::printf("%-34s %9.1f ms\n", "libjpeg-turbo without SIMD", plain * 1e3);
  std::printf("%-34s %9.1f ms\n", "the primitives (C++ driver)", primitives * 1e3);
  std::printf("%-34s %9.1f ms\n", "the kernel image", kernel * 1e3);
  std::printf("primitives / libjpeg-turbo without SIMD: %.2f (aim: at most 2)\n", primitives / plain);
  std::printf("primitives / libjpeg-turbo with SIMD:    %.2f\n", primitives / simd);
  std::printf("image / libjpeg-turbo without SIMD:      %.2f (aim: at most 4)\n", kernel / plain);
  std::printf("image / libjpeg-turbo with SIMD:         %.2f\n", kernel / simd);
  return 0;
}
