// A serial line setting as the image gives it (nine small integers) and the
// checked form both hosts apply.
#ifndef PLOVEX_SERIALPLUGIN_SERIALLINE_H
#define PLOVEX_SERIALPLUGIN_SERIALLINE_H

#include <cstdint>

constexpr int32_t SerialPortCount = 16;  // ports 1..16

enum class StopBits { OneAndHalf, One, Two };
enum class Parity { None, Odd, Even };
// Input: none, XON/XOFF, the DTR line. Output: none, XON/XOFF, the CTS line.
enum class FlowControl { None, Software, Hardware };

struct SerialLineArguments {
  int32_t baudRate, stopBitsType, parityType, dataBits, inFlowControl, outFlowControl, xOnChar, xOffChar;
};

struct SerialLine {
  uint32_t baudRate;
  uint8_t dataBits;  // 5..8
  StopBits stopBits;
  Parity parity;
  FlowControl inFlow, outFlow;
  uint8_t xOn, xOff;
};

// False for any value outside its encoding: stop bits 0-2, parity 0-2,
// 5 to 8 data bits, flow control 0-2, a positive rate, characters 0-255.
bool decodeSerialLine(const SerialLineArguments &arguments, SerialLine *line);

// The bytes [start, start + count - 1] (1-based) of an object of size bytes;
// false when any lies outside it. No sum can wrap.
bool serialSpanFits(int32_t start, int32_t count, int32_t size);

#endif
