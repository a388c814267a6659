// plovex-build [--bare] [--kernel DIR] [--main NAME] -o OUT.image FILE.st...:
// compiles chunk-format sources into a new image. The kernel's sources come
// first unless --bare; they are found in DIR, else $PLOVEX_KERNEL, else the
// source tree this tool was built from. Nothing is written when any file has
// an error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/compiler/program.h"

#ifndef PLOVEX_KERNEL_DIR
#define PLOVEX_KERNEL_DIR ""
#endif
#ifndef PLOVEX_KERNEL_FILES
#define PLOVEX_KERNEL_FILES ""
#endif

namespace {

int usage() {
  std::fprintf(stderr, "usage: plovex-build [--bare] [--kernel DIR] [--main NAME] -o OUT.image FILE.st...\n");
  return 2;
}

bool readFile(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The kernel's files in their order, under dir.
std::vector<std::string> kernelFiles(const std::string &dir) {
  std::vector<std::string> files;
  std::istringstream names(PLOVEX_KERNEL_FILES);
  for (std::string name; std::getline(names, name, ',');)
    if (!name.empty()) files.push_back((std::filesystem::path(dir) / name).string());
  return files;
}

std::string sameFileKey(const std::string &path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

bool addFile(ImageProgram &program, const std::string &path) {
  std::string text;
  if (!readFile(path, text)) {
    std::fprintf(stderr, "%s: cannot read the file\n", path.c_str());
    return false;
  }
  program.addFile(path, text);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string output, mainClass;
  std::string kernelDir = std::getenv("PLOVEX_KERNEL") ? std::getenv("PLOVEX_KERNEL") : PLOVEX_KERNEL_DIR;
  bool bare = false;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    bool takesValue = arg == "-o" || arg == "--kernel" || arg == "--main";
    if (takesValue && ++i >= argc) return usage();
    if (arg == "-o") output = argv[i];
    else if (arg == "--kernel") kernelDir = argv[i];
    else if (arg == "--main") mainClass = argv[i];
    else if (arg == "--bare") bare = true;
    else inputs.push_back(arg);
  }
  if (output.empty() || inputs.empty()) return usage();
  ImageProgram program;
  std::set<std::string> kernel;
  if (!bare) {
    program.reading = ClassOrigin::Kernel;
    for (const std::string &path : kernelFiles(kernelDir)) {
      if (!addFile(program, path)) return 1;
      kernel.insert(sameFileKey(path));
    }
  }
  program.reading = ClassOrigin::Program;
  size_t kernelClasses = program.definitionOrder.size();
  // A kernel file named again is already in.
  for (const std::string &path : inputs)
    if (!kernel.count(sameFileKey(path)) && !addFile(program, path)) return 1;
  if (!bare && mainClass.empty() && program.definitionOrder.size() > kernelClasses)
    mainClass = program.definitionOrder.back();
  program.mainClass = mainClass;
  if (!program.finish()) {
    for (const CompileError &e : program.errors)
      std::fprintf(stderr, "%s\n", e.fileName.empty() ? e.message.c_str() : describe(e).c_str());
    return 1;
  }
  if (!writeImageFile(program.k.heap, output, ImageOptions{})) {
    std::fprintf(stderr, "%s: cannot write the image\n", output.c_str());
    return 1;
  }
  return 0;
}
