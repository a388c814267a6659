// Modules compiled into the tests and the built-in table that lists them
// with the virtual machine's own entries.
#ifndef PLOVEX_TESTS_TESTMODULES_H
#define PLOVEX_TESTS_TESTMODULES_H

#include <string>
#include <vector>

#include "plugins/builtinmodules.h"

// PlovexExample: primitiveAdd adds two SmallIntegers through the proxy.
struct ExampleState {
  int setInterpreterCalls = 0;
  int initialiseCalls = 0;
  int shutdownCalls = 0;
  bool refuseShutdown = false;
  bool refuseProxy = false;
  std::vector<std::string> unloaded;  // what moduleUnloaded was told
};
ExampleState &exampleState();
void examplePrimitiveAdd();

// Example first, a module answering a wrong name, one whose start fails,
// a stand-in for a forwarded module, then the VM's trailing entries.
extern const BuiltinModule TestBuiltinModules[];

#endif
