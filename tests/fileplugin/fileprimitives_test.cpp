// The primitives on open files, through primitive 117, on files of a
// scratch directory: transfers, positions, sizes, truncation, index rules,
// large sizes, and the standard streams.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugins/FilePlugin/filerecords.h"
#include "tests/fileplugin/filepluginfixture.h"

namespace {

using FilePrimitives = FilePluginFixture;

TEST_F(FilePrimitives, WriteThenReadBackThroughOneRecord) {
  std::string path = scratch / "a.txt";
  oop file = open(path, true);
  ASSERT_NE(file, 0u) << "opening a missing file for writing creates it";
  EXPECT_EQ(byteCountOf(file), 20u);
  // The last two arguments are the first element to transfer, counted from 1, and the number of
  // elements. The answer is the number moved.
  ASSERT_TRUE(call("primitiveFileWrite", {nilOop, file, byteString("hello world"), smallIntFor(1), smallIntFor(11)}));
  EXPECT_EQ(result, smallIntFor(11));
  ASSERT_TRUE(call("primitiveFileSize", {nilOop, file}));
  EXPECT_EQ(result, smallIntFor(11));
  ASSERT_TRUE(call("primitiveFileAtEnd", {nilOop, file}));
  EXPECT_EQ(result, trueOop);
  // File positions count from 0, so 6 is the "w" of "hello world", while buffer indexes count from
  // 1.
  ASSERT_TRUE(call("primitiveFileSetPosition", {nilOop, file, smallIntFor(6)}));
  EXPECT_EQ(result, nilOop) << "answers the receiver";
  ASSERT_TRUE(call("primitiveFileAtEnd", {nilOop, file}));
  EXPECT_EQ(result, falseOop);

  oop buffer = byteArray(8);
  // Start 2 and count 7 fill the 8-byte buffer exactly to its end, so the range is valid. The file
  // has 11 - 6 = 5 bytes left, which land in buffer bytes 2 to 6; bytes 1, 7 and 8 keep their
  // zeros. A short read is a success.
  ASSERT_TRUE(call("primitiveFileRead", {nilOop, file, buffer, smallIntFor(2), smallIntFor(7)}));
  EXPECT_EQ(result, smallIntFor(5)) << "only five bytes were left";
  EXPECT_EQ(bytesOf(buffer), std::string("\0world\0\0", 8));
  ASSERT_TRUE(call("primitiveFileGetPosition", {nilOop, file}));
  EXPECT_EQ(result, smallIntFor(11));
  // This runs the primitive by its own number, without the external-call record that call() builds
  // for 117.
  ASSERT_TRUE(run(157, {nilOop, file})) << "the numbered primitive reaches the same function";
  EXPECT_EQ(result, smallIntFor(11));
  ASSERT_TRUE(call("primitiveFileFlush", {nilOop, file}));
  ASSERT_TRUE(call("primitiveFileClose", {nilOop, file}));
  EXPECT_EQ(fileText(path), "hello world");
  // Only the first 16 bytes are compared. The four bytes after them, the generation, are left out
  // of the check.
  EXPECT_EQ(bytesOf(file).substr(0, 16), std::string(16, '\0')) << "a closed record is cleared";
}

TEST_F(FilePrimitives, WordObjectsMoveWholeWords) {
  oop file = open(scratch / "w.bin", true);
  ASSERT_NE(file, 0u);
  oop words = allocate(splObj(ClassBitmap), 3);
  protect(file);
  // The slots get different raw words, 0x01020304 times 1, 2 and 3, so a transfer that starts at
  // the wrong slot shows up in the values read back.
  for (uint32_t i = 0; i < 3; i++) storePointerUnchecked(words, i, 0x01020304u * (i + 1));
  file = unprotect();
  // For a word object both the start and the count are in words. Start 2 skips slot 0, and two
  // words make the 8 bytes that the size check below expects, while the answer stays 2.
  ASSERT_TRUE(call("primitiveFileWrite", {nilOop, file, words, smallIntFor(2), smallIntFor(2)}));
  EXPECT_EQ(result, smallIntFor(2));
  ASSERT_TRUE(call("primitiveFileSize", {nilOop, file}));
  EXPECT_EQ(result, smallIntFor(8));
  ASSERT_TRUE(call("primitiveFileSetPosition", {nilOop, file, smallIntFor(0)}));
  oop back = allocate(splObj(ClassBitmap), 2);
  ASSERT_TRUE(call("primitiveFileRead", {nilOop, file, back, smallIntFor(1), smallIntFor(2)}));
  EXPECT_EQ(result, smallIntFor(2));
  // Slots 1 and 2 of the source come back as slots 0 and 1, because the read was told to start at
  // word 1 of the new object.
  EXPECT_EQ(fetchPointer(back, 0), 0x01020304u * 2);
  EXPECT_EQ(fetchPointer(back, 1), 0x01020304u * 3);
}

TEST_F(FilePrimitives, ReadOnlyRecordsNeitherCreateNorWrite) {
  std::string path = scratch / "r.txt";
  // Asked before the file is written, so the open has nothing to find; a writable open would have
  // created it.
  EXPECT_EQ(open(path, false), 0u) << "a missing file does not open for reading";
  scratch.writeFile("r.txt", "0123456789");
  oop file = open(path, false);
  ASSERT_NE(file, 0u);
  EXPECT_FALSE(call("primitiveFileWrite", {nilOop, file, byteString("x"), smallIntFor(1), smallIntFor(1)}));
  // Truncation changes the file, so it needs a writable record just as writing does.
  EXPECT_FALSE(call("primitiveFileTruncate", {nilOop, file, smallIntFor(2)}));
  EXPECT_EQ(fileText(path), "0123456789");
  EXPECT_EQ(open(scratch.path(), false), 0u) << "a directory is not a file";
  EXPECT_FALSE(call("primitiveFileOpen", {nilOop, byteString(path), nilOop})) << "the flag must be a Boolean";
  EXPECT_FALSE(call("primitiveFileOpen", {nilOop, smallIntFor(3), falseOop}));
}

TEST_F(FilePrimitives, TransferRangesAreChecked) {
  scratch.writeFile("t.txt", "abcdef");
  oop file = open(scratch / "t.txt", true);
  ASSERT_NE(file, 0u);
  oop buffer = byteArray(4);
  // With a 4-byte buffer, start must be at least 1 and start + count - 1 at most 4. Start 5 with
  // count 0 passes, being an empty range just past the end, but start 6 does not. Start 2 with
  // count 4 would reach byte 5. The count 0x80000000 would turn negative if taken as a signed
  // 32-bit number, and must be refused rather than wrapped.
  struct Case {
    oop start, count;
    bool ok;
  } cases[] = {
      {smallIntFor(1), smallIntFor(0), true},   {smallIntFor(5), smallIntFor(0), true},
      {smallIntFor(0), smallIntFor(1), false},  {smallIntFor(1), smallIntFor(-1), false},
      {smallIntFor(2), smallIntFor(4), false},  {smallIntFor(6), smallIntFor(0), false},
      {nilOop, smallIntFor(1), false},          {smallIntFor(1), largePositive32(0x80000000u), false},
      {smallIntFor(SmallIntegerMax), smallIntFor(SmallIntegerMax), false},
  };
  for (const Case &c : cases)
    for (const char *function : {"primitiveFileRead", "primitiveFileWrite"}) {
      bool ok = call(function, {nilOop, file, buffer, c.start, c.count});
      EXPECT_EQ(ok, c.ok) << function << " " << c.start << " " << c.count;
      // The accepted cases in the table all have count 0, so they move nothing and answer 0.
      if (ok) {
        EXPECT_EQ(result, smallIntFor(0));
      }
    }
  // Neither immediate values nor objects holding pointers may receive file bytes: raw data stored
  // over an object's pointers would corrupt the heap.
  for (oop notData : {nilOop, smallIntFor(7), arrayOf({nilOop}), splObj(ClassArray)})
    EXPECT_FALSE(call("primitiveFileRead", {nilOop, file, notData, smallIntFor(1), smallIntFor(1)}));
  EXPECT_FALSE(call("primitiveFileRead", {nilOop, file, buffer, smallIntFor(1)})) << "wrong argument count";
  // The table also ran each range through the write primitive on a writable record, so this shows
  // that no refused or empty write touched the file.
  EXPECT_EQ(fileText(scratch / "t.txt"), "abcdef");
}

TEST_F(FilePrimitives, TruncateSetsTheEndAndThePosition) {
  oop file = open(scratch / "c.txt", true);
  ASSERT_NE(file, 0u);
  oop twenty = byteString(std::string(20, 'z'));
  ASSERT_TRUE(call("primitiveFileWrite", {nilOop, file, twenty, smallIntFor(1), smallIntFor(20)}));
  // The file shrinks from 20 bytes to 10, and the position, which stood at 20 after the write,
  // moves to the new end.
  ASSERT_TRUE(call("primitiveFileTruncate", {nilOop, file, smallIntFor(10)}));
  ASSERT_TRUE(call("primitiveFileSize", {nilOop, file}));
  EXPECT_EQ(result, smallIntFor(10));
  ASSERT_TRUE(call("primitiveFileGetPosition", {nilOop, file}));
  EXPECT_EQ(result, smallIntFor(10));
  ASSERT_TRUE(call("primitiveFileAtEnd", {nilOop, file}));
  EXPECT_EQ(result, trueOop);
  uint32_t cachedSize;
  // Bytes 12 to 15 of the record hold a copy of the file's size. It has to follow the truncation,
  // or a reader of the record would still see 20.
  std::memcpy(&cachedSize, firstByteOf(file) + 12, 4);
  EXPECT_EQ(cachedSize, 10u);
  EXPECT_EQ(fileText(scratch / "c.txt"), std::string(10, 'z'));
  EXPECT_FALSE(call("primitiveFileTruncate", {nilOop, file, smallIntFor(-1)}));
  EXPECT_FALSE(call("primitiveFileSetPosition", {nilOop, file, nilOop}));
}

TEST_F(FilePrimitives, AFullTableRefusesFurtherOpens) {
  // Counting from 1 makes one open fewer than the table holds, so the next one takes the last
  // entry. The same path is used throughout: each open takes an entry of its own, even for a file
  // that is already open.
  for (uint32_t i = 1; i < OpenFileCapacity; i++) ASSERT_NE(open(scratch / "same", true), 0u) << i;
  oop last = open(scratch / "same", true);
  ASSERT_NE(last, 0u);
  // The record is protected because the next open allocates objects, and its address has to be
  // fetched again afterwards.
  protect(last);
  EXPECT_EQ(open(scratch / "same", true), 0u);
  last = unprotect();
  ASSERT_TRUE(call("primitiveFileClose", {nilOop, last}));
  // One close frees exactly the one entry this open needs.
  EXPECT_NE(open(scratch / "same", false), 0u) << "a closed entry serves again";
}

// A sparse file: the sizes past SmallIntegers and past 32 bits arrive as
// LargePositiveIntegers, and such integers set positions.
TEST_F(FilePrimitives, LargeSizesAndPositionsAreLargeIntegers) {
  oop file = open(scratch / "big.bin", true);
  ASSERT_NE(file, 0u);
  // The sizes stand on both sides of the SmallInteger limit and beyond 32 bits. Each is larger
  // than the one before, so truncation here extends the file, and no data is written.
  const uint64_t sizes[] = {(uint64_t(1) << 30) - 1, uint64_t(1) << 30, (uint64_t(1) << 32) + 1};
  for (uint64_t size : sizes) {
    // The argument takes the form the size calls for: a SmallInteger, a four-byte large integer,
    // or five bytes with the lowest first, where {1, 0, 0, 0, 1} is 1 + 2^32.
    oop value = size <= uint64_t(SmallIntegerMax) ? smallIntFor(static_cast<int32_t>(size))
                : size <= UINT32_MAX             ? largePositive32(static_cast<uint32_t>(size))
                                                 : largePositive({1, 0, 0, 0, 1});
    ASSERT_TRUE(call("primitiveFileTruncate", {nilOop, file, value})) << size;
    ASSERT_TRUE(call("primitiveFileSize", {nilOop, file}));
    EXPECT_EQ(isSmallInt(result), size <= uint64_t(SmallIntegerMax)) << size;
    EXPECT_EQ(unsignedResult(), size);
    ASSERT_TRUE(call("primitiveFileGetPosition", {nilOop, file}));
    EXPECT_EQ(unsignedResult(), size);
  }
  // Nine bytes with only the highest set make 2^64, one more than 64 bits can hold. The call must
  // fail instead of wrapping to position 0.
  EXPECT_FALSE(call("primitiveFileSetPosition", {nilOop, file, largePositive({0, 0, 0, 0, 0, 0, 0, 0, 1})}));
}

// ---- Standard streams ----------------------------------------------------

// Points one standard descriptor at a file for the life of the object.
class Redirected {
 public:
  Redirected(int descriptor, const std::string &path, int flags) : descriptor_(descriptor) {
    // Output already buffered by stdio is written out first; otherwise it could later land in the
    // redirected file.
    std::fflush(nullptr);
    // The duplicate keeps the original stream open while the descriptor number points elsewhere;
    // the destructor needs it to restore the stream.
    saved_ = dup(descriptor);
    int file = ::open(path.c_str(), flags, 0600);
    dup2(file, descriptor);
    // After dup2 the standard descriptor refers to the file on its own, so the first number is no
    // longer needed.
    close(file);
  }
  ~Redirected() {
    // dup2 closes the redirected file and puts the original back in one step. The saved duplicate
    // is closed only after that.
    dup2(saved_, descriptor_);
    close(saved_);
  }

