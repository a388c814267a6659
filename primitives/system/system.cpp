// Leaving the program, the host's spare primitive hooks and the foreign
// call-out: primitives 113, 114, 120 and 250-253.
#include "interpreter/interpreter.h"
#include "primitives/namedfunctions.h"
#include "primitives/system/systemrows.h"

namespace {

typedef int32_t (*HostHook)();
constexpr HostHook PrimitiveHooks[] = {hostPrimitiveHook250, hostPrimitiveHook251, hostPrimitiveHook252,
                                       hostPrimitiveHook253};
constexpr int32_t FirstHookPrimitive = 250;

// Looked up on first use; a miss is tried again next time.
NamedFunction calloutFunction = nullptr;

}  // namespace

// Ends the program; the exit handlers shut the modules down. An argument
// gives the exit status (0 to 255).
void primitiveQuit() {
  if (sendArgCount == 0) hostExit();
  oop status = stackTop();
  if (sendArgCount != 1 || !isSmallInt(status) || smallIntValue(status) < 0 || smallIntValue(status) > 255)
    return primFail();
  hostExitWithStatus(smallIntValue(status));
}

void primitiveExitToDebugger() {
  hostLog("\n%s\n\n", "Exit to debugger at user request");
  printCallStackForFatalError();
  hostExitWithStatus(-1);
}

void primitiveHostHook() {
  int32_t hook = primIndex - FirstHookPrimitive;
  if (hook < 0 || hook >= static_cast<int32_t>(sizeof PrimitiveHooks / sizeof PrimitiveHooks[0])) return primFail();
  PrimitiveHooks[hook]();
}

void primitiveCalloutToFFI() {
  if (!calloutFunction) calloutFunction = asNamedFunction(namedFunctionLookup("PlovexFFIPrims", "primitiveCallout"));
  if (!calloutFunction) return primFail();
  calloutFunction();
}

void forgetCalloutFunction() { calloutFunction = nullptr; }
