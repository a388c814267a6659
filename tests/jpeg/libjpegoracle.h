// libjpeg-turbo making test files from generated pictures and reading them
// back: the coefficients as it reads them, and the pixels of its accurate
// integer IDCT with replicated chroma.
#ifndef PLOVEX_TESTS_JPEG_LIBJPEGORACLE_H
#define PLOVEX_TESTS_JPEG_LIBJPEGORACLE_H

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace jpegoracle {

using Bytes = std::vector<uint8_t>;

struct Encoding {
  int width, height, quality = 75;
  bool gray = false;
  int h0 = 1, v0 = 1;  // the luma sampling factors; chroma are 1x1
  int restartRows = 0;
  bool baseline = true;  // false: quantisers above 255 in 16-bit tables, an SOF1 frame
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

// Pixels of e's size, one or three bytes each, as a JPEG file.
inline Bytes encodePixels(const Encoding &e, const Bytes &pixels) {
  int channels = e.gray ? 1 : 3;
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
  jpeg_set_quality(&c, e.quality, e.baseline ? TRUE : FALSE);
  c.comp_info[0].h_samp_factor = e.h0, c.comp_info[0].v_samp_factor = e.v0;
  c.restart_in_rows = e.restartRows;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t *>(&pixels[size_t(c.next_scanline) * e.width * channels]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

inline Bytes encode(const Encoding &e, uint32_t seed = 1) { return encodePixels(e, picture(e.width, e.height, e.gray ? 1 : 3, seed)); }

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