 private:
  int descriptor_, saved_;
};

class StandardStreams : public FilePluginFixture {
 protected:
  // Slots 0, 1 and 2 are input, output and error, so a stream's slot equals its descriptor number.
  oop streamAt(oop streams, uint32_t i) { return fetchPointer(streams, i); }
};

TEST_F(StandardStreams, ThreeRecordsThatStayTheSameWhileOpen) {
  ASSERT_TRUE(call("primitiveFileStandardStreams", {nilOop}));
  oop streams = result;
  ASSERT_EQ(classOf(streams), splObj(ClassArray));
  ASSERT_EQ(fieldCountOf(streams), 3u);
  // The second call allocates, so the first array is protected across it and its address taken
  // back afterwards.
  protect(streams);
  ASSERT_TRUE(call("primitiveFileStandardStreams", {nilOop}));
  oop again = result;
  streams = unprotect();
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(byteCountOf(streamAt(streams, i)), 20u);
    // The bytes are compared, not the object addresses. Equal bytes mean the same table entry and
    // generation, so repeated asking does not use up the table.
    EXPECT_EQ(bytesOf(streamAt(streams, i)), bytesOf(streamAt(again, i))) << "asking again takes no new entry";
  }
  oop input = streamAt(streams, 0);
  EXPECT_FALSE(call("primitiveFileWrite", {nilOop, input, byteString("x"), smallIntFor(1), smallIntFor(1)}))
      << "standard input is not written";
  EXPECT_FALSE(call("primitiveFileSetPosition", {nilOop, streamAt(streams, 1), smallIntFor(0)}));
  EXPECT_FALSE(call("primitiveFileStandardStreams", {nilOop, nilOop}));
}

