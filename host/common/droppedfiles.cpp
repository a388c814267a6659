// The last drop's file names, and the contract's reads of them.
#include "host/common/droppedfiles.h"

#include "host/hostinterface.h"

namespace {

std::vector<std::string> dropped;

}  // namespace

void droppedFilesReplace(std::vector<std::string> names) { dropped = std::move(names); }

void droppedFilesClear() { dropped.clear(); }

int32_t hostDroppedFileCount(void) { return static_cast<int32_t>(dropped.size()); }

const char *hostDroppedFileName(int32_t index) {
  if (index < 1 || static_cast<size_t>(index) > dropped.size()) return nullptr;
  return dropped[static_cast<size_t>(index) - 1].c_str();
}
