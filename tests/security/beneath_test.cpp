// Names opened beneath the untrusted directory: the host never follows a
// link or a step up on the way, whatever the name; the file module's calls
// use the name the sandbox checked, so a link inside that stays inside
// still works while one leading out is refused.
#include <filesystem>

#include "host/hostfiles.h"
#include "plugins/FilePlugin/sandboxedfiles.h"
#include "tests/security/sandboxfixture.h"

namespace {

namespace fs = std::filesystem;

using Beneath = SandboxFixture;

// Builds the path form the sandboxed calls take, from bytes and an explicit length.
FilePath pathOf(const std::string &text) {
  FilePath path{};
  filePathFromBytes(text.data(), static_cast<uint32_t>(text.size()), &path);
  return path;
}

TEST_F(Beneath, TheHostRefusesEveryLinkAndStepUpOnTheWay) {
  std::string box = root / "box";
  // These names pass through a link, or contain "..", ".", an empty component or a leading slash.
  // "in/x" and "sub/../plain" would end inside the box and are refused all the same: the host
  // judges the way, not the destination.
  const char *refused[] = {"out/secret", "out/new", "in/x", "up/outside/secret", "dangling", "loop", "loop/x",
                           "../outside/secret", "sub/../plain", "./plain", "sub//x", "/plain"};
  for (const char *relative : refused) {
    SCOPED_TRACE(relative);
    // The last argument asks for writing, which also creates a missing file; 0 only reads. A
    // handle of 0 means the open failed.
    EXPECT_EQ(hostFileOpenBeneath(box.c_str(), relative, 1), 0u);
    EXPECT_EQ(hostFileOpenBeneath(box.c_str(), relative, 0), 0u);
    EXPECT_EQ(hostDirectoryCreateBeneath(box.c_str(), relative), 0);
    // The source is a plain existing file, so the refusal comes from the target name. It must also
    // stay in place, since every round uses it again.
    EXPECT_EQ(hostFileRenameBeneath(box.c_str(), "plain", relative), 0);
    HostDirectorySearch search = 0;
    EXPECT_NE(hostDirectoryOpenBeneath(box.c_str(), relative, &search), HostSearchOpened);
  }
  // Following "out" or "in" during the loop would have left these files behind, so their absence
  // shows that no refused call had an effect.
  EXPECT_FALSE(fs::exists(root / "outside/new"));
  EXPECT_FALSE(fs::exists(root / "box/sub/x"));
  EXPECT_EQ(hostFileDeleteBeneath(box.c_str(), ""), 0) << "the directory itself is no file";
  EXPECT_EQ(hostDirectoryDeleteBeneath(box.c_str(), ""), 0);
  // The target exists, so only the link on the way can be the reason for this refusal.
  EXPECT_EQ(hostFileDeleteBeneath(box.c_str(), "out/secret"), 0);
  EXPECT_TRUE(fs::exists(root / "outside/secret"));
}

// The steps build on one another: once "sub/new" has moved away, "made" is the entry the search in
// "sub" must answer first, and "moved" is left for the deletion at the end.
TEST_F(Beneath, PlainNamesWorkForEveryOperation) {
  std::string box = root / "box";
  HostFile file = hostFileOpenBeneath(box.c_str(), "sub/new", 1);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(hostFileWrite(file, "n", 1), 1);
  hostFileClose(file);
  EXPECT_EQ(hostDirectoryCreateBeneath(box.c_str(), "sub/made"), 1);
  EXPECT_EQ(hostFileRenameBeneath(box.c_str(), "sub/new", "moved"), 1);
  // The refused rename leaves the source where it was, which the later deletion of "moved" relies
  // on.
  EXPECT_EQ(hostFileRenameBeneath(box.c_str(), "moved", "plain"), 0) << "an existing name is not replaced";
  HostDirectorySearch search = 0;
  ASSERT_EQ(hostDirectoryOpenBeneath(box.c_str(), "sub", &search), HostSearchOpened);
  HostDirectoryEntry entry;
  ASSERT_EQ(hostDirectoryNext(search, &entry), 1);
  EXPECT_STREQ(entry.name, "made");
  EXPECT_EQ(entry.isDirectory, 1);
  hostDirectoryClose(search);
  EXPECT_EQ(hostDirectoryDeleteBeneath(box.c_str(), "sub/made"), 1);
  EXPECT_EQ(hostFileDeleteBeneath(box.c_str(), "moved"), 1);
  EXPECT_EQ(hostFileDeleteBeneath(box.c_str(), "sub"), 0) << "a directory is no file";
}

// What the module reaches for a name from the image, with file access off.
TEST_F(Beneath, TheModuleUsesTheCheckedName) {
  // All cases run in order on one tree. The refused rename out must leave "box/plain" in place,
  // because the last case renames it.
  const struct {
    const char *label;
    // The tree comes in as an argument because a captureless lambda cannot reach the fixture's
    // root.
    bool (*operation)(const ScratchDirectory &root);
    bool done;
    const char *madeOrKept;  // exists afterwards, or "" for none
  } cases[] = {
      {"create through a link that stays inside",
       [](const ScratchDirectory &r) { return sandboxedFileOpen(pathOf(r / "box/in/x"), true) != 0; }, true,
       "box/sub/x"},
      {"make a directory through it",
       [](const ScratchDirectory &r) { return sandboxedDirectoryCreate(pathOf(r / "box/in/d")) == 1; }, true,
       "box/sub/d"},
      {"create through a dangling link out",
       [](const ScratchDirectory &r) { return sandboxedFileOpen(pathOf(r / "box/dangling"), true) != 0; }, false, ""},
      {"delete a link leading out",
       [](const ScratchDirectory &r) { return sandboxedFileDelete(pathOf(r / "box/out")) == 1; }, false, "box/out"},
      {"remove the untrusted directory",
       [](const ScratchDirectory &r) { return sandboxedDirectoryDelete(pathOf(r / "box/sub/..")) == 1; }, false,
       "box"},
      {"rename out of it",
       [](const ScratchDirectory &r) {
         // The source is inside and only the target is outside, so this fails on the target alone.
         return sandboxedFileRename(pathOf(r / "box/plain"), pathOf(r / "outside/plain")) == 1;
       },
       false, "box/plain"},
      {"rename within it",
       [](const ScratchDirectory &r) {
         // The target passes through the link "in", which leads to "box/sub", so the file is
         // looked for as "box/sub/renamed".
         return sandboxedFileRename(pathOf(r / "box/plain"), pathOf(r / "box/in/renamed")) == 1;
       },
       true, "box/sub/renamed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.operation(root), c.done);
    if (*c.madeOrKept) {
      // symlink_status looks at the link itself, not at what it points to, so "box/out" counts as
      // kept only if the link is still there.
      EXPECT_TRUE(fs::exists(fs::symlink_status(root / c.madeOrKept)));
    }
  }
  EXPECT_FALSE(fs::exists(root / "outside/new"));
  // Would exist if the rename out of the box had gone through.
  EXPECT_FALSE(fs::exists(root / "outside/plain"));
}

}  // namespace
