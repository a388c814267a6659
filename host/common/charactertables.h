// Character translation between the host's character set (Latin-1) and the
// image's (the letters of the upper half sit where the image's font keeps
// them). Codes 0-127 are the same on both sides. Keyboard input and the
// clipboard translate through these tables.
#ifndef PLOVEX_CHARACTERTABLES_H
#define PLOVEX_CHARACTERTABLES_H

#include <array>
#include <cstdint>

extern const std::array<uint8_t, 256> hostToImageChars;
extern const std::array<uint8_t, 256> imageToHostChars;

// A key message can carry a code above 255 (a wide character); only its low
// byte names an entry.
inline uint8_t hostToImageChar(uint32_t code) { return hostToImageChars[code & 0xFF]; }
inline uint8_t imageToHostChar(uint32_t code) { return imageToHostChars[code & 0xFF]; }

#endif
