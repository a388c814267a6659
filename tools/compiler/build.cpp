// plovex-build -o OUT.image FILE.st...: compiles chunk-format sources into
// a new image whose active process starts in System class>>start. Nothing
// is written when any file has an error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/compiler/program.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: plovex-build -o OUT.image FILE.st...\n");
  return 2;
}

bool readFile(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char **argv) {
  std::string output;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-o") {
      if (++i >= argc) return usage();
      output = argv[i];
    } else {
      inputs.push_back(arg);
    }
  }
  if (output.empty() || inputs.empty()) return usage();
  ImageProgram program;
  for (const std::string &path : inputs) {
    std::string text;
    if (!readFile(path, text)) {
      std::fprintf(stderr, "%s: cannot read the file\n", path.c_str());
      return 1;
    }
    program.addFile(path, text);
  }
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
