// Names: path limits and zero bytes, deleting, renaming, directories and
// their listing, the separator, the file-access switch, and the seconds
// since 1901 the listing answers.
#include <map>

#include "host/hostinterface.h"
#include "plugins/FilePlugin/directorysearch.h"
#include "plugins/SecurityPlugin/security.h"
#include "tests/fileplugin/filepluginfixture.h"

namespace {

using NamePrimitives = FilePluginFixture;

// The same file named by 259 bytes (slashes padding the name) and by 260.
TEST_F(NamePrimitives, PathsOf260BytesFailInsteadOfBeingCut) {
  std::string prefix = scratch.path();
  std::string name = "x.txt";
  // The padding is slashes, which POSIX reads as one, so both strings name x.txt in the scratch
  // directory. With a 20-byte scratch path, the first gets 259 - 20 - 5 = 234 slashes and the
  // second 235. The scratch path must stay short enough for at least one slash to remain.
  std::string fits = prefix + std::string(259 - prefix.size() - name.size(), '/') + name;
  std::string tooLong = prefix + std::string(260 - prefix.size() - name.size(), '/') + name;
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_NE(open(fits, true), 0u);
  // A path cut to 259 bytes would end in "x.tx", and a writable open would create that file
  // instead of failing.
  EXPECT_EQ(open(tooLong, true), 0u);
  EXPECT_EQ(open(tooLong, false), 0u);
  EXPECT_EQ(open(prefix + "/" + std::string(300, 'y'), true), 0u);
  EXPECT_FALSE(call("primitiveFileDelete", {nilOop, byteString(tooLong)}));
  EXPECT_FALSE(call("primitiveFileRename", {nilOop, byteString(tooLong), byteString(scratch / "y")}));
  // The source exists and its path fits, so the target's length is the only cause of failure. The
  // rename above tests the source's length in the same way.
  EXPECT_FALSE(call("primitiveFileRename", {nilOop, byteString(fits), byteString(tooLong + "y")}));
  EXPECT_FALSE(call("primitiveDirectoryLookup", {nilOop, byteString(tooLong), smallIntFor(1)}));
  EXPECT_FALSE(call("primitiveDirectoryCreate", {nilOop, byteString(tooLong + "d")}));
  // Deleting through the 259-byte path shows that the refused calls above left the file in place,
  // and that the limit is the same as for opening.
  ASSERT_TRUE(call("primitiveFileDelete", {nilOop, byteString(fits)}));
  EXPECT_EQ(fileText(scratch / "x.txt"), "");
}

TEST_F(NamePrimitives, AZeroByteInAPathFails) {
  scratch.writeFile("a", "kept");
  // The explicit length of 3 keeps the zero byte and the "b" after it. Built from the literal
  // alone, the string would end at "a".
  std::string withZero = scratch / std::string("a\0b", 3);
  EXPECT_EQ(open(withZero, true), 0u);
  EXPECT_EQ(open(withZero, false), 0u);
  // Code that passed the bytes on as a C string would delete "a" here, and would move it to "c" in
  // the next call. The last check of the test looks for that.
  EXPECT_FALSE(call("primitiveFileDelete", {nilOop, byteString(withZero)}));
  EXPECT_FALSE(call("primitiveFileRename", {nilOop, byteString(withZero), byteString(scratch / "c")}));
  EXPECT_FALSE(call("primitiveDirectoryCreate", {nilOop, byteString(withZero)}));
  EXPECT_FALSE(call("primitiveDirectoryLookup", {nilOop, byteString(withZero), smallIntFor(1)}));
  EXPECT_EQ(fileText(scratch / "a"), "kept") << "the name was not taken as its first part";
}

TEST_F(NamePrimitives, DeleteAndRenameFiles) {
  scratch.writeFile("old", "1");
  scratch.writeFile("other", "2");
  ASSERT_TRUE(call("primitiveFileRename", {nilOop, byteString(scratch / "old"), byteString(scratch / "new")}));
  EXPECT_EQ(fileText(scratch / "new"), "1");
  // POSIX rename() replaces an existing target without complaint, so this refusal has to come from
  // the primitive. Distinct contents, "1" and "2", show which file survived.
  EXPECT_FALSE(call("primitiveFileRename", {nilOop, byteString(scratch / "new"), byteString(scratch / "other")}))
      << "an existing name is not replaced";
  EXPECT_EQ(fileText(scratch / "other"), "2");
  EXPECT_FALSE(call("primitiveFileRename", {nilOop, byteString(scratch / "gone"), byteString(scratch / "x")}));
  ASSERT_TRUE(call("primitiveFileDelete", {nilOop, byteString(scratch / "new")}));
  // Success answers the receiver, here the nil passed first.
  EXPECT_EQ(result, nilOop);
  EXPECT_FALSE(call("primitiveFileDelete", {nilOop, byteString(scratch / "new")}));
  EXPECT_FALSE(call("primitiveFileDelete", {nilOop, byteString(scratch.path())})) << "directories are not files";
  EXPECT_FALSE(call("primitiveFileDelete", {nilOop, smallIntFor(1)}));
}

TEST_F(NamePrimitives, CreateListAndRemoveADirectory) {
  std::string directory = scratch / "d";
  ASSERT_TRUE(call("primitiveDirectoryCreate", {nilOop, byteString(directory)}));
  EXPECT_FALSE(call("primitiveDirectoryCreate", {nilOop, byteString(directory)}));
  // One file and one directory go inside, so the listing has an entry of each kind and the
  // directory cannot be removed while they exist.
  scratch.writeFile("d/file", "abc");
  scratch.makeDirectory("d/sub");
  EXPECT_FALSE(call("primitiveDirectoryDelete", {nilOop, byteString(directory)})) << "not empty";

  struct Seen {
    bool isDirectory;
    uint64_t size;
  };
  // Entries are collected by name because a directory listing has no promised order; "file" and
  // "sub" may come either way round.
  std::map<std::string, Seen> seen;
  // Read after the entries were made, so their times should not lie beyond it except for a few
  // seconds of slack.
  uint32_t now = hostLocalSeconds();
  // Two entries are expected, so index 3 must succeed and answer nil, which ends the loop. An
  // extra entry would make the map larger than two and fail the size check.
  for (int32_t index = 1; index <= 3; index++) {
    ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(directory), smallIntFor(index)}));
    if (result == nilOop) break;
    ASSERT_EQ(fieldCountOf(result), 5u);
    // The fields are name, creation time, modification time, directory flag and size, in slots 0
    // to 4. They are all fetched before the loop reuses result.
    oop modified = fetchPointer(result, 2);
    oop created = fetchPointer(result, 1);
    oop size = fetchPointer(result, 4);
    std::string name = bytesOf(fetchPointer(result, 0));
    EXPECT_EQ(classOf(fetchPointer(result, 0)), splObj(ClassString));
    seen[name] = Seen{fetchPointer(result, 3) == trueOop, 0};
    // unsignedResult reads the fixture's result, so each number is put there first. It accepts
    // both SmallIntegers and LargePositiveIntegers.
    result = size;
    seen[name].size = unsignedResult();
    for (oop seconds : {created, modified}) {
      result = seconds;
      uint64_t value = unsignedResult();
      EXPECT_LE(value, uint64_t(now) + 5) << name;
      // Adding a day to the value, instead of subtracting one from now, keeps the unsigned
      // arithmetic from going below zero.
      EXPECT_GE(value + 86400, uint64_t(now)) << name << ": local seconds since 1901 of a fresh entry";
    }
  }
  ASSERT_EQ(seen.size(), 2u) << "'.' and '..' are left out, and index 3 answered nil";
  EXPECT_FALSE(seen["file"].isDirectory);
  EXPECT_EQ(seen["file"].size, 3u);
  EXPECT_TRUE(seen["sub"].isDirectory);
  EXPECT_EQ(seen["sub"].size, 0u);

  // Asking for an earlier index starts the search again.
  ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(directory), smallIntFor(2)}));
  // The name is copied into a string because the following calls overwrite result.
  ASSERT_NE(result, nilOop);
  std::string second = bytesOf(fetchPointer(result, 0));
  // Index 1 lies before the entry just answered, so going on from there cannot reach it. Stepping
  // to 2 again must give the same name as before, since the directory has not changed.
  ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(directory), smallIntFor(1)}));
  EXPECT_NE(bytesOf(fetchPointer(result, 0)), second);
  ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(directory), smallIntFor(2)}));
  EXPECT_EQ(bytesOf(fetchPointer(result, 0)), second);

  // Indexes count from 1. An index past the end succeeds with nil, while index 0, an absent
  // directory or a plain file makes the primitive fail.
  EXPECT_FALSE(call("primitiveDirectoryLookup", {nilOop, byteString(directory), smallIntFor(0)}));
  EXPECT_FALSE(call("primitiveDirectoryLookup", {nilOop, byteString(scratch / "missing"), smallIntFor(1)}));
  EXPECT_FALSE(call("primitiveDirectoryLookup", {nilOop, byteString(scratch / "d/file"), smallIntFor(1)}));
  ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(""), smallIntFor(1)}));
  EXPECT_NE(result, nilOop) << "the top level lists something";

  // The contents go first, because a directory that still holds entries is refused. The scratch
  // directory is then empty, and its first index answers nil.
  ASSERT_TRUE(call("primitiveFileDelete", {nilOop, byteString(scratch / "d/file")}));
  ASSERT_TRUE(call("primitiveDirectoryDelete", {nilOop, byteString(scratch / "d/sub")}));
  ASSERT_TRUE(call("primitiveDirectoryDelete", {nilOop, byteString(directory)}));
  ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(scratch.path()), smallIntFor(1)}));
  EXPECT_EQ(result, nilOop);
}

