// The Win32 host's path rules without a Windows system: directories derived
// from paths, the image rename, and long names from a fake file system.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/win32/pvWin32PathRules.h"

namespace {

TEST(Win32Paths, DirectoriesOfPaths) {
  EXPECT_EQ(directoryPartOf("C:\\a\\old.image"), "C:\\a\\");
  EXPECT_EQ(directoryPartOf("C:/a/old.image"), "C:/a/");
  EXPECT_EQ(directoryPartOf("old.image"), "old.image");
  EXPECT_EQ(programDirectoryOf("C:\\Plovex\\Plovex.exe", "D:\\work"), "C:\\Plovex\\");
  EXPECT_EQ(programDirectoryOf("Plovex.exe", "D:\\work"), "D:\\work\\");
  EXPECT_EQ(programDirectoryOf("Plovex.exe", "D:\\"), "D:\\");
}

TEST(Win32Paths, RenamedImageKeepsItsDirectoryAndItsBound) {
  EXPECT_EQ(renamedImagePath("C:\\a\\old.image", "new.image"), "C:\\a\\new.image");
  EXPECT_EQ(renamedImagePath("C:\\a\\old.image", "D:\\b\\new.image"), "D:\\b\\new.image");
  EXPECT_EQ(renamedImagePath("old.image", "new.image"), "new.image");
  std::string directory = "C:\\" + std::string(240, 'd') + "\\";
  std::string fits(Win32PathCapacity - 1 - directory.size(), 'n');
  EXPECT_EQ(renamedImagePath(directory + "old.image", fits), directory + fits);
  // One character more would have to be cut: refused, not shortened.
  EXPECT_EQ(renamedImagePath(directory + "old.image", fits + "n"), "");
  EXPECT_EQ(renamedImagePath("x", std::string(Win32PathCapacity, 'n')), "");
}

// Directories by their listed path, upper case with '\\' (the system
// accepts the short spelling of a parent and either separator), each
// mapping short names to long names; lookups are recorded.
struct FakeDisk {
  std::map<std::string, std::map<std::string, std::string>> directories;
  std::vector<std::string> listed;
};

std::string upperCase(std::string text) {
  for (char &c : text) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool fakeLookup(const std::string &directory, const std::string &shortName, std::string *longName, void *context) {
  FakeDisk *disk = static_cast<FakeDisk *>(context);
  disk->listed.push_back(directory);
  auto entries = disk->directories.find(upperCase(directory));
  if (entries == disk->directories.end()) return false;
  auto entry = entries->second.find(upperCase(shortName));
  if (entry == entries->second.end()) return false;
  *longName = entry->second;
  return true;
}

TEST(Win32Paths, LongNamesComponentByComponentFromTheRight) {
  FakeDisk disk;
  disk.directories["C:\\"] = {{"PROGRA~1", "Program Files"}, {"DOCUME~1", "Documents and Settings"}};
  disk.directories["C:\\PROGRA~1"] = {{"PLOVEX~1", "Plovex Smalltalk"}};
  disk.directories["C:\\PROGRA~1\\PLOVEX~1"] = {{"KERNEL~1.IMA", "kernel system.image"}};
  struct Case {
    const char *path, *expected;
  } cases[] = {
      {"C:\\PROGRA~1\\PLOVEX~1\\KERNEL~1.IMA", "C:\\Program Files\\Plovex Smalltalk\\kernel system.image"},
      {"C:\\progra~1\\plovex~1", "C:\\Program Files\\Plovex Smalltalk"},
      {"C:/PROGRA~1/PLOVEX~1", "C:\\Program Files\\Plovex Smalltalk"},
      // Unknown names and names too long to be short stay as written.
      {"C:\\PROGRA~1\\missing.txt", "C:\\Program Files\\missing.txt"},
      {"C:\\PROGRA~1\\a-name-longer-than-12", "C:\\Program Files\\a-name-longer-than-12"},
      {"relative", "relative"},
  };
  for (const Case &c : cases) EXPECT_EQ(longPathName(c.path, fakeLookup, &disk), c.expected) << c.path;

  disk.listed.clear();
  longPathName("C:\\PROGRA~1\\PLOVEX~1\\a-name-longer-than-12", fakeLookup, &disk);
  // The long last component is not looked up; the drive's root is listed
  // as "C:\", not as the drive's current directory "C:".
  EXPECT_EQ(disk.listed, (std::vector<std::string>{"C:\\PROGRA~1", "C:\\"}));
}

}  // namespace
