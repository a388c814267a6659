/*
 * Converts clipboard text both ways between UTF-8 with LF line ends and the image's codes with CR
 * line ends, with Latin-1 as the step between. Towards the image, text is narrowed to Latin-1,
 * bare LFs gain a CR, and the shared conversion fills a buffer sized beforehand. The way back runs
 * the shared conversion first, then thins CR LF to LF and widens to UTF-8.
 */
#include "host/posix/posixClipboardText.h"

#include "host/common/clipboardtext.h"

namespace {

// Latin-1 from UTF-8; a broken sequence counts as one unknown character.
std::string latin1FromUtf8(const std::string &utf8) {
  std::string latin1;
  latin1.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80) {
      latin1 += static_cast<char>(lead);
      continue;
    }
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload bits: for C3 A9, more is 1, 0xC3 & 0x1F gives 3, and
    // the next byte makes (3 << 6) | 0x29 = 0xE9.
    uint32_t code = lead & (0x3F >> more);
    int taken = 0;
    for (; taken < more && i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80; taken++)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    // A stray continuation byte has more 0 and so ends here as '?'.
    latin1 += more > 0 && taken == more && code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return latin1;
}

std::string utf8FromLatin1(const std::string &latin1) {
  std::string utf8;
  utf8.reserve(latin1.size() + latin1.size() / 8);
  for (char c : latin1) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (u >> 6));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

// A lone LF is a line end too: it becomes the CR LF the shared conversion
// turns into the image's CR.
std::string imageTextFromUtf8(const std::string &utf8) {
  std::string latin1 = latin1FromUtf8(utf8), lines;
  lines.reserve(latin1.size() + latin1.size() / 16);
  for (size_t i = 0; i < latin1.size(); i++) {
    if (latin1[i] == '\n' && (i == 0 || latin1[i - 1] != '\r')) lines += '\r';
    lines += latin1[i];
  }
  std::string image(imageLengthOfHostText(lines.data(), lines.size()), '\0');
  image.resize(hostTextToImage(lines.data(), lines.size(), &image[0], image.size()));
  return image;
}

std::string utf8FromImageText(const std::string &image) {
  std::string host = imageTextToHost(image.data(), image.size()), lines;
  lines.reserve(host.size());
  for (size_t i = 0; i < host.size(); i++)
    if (!(host[i] == '\r' && i + 1 < host.size() && host[i + 1] == '\n')) lines += host[i];
  return utf8FromLatin1(lines);
}
