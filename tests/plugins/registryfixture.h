// A loaded kernel heap with the test modules as the built-in table; every
// module still loaded at the end is unloaded.
#ifndef PLOVEX_TESTS_REGISTRYFIXTURE_H
#define PLOVEX_TESTS_REGISTRYFIXTURE_H

#include "plugins/moduleregistry.h"
#include "tests/plugins/testmodules.h"
#include "tests/primitives/primitivefixture.h"

class RegistryFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    builtinModules = TestBuiltinModules;
    exampleState() = ExampleState{};
  }
  void TearDown() override {
    exampleState().refuseShutdown = false;
    while (const ModuleRecord *r = loadedModuleAt(1)) ASSERT_EQ(unloadModule(r->name), 1);
    builtinModules = ProgramBuiltinModules;
  }
  static int loadedCount() {
    int n = 0;
    while (loadedModuleAt(static_cast<uint32_t>(n + 1))) n++;
    return n;
  }
};

#endif
