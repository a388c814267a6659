// A fresh directory per test, removed with everything in it afterwards.
#ifndef PLOVEX_TESTS_TEMPDIR_H
#define PLOVEX_TESTS_TEMPDIR_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct TempDirectory {
  std::string path;

  // mkdtemp writes the unique name over the X characters, so the pattern has to be an array that
  // can be changed.
  TempDirectory() {
    char pattern[] = "/tmp/plovex-host-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDirectory() { std::filesystem::remove_all(path); }

  std::string file(const std::string &name) const { return path + "/" + name; }
};

// Replaces what the file held; the stream closes on return, so the bytes can be read back at once.
inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty text, just as an empty one does.
inline std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
