// The call stack printer's text: one line per frame, newest first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/scheduler.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "tests/scheduler/schedulerfixture.h"

namespace {

// A frame's line is the chunk oop in decimal, one space, the fp slot index, two spaces and the
// description. For chunk 4096, fp 5 and "[]" that is "4096 5  []" and a newline.
std::string line(oop chunk, uint32_t fp, const std::string &text) {
  return std::to_string(chunk) + " " + std::to_string(fp) + "  " + text + "\n";
}

// The kernel is a member before the log, so it is loaded first and anything logged while loading
// stays out of the exact comparisons below.
struct StackPrintTest : ::testing::Test {
  SchedulerKernel k = loadSchedulerKernel();
  LogCapture log;

  // A process other than the running one, its first frame nil>>run at slot 1.
  oop process() { return newProcess(3, nilOop, k.runMethod); }
  oop chunkOf(oop p) const { return fetchPointer(p, ProcessStackChunk); }
  // Answers the whole log so far, not just this call's lines. A test that prints more than once
  // must either expect the sum or remove the log file in between.
  std::string printed(oop p, uint32_t maxFrames = 1000) {
    writeCallStack(p, maxFrames);
    return log.text();
  }
  // The printer shows a closure's frame as a block only when the frame runs the closure's own
  // method. With any other method, the closure is an ordinary receiver of class BlockClosure.
  oop closure(oop method, oop outerContext) {
    oop block = allocate(splObj(ClassClosure), 0);
    storePointer(block, ClosureMethod, method);
    storePointer(block, ClosureOuterContext, outerContext);
    return block;
  }
  // Names a frame by its chunk and fp slot index, the latter stored as a SmallInteger. As a
  // closure's outer context it yields the " in chunk fp" part of a block's line.
  oop contextHandle(oop chunk, int32_t fp) {
    oop handle = allocate(splObj(ClassContextHandle), 0);
    storePointer(handle, ContextChunk, chunk);
    storePointer(handle, ContextFrameIndex, smallIntFor(fp));
    return handle;
  }
};

TEST_F(StackPrintTest, EachFrameNamesItsReceiverClassAndSelector) {
  oop p = process();
  oop chunk = chunkOf(p);
  oop elsewhere = newChunk();
  struct Frame {
    oop receiver;
    std::vector<oop> args;
    oop method;
    std::string text;
  };
  // Dog(Animal) appears where the method's class differs from the receiver's. A method held by no
  // class has no selector to find, so "a CompiledMethod" stands in, and doesNotUnderstand: also
  // shows the selector of its Message argument.
  const std::vector<Frame> frames = {
      {k.dogInstance, {}, k.speakMethod, "Dog(Animal)>>speak"},
      {k.dogInstance, {}, k.barkMethod, "Dog>>bark"},
      {k.dogInstance, {k.flyMessage}, k.dnuMethod, "Dog>>doesNotUnderstand: fly"},
      {k.dog, {}, k.createMethod, "Dog class>>create"},
      {k.dogInstance, {}, k.strayMethod, "Dog>> a CompiledMethod"},
      {smallIntFor(3), {}, k.strayMethod, "SmallInteger>> a CompiledMethod"},
      {closure(k.blockMethod, nilOop), {}, k.blockMethod, "[]"},
      {closure(k.blockMethod, contextHandle(elsewhere, 5)), {}, k.blockMethod,
       "[] in " + std::to_string(elsewhere) + " 5"},
      {closure(k.blockMethod, nilOop), {}, k.strayMethod, "BlockClosure>> a CompiledMethod"},
  };
  // process() has already laid a frame at slot 1, so the writer must continue from there. Left at
  // 0, it would start the chunk over.
  ChunkWriter writer(chunk);
  writer.lastFp = 1;
  std::string expected = line(chunk, 1, "UndefinedObject>>run");
  // Frames are laid oldest first but printed newest first, so each new line goes in front of the
  // text built so far.
  for (const Frame &f : frames) expected = line(chunk, writer.frame(f.receiver, f.args, f.method), f.text) + expected;
  EXPECT_EQ(printed(p), expected);
}

// The chain is fresher, fresh, older. Only the last holds a frame, so the printer has to follow
// two links before its first line and must not report an empty stack on the way.
TEST_F(StackPrintTest, ChunksWithoutFramesAreSkippedForTheOlderOnes) {
  oop p = process();
  oop older = chunkOf(p);
  oop fresh = newChunk(), fresher = newChunk();
  storePointer(fresh, ChunkLink, older);
  storePointer(fresher, ChunkLink, fresh);
  storePointer(p, ProcessStackChunk, fresher);
  EXPECT_EQ(printed(p), line(older, 1, "UndefinedObject>>run"));
}

TEST_F(StackPrintTest, AProcessWithoutFramesPrintsStackEmpty) {
  // Both kinds of empty stack are covered: a chunk without frames and no chunk at all. The two
  // rounds write to the same log, hence two lines in the expectation.
  for (oop chunk : {newChunk(), nilOop}) {
    oop p = process();
    storePointer(p, ProcessStackChunk, chunk);
    writeCallStack(p, 1000);
  }
  EXPECT_EQ(log.text(), "stack empty\nstack empty\n");
}

TEST_F(StackPrintTest, PrintingStopsAtTheFrameLimit) {
  // Exactly 1000 frames fit the limit and print no "..."; with 1001 the oldest frame gives way to
  // it.
  for (uint32_t frames : {1000u, 1001u}) {
    oop p = process();
    oop chunk = chunkOf(p);
    ChunkWriter writer(chunk);
    writer.lastFp = 1;
    std::vector<std::pair<oop, uint32_t>> positions = {{chunk, 1}};
    while (positions.size() < frames) {
      // A frame without arguments advances fp by 4, and the slot 3 past its fp must still lie in
      // the chunk. After fp 9 the next would be 13, needing slot 16.
      if (writer.lastFp + 4 + 3 >= stackChunkSlots) {  // the next frame goes to a new chunk
        oop next = newChunk();
        storePointer(next, ChunkLink, writer.chunk);
        storePointer(next, ChunkFirstSlot, p);
        // Printing starts at the process's chunk, so this must name the newest one, with ChunkLink
        // leading back to the older.
        storePointer(p, ProcessStackChunk, next);
        writer = ChunkWriter(next);
      }
      positions.push_back({writer.chunk, writer.frame(nilOop, {}, k.runMethod)});
    }
    std::string expected;
    for (size_t i = 0; i < 1000; i++) {
      // Counts back from the newest. With 1001 positions, i runs from index 1000 down to index 1,
      // leaving out index 0, the first frame.
      const auto &at = positions[positions.size() - 1 - i];
      expected += line(at.first, at.second, "UndefinedObject>>run");
    }
    if (frames > 1000) expected += "...\n";
    // Without this the second round would also read back the first round's lines.
    std::remove(log.path.c_str());
    EXPECT_EQ(printed(p), expected) << frames << " frames";
  }
}

TEST_F(StackPrintTest, TheActiveStackIsSavedBeforeItIsPrinted) {
  // The pushes move vmSP away from what the chunk last recorded, so the checks below pass only if
  // printing first writes the current top and stack offset back.
  push(smallIntFor(1));
  push(smallIntFor(2));
  writeActiveStack();
  EXPECT_EQ(log.text(), line(k.activeChunk, 1, "UndefinedObject>>run"));
  EXPECT_EQ(fetchPointer(k.activeChunk, ChunkSavedTop), smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmSP))));
  // vmSP and vmFP are byte addresses and slots are 4 bytes wide: a difference of 20 is an offset
  // of 5.
  EXPECT_EQ(infoStackOffset(frameInfo(vmFP)), (vmSP - vmFP) / 4);
}

