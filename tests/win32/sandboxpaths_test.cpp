// The sandbox on Windows paths: the canonical form the Win32 host answers,
// and the decisions the shared containment check makes on it.
#include <gtest/gtest.h>

#include <string>

#include "host/hostsecurity.h"
#include "host/win32/pvWin32PathRules.h"
#include "plugins/SecurityPlugin/pathcheck.h"

namespace {

// Relative paths resolve against this directory, which is on a different drive from the absolute
// paths of the first table, so an answer under /d: shows that it was used. "notes.txt" takes all
// of it; "\top" takes only the drive and becomes /d:/top.
const char CurrentDirectory[] = "D:\\Work\\Here";

// A refusal is the empty string, never a partly converted path. Device names count as whole names,
// with or without an extension: nul.txt is refused, while com10 and console pass. Steps up stop at
// the root of the drive.
TEST(Win32CanonicalPaths, Forms) {
  struct Case {
    const char *path, *canonical;  // "" refused
  } cases[] = {
      {"C:\\My Plovex\\bob\\notes.txt", "/c:/my plovex/bob/notes.txt"},
      {"c:/MY PLOVEX/Bob/Notes.TXT", "/c:/my plovex/bob/notes.txt"},
      {"C:\\a\\\\b\\.\\c\\..\\d\\", "/c:/a/b/d"},
      {"C:\\..\\..\\x", "/c:/x"},
      {"C:\\", "/c:"},
      {"notes.txt", "/d:/work/here/notes.txt"},
      {"..\\..\\x", "/d:/x"},
      {"\\top", "/d:/top"},
      {"C:drive-relative", ""},
      {"C:", ""},
      {"\\\\server\\share\\x", ""},
      {"\\\\?\\C:\\x", ""},
      {"\\\\.\\COM1", ""},
      {"C:\\dir\\NUL", ""},
      {"C:\\dir\\nul.txt", ""},
      {"C:\\dir\\Com1", ""},
      {"C:\\dir\\lpt9.log", ""},
      {"C:\\dir\\CON \\x", ""},
      {"C:\\dir\\conout$", ""},
      {"C:\\dir\\com10", "/c:/dir/com10"},
      {"C:\\dir\\console", "/c:/dir/console"},
      {"C:\\dir\\file.txt:stream", ""},
      {"C:\\dir\\file.txt::$DATA", ""},
      {"C:\\dir\\a*b", ""},
      {"C:\\dir\\a?b", ""},
      {"C:\\dir\\a\"b", ""},
      {"C:\\dir\\trailing.", ""},
      {"C:\\dir\\trailing \\x", ""},
      {"C:\\dir\\...", ""},
      {"C:\\dir\\a\x01" "b", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(win32CanonicalPath(c.path, CurrentDirectory), c.canonical) << c.path;
  // The explicit length of 6 keeps the NUL and the b behind it in the string; without it the path
  // would end at C:\a and be a valid one.
  EXPECT_EQ(win32CanonicalPath(std::string("C:\\a\0b", 6), CurrentDirectory), "");
  // With the drive in front the path is 3 characters longer than HostPathMax, and it is refused
  // rather than cut.
  EXPECT_EQ(win32CanonicalPath("C:\\" + std::string(HostPathMax, 'a'), CurrentDirectory), "");
  // Relative paths need a drive-absolute current directory.
  EXPECT_EQ(win32CanonicalPath("x", "relative"), "");
}

TEST(Win32CanonicalPaths, AreCanonicalForTheSharedCheck) {
  const char *paths[] = {"C:\\", "C:\\a", "c:/a/b/", "x\\y"};
  for (const char *path : paths) EXPECT_TRUE(isCanonicalPath(win32CanonicalPath(path, CurrentDirectory))) << path;
}

// With file access off and the untrusted directory C:\My Plovex\bob\ .
TEST(Win32Sandbox, InsideTheUntrustedDirectoryOnly) {
  // The root goes through the same conversion as the candidates, so both sides are compared in
  // lower case, with forward slashes and no trailing one.
  std::string root = win32CanonicalPath("C:\\My Plovex\\bob\\", CurrentDirectory);
  struct Case {
    const char *path;
    bool allowed;
  } cases[] = {
      {"C:\\My Plovex\\bob\\notes.txt", true},
      {"C:\\My Plovex\\bob", true},
      {"C:\\My Plovex\\bob\\sub\\deeper", true},
      {"c:\\my plovex\\BOB\\Notes.txt", true},  // the file system ignores case
      {"C:/My Plovex/bob/a..b", true},           // a name, not a step up
      {"C:\\My Plovex\\bob\\..\\x", false},
      {"C:\\My Plovex\\bob\\sub\\..\\..\\bobby\\x", false},
      {"C:\\My Plovex\\bobby\\x", false},
      {"C:\\My Plovex\\bobby", false},
      {"C:\\My Plovex", false},
      {"D:\\My Plovex\\bob\\x", false},
      {"C:\\My Plovex\\bob\\NUL", false},
      {"C:\\My Plovex\\bob\\x.txt:hidden", false},
      {"C:\\My Plovex\\bob.\\x", false},
      {"\\\\?\\C:\\My Plovex\\bob\\x", false},
  };
  for (const Case &c : cases) {
    std::string canonical = win32CanonicalPath(c.path, CurrentDirectory);
    // A refused path is empty and has to be denied before the containment check sees it. Among the
    // others, /c:/my plovex/bobby/x begins with the text of the root and must still be outside, so
    // a match has to end at a component boundary.
    bool allowed = !canonical.empty() && pathWithin(canonical, root);
    EXPECT_EQ(allowed, c.allowed) << c.path;
  }
}

}  // namespace
