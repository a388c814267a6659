// The kernel image's JPEG decoder on arbitrary files: each input is written
// to a file and decoded by the program (`jpeg FILE time`), which must end
// with status 0 (a picture) or 1 (a message), never crash or hang.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char **environ;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/plovex-jpeg-fuzz-" + std::to_string(getpid()) + ".jpg";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char *argv[] = {PLOVEX_BINARY, "-headless", PLOVEX_KERNEL_IMAGE, "jpeg", path.c_str(), "time", nullptr};
  pid_t pid;
  if (posix_spawn(&pid, PLOVEX_BINARY, &actions, nullptr, const_cast<char **>(argv), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The fuzzer's timer interrupts the wait every second.
  pid_t ended;
  while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
  if (ended != pid) std::abort();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "the image's decoder ended with status %d\n", status);
    std::abort();
  }
  return 0;
}
