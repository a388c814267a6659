// Snapshots end to end: the running image sees false, the written one loads
// and resumes with true; a failed write keeps the old file and the stack.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "interpreter/frames.h"
#include "primitives/system/systemrows.h"
#include "tests/primitives/fakelookup.h"
#include "tests/system/systemfixture.h"

namespace {

// Each test gives the host an image path, runs primitive 97 or 247, or calls the writer directly,
// and then judges the file on disk. The path and the file outside it are shared between the
// helpers and the tests, and the teardown removes whatever a test may have left under those names.
class SnapshotTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    path = tempPath("snapshot.image");
    hostSetImageName(path);
  }
  void TearDown() override {
    // Removing a name that does not exist merely fails and is ignored. Where the temporary name is
    // a link, only the link goes, so the file it points to is listed separately.
    for (const std::string &name : {path, path + ".tmp", path + ".1.tmp", outside}) std::remove(name.c_str());
  }

  // Only the image itself is left beside the image: no temporary of any name.
  std::vector<std::string> temporariesLeft() const {
    std::vector<std::string> left;
    // The dot at the end keeps the image itself out of the match, while names such as the image's
    // with .tmp or .1.tmp after it are caught. The length check below keeps the subtraction from
    // going under zero.
    std::string stem = std::filesystem::path(path).filename().string() + ".";
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
      std::string name = entry.path().filename().string();
      if (name.compare(0, stem.size(), stem) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
        left.push_back(name);
    }
    return left;
  }

  // Puts the word together from its lowest byte up, so 78 56 34 12 reads as 0x12345678. The
  // uint8_t cast keeps a char of 0x80 or more from spreading its sign over the upper bits. There
  // is no bounds check: four bytes must exist at the offset, so the file size is best checked
  // first.
  static uint32_t wordAt(const std::string &bytes, size_t offset) {
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) w |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    return w;
  }

  std::string path;
  std::string outside = tempPath("outside-the-image");
};

// Lowers the largest file this process may write, for a write that runs out
// of room after the file was made; restored on destruction.
struct FileSizeLimit {
  rlimit saved{};
  void (*savedHandler)(int);
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    savedHandler = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, which is what lets the destructor
    // raise the soft one again without special rights. The limit holds for the whole process, so
    // tests keep the object in a block of its own and do their checks after it.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
  }
};

TEST_F(SnapshotTest, TheRunningImageSeesFalseAndTheWrittenOneResumesWithTrue) {
  // The old file is a megabyte long, so the exact size check below would fail if the new image
  // were written over its start.
  writeFile(path, std::vector<uint8_t>(1 << 20, 0xAB));  // an older, longer image to replace
  oop process = vmProcess, chunk = vmStack;
  // The receiver's slot, which takes the answer. The dead value below lies two slots higher.
  uint32_t resultSlot = base + 4;
  longAtPut(base + 12, smallIntFor(12345));  // a dead value above the top
  uint32_t oldBase = heapBase;
  oop receiver = smallIntFor(77);

  ASSERT_TRUE(run(97, {receiver}));
  EXPECT_EQ(result, falseOop);
  EXPECT_EQ(fetchPointer(vmProcess, ProcessStackChunk), smallIntFor(0)) << "the running process keeps no chunk";
  // The comparison further down uses addresses taken before the run, so the test cannot go on if
  // either object moved.
  ASSERT_EQ(vmProcess, process) << "nothing was garbage, nothing moved";
  ASSERT_EQ(vmStack, chunk);
  EXPECT_EQ(longAt(base + 12), nilOop);

  std::string file = readTextFile(path);
  uint32_t dataSize = freeChunk - heapBase;
  ASSERT_EQ(file.size(), ImageHeaderBytes + dataSize);
  EXPECT_EQ(wordAt(file, 8), dataSize);
  EXPECT_EQ(wordAt(file, 12), heapBase);
  // The file is the heap, but for the answer and the process's chunk.
  uint32_t chunkField = fieldAddress(process, ProcessStackChunk);
  // Compares the file with the live heap word by word. Two words must differ: the answer is true
  // in the file but false in memory, and the process holds its chunk in the file but 0 in memory.
  // Other words use ASSERT, so the first mismatch ends the test instead of reporting thousands.
  for (uint32_t address = heapBase; address < freeChunk; address += 4) {
    uint32_t inFile = wordAt(file, ImageHeaderBytes + (address - heapBase));
    if (address == resultSlot)
      EXPECT_EQ(inFile, trueOop);
    else if (address == chunkField)
      EXPECT_EQ(inFile, chunk);
    else
      ASSERT_EQ(inFile, longAt(address)) << "heap offset " << address - heapBase;
  }

  std::vector<uint8_t> bytes(file.begin(), file.end());
  ASSERT_EQ(loadBytes(bytes).status, ImageLoaded);
  // The image may load at a lower address, in which case the unsigned difference wraps. Adding it
  // wraps back: from 0x3000 to 0x1000 the delta is 0xFFFFE000, and 0x3010 plus that is 0x1010.
  uint32_t delta = heapBase - oldBase;
  EXPECT_EQ(freeChunk - heapBase, dataSize);
  EXPECT_EQ(vmProcess, process + delta);
  EXPECT_EQ(vmStack, chunk + delta);
  EXPECT_EQ(vmSP, resultSlot + delta);
  EXPECT_EQ(stackTop(), trueOop);
}