TEST_F(StackPrintTest, ClassNamesAndStrings) {
  oop metaclass = classOf(k.dog);
  writeClassName(k.dog, 0);
  hostLog("|");
  writeClassName(metaclass, 5);
  hostLog("|");
  writeClassName(metaclass, 1);  // the class itself is one level too deep
  hostLog("|");
  // Strings are cut at 100 characters, so 150 letters leave 100.
  writeByteString(newByteString(std::string(150, 'a')));
  hostLog("|");
  writeByteString(newByteString("%s%n%d"));  // printed, never interpreted
  hostLog("|");
  // Neither an Array, a SmallInteger nor nil is a byte string; all three print nothing, so the
  // expected text ends at the last bar.
  writeByteString(newArray({nilOop}));
  writeByteString(smallIntFor(65));
  writeByteString(nilOop);
  EXPECT_EQ(log.text(), "bad class|Dog class|bad class class|" + std::string(100, 'a') + "|%s%n%d|");
}

TEST_F(StackPrintTest, ADamagedStackEndsThePrintingQuietly) {
  struct Case {
    // The damage functions capture nothing, as plain function pointers require, and get all they
    // alter as arguments.
    const char *name;
    void (*damage)(oop process, oop chunk, oop array);
    uint32_t soundFrames;  // printed before the damage
    bool emptyStack = false;
  };
  // Frames stand at fp 9, 5 and 1, and printing goes in that order until it meets the damage. A
  // bad caller link in frame 5 still lets 9 and 5 print; a bad chunk link matters only after all
  // three.
  const Case cases[] = {
      {"chunk link to a non-chunk", [](oop, oop chunk, oop array) { storePointer(chunk, ChunkLink, array); }, 3},
      {"caller link past the chunk's start",
       [](oop, oop chunk, oop) { longAtPut(frameInfoAddress(slotAddress(chunk, 5)), infoForActivation(100)); }, 2},
      {"method slot holding a SmallInteger",
       [](oop, oop chunk, oop) { longAtPut(slotAddress(chunk, 9) + 4, smallIntFor(1)); }, 0},
      {"frame index past the chunk's end",
       [](oop, oop chunk, oop) { storePointer(chunk, ChunkSavedFrame, smallIntFor(600)); }, 0},
      {"empty chunks linked in a ring",
       [](oop p, oop chunk, oop) {
         // The process no longer reaches its own chunk, only two empty ones linking to each other.
         // The printer has to stop by itself and finds no frame, so it reports an empty stack.
         oop a = newChunk(), b = newChunk();
         storePointer(a, ChunkLink, b);
         storePointer(b, ChunkLink, a);
         storePointer(p, ProcessStackChunk, a);
       },
       0, true},
  };
  for (const Case &c : cases) {
    oop p = process();
    oop chunk = chunkOf(p);
    ChunkWriter writer(chunk);
    writer.lastFp = 1;
    writer.frame(nilOop, {}, k.runMethod);  // fp 5
    writer.frame(nilOop, {}, k.runMethod);  // fp 9
    c.damage(p, chunk, newArray({nilOop, nilOop, nilOop, nilOop}));
    std::string expected = c.emptyStack ? "stack empty\n" : "";
    const uint32_t fps[] = {9, 5, 1};
    for (uint32_t i = 0; i < c.soundFrames; i++) expected += line(chunk, fps[i], "UndefinedObject>>run");
    std::remove(log.path.c_str());
    EXPECT_EQ(printed(p), expected) << c.name;
  }
}

using StackPrintDeathTest = StackPrintTest;

// The flag that keeps the fatal-error printing from running twice lasts for
// the whole run, so these run in a child.
TEST_F(StackPrintDeathTest, AFatalErrorPrintsTheActiveStackOnce) {
  // The child writes to the same log file, which the parent reads once the child has ended. Exit
  // status 3 shows that both calls returned.
  EXPECT_EXIT(
      {
        printCallStackForFatalError();
        printCallStackForFatalError();
        hostExitWithStatus(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(log.text(), line(k.activeChunk, 1, "UndefinedObject>>run"));
}

TEST_F(StackPrintDeathTest, NothingIsPrintedWithoutARunningProcess) {
  // Clearing vmStack affects only the child's memory; the parent's heap state stays as loaded.
  EXPECT_EXIT(
      {
        vmStack = nilOop;
        printCallStackForFatalError();
        hostExitWithStatus(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(log.text(), "");
}

}  // namespace
