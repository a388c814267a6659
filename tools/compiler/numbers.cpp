// Number literals: integers of any size as little-endian magnitudes, floats
// through the C library.
#include <cstdlib>

#include "tools/compiler/parser.h"

namespace {

// Turns the text of a number token into an integer magnitude or a double. numberLiteral picks the
// form from the letters in the text: an r means a radix integer, a point or a negative exponent
// means a float, and the rest is decimal. Integers grow one digit at a time through multiplyAdd,
// so their size is not tied to a machine word. Zero is the empty magnitude.
void multiplyAdd(std::vector<uint8_t> &magnitude, uint32_t factor, uint32_t addend) {
  uint32_t carry = addend;
  for (uint8_t &byte : magnitude) {
    uint32_t v = byte * factor + carry;
    byte = static_cast<uint8_t>(v & 0xFF);
    carry = v >> 8;
  }
  while (carry != 0) {
    magnitude.push_back(static_cast<uint8_t>(carry & 0xFF));
    carry >>= 8;
  }
}

// Anything that is not a digit or capital letter gives 99, above the largest radix of 36, so
// integerDigits refuses it.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool integerDigits(const std::string &digits, uint32_t radix, std::vector<uint8_t> &magnitude) {
  if (digits.empty()) return false;
  for (char c : digits) {
    int d = digitValue(c);
    if (d >= static_cast<int>(radix)) return false;
    multiplyAdd(magnitude, radix, static_cast<uint32_t>(d));
  }
  while (!magnitude.empty() && magnitude.back() == 0) magnitude.pop_back();
  return true;
}

}  // namespace

bool numberLiteral(const std::string &text, bool negative, LiteralValue &value) {
  value = LiteralValue{};
  value.negative = negative;
  size_t r = text.find('r');
  if (r != std::string::npos) {
    long radix = std::strtol(text.substr(0, r).c_str(), nullptr, 10);
    std::string digits = text.substr(r + 1);
    if (!digits.empty() && digits[0] == '-') {
      // The sign may follow the radix: 16r-FF is -255, and a minus in front as well cancels it.
      value.negative = !value.negative;
      digits.erase(0, 1);
    }
    value.kind = LiteralValue::Integer;
    return radix >= 2 && radix <= 36 && integerDigits(digits, static_cast<uint32_t>(radix), value.magnitude);
  }
  size_t e = text.find('e');
  bool fraction = text.find('.') != std::string::npos;
  bool negativeExponent = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
  if (fraction || negativeExponent) {
    value.kind = LiteralValue::Float;
    value.floatValue = std::strtod(text.c_str(), nullptr);
    if (negative) value.floatValue = -value.floatValue;
    return true;
  }
  value.kind = LiteralValue::Integer;
  // Without an exponent e is npos, and substr then takes the whole text.
  if (!integerDigits(text.substr(0, e), 10, value.magnitude)) return false;
  if (e != std::string::npos) {
    // Digits of the exponent, capped: a huge power of ten is an error.
    long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
    if (exponent > 10000) return false;
    // 12e2 stays an integer: 12 is multiplied by ten twice, giving 1200.
    for (long i = 0; i < exponent; i++) multiplyAdd(value.magnitude, 10, 0);
  }
  return true;
}
