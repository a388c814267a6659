// Runs a module's function as the dispatcher would, for the drivers that
// stand in for the image: the receiver and arguments pushed, the argument
// count set, the flag cleared again after.
#ifndef PLOVEX_TESTS_PLUGINS_MODULECALL_H
#define PLOVEX_TESTS_PLUGINS_MODULECALL_H

#include <initializer_list>
#include <vector>

#include "interpreter/interpreter.h"
#include "interpreter/stack.h"
#include "plugins/moduleregistry.h"

// Whether the function at `address` succeeded leaving one answer, given in
// *answer.
inline bool callModuleAddress(void *address, const oop *receiverAndArguments, size_t count, oop *answer = nullptr) {
  if (!address) return false;
  uint32_t base = vmSP;
  for (size_t i = 0; i < count; i++) push(receiverAndArguments[i]);
  sendArgCount = static_cast<int32_t>(count) - 1;
  primOk = 1;
  reinterpret_cast<void (*)()>(address)();
  bool ok = primOk != 0 && vmSP == base + 4;
  if (ok && answer) *answer = stackTop();
  vmSP = base;
  primOk = 1;
  return ok;
}

// The same with no allocation, for drivers that call in their inner loops.
inline bool callModuleAddress(void *address, std::initializer_list<oop> receiverAndArguments, oop *answer = nullptr) {
  return callModuleAddress(address, receiverAndArguments.begin(), receiverAndArguments.size(), answer);
}

inline bool callModuleFunction(const char *module, const char *function, const std::vector<oop> &receiverAndArguments,
                               oop *answer = nullptr) {
  return callModuleAddress(namedFunction(function, module), receiverAndArguments.data(), receiverAndArguments.size(),
                           answer);
}

#endif
