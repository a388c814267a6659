// A file in /tmp holding the given text, for the tests that hand one to the
// image; removed when the object goes.
#ifndef PLOVEX_TESTS_DEVICES_SCRATCHFILE_H
#define PLOVEX_TESTS_DEVICES_SCRATCHFILE_H

#include <unistd.h>

#include <cstdlib>
#include <string>

class ScratchFile {
 public:
  explicit ScratchFile(const std::string &text) {
    char name[] = "/tmp/plovex-device-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (whole) path_ = name;
  }
  ~ScratchFile() { remove(); }
  void remove() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string &path() const { return path_; }  // "" when it could not be made

 private:
  std::string path_;
};

#endif
