// The digital-signature module: in-place digit multiplication and division
// of LargePositiveIntegers and the SHA-1 block function, each on objects the
// image owns and sized by the caller.
#ifndef PLOVEX_VAZAZUVA_DSA_H
#define PLOVEX_VAZAZUVA_DSA_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *dsaProxy;

// The LargePositiveInteger (exactly that class, of bytes) at that depth, or
// null with the primitive failed.
uint8_t *dsaLargePositiveAt(int32_t depth, int32_t *length);
// The word object of exactly that many words at that depth, or null with the
// primitive failed.
uint32_t *dsaWordsAt(int32_t depth, int32_t count);
// Fails unless the primitive was called with that many arguments.
bool dsaArgCountIs(int32_t count);
// The receiver stays, the arguments go, unless failed.
void dsaAnswerReceiver();

// SHA-1 of one 64-byte block: the schedule from the block's big-endian
// words, and the 80 rounds on the five state words.
void sha1ExpandBlock(const uint8_t *block, uint32_t *schedule);
void sha1HashBlock(const uint32_t *schedule, uint32_t *state);
// The two in portable code, and by the processor's SHA instructions where
// sha1RoundsAvailable(); the two above choose.
void sha1ExpandBlockPortably(const uint8_t *block, uint32_t *schedule);
void sha1HashBlockPortably(const uint32_t *schedule, uint32_t *state);
bool sha1RoundsAvailable();
void sha1ExpandBlockByRounds(const uint8_t *block, uint32_t *schedule);
void sha1HashBlockByRounds(const uint32_t *schedule, uint32_t *state);

void primitiveBigDivide();
void primitiveBigMultiply();
void primitiveExpandBlock();
void primitiveHashBlock();
void primitiveHighestNonZeroDigitIndex();
void primitiveHasSecureHashPrimitive();

int32_t dsaSetInterpreter(const InterpreterProxy *proxy);
const char *dsaModuleName();

#endif
