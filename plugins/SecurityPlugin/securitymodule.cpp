// The module tells the image its two user directories and the image-write
// switch, and lets it switch image writing off.
#include "plugins/SecurityPlugin/securitymodule.h"

#include <cstring>
#include <string>

#include "plugins/SecurityPlugin/security.h"

namespace {

// Answers the image's questions about its user directories and the image-write switch through the
// interpreter's stack. securitySetInterpreter stores the proxy that the primitives share, and they
// use it unchecked, so it must succeed before any of them runs. The directories and the switch
// themselves live behind security.h.
const InterpreterProxy *proxy;

// The extra one drops the receiver below the arguments, so the value takes the place of the whole
// call.
void answer(ProxyOop value) { proxy->stackDropThenPush(proxy->currentArgCount() + 1, value); }

// Each failure returns before answer, so the receiver and arguments are still on the stack when
// the primitive fails.
void answerString(const std::string &text) {
  ProxyOop string = proxy->instantiateClassSized(proxy->stringClass(), static_cast<int32_t>(text.size()));
  if (proxy->primFailed()) return;
  if (!text.empty()) {
    void *bytes = proxy->indexedFieldsPointerOf(string);
    if (proxy->primFailed() || !bytes) return proxy->primFail();
    std::memcpy(bytes, text.data(), text.size());
  }
  answer(string);
}

}  // namespace

int32_t securitySetInterpreter(const InterpreterProxy *p) {
  // A refused proxy leaves the stored one as it was, and 0 reports the refusal.
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

const char *securityModuleName() { return "SecurityPlugin 22 January 2002 (i)"; }

int32_t securityInitialise() { return 1; }

int32_t securityShutdown() { return 1; }

void primitiveGetSecureUserDirectory() { answerString(userDirectories().secure); }

void primitiveGetUntrustedUserDirectory() { answerString(userDirectories().untrusted); }

void primitiveCanWriteImage() { answer(canWriteImage() ? proxy->trueValue() : proxy->falseValue()); }

void primitiveDisableImageWrite() {
  disableImageWrite();
  // Dropping the arguments alone leaves the receiver on the stack as the result.
  proxy->stackDrop(proxy->currentArgCount());
}
