// The modules the registry tests load as built-ins. They reach the
// interpreter only through the proxy, as real plugins do.
#include "tests/plugins/testmodules.h"

#include "plugins/interpreterproxy.h"

namespace {

// Supplies four small modules as tables of exported addresses, each ending in a null row. Their
// setInterpreter functions store the proxy in this one shared pointer, so a primitive may run only
// after some module has accepted it. The example module also records its calls in exampleState and
// reads its refusals there.
const InterpreterProxy *proxy;

int32_t exampleSetInterpreter(const InterpreterProxy *p) {
  // Counted before the refusal, so a refused start shows up too.
  exampleState().setInterpreterCalls++;
  if (exampleState().refuseProxy || !proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}
const char *exampleName() { return "PlovexExample 1.0"; }
int32_t exampleInitialise() {
  exampleState().initialiseCalls++;
  return 1;
}
int32_t exampleShutdown() {
  exampleState().shutdownCalls++;
  // Zero vetoes the unload.
  return exampleState().refuseShutdown ? 0 : 1;
}
int32_t exampleUnloaded(const char *name) {
  exampleState().unloaded.push_back(name);
  return 1;
}

int32_t acceptProxy(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}
// Only the beginning of "WrongName", so a partial match must not pass as the module's name.
const char *shortName() { return "Wrong"; }
int32_t failInitialise() { return 0; }

// Stands in for a forwarded number's module: answers 42.
void decodeMono() { proxy->stackDropThenPush(proxy->currentArgCount() + 1, proxy->smallIntFor(42)); }

const BuiltinExport ExampleExports[] = {
    {"setInterpreter", exportAddress(exampleSetInterpreter)},
    {"getModuleName", exportAddress(exampleName)},
    {"initialiseModule", exportAddress(exampleInitialise)},
    {"shutdownModule", exportAddress(exampleShutdown)},
    {"moduleUnloaded", exportAddress(exampleUnloaded)},
    {"primitiveAdd", exportAddress(examplePrimitiveAdd)},
    {nullptr, nullptr},
};
const BuiltinExport WrongNameExports[] = {
    {"setInterpreter", exportAddress(acceptProxy)},
    {"getModuleName", exportAddress(shortName)},
    {nullptr, nullptr},
};
const BuiltinExport FailingExports[] = {
    {"setInterpreter", exportAddress(acceptProxy)},
    {"initialiseModule", exportAddress(failInitialise)},
    {nullptr, nullptr},
};
const BuiltinExport ForwardedExports[] = {
    {"setInterpreter", exportAddress(acceptProxy)},
    {"primitiveDecodeMono", exportAddress(decodeMono)},
    {nullptr, nullptr},
};

}  // namespace

// Row order fixes the indexes that primitive 572 lists.
const BuiltinModule TestBuiltinModules[] = {
    {"", VmLeadingExports},
    {"PlovexExample", ExampleExports},
    {"WrongName", WrongNameExports},
    {"FailingInit", FailingExports},
    {"ADPCMCodecPlugin", ForwardedExports},
    {"", VmTrailingExports},
    {nullptr, nullptr},
};

ExampleState &exampleState() {
  static ExampleState state;
  return state;
}

void examplePrimitiveAdd() {
  int32_t a = proxy->stackSmallIntAt(1);
  int32_t b = proxy->stackSmallIntAt(0);
  // Both operands are read first; a failure leaves the stack untouched.
  if (proxy->primFailed()) return;
  // The 64-bit sum cannot wrap. 1073741823 + 1 fits an int32_t but not a SmallInteger, so it
  // fails.
  int64_t sum = int64_t(a) + b;
  if (!proxy->fitsSmallInt(static_cast<int32_t>(sum)) || sum != static_cast<int32_t>(sum)) return proxy->primFail();
  // Drops the argument and the receiver, then pushes the sum.
  proxy->stackDropThenPush(proxy->currentArgCount() + 1, proxy->smallIntFor(static_cast<int32_t>(sum)));
}
