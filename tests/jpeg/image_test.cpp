// The kernel image's decoder, run as `plovex -headless kernel.image jpeg
// FILE`, against the model of it: the same size and the same CRC-32 of the
// pixel words, with the module and without it ('here'), and at 16 bits. Damaged files end
// with status 1 and a message, never a crash.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/jpeg/jpegfixture.h"

namespace {

// status is the exit code, 128 plus the signal number for a death by signal, or -1 when no process
// was started. output holds standard output and standard error together, in the order they
// arrived.
struct ProgramRun {
  int status;
  std::string output;
};

// Both paths and the file name stand in single quotes, so they may hold spaces but no quote of
// their own. how stays unquoted: empty, it adds no argument at all, where a quoted empty string
// would pass one.
ProgramRun runImage(const std::string &file, const char *how = "") {
  std::string command = std::string("'") + PLOVEX_BINARY + "' -headless '" + PLOVEX_KERNEL_IMAGE + "' jpeg '" + file +
                        "' " + how + " 2>&1";
  ProgramRun r{-1, {}};
  FILE *p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  // Reads to the end before pclose, so the program is never left blocked on a full pipe or writing
  // to a closed one.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  int status = pclose(p);
  // A death by signal 11 gives 139, which the tests cannot mistake for the 0 or 1 they accept.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

class ImageTest : public JpegFixture {
 protected:
  void SetUp() override {
    JpegFixture::SetUp();
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/plovex-jpeg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
    JpegFixture::TearDown();
  }
  // The stream is a temporary that ends with its statement. That flushes and closes the file, so
  // the path can go straight to another process. Writing the same name again replaces the old
  // contents.
  std::string write(const std::string &name, const Bytes &data) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return path;
  }
  // The line the image prints for the model's picture, at 32 bits or packed
  // to 16 as BitBlt does: the top five bits of each channel, 0 kept off black.
  static std::string expectedLine(const jpegmodel::Picture &p, int depth = 32) {
    std::vector<uint32_t> words = p.pixels;
    if (depth == 16) {
      words.clear();
      // Two pixels to a word, rounded up: a row of 23 takes 12 words, and the low half of the last
      // one stays 0.
      int perRow = (p.width + 1) / 2;
      for (int y = 0; y < p.height; y++)
        for (int i = 0; i < perRow; i++) {
          uint32_t word = 0;
          for (int k = 0; k < 2; k++) {
            int x = 2 * i + k;
            uint32_t v = x < p.width ? p.pixels[size_t(y) * p.width + x] : 0;
            // Each channel moves down to its five bits: 0xFF8040 gives 0x7C00, 0x200 and 8,
            // together 0x7E08.
            uint32_t h = (v & 0xF80000) >> 9 | (v & 0xF800) >> 6 | (v & 0xF8) >> 3;
            // Only real pixels are raised to 1. The padding past the right edge stays 0, so a
            // black pixel and padding differ in the sum.
            if (x < p.width && h == 0) h = 1;
            word |= h << (k ? 0 : 16);
          }
          words.push_back(word);
        }
    }
    uLong crc = crc32(0, nullptr, 0);
    for (uint32_t w : words) {
      // The bytes go in lowest first whatever the host's own order, so the sum does not depend on
      // the machine.
      const uint8_t le[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
      crc = crc32(crc, le, 4);
    }
    char line[64];
    std::snprintf(line, sizeof line, "jpeg %dx%d crc32 %08lx\n", p.width, p.height, crc);
    return line;
  }
  std::string dir;
};

TEST_F(ImageTest, TheImageDecodesAsTheModelDoesWithAndWithoutTheModule) {
  // No size is a whole number of MCUs in either direction, so each file has partly used MCUs at
  // its right and bottom edges. The two numbers after the grey flag are the first component's
  // sampling factors.
  const jpegoracle::Encoding encodings[] = {
      {1, 1, 75, false, 2, 2, 0}, {7, 9, 90, false, 1, 1, 0}, {17, 33, 50, false, 2, 1, 1},
      {33, 17, 75, false, 2, 2, 1}, {41, 23, 95, false, 4, 1, 0}, {19, 21, 30, true, 1, 1, 1},
      {23, 17, 2, false, 1, 1, 0, false},
  };
  for (const jpegoracle::Encoding &e : encodings) {
    std::string name = std::to_string(e.width) + "x" + std::to_string(e.height) + "-" + std::to_string(e.h0) + "x" +
                       std::to_string(e.v0) + (e.gray ? "-gray" : "") + ".jpg";
    Bytes file = jpegoracle::encode(e, 9);
    std::string want = expectedLine(jpegmodel::decode(file));
    std::string path = write(name, file);
    for (const char *how : {"", "here"}) {
      ProgramRun r = runImage(path, how);
      EXPECT_EQ(r.status, 0) << name << " " << how << "\n" << r.output;
      // Only the first line is compared. Without a newline, npos + 1 wraps to 0 and the empty
      // string fails the comparison.
      EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1), want) << name << " " << how;
    }
    ProgramRun r = runImage(path, "16");
    // The expected words come from a separate decode with mask 7, not from packing the 32-bit
    // picture, because the mask goes into the colour conversion itself.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1), expectedLine(jpegmodel::decode(file, false, 7), 16))
        << name << " at 16 bits";
  }
}