TEST_F(StandardStreams, InputIsATerminalOnlyWhenItIsOne) {
  std::string path = scratch / "input";
  // The file is created empty beforehand because the redirection opens it without O_CREAT.
  std::FILE *file = std::fopen(path.c_str(), "w");
  std::fclose(file);
  {
    Redirected redirect(0, path, O_RDONLY);
    ASSERT_TRUE(call("primitiveFileStandardInputIsTerminal", {nilOop}));
    EXPECT_EQ(result, falseOop) << "a file";
  }
  // A pseudo-terminal stands in for a real one, so the test also works where standard input is not
  // a terminal. O_NOCTTY keeps it from becoming the process's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // Both grantpt and unlockpt must succeed before the other side, named by ptsname, can be opened.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  {
    Redirected redirect(0, ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_TRUE(call("primitiveFileStandardInputIsTerminal", {nilOop}));
    EXPECT_EQ(result, trueOop) << "a terminal";
  }
  close(master);
  EXPECT_FALSE(call("primitiveFileStandardInputIsTerminal", {nilOop, nilOop}));
}

TEST_F(StandardStreams, OutputAndErrorReachTheirDescriptors) {
  ASSERT_TRUE(call("primitiveFileStandardStreams", {nilOop}));
  oop streams = result;
  protect(streams);
  // The number serves both as the descriptor to redirect and as the slot of its record in the
  // streams array.
  for (int descriptor : {1, 2}) {
    std::string path = scratch / ("out" + std::to_string(descriptor));
    {
      Redirected redirect(descriptor, path, O_WRONLY | O_CREAT | O_TRUNC);
      // Taking the array off and protecting it again refreshes its address, since calls in the
      // previous round allocated objects.
      streams = unprotect();
      protect(streams);
      ASSERT_TRUE(call("primitiveFileWrite", {nilOop, streamAt(streams, descriptor), byteString("line\n"),
                                              smallIntFor(1), smallIntFor(5)}));
      EXPECT_EQ(result, smallIntFor(5));
    }
    // The redirection has ended here and no flush primitive was called, so the write itself must
    // have brought the bytes to the descriptor.
    EXPECT_EQ(fileText(path), "line\n") << descriptor;
  }
  streams = unprotect();
  // Output and error each received five bytes. A position of 5, not 10, shows that each stream
  // keeps its own count.
  ASSERT_TRUE(call("primitiveFileGetPosition", {nilOop, streamAt(streams, 1)}));
  EXPECT_EQ(result, smallIntFor(5)) << "a stream's position counts what went through";
}

