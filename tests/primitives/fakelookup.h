// A module lookup the tests control: it records every request and finds the
// functions it was told about.
#ifndef PLOVEX_TESTS_FAKELOOKUP_H
#define PLOVEX_TESTS_FAKELOOKUP_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "primitives/namedfunctions.h"

struct FakeLookup {
  std::vector<std::pair<std::string, std::string>> requests;  // (module, function)
  std::map<std::pair<std::string, std::string>, NamedFunction> functions;

  static FakeLookup &current() {
    static FakeLookup lookup;
    return lookup;
  }
  static void *find(const char *module, const char *function) {
    FakeLookup &self = current();
    self.requests.emplace_back(module, function);
    auto it = self.functions.find({module, function});
    return it == self.functions.end() ? nullptr : reinterpret_cast<void *>(it->second);
  }
  // Puts the fake in place with nothing to find; the destructor restores
  // the real lookup.
  struct Installed {
    Installed() {
      current() = FakeLookup{};
      namedFunctionLookup = find;
    }
    ~Installed() { namedFunctionLookup = lookupNamedFunction; }
  };
};

#endif
