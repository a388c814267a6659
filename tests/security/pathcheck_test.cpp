// Containment of canonical paths: whole components only, and anything not
// canonical refused outright.
#include <gtest/gtest.h>

#include <string>

#include "plugins/SecurityPlugin/pathcheck.h"

namespace {

// One question to pathWithin and its expected answer.
struct Containment {
  const char *path;
  const char *directory;
  bool within;
};

// A directory contains itself, and "/" contains every canonical path. "/s/bobby" begins with
// "/s/bob" but continues with a letter where a slash is due, so it is outside. "a..b" is an
// ordinary name, while "/s/bob/./x" is refused although it would resolve inside. The directory
// must be canonical too, so "/s/bob/" contains nothing.
const Containment Cases[] = {
    {"/s/bob", "/s/bob", true},
    {"/s/bob/notes.txt", "/s/bob", true},
    {"/s/bob/a..b", "/s/bob", true},
    {"/s/bob/sub/deeper", "/s/bob", true},
    {"/anything/at/all", "/", true},
    {"/", "/", true},
    {"/s/bobby", "/s/bob", false},
    {"/s/bobby/x", "/s/bob", false},
    {"/s/bo", "/s/bob", false},
    {"/s", "/s/bob", false},
    {"/", "/s/bob", false},
    {"/t/bob", "/s/bob", false},
    {"/s/bob/../x", "/s/bob", false},
    {"/s/bob/./x", "/s/bob", false},
    {"/s/bob/..", "/s/bob", false},
    {"/s/bob//x", "/s/bob", false},
    {"/s/bob/", "/s/bob", false},
    {"s/bob/x", "s/bob", false},
    {"", "/s/bob", false},
    {"/s/bob/x", "", false},
    {"/s/bob/x", "/s/bob/", false},
    {"/s/bob/x", "/s/../s/bob", false},
};

TEST(PathWithin, ComparesWholeComponentsOfCanonicalPathsOnly) {
  for (const Containment &c : Cases)
    EXPECT_EQ(pathWithin(c.path, c.directory), c.within) << c.path << " in " << c.directory;
}

TEST(PathWithin, EmbeddedNulIsNotCanonical) {
  // The NUL is appended as a character because a literal would end at it. Read as a C string, this
  // path would be just "/s/bob/x", which is inside.
  std::string path = std::string("/s/bob/x") + '\0' + "/../../etc";
  EXPECT_FALSE(isCanonicalPath(path));
  EXPECT_FALSE(pathWithin(path, "/s/bob"));
}

}  // namespace