TEST_F(SnapshotTest, AFailedWritePutsTheReceiverBackAndFails) {
  hostSetImageName("/nonexistent-directory/x.image");
  // The process is noted before the run so that its chunk field can be checked afterwards: it must
  // read 0 after a failed write just as after a good one.
  oop process = vmProcess;
  EXPECT_FALSE(run(97, {smallIntFor(77)}));  // the fixture checks the stack
  EXPECT_EQ(fetchPointer(process, ProcessStackChunk), smallIntFor(0));
  EXPECT_FALSE(run(247, {smallIntFor(77)}));
}

TEST_F(SnapshotTest, AWriteThatRunsOutOfRoomLeavesTheOldImageIntact) {
  std::vector<uint8_t> old(4096, 0x5A);
  writeFile(path, old);
  // Declared outside the block so that the limit is lifted before the result is reported and the
  // files are read.
  bool ok;
  {
    FileSizeLimit limit(1024);  // the header fits, the heap does not
    ok = run(97, {smallIntFor(77)});
  }
  EXPECT_FALSE(ok);
  std::string after = readTextFile(path);
  EXPECT_EQ(after, std::string(old.begin(), old.end()));
  EXPECT_TRUE(temporariesLeft().empty()) << "the partial file is removed, not left empty";
}

// Whatever already holds the temporary name is left alone: the snapshot
// goes to a fresh file of its own and ends as a plain file under the image's
// name.
TEST_F(SnapshotTest, ANameAlreadyAtTheTemporaryIsNeverWrittenThrough) {
  enum Planted { LinkToAFile, DanglingLink, StaleFile };
  const struct {
    Planted planted;
    const char *label;
  } cases[] = {{LinkToAFile, "a link to a file"}, {DanglingLink, "a dangling link"}, {StaleFile, "a stale file"}};
  const std::vector<uint8_t> victim(64, 0x42);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the image, the temporary and the outside file of the previous case, since symlink
    // fails on a name that exists and the dangling case needs its target absent.
    TearDown();
    std::string temporary = path + ".tmp";
    if (c.planted == LinkToAFile) writeFile(outside, victim);
    if (c.planted == StaleFile) writeFile(temporary, victim);
    if (c.planted != StaleFile) {
      ASSERT_EQ(symlink(outside.c_str(), temporary.c_str()), 0);
    }

    ASSERT_TRUE(run(97, {smallIntFor(77)}));
    struct stat image;
    // A plain stat would follow a link at the image's name and report the file behind it, so lstat
    // is needed to tell the two apart.
    ASSERT_EQ(lstat(path.c_str(), &image), 0);
    EXPECT_TRUE(S_ISREG(image.st_mode)) << "the image is a file of its own";
    EXPECT_EQ(readTextFile(path).size(), ImageHeaderBytes + (freeChunk - heapBase));
    if (c.planted == LinkToAFile) {
      EXPECT_EQ(readTextFile(outside), std::string(victim.begin(), victim.end()));
    }
    if (c.planted == DanglingLink) {
      EXPECT_FALSE(std::filesystem::exists(outside)) << "nothing made through the link";
    }
    if (c.planted == StaleFile) {
      EXPECT_EQ(readTextFile(temporary), std::string(victim.begin(), victim.end()));
    }
  }
}