TEST_F(ImageTest, UnsupportedKindsAndDamageEndWithAMessage) {
  Bytes file = jpegoracle::encode({13, 11, 70, false, 2, 2, 1});
  struct Damaged {
    const char *name;
    Bytes data;
    const char *message;
  };
  std::vector<Damaged> cases;
  Bytes progressive = file;
  // Finds the frame header by its marker. Coded data cannot match by chance, since a 0xFF there is
  // followed by a 0 or a restart marker.
  for (size_t i = 0; i + 1 < progressive.size(); i++)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xC0) progressive[i + 1] = 0xC2;
  cases.push_back({"progressive", progressive, "progressive files are not supported"});
  Bytes arithmetic = progressive;
  // Starts from the progressive copy, so the marker to look for is already 0xC2.
  for (size_t i = 0; i + 1 < arithmetic.size(); i++)
    if (arithmetic[i] == 0xFF && arithmetic[i + 1] == 0xC2) arithmetic[i + 1] = 0xC9;
  cases.push_back({"arithmetic", arithmetic, "arithmetic-coded files are not supported"});
  Bytes huge = file;
  // Height and width are the four bytes from offset 5 after the marker's 0xFF; filled with 0xFF
  // they claim 65535 x 65535.
  for (size_t i = 0; i + 1 < huge.size(); i++)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
  cases.push_back({"huge", huge, "a size larger than the data can hold"});
  Bytes sampling = file;
  // Offset 11 is the first component's sampling byte. 0x50 means 5 across and 0 down, both out of
  // range.
  for (size_t i = 0; i + 1 < sampling.size(); i++)
    if (sampling[i] == 0xFF && sampling[i + 1] == 0xC0) sampling[i + 11] = 0x50;
  cases.push_back({"sampling", sampling, "a sampling factor outside 1 to 4"});
  for (size_t n : {size_t(1), size_t(40), file.size() / 2, file.size() - 3})
    cases.push_back({"truncated", Bytes(file.begin(), file.begin() + n), "JPEG: "});
  // Two bits to a block, enough data for 65535 x 65535 grey pixels: more
  // than the decoder makes a Form for.
  Bytes hugeButFull = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  hugeButFull.insert(hugeButFull.end(), 64, 1);
  // A DC and an AC table, each with a single one-bit code, 0, for symbol 0: no DC difference, and
  // end of block. Zero bytes therefore decode as endless empty blocks of two bits.
  for (uint8_t tableClass : {0x00, 0x10}) {
    const uint8_t dht[] = {0xFF, 0xC4, 0, 20, tableClass, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    hugeButFull.insert(hugeButFull.end(), dht, dht + sizeof dht);
  }
  const uint8_t sofSos[] = {0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0,
                            0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  hugeButFull.insert(hugeButFull.end(), sofSos, sofSos + sizeof sofSos);
  // 65535 pixels round up to 8192 blocks a side. At two bits a block, four fit in a byte, so this
  // fill gets past the test of size against data and reaches the memory limit.
  hugeButFull.resize(hugeButFull.size() + 8192u * 8192u / 4 + 16, 0);
  cases.push_back({"huge but full", hugeButFull, "a picture larger than memory allows"});
  for (const Damaged &d : cases) {
    ProgramRun r = runImage(write("damaged.jpg", d.data));
    EXPECT_EQ(r.status, 1) << d.name << "\n" << r.output;
    EXPECT_NE(r.output.find(d.message), std::string::npos) << d.name << "\n" << r.output;
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 60; i++) {
    Bytes damaged = file;
    // The XOR value is 1 to 255, never 0, so the byte always changes. The fixed seed repeats the
    // same flips on each run.
    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    ProgramRun r = runImage(write("flipped.jpg", damaged));
    // A flip may leave a file that still decodes, so both endings pass; a crash gives neither.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "flip " << i << "\n" << r.output;
  }
}

}  // namespace
