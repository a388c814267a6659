// A loaded kernel heap for the JPEG module's primitives, and libjpeg-turbo
// making the test files and reading them back as the oracle.
#ifndef PLOVEX_TESTS_JPEG_JPEGFIXTURE_H
#define PLOVEX_TESTS_JPEG_JPEGFIXTURE_H

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstring>
#include <random>
#include <vector>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "plugins/ZODUZedizuDazizo/jpegcore.h"
#include "tests/jpeg/jpegmodel.h"
#include "tests/primitives/primitivefixture.h"

using Bytes = std::vector<uint8_t>;

inline oop newBytes(uint32_t size) { return allocate(splObj(ClassByteArray), size); }
inline oop newWords(uint32_t size) { return allocate(splObj(ClassBitmap), size); }
inline oop newPointers(uint32_t size) { return allocate(splObj(ClassArray), size); }

class JpegFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    ASSERT_TRUE(ensureFreeSpace(16u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
  }
  void TearDown() override { EXPECT_EQ(unloadModule("ZODUZedizuDazizo"), 1); }

 public:
  bool runNamed(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction("ZODUZedizuDazizo", function, receiverAndArguments);
  }
};

namespace jpegoracle {

struct Encoding {
  int width, height, quality = 75;
  bool gray = false;
  int h0 = 1, v0 = 1;  // the luma sampling factors; chroma are 1x1
  int restartRows = 0;
};

// A picture with smooth gradients, hard edges and noise, so that every
// coefficient position and both signs occur.
inline Bytes picture(int width, int height, int channels, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(size_t(width) * height * channels);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < channels; c++) {
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        if (((x / 5) ^ (y / 7)) & 1) v = 255 - v;
        v += static_cast<int>(rng() % 41) - 20;
        p[(size_t(y) * width + x) * channels + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
  return p;
}

inline Bytes encode(const Encoding &e, uint32_t seed = 1) {
  int channels = e.gray ? 1 : 3;
  Bytes pixels = picture(e.width, e.height, channels, seed);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = e.width, c.image_height = e.height;
  c.input_components = channels;
  c.in_color_space = e.gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, e.quality, TRUE);
  c.comp_info[0].h_samp_factor = e.h0, c.comp_info[0].v_samp_factor = e.v0;
  c.restart_in_rows = e.restartRows;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &pixels[size_t(c.next_scanline) * e.width * channels];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

// Each component's quantised coefficients as libjpeg reads them, natural
// order, over its width_in_blocks x height_in_blocks.
struct Coefficients {
  std::vector<std::vector<int32_t>> blocks;
  std::vector<int> wide, high;
};

// A decompressor over a file in memory, its header read.
struct Reader {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;

  explicit Reader(const Bytes &file) {
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
  }
  ~Reader() {
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
};

inline Coefficients coefficients(const Bytes &file) {
  Reader reader(file);
  jpeg_decompress_struct &d = reader.d;
  jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
  Coefficients out;
  for (int ci = 0; ci < d.num_components; ci++) {
    jpeg_component_info *comp = &d.comp_info[ci];
    int wide = static_cast<int>(comp->width_in_blocks), high = static_cast<int>(comp->height_in_blocks);
    out.wide.push_back(wide), out.high.push_back(high);
    std::vector<int32_t> all;
    for (int by = 0; by < high; by++) {
      JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[ci], by, 1, FALSE);
      for (int bx = 0; bx < wide; bx++) all.insert(all.end(), row[0][bx], row[0][bx] + 64);
    }
    out.blocks.push_back(all);
  }
  return out;
}

// Pixels through the accurate integer IDCT with plain replicating
// upsampling, as 0xFFRRGGBB.
inline std::vector<uint32_t> pixels(const Bytes &file) {
  Reader reader(file);
  jpeg_decompress_struct &d = reader.d;
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  int n = d.output_components;
  std::vector<uint32_t> out;
  Bytes row(size_t(d.output_width) * n);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (size_t x = 0; x < d.output_width; x++) {
      const uint8_t *p = &row[x * n];
      out.push_back(0xFF000000u | (n == 1 ? p[0] * 0x010101u : uint32_t(p[0]) << 16 | p[1] << 8 | p[2]));
    }
  }
  return out;
}

}  // namespace jpegoracle

#endif
