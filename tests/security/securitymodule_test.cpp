// The SecurityPlugin module reached as the image reaches it, by a named
// primitive (117), and the image refusing to be written or renamed once
// image writing is off.
#include <filesystem>
#include <string>

#include "host/posix/posixHost.h"
#include "interpreter/frames.h"
#include "interpreter/send.h"
#include "plugins/builtinmodules.h"
#include "plugins/interpreterproxy.h"
#include "plugins/moduleregistry.h"
#include "plugins/SecurityPlugin/security.h"
#include "tests/primitives/primitivefixture.h"
#include "tests/security/scratchdirectory.h"

namespace {

// Runs the plugin's functions through primitive 117: call() builds a method whose first literal
// names the function, and run() executes it. The switches, directories, image name and loaded
// modules outlive a fixture object, so TearDown has to put them back.
class SecurityModule : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    builtinModules = ProgramBuiltinModules;
    useUserDirectories({"/images/bob", "/home/bob/My Plovex/bob"});
  }
  // Asks for index 1 again after each unload until no module is there. A failed unload ends
  // TearDown through the assertion instead of looping forever. Loading the settings replaces the
  // directories that a test chose.
  void TearDown() override {
    while (const ModuleRecord *r = loadedModuleAt(1)) ASSERT_EQ(unloadModule(r->name), 1);
    setSecuritySwitch(ImageWriteSwitch, true);
    setSecuritySwitch(FileAccessSwitch, true);
    hostSetImageName("");
    loadSecuritySettings();
  }
  // Makes the method being run call function of the module by name.
  void call(const std::string &function) {
    // Each call uses the same selector and receiver class, so a method or function remembered from
    // the previous call could otherwise answer for this one.
    flushExternalPrimitives();
    flushCache();
    oop record = arrayOf({byteString("SecurityPlugin"), byteString(function), smallIntFor(0), smallIntFor(0)});
    // Allocating the method may move the record, so it is protected meanwhile and its current oop
    // is taken back before being stored.
    protect(record);
    oop method = allocate(splObj(ClassCompiledMethod), 2);
    record = unprotect();
    storePointer(method, MethodHeader, methodHeaderFor(117, 1, 0, 0));
    storePointer(method, MethodFirstLiteral, record);
    // Fills in by hand what a lookup of securityQuery in SmallInteger would have found, then
    // enters it in the method cache. The class matches the receiver 7 that runNamed() passes.
    foundMethod = method;
    sendSelector = byteString("securityQuery");
    lookupClass = splObj(ClassSmallInteger);
    primIndex = 117;
    fillCache();
  }
  static std::string textOf(oop string) {
    // Anything but a String gives a marker text, so a wrong result fails the comparison legibly
    // instead of having its bytes read.
    if (isSmallInt(string) || classOf(string) != splObj(ClassString)) return "<not a string>";
    return std::string(reinterpret_cast<const char *>(firstByteOf(string)), byteCountOf(string));
  }
  // True when the primitive succeeded; its answer is then in result.
  bool runNamed(const std::string &function) {
    call(function);
    return run(117, {smallIntFor(7)});
  }
};

// Both answers hold the same text, so only comparing the oops shows that the second call made
// another String.
TEST_F(SecurityModule, AnswersItsNameAndTheDirectoriesAsNewStrings) {
  ASSERT_NE(namedFunction("getModuleName", "SecurityPlugin"), nullptr);
  auto name = reinterpret_cast<GetModuleNameEntry>(namedFunction("getModuleName", "SecurityPlugin"));
  EXPECT_STREQ(name(), "SecurityPlugin 22 January 2002 (i)");

  ASSERT_TRUE(runNamed("primitiveGetSecureUserDirectory"));
  EXPECT_EQ(textOf(result), "/images/bob");
  ASSERT_TRUE(runNamed("primitiveGetUntrustedUserDirectory"));
  EXPECT_EQ(textOf(result), "/home/bob/My Plovex/bob");
  oop first = result;
  ASSERT_TRUE(runNamed("primitiveGetUntrustedUserDirectory"));
  EXPECT_NE(result, first) << "each call answers a new string";

  // An empty directory name is still a success and gives an empty String.
  useUserDirectories({"", ""});
  ASSERT_TRUE(runNamed("primitiveGetUntrustedUserDirectory"));
  EXPECT_EQ(textOf(result), "");
}

