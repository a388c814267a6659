// Table rows for the arithmetic tests: operands described as values, made
// into objects once the heap is loaded, and the expected outcome.
#ifndef PLOVEX_TESTS_OPERANDS_H
#define PLOVEX_TESTS_OPERANDS_H

#include <cmath>
#include <limits>
#include <ostream>

#include "tests/primitives/primitivefixture.h"

// Lets a test table be written as plain values, since objects cannot exist before a heap does. A
// Case names a primitive, its operands and the outcome; makeOperand() turns an operand into an oop
// inside the running test, and the stream operators print a row in readable form. In both Operand
// and Outcome the kind decides which of the two number fields counts.
struct Operand {
  enum Kind { None, Small, Large4, Large5, Float, Nil, Bytes4 } kind;
  // Wide enough to keep both a negative SmallInteger and 0xFFFFFFFF unchanged.
  int64_t integer;
  double real;
};

inline Operand I(int64_t v) { return {Operand::Small, v, 0}; }
// Makes a 4-byte object even where a SmallInteger would do: L(7) becomes the bytes 7, 0, 0, 0.
inline Operand L(uint32_t v) { return {Operand::Large4, v, 0}; }
inline Operand F(double v) { return {Operand::Float, 0, v}; }
constexpr Operand NoArgument = {Operand::None, 0, 0};
constexpr Operand Nil = {Operand::Nil, 0, 0};
constexpr Operand Large5Bytes = {Operand::Large5, 0, 0};     // 2^32
constexpr Operand ByteArray4 = {Operand::Bytes4, 0, 0};      // 4 bytes, not an integer

struct Outcome {
  enum Kind { Fails, Integer, Boolean, Unsigned, Real, Point } kind;
  int64_t integer;
  double real;
};

constexpr Outcome Fails = {Outcome::Fails, 0, 0};
inline Outcome Int(int64_t v) { return {Outcome::Integer, v, 0}; }
inline Outcome Bool(bool v) { return {Outcome::Boolean, v, 0}; }
inline Outcome U32(uint32_t v) { return {Outcome::Unsigned, v, 0}; }
inline Outcome Real(double v) { return {Outcome::Real, 0, v}; }
constexpr Outcome MakesPoint = {Outcome::Point, 0, 0};

struct Case {
  int32_t primitive;
  Operand receiver, argument;
  Outcome outcome;
};

inline std::ostream &operator<<(std::ostream &out, const Operand &o) {
  switch (o.kind) {
    case Operand::None: return out << "-";
    case Operand::Small: return out << o.integer;
    case Operand::Large4: return out << "Large(" << o.integer << ")";
    case Operand::Large5: return out << "Large5";
    case Operand::Float: return out << "Float(" << o.real << ")";
    case Operand::Nil: return out << "nil";
    case Operand::Bytes4: return out << "ByteArray";
  }
  return out;
}

// For example, {1, I(3), L(7)} prints as "primitive 1 3 Large(7)".
inline std::ostream &operator<<(std::ostream &out, const Case &c) {
  return out << "primitive " << c.primitive << " " << c.receiver << " " << c.argument;
}

// NaN is unequal to itself, so an expected NaN has to be checked with isnan rather than ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

inline oop makeOperand(const Operand &o) {
  switch (o.kind) {
    case Operand::Small: return smallIntFor(static_cast<int32_t>(o.integer));
    case Operand::Large4: return PrimitiveFixture::largePositive32(static_cast<uint32_t>(o.integer));
    case Operand::Large5: return PrimitiveFixture::largePositive({0, 0, 0, 0, 1});
    case Operand::Float: return PrimitiveFixture::floatObject(o.real);
    case Operand::Bytes4: {
      oop bytes = allocate(splObj(ClassByteArray), 4);
      // The bytes read as the integer 1, so accepting the wrong class would produce a plausible
      // number instead of a failure.
      firstByteOf(bytes)[0] = 1;
      return bytes;
    }
    case Operand::Nil:
    // A missing argument also comes out as nil, so the caller must test for None before pushing,
    // or a unary primitive would get an extra argument.
    case Operand::None: break;
  }
  return nilOop;
}

#endif