TEST_F(NamePrimitives, DelimitorIsTheSeparatorCharacter) {
  ASSERT_TRUE(call("primitiveDirectoryDelimitor", {nilOop}));
  // The answer is a Character object, not a number or a string: slot 47, the code of '/', in the
  // character table.
  EXPECT_EQ(result, fetchPointer(splObj(CharacterTable), '/'));
  EXPECT_FALSE(call("primitiveDirectoryDelimitor", {nilOop, nilOop}));
}

TEST_F(NamePrimitives, FileAccessSwitchTurnsOffForTheRun) {
  ASSERT_TRUE(call("primitiveHasFileAccess", {nilOop}));
  EXPECT_EQ(result, trueOop);
  ASSERT_TRUE(call("primitiveDisableFileAccess", {nilOop}));
  EXPECT_EQ(result, nilOop);
  ASSERT_TRUE(call("primitiveHasFileAccess", {nilOop}));
  EXPECT_EQ(result, falseOop);
  // The scratch directory lies outside the untrusted directory.
  scratch.writeFile("f", "x");
  EXPECT_EQ(open(scratch / "f", false), 0u);
  EXPECT_EQ(open(scratch / "g", true), 0u);
  EXPECT_FALSE(call("primitiveFileDelete", {nilOop, byteString(scratch / "f")}));
  EXPECT_FALSE(call("primitiveDirectoryCreate", {nilOop, byteString(scratch / "d")}));
  // Unlike the refused calls above, the listing succeeds and answers nil, the same answer an empty
  // directory gives.
  ASSERT_TRUE(call("primitiveDirectoryLookup", {nilOop, byteString(scratch.path()), smallIntFor(1)}));
  EXPECT_EQ(result, nilOop) << "a refused directory looks empty";
  // Access is turned on again directly, so that tests later in the same process can open files.
  setSecuritySwitch(FileAccessSwitch, true);
  EXPECT_EQ(fileText(scratch / "f"), "x");
}

TEST(SecondsSince1901, LocalTimesCountFromTheStartOf1901) {
  // 1 March 1901 is 31 + 28 = 59 days after the start. The year 2040 begins after 139 years with
  // 34 leap days, which is 50769 days or 4386441600 seconds; less 2^32 that leaves 91474304. Month
  // 13 and an all-zero time answer 0, the same value as the very first second.
  struct Case {
    HostLocalTime time;
    uint32_t seconds;
  } cases[] = {
      {{1901, 1, 1, 0, 0, 0}, 0},
      {{1901, 3, 1, 0, 0, 1}, 59u * 86400 + 1},
      {{1904, 3, 1, 0, 0, 0}, (3u * 365 + 59 + 1) * 86400},  // after a leap day
      {{1904, 2, 29, 23, 59, 59}, (3u * 365 + 31 + 29) * 86400 - 1},  // the second before
      {{2000, 1, 1, 0, 0, 0}, 3124137600u},
      {{2040, 1, 1, 0, 0, 0}, 91474304u},  // past 32 bits: wraps
      {{0, 0, 0, 0, 0, 0}, 0},
      {{2000, 13, 1, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(secondsSince1901Of(c.time), c.seconds) << c.time.year << "-" << c.time.month;
}

}  // namespace
