// The exact bytes each assembler helper emits, per bytecode family and at
// the edges of the one-byte ranges.
#include <gtest/gtest.h>

#include <functional>

#include "tools/heapwriter/assembler.h"

namespace {

// Assembles short sequences and compares the emitted bytes with literal ones. Each table row pairs
// a callback with its bytes, and the tests hand the callback a fresh MethodAssembler, whose code
// gathers the output and whose ok tells whether the operands fitted. The jump test instead decodes
// the offsets: position marks a place for jumpBack, while jumpForward returns the place of a jump
// that land must complete once its target is reached.
struct EncodingCase {
  const char *what;
  std::function<void(MethodAssembler &)> emit;
  std::vector<uint8_t> bytes;
};

// Rows sit on both sides of a change of encoding: slot 22 is the last one-byte push, slot 23 needs
// two. Extended operands differ: push slot 23 and the field forms write the index plus 1, store
// and pop slot write it as is. A literal send outside the one-byte forms pushes the selector
// first, 159 + 22 = 181. Short jumps add 128 to the offset; long ones put offset = (high - 128) *
// 256 + low, so -300 is 126, 212.
const EncodingCase EncodingCases[] = {
    {"push slot 0", [](MethodAssembler &a) { a.pushSlot(0); }, {0}},
    {"push slot 22", [](MethodAssembler &a) { a.pushSlot(22); }, {22}},
    {"push slot 23", [](MethodAssembler &a) { a.pushSlot(23); }, {192, 24}},
    {"store slot 1", [](MethodAssembler &a) { a.storeSlot(1); }, {23}},
    {"store slot 11", [](MethodAssembler &a) { a.storeSlot(11); }, {33}},
    {"store slot 12", [](MethodAssembler &a) { a.storeSlot(12); }, {193, 12}},
    {"pop into slot 1", [](MethodAssembler &a) { a.popIntoSlot(1); }, {34}},
    {"pop into slot 11", [](MethodAssembler &a) { a.popIntoSlot(11); }, {44}},
    {"pop into slot 40", [](MethodAssembler &a) { a.popIntoSlot(40); }, {194, 40}},
    {"holder", [](MethodAssembler &a) { a.storeHolder(3); a.popIntoHolder(4); }, {195, 3, 196, 4}},
    {"push field 0", [](MethodAssembler &a) { a.pushField(0); }, {45}},
    {"push field 23", [](MethodAssembler &a) { a.pushField(23); }, {68}},
    {"push field 24", [](MethodAssembler &a) { a.pushField(24); }, {197, 25}},
    {"pop into field 15", [](MethodAssembler &a) { a.popIntoField(15); }, {84}},
    {"pop into field 16", [](MethodAssembler &a) { a.popIntoField(16); }, {199, 17}},
    {"store field 1", [](MethodAssembler &a) { a.storeField(1); }, {86}},
    {"store field 2", [](MethodAssembler &a) { a.storeField(2); }, {198, 3}},
    {"send 0 args", [](MethodAssembler &a) { a.sendLiteral(21, 0); }, {108}},
    {"send 1 arg", [](MethodAssembler &a) { a.sendLiteral(0, 1); }, {109}},
    {"send 2 args", [](MethodAssembler &a) { a.sendLiteral(21, 2); }, {152}},
    {"send literal 22", [](MethodAssembler &a) { a.sendLiteral(22, 1); }, {181, 154}},
    {"send 3 args", [](MethodAssembler &a) { a.sendLiteral(0, 3); }, {159, 156}},
    {"send 6 from stack", [](MethodAssembler &a) { a.sendStack(6); }, {200, 6}},
    {"super send", [](MethodAssembler &a) { a.superSend(2); }, {201, 2}},
    {"push literal", [](MethodAssembler &a) { a.pushLiteral(0); a.pushLiteral(31); }, {159, 190}},
    {"push integers", [](MethodAssembler &a) { a.pushInteger(-1); a.pushInteger(2); a.pushInteger(3); a.pushInteger(255); },
     {215, 218, 191, 3, 191, 255}},
    {"constants", [](MethodAssembler &a) { a.pushTrue(); a.pushFalse(); a.pushNil(); a.pushContext(); a.pop(); },
     {212, 213, 214, 211, 210}},
    {"closures", [](MethodAssembler &a) { a.makeClosure(2, false); a.makeClosure(0, true); }, {202, 2, 203, 0}},
    {"short jumps", [](MethodAssembler &a) { a.jump(JumpKind::Always, 0); a.jump(JumpKind::IfTrue, -128); a.jump(JumpKind::IfFalse, 127); },
     {204, 128, 205, 0, 206, 255}},
    {"long jumps", [](MethodAssembler &a) { a.jump(JumpKind::Always, 128); a.jump(JumpKind::IfTrue, -300); a.jump(JumpKind::IfFalse, -129); },
     {207, 128, 128, 208, 126, 212, 209, 127, 127}},
    {"returns", [](MethodAssembler &a) { a.returnReceiver(); a.returnTrue(); a.returnFalse(); a.returnNil(); a.returnTop(); a.blockReturn(); },
     {219, 220, 221, 222, 223, 224}},
    {"special sends", [](MethodAssembler &a) { a.sendSpecial(SpecialSend::Add); a.sendSpecial(SpecialSend::PointY); a.sendSpecial(SpecialSend::Identical); },
     {225, 255, 247}},
};

TEST(Assembler, EmitsTheShortestEncoding) {
  for (const EncodingCase &c : EncodingCases) {
    // Code accumulates in the assembler, so a shared one would carry the bytes of earlier rows.
    MethodAssembler a;
    c.emit(a);
    EXPECT_TRUE(a.ok) << c.what;
    EXPECT_EQ(a.code, c.bytes) << c.what;
  }
}

// Each operand lies just past a range or well beyond it. Slot and field 255 would be written as
// 256, which a byte cannot hold; literal pushes end at 31 and integers run from -1 to 255; a long
// jump reaches at most 32767 forward.
TEST(Assembler, RefusesOperandsNoEncodingHolds) {
  const std::function<void(MethodAssembler &)> bad[] = {
      [](MethodAssembler &a) { a.pushSlot(255); },     [](MethodAssembler &a) { a.pushLiteral(32); },
      [](MethodAssembler &a) { a.pushInteger(256); },  [](MethodAssembler &a) { a.pushInteger(-2); },
      [](MethodAssembler &a) { a.pushField(255); },    [](MethodAssembler &a) { a.jump(JumpKind::Always, 40000); },
      [](MethodAssembler &a) { a.sendLiteral(32, 3); },
  };
  for (const auto &emit : bad) {
    MethodAssembler a;
    emit(a);
    EXPECT_FALSE(a.ok);
    // Nothing may be left behind by a refusal. The send of literal 32 shows it best, as it needs
    // two instructions and could stop halfway.
    EXPECT_TRUE(a.code.empty());
  }
}

// A jump's offset counts from the instruction after it.
TEST(Assembler, ForwardAndBackwardJumpsLandOnTheirTargets) {
  MethodAssembler a;
  size_t loop = a.position();
  a.pushTrue();
  // The distance is unknown here; exit is the index of the jump's opcode, which land needs to fill
  // in the offset.
  size_t exit = a.jumpForward(JumpKind::IfFalse);
  // 600 bytes of body push both jumps out of the one-byte range of -128 to 127.
  for (int i = 0; i < 300; i++) a.pushNil(), a.pop();
  a.jumpBack(JumpKind::Always, loop);
  a.land(exit);
  a.returnNil();
  ASSERT_TRUE(a.ok);
  // Decodes a three-byte jump at the given index. The exit jump at 1 has to reach 607: 1 + 3 +
  // 603, stored as 130, 91.
  auto longTarget = [&](size_t at) {
    int offset = (a.code[at + 1] - 128) * 256 + a.code[at + 2];
    return static_cast<int>(at) + 3 + offset;
  };
  EXPECT_EQ(a.code[exit], 209);
  EXPECT_EQ(longTarget(exit), static_cast<int>(a.code.size()) - 1);
  // The last byte is returnNil and the three before it are the backward jump, so it starts at 608
  // - 4 = 604.
  size_t back = a.code.size() - 4;
  EXPECT_EQ(a.code[back], 207);
  EXPECT_EQ(longTarget(back), static_cast<int>(loop));

  MethodAssembler near;
  near.pushTrue();
  near.jumpBack(JumpKind::IfTrue, 0);
  // The jump occupies bytes 1 and 2, so the offset back to 0 counts from 3 and is -3.
  EXPECT_EQ(near.code, (std::vector<uint8_t>{212, 205, 128 - 3}));
}

}  // namespace
