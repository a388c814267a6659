// Component-wise containment of canonical paths.
#include "plugins/SecurityPlugin/pathcheck.h"

#include <cstddef>

namespace {

bool isDotComponent(const std::string &path, size_t start, size_t end) {
  size_t length = end - start;
  return (length == 1 && path[start] == '.') || (length == 2 && path[start] == '.' && path[start + 1] == '.');
}

}  // namespace

bool isCanonicalPath(const std::string &path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  if (path == "/") return true;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end == start || isDotComponent(path, start, end)) return false;
    start = end + 1;
  }
  return true;
}

// Canonical paths have exactly one spelling, so equal leading components
// are equal leading bytes that end where a component of path ends.
bool pathWithin(const std::string &path, const std::string &directory) {
  if (!isCanonicalPath(path) || !isCanonicalPath(directory)) return false;
  if (directory == "/") return true;
  if (path.compare(0, directory.size(), directory) != 0) return false;
  return path.size() == directory.size() || path[directory.size()] == '/';
}
