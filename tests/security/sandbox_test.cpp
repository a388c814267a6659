// The sandbox on a real directory tree: every way out is refused, paths
// inside pass however they are spelled, renames need both names inside,
// and an unusable directory setting opens nothing.
#include <string>

#include "host/hostinterface.h"
#include "host/hostsecurity.h"
#include "plugins/SecurityPlugin/sandbox.h"
#include "tests/security/sandboxfixture.h"

namespace {

using Sandbox = SandboxFixture;

// Data and length are passed separately, so a NUL within the path reaches the sandbox instead of
// ending the name early.
bool allowsRead(const std::string &path) { return sandboxAllowsRead(path.data(), static_cast<uint32_t>(path.size())); }
bool allowsWrite(const std::string &path) {
  return sandboxAllowsWrite(path.data(), static_cast<uint32_t>(path.size()));
}
bool allowsRename(const std::string &from, const std::string &to) {
  return sandboxAllowsRename(from.data(), static_cast<uint32_t>(from.size()), to.data(),
                             static_cast<uint32_t>(to.size()));
}

TEST_F(Sandbox, EscapesAreRefused) {
  // Besides links and steps up, this covers neighbours sharing the box's first letters ("boxes",
  // "bo"), relative and empty names, a path too long as a whole, and a single component of 300
  // characters. A NUL is refused even where the part before it, "box/x", would pass.
  const std::string escapes[] = {
      root / "box/..",
      root / "box/../outside/secret",
      root / "box/sub/../../outside",
      root / "box/missing/../../outside/secret",
      root / "box/out",
      root / "box/out/secret",
      root / "box/out/new-file",
      root / "box/up/outside/secret",
      root / "box/dangling",
      root / "box/loop",
      root / "box/plain/../../outside",
      root / "boxes",
      root / "boxes/x",
      root / "bo",
      root.path(),
      "/",
      "/etc/passwd",
      "../../../../../../../../etc/passwd",
      "relative-outside",
      "",
      root / "box/" + std::string(HostPathMax, 'a'),
      root / "box/" + std::string(300, 'c'),
      root / "box/x" + std::string(1, '\0') + "/../../outside/secret",
      root / "box/x" + std::string(1, '\0'),
  };
  for (const std::string &path : escapes) {
    EXPECT_FALSE(allowsRead(path)) << path;
    EXPECT_FALSE(allowsWrite(path)) << path;
  }
}

TEST_F(Sandbox, PathsInsidePassHoweverSpelled) {
  // Names need not exist: "box/sub/new/deeper" passes, and "missing/.." cancels out. A path may
  // even leave and come back, as "outside/../box/x" does, since only the resolved place counts.
  const std::string inside[] = {
      root / "box",
      root / "box/",
      root / "box/notes.txt",
      root / "box/a..b",
      root / "box/..hidden",
      root / "box/plain",
      root / "box/sub/new/deeper",
      root / "box//sub/./x",
      root / "box/sub/../x",
      root / "box/missing/../x",
      root / "box/in/x",
      root / "boxes/../box/x",
      root / "outside/../box/x",
  };
  for (const std::string &path : inside) {
    EXPECT_TRUE(allowsRead(path)) << path;
    EXPECT_TRUE(allowsWrite(path)) << path;
  }
}

TEST_F(Sandbox, TheUntrustedDirectoryReachedThroughALinkIsStillInside) {
  root.link("alias", root / "box");
  EXPECT_TRUE(allowsRead(root / "alias/x"));
  // Now the setting itself names the link and the request names the real directory, the reverse of
  // the check above. Both resolve to the same place, so the spelling on either side makes no
  // difference.
  useUserDirectories({"", root / "alias"});
  EXPECT_TRUE(allowsWrite(root / "box/x")) << "the setting is made canonical too";
  EXPECT_FALSE(allowsWrite(root / "outside/x"));
}

// Each refused pair has one acceptable name and one bad one, on either side, so checking just one
// of the two would fail here. "box/out/b" looks inside but leads out through a link.
TEST_F(Sandbox, RenameNeedsBothNamesInside) {
  EXPECT_TRUE(allowsRename(root / "box/a", root / "box/sub/b"));
  EXPECT_FALSE(allowsRename(root / "box/a", root / "outside/b"));
  EXPECT_FALSE(allowsRename(root / "outside/secret", root / "box/b"));
  EXPECT_FALSE(allowsRename(root / "box/a", root / "box/out/b"));
  EXPECT_FALSE(allowsRename(root / "box/a", ""));
}

TEST_F(Sandbox, UnusableDirectorySettingOpensNothing) {
  // Relative settings, one beneath a plain file and one that is a dangling link give no canonical
  // directory. Access must then be refused altogether, even for names that pass with the usual
  // setting.
  const std::string settings[] = {"", "box", "./box", root / "box/plain/under-a-file", root / "box/dangling"};
  for (const std::string &setting : settings) {
    useUserDirectories({root / "secure", setting});
    EXPECT_FALSE(allowsRead(root / "box/x")) << "setting '" << setting << "'";
    EXPECT_FALSE(allowsWrite(root / "box")) << "setting '" << setting << "'";
    EXPECT_FALSE(allowsRename(root / "box/a", root / "box/b")) << "setting '" << setting << "'";
  }
}

TEST_F(Sandbox, WithFileAccessOnEverythingPassesAndDiskModulesLoad) {
  EXPECT_TRUE(hostSandboxActive());
  // Turning on file access alone ends the sandbox, so the other switches are already on in the
  // fixture.
  setSecuritySwitch(FileAccessSwitch, true);
  EXPECT_FALSE(hostSandboxActive());
  EXPECT_TRUE(allowsRead("/etc/passwd"));
  EXPECT_TRUE(allowsRename(root / "outside/secret", "/elsewhere"));
  // File access stays on here; the host's sandbox becomes active again because of the socket
  // switch alone.
  disableSocketAccess();
  EXPECT_TRUE(hostSandboxActive()) << "any switch off keeps libraries on disk out";
}

TEST_F(Sandbox, CanonicalPathsResolveLinksAndDots) {
  struct Case {
    std::string path, canonical;
  };
  // "up" leads back to the root of the tree, so "box/up/box/sub" is "box/sub". Doubled and
  // trailing slashes disappear, a missing component is cancelled by "..", and stepping above "/"
  // stays at "/". An empty expectation means no canonical path: a dangling link, or a name beneath
  // a plain file.
  const Case cases[] = {
      {root / "box/out/secret", root / "outside/secret"},
      {root / "box/up/box/sub", root / "box/sub"},
      {root / "box/./sub//x/", root / "box/sub/x"},
      {root / "box/new/../sub", root / "box/sub"},
      {"/../..", "/"},
      {root / "box/dangling", ""},
      {root / "box/plain/x", ""},
  };
  for (const Case &c : cases) {
    char buffer[HostPathMax];
    int32_t n = hostCanonicalPath(c.path.data(), static_cast<int32_t>(c.path.size()), buffer, HostPathMax);
    // The result is read by its length. A value of 0 or less becomes an empty string, since a
    // negative one cast to size_t would be an enormous length.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n > 0 ? n : 0)), c.canonical) << c.path;
  }
}

}  // namespace
