// A scratch tree with an untrusted directory "box", a sibling whose name
// it prefixes, a directory outside, and links leading in and out; file
// access is off and "box" is the untrusted directory. Everything is put
// back afterwards.
#ifndef PLOVEX_TESTS_SANDBOXFIXTURE_H
#define PLOVEX_TESTS_SANDBOXFIXTURE_H

#include <gtest/gtest.h>

#include "plugins/SecurityPlugin/security.h"
#include "tests/security/scratchdirectory.h"

class SandboxFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    root.makeDirectory("box/sub");
    root.makeDirectory("boxes");
    root.makeDirectory("outside");
    root.writeFile("outside/secret", "s");
    root.writeFile("box/plain", "p");
    root.link("box/out", root / "outside");
    root.link("box/up", "..");
    root.link("box/in", root / "box/sub");
    root.link("box/dangling", root / "outside/new");
    root.link("box/loop", root / "box/loop");
    useUserDirectories({root / "secure", root / "box"});
    disableFileAccess();
  }
  void TearDown() override {
    for (SecuritySwitch s : {FileAccessSwitch, ImageWriteSwitch, SocketAccessSwitch}) setSecuritySwitch(s, true);
    loadSecuritySettings();
  }
  ScratchDirectory root;
};

#endif
