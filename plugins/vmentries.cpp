// The virtual machine's entries of the built-in table.
#include "plugins/vmentries.h"

#include <cstring>

#include "interpreter/stack.h"
#include "plugins/builtinmodules.h"
#include "primitives/display.h"

// The trailing table exports the addresses of these three variables, not their values, so whoever
// finds one by name sees later changes to it. They read zero until something is stored.
uintptr_t mainWindowHandle = 0;
uintptr_t firstMessageHook = 0;
uintptr_t preMessageHook = 0;

namespace {

// The surface module: its show function is cached by the display code.
constexpr const char *SurfaceModule = "ZededorIdazuv";

}  // namespace

int32_t vmModuleUnloaded(const char *moduleName) {
  // A null name is accepted and matches nothing. The names are compared by content, and the answer
  // is 1 whether or not a function was forgotten.
  if (moduleName && std::strcmp(moduleName, SurfaceModule) == 0) forgetSurfaceShowFunction();
  return 1;
}

void primitiveScreenDepth() {
  int32_t depth = hostScreenDepth();
  // A depth that is not positive or does not fit a SmallInteger fails before the stack is touched.
  if (depth <= 0 || depth > SmallIntegerMax) return primFail();
  // The one extra slot is the receiver: with no arguments, one slot is popped and the depth takes
  // its place.
  popThenPush(static_cast<uint32_t>(sendArgCount) + 1, smallIntFor(depth));
}

void primitiveDisablePowerManager() {
  // The count is tested first, so the top of the stack is known to be the single argument.
  if (sendArgCount != 1 || !isSmallInt(stackTop())) return primFail();
  if (!hostDisablePowerManager(smallIntValue(stackTop()))) return primFail();
  // Only the argument goes, and only after the host has succeeded; the receiver stays on top as
  // the answer.
  pop(1);
}

// A pair of nulls ends each table, so it can be walked without a count and must stay last when
// entries are added.
const BuiltinExport VmLeadingExports[] = {
    {"moduleUnloaded", exportAddress(vmModuleUnloaded)},
    {"primitiveDisablePowerManager", exportAddress(primitiveDisablePowerManager)},
    {"primitiveScreenDepth", exportAddress(primitiveScreenDepth)},
    {nullptr, nullptr},
};

// The browser link's primitives fail where the host runs in no browser.
const BuiltinExport VmTrailingExports[] = {
    {"primitivePluginBrowserReady", exportAddress(primitivePluginBrowserReady)},
    {"primitivePluginRequestURLStream", exportAddress(primitivePluginRequestURLStream)},
    {"primitivePluginRequestURL", exportAddress(primitivePluginRequestURL)},
    {"primitivePluginPostURL", exportAddress(primitivePluginPostURL)},
    {"primitivePluginRequestState", exportAddress(primitivePluginRequestState)},
    {"primitivePluginRequestFileHandle", exportAddress(primitivePluginRequestFileHandle)},
    {"primitivePluginDestroyRequest", exportAddress(primitivePluginDestroyRequest)},
    {"stWindow", &mainWindowHandle},
    {"firstMessageHook", &firstMessageHook},
    {"preMessageHook", &preMessageHook},
    {nullptr, nullptr},
};
