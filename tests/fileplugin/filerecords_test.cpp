// Records that must find nothing: stale, forged, closed, or not records at
// all; a restart of the module; the record functions other parts use; and
// the entry points the registry calls.
#include <cstring>

#include "plugins/FilePlugin/filemodule.h"
#include "plugins/FilePlugin/filerecords.h"
#include "plugins/builtinmodules.h"
#include "tests/fileplugin/filepluginfixture.h"

namespace {

// Byte offsets into the 20-byte record. Each of these fields is a 32-bit number in the machine's
// own byte order, read and written with memcpy.
enum RecordField { IndexField = 0, RunStampField = 4, GenerationField = 16 };

class FileRecords : public FilePluginFixture {
 protected:
  static uint32_t fieldOf(oop record, RecordField field) {
    uint32_t value;
    std::memcpy(&value, firstByteOf(record) + field, 4);
    return value;
  }
  static void setField(oop record, RecordField field, uint32_t value) {
    std::memcpy(firstByteOf(record) + field, &value, 4);
  }
  // Every primitive taking a record fails on this one and leaves the file alone.
  void expectUnusable(oop record, const char *what) {
    // The buffer, start and count form a valid transfer, so a failure can only come from the
    // record.
    oop buffer = byteArray(4);
    EXPECT_FALSE(call("primitiveFileRead", {nilOop, record, buffer, smallIntFor(1), smallIntFor(4)})) << what;
    EXPECT_FALSE(call("primitiveFileWrite", {nilOop, record, buffer, smallIntFor(1), smallIntFor(4)})) << what;
    for (const char *function : {"primitiveFileAtEnd", "primitiveFileGetPosition", "primitiveFileSize",
                                 "primitiveFileFlush", "primitiveFileClose"})
      EXPECT_FALSE(call(function, {nilOop, record})) << what << " " << function;
    // The value 1 is a valid position and size. If the record were accepted, the truncation would
    // cut the file to one byte and the tests comparing its text would notice.
    for (const char *function : {"primitiveFileSetPosition", "primitiveFileTruncate"})
      EXPECT_FALSE(call(function, {nilOop, record, smallIntFor(1)})) << what << " " << function;
  }
  oop copyOf(oop record) {
    // The copy is a separate object with the same bytes, so closing the original, which clears it,
    // leaves the copy's stamp, index and generation as they were.
    oop copy = byteArray(20);
    std::memcpy(firstByteOf(copy), firstByteOf(record), 20);
    return copy;
  }
};

TEST_F(FileRecords, ForgedStaleAndClosedRecordsFail) {
  scratch.writeFile("f.txt", "data");
  oop file = open(scratch / "f.txt", true);
  ASSERT_NE(file, 0u);
  protect(file);
  // Each forgery changes one field of a genuine record by adding delta, so every field must be
  // checked by itself. Adding the capacity moves any valid index past the table: index 0 becomes
  // OpenFileCapacity, one more than the last entry.
  struct Forgery {
    const char *what;
    RecordField field;
    uint32_t delta;
  } forgeries[] = {
      {"an earlier run's stamp", RunStampField, 1},
      {"another generation", GenerationField, 1},
      {"a neighbouring entry", IndexField, 1},
      {"an index past the table", IndexField, OpenFileCapacity},
  };
  for (const Forgery &f : forgeries) {
    oop forged = copyOf(file);
    setField(forged, f.field, fieldOf(forged, f.field) + f.delta);
    expectUnusable(forged, f.what);
  }
  file = unprotect();
  protect(file);
  oop kept = copyOf(file);
  protect(kept);
  ASSERT_TRUE(call("primitiveFileClose", {nilOop, file}));
  // Protected objects come back in reverse order: kept was protected last, so it is taken first.
  kept = unprotect();
  file = unprotect();
  expectUnusable(file, "the closed record");
  // This copy still has the right index, stamp and generation of its time, so only the state of
  // the table entry can tell that the file is closed.
  expectUnusable(kept, "a copy taken before the close");
  // The refused calls included writes of four bytes and truncations to one, so unchanged text
  // shows that none of them got through.
  EXPECT_EQ(fileText(scratch / "f.txt"), "data");
}

TEST_F(FileRecords, AReusedEntryRefusesTheOldRecord) {
  oop first = open(scratch / "one", true);
  ASSERT_NE(first, 0u);
  protect(first);
  oop kept = copyOf(first);
  protect(kept);
  ASSERT_TRUE(call("primitiveFileClose", {nilOop, first}));
  oop second = open(scratch / "two", true);
  ASSERT_NE(second, 0u);
  kept = unprotect();
  // The first record is no longer used, but it still has to come off the protection stack.
  unprotect();
  // Both records name the same entry, so the index cannot tell them apart. Without a new
  // generation for each use, the write below would go into "two".
  EXPECT_EQ(fieldOf(second, IndexField), fieldOf(kept, IndexField)) << "the freed entry serves again";
  EXPECT_FALSE(call("primitiveFileWrite", {nilOop, kept, byteString("x"), smallIntFor(1), smallIntFor(1)}));
  EXPECT_EQ(fileText(scratch / "two"), "");
}

TEST_F(FileRecords, NotRecordsFail) {
  // The sizes 19 and 21 miss the record size by one byte. The five-word bitmap and the five-slot
  // array do occupy 20 bytes, so they must be refused for their format rather than their length.
  for (oop notRecord : {nilOop, smallIntFor(0), byteArray(19), byteArray(21), byteArray(0),
                        allocate(splObj(ClassBitmap), 5), arrayOf({nilOop, nilOop, nilOop, nilOop, nilOop})})
    expectUnusable(notRecord, "not a record");
  expectUnusable(byteArray(20), "an all-zero record");
}

TEST_F(FileRecords, ARestartOfTheModuleRetiresEveryRecord) {
  oop file = open(scratch / "s.txt", true);
  ASSERT_NE(file, 0u);
  protect(file);
  // Unloading ends the module's run. The next primitive called by name loads it again, and that
  // new start must not accept the old record.
  ASSERT_EQ(unloadModule("FilePlugin"), 1);
  file = unprotect();
  expectUnusable(file, "a record of the module's earlier start");
  oop again = open(scratch / "s.txt", true);
  ASSERT_NE(again, 0u) << "the image reopens the file";
  // A started module never stamps a record with 0 here, so a cleared record cannot match the run.
  EXPECT_NE(fieldOf(again, RunStampField), 0u);
}

TEST_F(FileRecords, RecordFunctionsForOtherParts) {
  ASSERT_NE(namedFunction(nullptr, "FilePlugin"), nullptr);
  EXPECT_EQ(fileRecordBytes(), 20u);
  // A failure is reported both by a null pointer and by clearing primOk. The flag is set before
  // each call so that a value left from earlier cannot decide the check.
  primOk = 1;
  EXPECT_EQ(fileRecordFromObject(byteArray(19)), nullptr);
  EXPECT_EQ(primOk, 0);
  primOk = 1;
  oop record = byteArray(20);
  // The answer points into the object itself, not at a copy, so it holds only as long as the
  // object stays where it is.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(fileRecordFromObject(record)), firstByteOf(record));
  EXPECT_EQ(primOk, 1);
}

TEST_F(FileRecords, EntryPointsAnswerWhatTheRegistryExpects) {
  ASSERT_NE(namedFunction(nullptr, "FilePlugin"), nullptr) << "the start protocol succeeds";
  using Name = const char *(*)();
  // The registry hands out functions without their types, so the cast has to repeat the exact
  // signature of the entry point.
  auto name = reinterpret_cast<Name>(namedFunction("getModuleName", "FilePlugin"));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "FilePlugin 22 January 2002 (i)");
  using TypeAndCreator = int32_t (*)(const char *, const char *, const char *);
  auto setType = reinterpret_cast<TypeAndCreator>(namedFunction("setMacFileTypeAndCreator", "FilePlugin"));
  ASSERT_NE(setType, nullptr);
  // The test creates no "x.image"; the entry point answers 1 all the same.
  EXPECT_EQ(setType("x.image", "STim", "FAST"), 1);
}

TEST_F(FileRecords, MacTypesDoNotExist) {
  std::vector<oop> arguments = {nilOop, byteString(scratch / "x"), byteString("TEXT"), byteString("ttxt")};
  // Asking for a type fails, but setting one succeeds without needing the file. The receiver there
  // is true instead of nil, so the answer can be recognised as the receiver.
  EXPECT_FALSE(call("primitiveDirectoryGetMacTypeAndCreator", arguments));
  ASSERT_TRUE(call("primitiveDirectorySetMacTypeAndCreator", {trueOop, arguments[1], arguments[2], arguments[3]}));
  EXPECT_EQ(result, trueOop);
}

}  // namespace