TEST_F(StandardStreams, InputReadsUntilItsEnd) {
  scratch.writeFile("in.txt", "abc");
  // This lives until the test returns, so the close and the final descriptor check also see the
  // redirected input.
  Redirected redirect(0, scratch / "in.txt", O_RDONLY);
  ASSERT_TRUE(call("primitiveFileStandardStreams", {nilOop}));
  oop input = fetchPointer(result, 0);
  protect(input);
  oop buffer = byteArray(10);
  input = unprotect();
  // No read has happened yet, so the stream does not count as ended, even though its end can only
  // be found by reading.
  ASSERT_TRUE(call("primitiveFileAtEnd", {nilOop, input}));
  EXPECT_EQ(result, falseOop);
  ASSERT_TRUE(call("primitiveFileRead", {nilOop, input, buffer, smallIntFor(1), smallIntFor(10)}));
  EXPECT_EQ(result, smallIntFor(3));
  EXPECT_EQ(bytesOf(buffer).substr(0, 3), "abc");
  // The first read asked for 10 bytes and got the 3 there were. The second finds nothing, answers
  // 0 as a success, and leaves the stream at its end.
  ASSERT_TRUE(call("primitiveFileRead", {nilOop, input, buffer, smallIntFor(1), smallIntFor(10)}));
  EXPECT_EQ(result, smallIntFor(0));
  ASSERT_TRUE(call("primitiveFileAtEnd", {nilOop, input}));
  EXPECT_EQ(result, trueOop);
  ASSERT_TRUE(call("primitiveFileClose", {nilOop, input}));
  // fcntl answers -1 for a closed descriptor. Descriptor 0 belongs to the process, so closing the
  // record must not close it.
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "closing the record leaves the descriptor open";
}

}  // namespace