TEST_F(SnapshotTest, TheWrittenImageKeepsTheOldImagesPermissions) {
  const mode_t modes[] = {0600, 0640, 0604};
  for (mode_t mode : modes) {
    SCOPED_TRACE(mode);
    writeFile(path, std::vector<uint8_t>(16, 1));
    // The mode is set with chmod because the umask can strip bits from a file as it is created.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(run(97, {smallIntFor(77)}));
    struct stat image;
    ASSERT_EQ(stat(path.c_str(), &image), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(image.st_mode & 07777, mode);
  }
}

TEST_F(SnapshotTest, WriteImageKeepsTheOldFileWhenItCannotFinish) {
  std::vector<uint8_t> old(300, 0x11);
  writeFile(path, old);
  // The writer reports failure by clearing this flag, so it must be 1 beforehand for the 0 below
  // to mean anything.
  primOk = 1;
  {
    FileSizeLimit limit(100);
    writeImage(freeChunk - heapBase);
  }
  EXPECT_EQ(primOk, 0);
  EXPECT_EQ(readTextFile(path), std::string(old.begin(), old.end()));
}

void recordFileType(const char *, const char *, const char *);
std::vector<std::string> fileTypeCall;
// The arguments are copied into strings, so the check does not depend on the pointers staying
// valid after the call.
void recordFileType(const char *name, const char *type, const char *creator) { fileTypeCall = {name, type, creator}; }

TEST_F(SnapshotTest, Primitive97SetsTheFileTypeAnd247DoesNot) {
  FakeLookup::Installed fake;
  FakeLookup::current().functions[{"FilePlugin", "setMacFileTypeAndCreator"}] =
      reinterpret_cast<NamedFunction>(recordFileType);
  fileTypeCall.clear();
  // 247 goes first, while no request has been recorded: an empty list then shows that it does not
  // even look the function up.
  ASSERT_TRUE(run(247, {nilOop}));
  EXPECT_EQ(result, falseOop);
  EXPECT_TRUE(fileTypeCall.empty());
  EXPECT_TRUE(FakeLookup::current().requests.empty());
  ASSERT_TRUE(run(97, {nilOop}));
  EXPECT_EQ(fileTypeCall, (std::vector<std::string>{path, "STim", "FAST"}));
}

std::vector<int> hooksCalled;
// A hook is not told its own number, so each one is a separate function with the number built in.
template <int N>
void recordHook(uint32_t, uint32_t) {
  hooksCalled.push_back(N);
}

// 247 writes the frames back even while a compiler is active; both are
// bracketed by hooks 7 and 8.
TEST_F(SnapshotTest, ACompilerSeesTheSnapshotBetweenHooks7And8) {
  const CompilerHook hooks[] = {recordHook<1>, recordHook<2>,  recordHook<3>,  recordHook<4>, recordHook<5>,
                                recordHook<6>, recordHook<7>,  recordHook<8>,  recordHook<9>, recordHook<10>,
                                recordHook<11>, recordHook<12>, recordHook<13>, recordHook<14>};
  // The hook table counts from 1 and the local array from 0, so entry 6, which records 7, lands in
  // slot 7. The count must not exceed the 14 entries listed.
  for (int n = 1; n <= CompilerHookCount; n++) nativeCompilerHooks[n] = hooks[n - 1];
  compilerActive = true;
  hooksCalled.clear();
  bool ok = run(247, {smallIntFor(77)});
  // The hooks are reset before the first ASSERT, because a failing one returns at once and would
  // leave them installed for later tests.
  resetCompilerHooks();
  ASSERT_TRUE(ok);
  EXPECT_EQ(result, falseOop);
  ASSERT_FALSE(hooksCalled.empty());
  EXPECT_EQ(hooksCalled.front(), 7);
  EXPECT_EQ(hooksCalled.back(), 8);
  std::string file = readTextFile(path);
  // Turns the field's address into an offset within the heap data. The saved top is then read from
  // the file, past the header, and must be the slot index of the answer.
  uint32_t savedTop = fieldAddress(vmStack, ChunkSavedTop) - heapBase;
  EXPECT_EQ(wordAt(file, ImageHeaderBytes + savedTop), smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, base + 4))))
      << "the frames were written back";
}

}  // namespace