TEST_F(SecurityModule, ImageWriteSwitchGoesOffAndStaysOff) {
  ASSERT_TRUE(runNamed("primitiveCanWriteImage"));
  EXPECT_EQ(result, trueOop);
  ASSERT_TRUE(runNamed("primitiveDisableImageWrite"));
  EXPECT_EQ(result, smallIntFor(7)) << "answers the receiver";
  ASSERT_TRUE(runNamed("primitiveCanWriteImage"));
  EXPECT_EQ(result, falseOop);
  ASSERT_TRUE(runNamed("primitiveDisableImageWrite"));
  ASSERT_TRUE(runNamed("primitiveCanWriteImage"));
  EXPECT_EQ(result, falseOop) << "disabling twice does not toggle";
  EXPECT_EQ(hostCanWriteImage(), 0);
  // The name goes with its length in bytes: "/tmp/x.image" has 12.
  EXPECT_EQ(hostCanRenameImage("/tmp/x.image", 12), 0);
  EXPECT_TRUE(hostSandboxActive());
}

// Primitive 121 with a name renames the image and 97 writes the snapshot. Both are first refused,
// leaving the old name and no file, not even the .tmp one. The same calls then succeed with the
// switch on, which shows that the switch caused the refusals and not the arguments.
TEST_F(SecurityModule, SnapshotAndRenameAreRefusedOnlyWhenWritingIsOff) {
  ScratchDirectory scratch;
  std::string image = scratch / "saved.image";
  hostSetImageName(image);
  disableImageWrite();

  EXPECT_FALSE(run(121, {nilOop, byteString(scratch / "renamed.image")}));
  EXPECT_FALSE(run(97, {nilOop}));
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_FALSE(std::filesystem::exists(image + ".tmp"));
  // The buffer is sized by the reported length and then cut to the count actually read, so a short
  // read shows up in the comparison.
  std::string name(static_cast<size_t>(hostImageNameLength()), '\0');
  name.resize(static_cast<size_t>(hostImageNameRead(&name[0], static_cast<int32_t>(name.size()))));
  EXPECT_EQ(name, image);

  setSecuritySwitch(ImageWriteSwitch, true);
  EXPECT_TRUE(run(97, {nilOop}));
  EXPECT_TRUE(std::filesystem::exists(image)) << "the same snapshot with writing on";
  EXPECT_TRUE(run(121, {nilOop, byteString(scratch / "renamed.image")}));
}

// While file access is off, the image may take only a name the sandbox
// would let a file primitive write: otherwise a snapshot under that name
// writes outside the untrusted directory.
TEST_F(SecurityModule, WithFileAccessOffTheImageNameStaysInsideTheUntrustedDirectory) {
  ScratchDirectory scratch;
  scratch.makeDirectory("box");
  scratch.makeDirectory("outside");
  scratch.link("box/out", scratch / "outside");
  useUserDirectories({"", scratch / "box"});
  std::string started = scratch / "started.image";
  // A name is judged by where it leads, not by how its text begins. "box/../box/again.image" ends
  // up inside and is taken; "box/out/saved.image" begins with box but follows the link outside and
  // is refused.
  const struct {
    std::string name;
    bool taken;
  } cases[] = {
      {scratch / "box/saved.image", true},
      {scratch / "box/../box/again.image", true},
      {scratch / "outside/saved.image", false},
      {scratch / "box/out/saved.image", false},
      {scratch / "box/../outside/saved.image", false},
      {"relative.image", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from the same name, so a refusal can be recognised by started.image still
    // being the image's name.
    hostSetImageName(started);
    disableFileAccess();
    EXPECT_EQ(run(121, {nilOop, byteString(c.name)}), c.taken);
    std::string name(static_cast<size_t>(hostImageNameLength()), '\0');
    name.resize(static_cast<size_t>(hostImageNameRead(&name[0], static_cast<int32_t>(name.size()))));
    EXPECT_EQ(name, c.taken ? c.name : started);
    if (c.taken) {
      EXPECT_TRUE(run(97, {nilOop}));
    }
    // With file access on, even an outside name is accepted, but no snapshot follows, so "outside"
    // must still be empty at the end.
    setSecuritySwitch(FileAccessSwitch, true);
    EXPECT_TRUE(run(121, {nilOop, byteString(c.name)})) << "any name with file access on";
  }
  EXPECT_TRUE(std::filesystem::exists(scratch / "box/saved.image"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "outside"));
}

}  // namespace
