// The compiler on arbitrary source: a file with any bytes must end in
// compiled methods or in errors that name a place, never in a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/compiler/program.h"

namespace {

// A class for the methods of the input to belong to.
const char Prelude[] =
    "Object subclass: #System instanceVariableNames: 'a b' classVariableNames: 'C' package: 'Fuzz'!\n"
    "!System class methodsFor: 'start'!\nstart\n\t^self\n! !\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageProgram p;
  p.addFile("prelude.st", Prelude);
  p.addFile("input.st", std::string(reinterpret_cast<const char *>(data), size));
  if (!p.finish() && p.errors.empty()) __builtin_trap();  // a failure must say why
  return 0;
}
