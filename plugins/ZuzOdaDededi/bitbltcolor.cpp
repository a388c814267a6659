// Colour mapping of one source pixel, and the default 256-colour palette
// that 8-bit pixels stand for when they are blended.
#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

// Image-supplied shifts may be any 32-bit value: anything of 32 or more
// either way shifts everything out.
uint32_t shifted(uint32_t value, int32_t shift) {
  if (shift >= 32 || shift <= -32) return 0;
  return shift >= 0 ? value << shift : value >> -shift;
}

struct Palette {
  uint32_t colors[256];
  Palette() {
    static const uint32_t gray[] = {0x20, 0x40, 0x60, 0x9F, 0xBF, 0xDF, 0x08, 0x10, 0x18, 0x28, 0x30, 0x38,
                                    0x48, 0x50, 0x58, 0x68, 0x70, 0x78, 0x87, 0x8F, 0x97, 0xA7, 0xAF, 0xB7,
                                    0xC7, 0xCF, 0xD7, 0xE7, 0xEF, 0xF7};
    colors[0] = 0;
    colors[1] = 0xFF000001;
    colors[2] = 0xFFFFFFFF;
    colors[3] = 0xFF808080;
    colors[4] = 0xFFFF0000;
    colors[5] = 0xFF00FF00;
    colors[6] = 0xFF0000FF;
    colors[7] = 0xFF00FFFF;
    colors[8] = 0xFFFFFF00;
    colors[9] = 0xFFFF00FF;
    for (uint32_t i = 0; i < 30; i++) colors[10 + i] = 0xFF000000 + gray[i] * 0x010101;
    for (uint32_t r = 0; r < 6; r++)
      for (uint32_t b = 0; b < 6; b++)
        for (uint32_t g = 0; g < 6; g++)
          colors[40 + 36 * r + 6 * b + g] = 0xFF000000 | (0x33 * r) << 16 | (0x33 * g) << 8 | 0x33 * b;
    colors[40] = 0xFF000001;
  }
};

}  // namespace

uint32_t mapPixel(uint32_t value) {
  const ColorMap &cm = blt.cm;
  if (cm.flags & ColorMapShifts) {
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) w |= shifted(value & cm.masks[i], cm.shifts[i]);
    // A visible colour never becomes transparent.
    value = w == 0 && value != 0 ? 1 : w;
  }
  if ((cm.flags & ColorMapTable) && cm.tableWords) value = cm.tableWords[value & cm.tableMask];
  return value;
}

uint32_t defaultPaletteColor(uint32_t index) {
  static const Palette palette;
  return palette.colors[index & 255];
}
