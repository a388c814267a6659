#include "host/common/settingsfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Reads one byte past the limit to tell a full buffer from a larger file.
int32_t readWholeFile(const std::string &path, char *buffer, int32_t maxLength) {
  if (maxLength < 0) return -1;
  std::FILE *file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  std::vector<char> data(static_cast<size_t>(maxLength) + 1);
  size_t count = std::fread(data.data(), 1, data.size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || count > static_cast<size_t>(maxLength)) return -1;
  std::memcpy(buffer, data.data(), count);
  return static_cast<int32_t>(count);
}
