// The module registry: built-in and disk modules, the start protocol,
// names that must find nothing, unloading, and primitives 117, 571-573 and
// a forwarded number through the dispatcher.
#include <string>

#include "interpreter/frames.h"
#include "interpreter/send.h"
#include "plugins/vmentries.h"
#include "primitives/externalcall.h"
#include "tests/plugins/registryfixture.h"

namespace {

// Drives the module registry directly through namedFunction, moduleLoadPlain, moduleSymbol and
// unloadModule, then reaches it again through numbered primitives and a cached method. The tests
// share the builtinModules table and exampleState, whose switches make the example module refuse a
// start or a shutdown and whose counters show what it was asked. The fixture resets both before a
// test and unloads leftovers afterwards, so a test may stop with modules still loaded.
template <typename F>
void *addressOf(F function) {
  return reinterpret_cast<void *>(function);
}

using RegistryTest = RegistryFixture;

TEST_F(RegistryTest, VirtualMachineEntriesNeedNoModuleName) {
  EXPECT_EQ(namedFunction("primitiveScreenDepth", nullptr), addressOf(primitiveScreenDepth));
  // An empty module name means the same as a null one: the virtual machine's own entries.
  EXPECT_EQ(namedFunction("primitiveDisablePowerManager", ""), addressOf(primitiveDisablePowerManager));
  EXPECT_EQ(namedFunction("stWindow", nullptr), static_cast<void *>(&mainWindowHandle));
  EXPECT_EQ(namedFunction("primitiveAdd", nullptr), nullptr) << "plugin functions need their module";
  // Looking up the machine's own entries must not create a module record.
  EXPECT_EQ(loadedCount(), 0);
}

TEST_F(RegistryTest, BuiltinModuleStartsOnceAndAnswersItsFunctions) {
  // A null function name asks for the module alone; success is the value 1, which is not an
  // address and must not be called.
  EXPECT_EQ(namedFunction(nullptr, "PlovexExample"), reinterpret_cast<void *>(1));
  EXPECT_EQ(namedFunction("primitiveAdd", "PlovexExample"), addressOf(examplePrimitiveAdd));
  EXPECT_EQ(namedFunction("primitiveMissing", "PlovexExample"), nullptr);
  // Three lookups, one of them for a missing function, start the module a single time, so both
  // counters stay at 1.
  EXPECT_EQ(exampleState().setInterpreterCalls, 1);
  EXPECT_EQ(exampleState().initialiseCalls, 1);
  ASSERT_EQ(loadedCount(), 1);
  // Handle 0 marks a built-in module; one loaded from disk has a non-zero handle.
  EXPECT_EQ(loadedModuleAt(1)->handle, 0u);
}

TEST_F(RegistryTest, ModulesFailingTheStartProtocolAreNotKept) {
  // Each name fails at a different step: PlovexExample refuses the proxy, WrongName answers
  // "Wrong", FailingInit returns 0 from initialiseModule, and NoSuchModule is not in the table.
  exampleState().refuseProxy = true;
  for (const char *name : {"PlovexExample", "WrongName", "FailingInit", "NoSuchModule"})
    EXPECT_EQ(namedFunction(nullptr, name), nullptr) << name;
  EXPECT_EQ(loadedCount(), 0);
}

TEST_F(RegistryTest, NamesThatAreNotPlainFindNothing) {
  // One character over the limit, so the boundary itself is what fails.
  std::string tooLong(MaxModuleNameLength + 1, 'D');
  for (const std::string &name : {std::string("../DiskPlugin"), std::string("plugins/DiskPlugin"),
                                  std::string("DiskPlugin.so"), std::string("/tmp/DiskPlugin"),
                                  std::string("Disk Plugin"), tooLong}) {
    EXPECT_EQ(namedFunction(nullptr, name.c_str()), nullptr) << name;
    // The host loader is asked directly as well, so it has to refuse these names without relying
    // on the registry.
    EXPECT_EQ(hostLoadModule(name.c_str()), 0u) << name;
  }
  EXPECT_EQ(loadedCount(), 0);
}

TEST_F(RegistryTest, DiskPluginLoadsFromThePluginDirectory) {
  void *negate = namedFunction("primitiveNegate", "DiskPlugin");
  ASSERT_NE(negate, nullptr);
  ASSERT_EQ(loadedCount(), 1);
  EXPECT_NE(loadedModuleAt(1)->handle, 0u);
  // Symbols of the library's dependencies are not the library's functions.
  EXPECT_EQ(namedFunction("malloc", "DiskPlugin"), nullptr);
  // This lookup succeeds in the same library, so the null for malloc is not a general lookup
  // failure.
  EXPECT_NE(namedFunction("allocateSome", "DiskPlugin"), nullptr);
  // The function is called without the dispatcher, so the test prepares the interpreter itself: no
  // arguments, receiver 5 on the stack and the success flag set. The answer -5 replaces the
  // receiver.
  sendArgCount = 0;
  push(smallIntFor(5));
  primOk = 1;
  asNamedFunction(negate)();
  EXPECT_EQ(primOk, 1);
  EXPECT_EQ(popStack(), smallIntFor(-5));
}

TEST_F(RegistryTest, DiskLibraryCannotStandInForABuiltin) {
  // Without the built-in the disk library of that name is found...
  static const BuiltinModule VmOnly[] = {{"", VmLeadingExports}, {nullptr, nullptr}};
  builtinModules = VmOnly;
  ASSERT_NE(namedFunction("primitiveNegate", "PlovexExample"), nullptr);
  // The disk record has to go before the table is restored, or the checks below would start with
  // that library still loaded.
  ASSERT_EQ(unloadModule("PlovexExample"), 1);
  // ...with it, never.
  builtinModules = TestBuiltinModules;
  // A function the built-in lacks is simply not found; the search does not go on to the disk
  // library that has it.
  EXPECT_EQ(namedFunction("primitiveNegate", "PlovexExample"), nullptr);
  EXPECT_EQ(namedFunction("primitiveAdd", "PlovexExample"), addressOf(examplePrimitiveAdd));
  // Loading by plain name refuses a built-in's name too; 13 is the length of "PlovexExample".
  EXPECT_EQ(moduleLoadPlain("PlovexExample", 13), 0u);
  EXPECT_EQ(loadedModuleAt(1)->handle, 0u);
}

TEST_F(RegistryTest, PlainLibrariesAndTheirSymbols) {
  uintptr_t handle = moduleLoadPlain("DiskPlugin", 10);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(moduleLoadPlain("DiskPlugin", 10), handle) << "the same record serves again";
  EXPECT_NE(moduleSymbol("primitiveNegate", 15, handle), nullptr);
  // Zero is what a failed moduleLoadPlain returns, so passing that result straight on finds
  // nothing.
  EXPECT_EQ(moduleSymbol("primitiveNegate", 15, 0), nullptr);
  EXPECT_EQ(moduleSymbol("primitiveNegate", 15, handle + 8), nullptr) << "a handle the registry never gave out";
  EXPECT_EQ(moduleLoadPlain("", 0), 0u);
  std::string longName(300, 'a');
  // The explicit length is what is tested: 256 characters are refused for a module name and,
  // below, for a symbol.
  EXPECT_EQ(moduleLoadPlain(longName.c_str(), 256), 0u);
  EXPECT_EQ(moduleSymbol(longName.c_str(), 256, handle), nullptr);
}

TEST_F(RegistryTest, UnloadHonoursTheVetoAndTellsTheOthers) {
  ASSERT_NE(namedFunction(nullptr, "PlovexExample"), nullptr);
  // Fetched while DiskPlugin is loaded; the pointer may be called only until that library is
  // unloaded.
  void *lastUnloaded = namedFunction("lastUnloaded", "DiskPlugin");
  ASSERT_NE(lastUnloaded, nullptr);
  exampleState().refuseShutdown = true;
  // exampleShutdown returns 0, so the unload answers 0 and both modules stay loaded.
  EXPECT_EQ(unloadModule("PlovexExample"), 0);
  EXPECT_EQ(loadedCount(), 2);
  exampleState().refuseShutdown = false;
  EXPECT_EQ(unloadModule("PlovexExample"), 1);
  EXPECT_EQ(loadedCount(), 1);
  // DiskPlugin, still loaded, was told which module went.
  EXPECT_STREQ(reinterpret_cast<const char *(*)()>(lastUnloaded)(), "PlovexExample");
  EXPECT_EQ(unloadModule("DiskPlugin"), 1);
  EXPECT_EQ(exampleState().unloaded, std::vector<std::string>{}) << "the example had already gone";
  // Unloading a module that is not loaded counts as success, but an empty name is an error.
  EXPECT_EQ(unloadModule("NeverLoaded"), 1);
  EXPECT_EQ(unloadModule(""), 0);
}

TEST_F(RegistryTest, ShutdownAllModulesAsksEveryPluginAndUnloadsNone) {
  ASSERT_NE(namedFunction(nullptr, "PlovexExample"), nullptr);
  ASSERT_NE(moduleLoadPlain("DiskPlugin", 10), 0u);
  // The refusal has no effect here beyond the call being counted; TearDown clears it so that the
  // module can be unloaded.
  exampleState().refuseShutdown = true;
  shutdownAllModules();
  EXPECT_EQ(exampleState().shutdownCalls, 1);
  EXPECT_EQ(loadedCount(), 2);
}

// ---- Primitives ----------------------------------------------------------

class ModulePrimitiveTest : public RegistryFixture {
 protected:
  std::string textOf(oop string) {
    // A SmallInteger is ruled out before isBytes is asked about an object.
    if (isSmallInt(string) || !isBytes(string)) return "<not a string>";
    return std::string(reinterpret_cast<const char *>(firstByteOf(string)), byteCountOf(string));
  }
};

TEST_F(ModulePrimitiveTest, UnloadPrimitiveFailsOnVetoAndBadArguments) {
  ASSERT_NE(namedFunction(nullptr, "PlovexExample"), nullptr);
  exampleState().refuseShutdown = true;
  // The first value passed to run is the receiver, the second the module name.
  EXPECT_FALSE(run(571, {nilOop, byteString("PlovexExample")}));
  EXPECT_FALSE(run(571, {nilOop, smallIntFor(3)}));
  EXPECT_FALSE(run(571, {nilOop, byteString(std::string(256, 'x'))}));
  EXPECT_EQ(loadedCount(), 1);
  exampleState().refuseShutdown = false;
  ASSERT_TRUE(run(571, {trueOop, byteString("PlovexExample")}));
  // On success the receiver stays as the answer, hence a receiver other than nil.
  EXPECT_EQ(result, trueOop);
  EXPECT_EQ(loadedCount(), 0);
}

TEST_F(ModulePrimitiveTest, ListingsAnswerNamesThenNil) {
  ASSERT_TRUE(run(572, {nilOop, smallIntFor(1)}));
  // Indexes start at 1 and skip the table's rows with empty names, so 1 is PlovexExample, 3 is
  // FailingInit and 5 is past the end.
  EXPECT_EQ(textOf(result), "PlovexExample 1.0");
  ASSERT_TRUE(run(572, {nilOop, smallIntFor(3)}));
  EXPECT_EQ(textOf(result), "FailingInit") << "no getModuleName: the module's name";
  ASSERT_TRUE(run(572, {nilOop, smallIntFor(5)}));
  EXPECT_EQ(result, nilOop);
  EXPECT_FALSE(run(572, {nilOop, smallIntFor(0)}));
  EXPECT_FALSE(run(573, {nilOop, nilOop}));

  ASSERT_NE(namedFunction(nullptr, "PlovexExample"), nullptr);
  ASSERT_NE(namedFunction(nullptr, "DiskPlugin"), nullptr);
  ASSERT_TRUE(run(573, {nilOop, smallIntFor(1)}));
  // Loaded modules are listed latest first: DiskPlugin was loaded second and comes out at index 1.
  EXPECT_EQ(textOf(result), "DiskPlugin 1.0");
  ASSERT_TRUE(run(573, {nilOop, smallIntFor(2)}));
  EXPECT_EQ(textOf(result), "PlovexExample 1.0");
  ASSERT_TRUE(run(573, {nilOop, smallIntFor(3)}));
  EXPECT_EQ(result, nilOop);
}

// A method whose first literal is {module, function, 0, 0}, found by a send.
class NamedCallTest : public ModulePrimitiveTest {
 protected:
  void SetUp() override {
    ModulePrimitiveTest::SetUp();
    // Functions resolved and methods cached by an earlier test must not answer for the records
    // built here.
    flushExternalPrimitives();
    flushCache();
  }
  void useRecord(const std::string &module, const std::string &function) {
    oop record = arrayOf({byteString(module), byteString(function), smallIntFor(0), smallIntFor(0)});
    // The allocation below may move objects, so the record is protected across it and fetched
    // again with unprotect.
    protect(record);
    oop method = allocate(splObj(ClassCompiledMethod), 2);
    record = unprotect();
    storePointer(method, MethodHeader, methodHeaderFor(117, 1, 0, 1));
    storePointer(method, MethodFirstLiteral, record);
    // fillCache takes its entry from these globals, so all of them are set before the call. The
    // class is SmallInteger because the receivers in these tests are.
    foundMethod = method;
    sendSelector = byteString("add:");
    lookupClass = splObj(ClassSmallInteger);
    primIndex = 117;
    fillCache();
  }
};

TEST_F(NamedCallTest, ExternalCallRunsTheBuiltinModulesPrimitive) {
  useRecord("PlovexExample", "primitiveAdd");
  ASSERT_TRUE(run(117, {smallIntFor(3), smallIntFor(4)}));
  EXPECT_EQ(result, smallIntFor(7));
  // SetUp emptied the table, so the first function resolved takes entry 0.
  EXPECT_EQ(externalPrimitiveAt(0), asNamedFunction(addressOf(examplePrimitiveAdd)));
  EXPECT_FALSE(run(117, {smallIntFor(3), nilOop})) << "a failing plugin primitive leaves the stack";
  EXPECT_FALSE(run(117, {smallIntFor(SmallIntegerMax), smallIntFor(1)}));
  ASSERT_TRUE(run(117, {smallIntFor(-10), smallIntFor(4)}));
  EXPECT_EQ(result, smallIntFor(-6));
}

TEST_F(NamedCallTest, ExternalCallOfAModuleThatCannotBeHadFails) {
  for (const char *module : {"NoSuchModule", "../DiskPlugin", "WrongName"}) {
    // Each module name must be looked up afresh, not answered from the previous round.
    flushExternalPrimitives();
    useRecord(module, "primitiveAdd");
    EXPECT_FALSE(run(117, {smallIntFor(3), smallIntFor(4)})) << module;
  }
  EXPECT_EQ(loadedCount(), 0);
}

TEST_F(NamedCallTest, ForwardedNumberReachesItsModule) {
  ASSERT_TRUE(run(550, {nilOop, smallIntFor(1)}));
  EXPECT_EQ(result, smallIntFor(42));
  // Unloading must also drop the function resolved for 550; the next call then loads the module
  // again and answers 42.
  ASSERT_TRUE(run(571, {nilOop, byteString("ADPCMCodecPlugin")}));
  EXPECT_EQ(loadedCount(), 0);
  ASSERT_TRUE(run(550, {nilOop, smallIntFor(1)})) << "after the flush the module is found again";
  EXPECT_EQ(loadedCount(), 1);
}

}  // namespace
