// Runs a module's function as the dispatcher would, for the drivers that
// stand in for the image: the receiver and arguments pushed, the argument
// count set, the flag cleared again after.
#ifndef PLOVEX_TESTS_PLUGINS_MODULECALL_H
#define PLOVEX_TESTS_PLUGINS_MODULECALL_H

#include <vector>

#include "interpreter/interpreter.h"
#include "interpreter/stack.h"
#include "plugins/moduleregistry.h"

// Whether the function at `address` succeeded leaving one answer, given in
// *answer.
inline bool callModuleAddress(void *address, const std::vector<oop> &receiverAndArguments, oop *answer = nullptr) {
  if (!address) return false;
  uint32_t base = vmSP;
  for (oop value : receiverAndArguments) push(value);
  sendArgCount = static_cast<int32_t>(receiverAndArguments.size()) - 1;
  primOk = 1;
  reinterpret_cast<void (*)()>(address)();
  bool ok = primOk != 0 && vmSP == base + 4;
  if (ok && answer) *answer = stackTop();
  vmSP = base;
  primOk = 1;
  return ok;
}

inline bool callModuleFunction(const char *module, const char *function, const std::vector<oop> &receiverAndArguments,
                               oop *answer = nullptr) {
  return callModuleAddress(namedFunction(function, module), receiverAndArguments, answer);
}

#endif
