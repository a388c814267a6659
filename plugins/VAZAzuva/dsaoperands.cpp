// Operands of the module's primitives. Every size the primitives rely on is
// checked here or by the caller before anything is written.
#include "plugins/VAZAzuva/dsa.h"

// Fetches and checks operands from the interpreter's stack through this proxy, which
// dsaSetInterpreter must store first. A rejected operand fails the primitive and comes back null,
// so a primitive can fetch several and test primFailed once before using them.
const InterpreterProxy *dsaProxy;

namespace {

const InterpreterProxy &vm() { return *dsaProxy; }

template <typename T>
T *failed() {
  vm().primFail();
  return nullptr;
}

}  // namespace

bool dsaArgCountIs(int32_t count) {
  if (vm().currentArgCount() == count) return true;
  vm().primFail();
  return false;
}

uint8_t *dsaLargePositiveAt(int32_t depth, int32_t *length) {
  ProxyOop value = vm().stackAt(depth);
  // This also stops here when an earlier operand has failed, leaving length untouched.
  if (vm().primFailed()) return nullptr;
  if (vm().isSmallInt(value) || !vm().isByteFormat(value) || vm().classOf(value) != vm().largePositiveIntegerClass())
    return failed<uint8_t>();
  *length = vm().dataByteSizeOf(value);
  return static_cast<uint8_t *>(vm().dataPointerOf(value));
}

uint32_t *dsaWordsAt(int32_t depth, int32_t count) {
  ProxyOop value = vm().stackAt(depth);
  if (vm().primFailed()) return nullptr;
  // The size is compared in bytes: 80 schedule words must be exactly 320.
  if (!vm().isWordFormat(value) || vm().dataByteSizeOf(value) != 4 * count) return failed<uint32_t>();
  return static_cast<uint32_t *>(vm().dataPointerOf(value));
}

void dsaAnswerReceiver() {
  // After a failure the arguments stay on the stack.
  if (!vm().primFailed()) vm().stackDrop(vm().currentArgCount());
}

int32_t dsaSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  dsaProxy = proxy;
  return 1;
}

const char *dsaModuleName() { return "VAZAzuva 22 January 2002 (i)"; }
