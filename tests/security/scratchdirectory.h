// A fresh directory for one test, removed with everything in it afterwards.
// Its path is canonical, so expectations can be built from it.
#ifndef PLOVEX_TESTS_SCRATCHDIRECTORY_H
#define PLOVEX_TESTS_SCRATCHDIRECTORY_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Makes a uniquely named directory below the system's temporary directory and owns the tree until
// destruction. The path is set only when mkdtemp succeeds, so an empty path means there is no
// directory; check it before calling the helpers, which join relative names onto it. Copying is
// deleted because two owners would remove the same tree.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plovex-security-XXXXXX").string();
    if (char *made = mkdtemp(&pattern[0])) path_ = std::filesystem::canonical(made).string();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

  void makeDirectory(const std::string &relative) const { std::filesystem::create_directories(*this / relative); }
  void writeFile(const std::string &relative, const std::string &text) const {
    std::ofstream(*this / relative, std::ios::binary) << text;
  }
  // The target is stored as given and need not exist, which allows dangling and looping links.
  void link(const std::string &relative, const std::string &target) const {
    std::filesystem::create_symlink(target, *this / relative);
  }

 private:
  std::string path_;
};

#endif
