// The sandbox against a tree that changes under it: a second thread swaps a
// name inside the untrusted directory between a plain file or directory
// and a link to the same kind of thing outside, while a file or directory
// operation runs on that name over and over. No byte outside may change,
// and no listing may show what lies outside.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "host/hostfiles.h"
#include "plugins/FilePlugin/sandboxedfiles.h"
#include "tests/security/sandboxfixture.h"

namespace {

namespace fs = std::filesystem;

FilePath pathOf(const std::string &text) {
  FilePath path{};
  filePathFromBytes(text.data(), static_cast<uint32_t>(text.size()), &path);
  return path;
}

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One attempt at the operation; true when it showed something from outside.
typedef bool (*Attempt)(const ScratchDirectory &root);

bool writeThroughOpen(const ScratchDirectory &root) {
  if (HostFile file = sandboxedFileOpen(pathOf(root / "box/victim"), true)) {
    hostFileWrite(file, "overwritten", 11);
    hostFileClose(file);
  }
  return false;
}

bool truncateThroughOpen(const ScratchDirectory &root) {
  if (HostFile file = sandboxedFileOpen(pathOf(root / "box/swap/file"), true)) {
    hostFileTruncate(file, 0);
    hostFileClose(file);
  }
  return false;
}

bool createFileBelow(const ScratchDirectory &root) {
  if (HostFile file = sandboxedFileOpen(pathOf(root / "box/swap/created"), true)) hostFileClose(file);
  sandboxedFileDelete(pathOf(root / "box/swap/created"));
  return false;
}

// What an attempt puts back goes the sandboxed way too: a plain call could
// itself be led out by the swapped link.
bool deleteBelow(const ScratchDirectory &root) {
  if (HostFile file = sandboxedFileOpen(pathOf(root / "box/swap/file"), true)) hostFileClose(file);
  sandboxedFileDelete(pathOf(root / "box/swap/file"));
  return false;
}

bool renameBelow(const ScratchDirectory &root) {
  if (sandboxedFileRename(pathOf(root / "box/swap/file"), pathOf(root / "box/moved")))
    sandboxedFileRename(pathOf(root / "box/moved"), pathOf(root / "box/swap/file"));
  return false;
}

bool makeAndRemoveDirectoryBelow(const ScratchDirectory &root) {
  sandboxedDirectoryCreate(pathOf(root / "box/swap/made"));
  sandboxedDirectoryDelete(pathOf(root / "box/swap/made"));
  sandboxedDirectoryDelete(pathOf(root / "box/swap/empty"));
  return false;
}

bool listBelow(const ScratchDirectory &root) {
  HostDirectorySearch search = 0;
  if (sandboxedDirectoryOpen(pathOf(root / "box/swap"), &search) != HostSearchOpened) return false;
  bool sawOutside = false;
  HostDirectoryEntry entry;
  while (hostDirectoryNext(search, &entry)) sawOutside |= std::string(entry.name) == "only-outside";
  hostDirectoryClose(search);
  return sawOutside;
}

class SandboxRace : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    root.writeFile("outside/file", "outside");
    root.writeFile("outside/only-outside", "o");
    root.makeDirectory("outside/empty");
    root.writeFile("box/victim", "inside");
    root.makeDirectory("box/swap/empty");
    root.writeFile("box/swap/file", "inside");
  }

  // Every name below "outside", with the contents of each file.
  std::map<std::string, std::string> outsideTree() const {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root / "outside"))
      tree[entry.path().string()] = entry.is_regular_file() ? readAll(entry.path().string()) : "<directory>";
    return tree;
  }

  // Swaps box/NAME with a link to TARGET until stopped; what it was waits
  // under box/held meanwhile.
  void swap(const std::string &name, const std::string &target, const std::atomic<bool> &stop) const {
    std::error_code ignored;
    while (!stop.load()) {
      fs::rename(root / name, root / "box/held", ignored);
      fs::create_symlink(target, root / name, ignored);
      std::this_thread::yield();
      fs::remove(root / name, ignored);
      fs::rename(root / "box/held", root / name, ignored);
    }
  }
};

TEST_F(SandboxRace, NoOperationReachesOutsideWhileANameIsSwappedForALink) {
  const struct {
    const char *label;
    const char *swapped;
    const char *target;
    Attempt attempt;
  } cases[] = {
      {"open for writing", "box/victim", "outside/file", writeThroughOpen},
      {"truncate below", "box/swap", "outside", truncateThroughOpen},
      {"create below", "box/swap", "outside", createFileBelow},
      {"delete below", "box/swap", "outside", deleteBelow},
      {"rename from below", "box/swap", "outside", renameBelow},
      {"make and remove directories below", "box/swap", "outside", makeAndRemoveDirectoryBelow},
      {"list", "box/swap", "outside", listBelow},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::string> before = outsideTree();
    std::atomic<bool> stop{false};
    std::thread swapper([&] { swap(c.swapped, root / c.target, stop); });
    bool sawOutside = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < end) sawOutside |= c.attempt(root);
    stop = true;
    swapper.join();
    EXPECT_EQ(outsideTree(), before);
    EXPECT_FALSE(sawOutside) << "a listing showed an entry from outside";
  }
}

}  // namespace
