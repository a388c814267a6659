// The deflate module: the image keeps every stream's state in its own
// objects; each primitive loads the fields it needs, does a bounded amount
// of work and writes the changed fields back. A primitive that fails has
// changed none of the fields.
#ifndef PLOVEX_ZIP_H
#define PLOVEX_ZIP_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *zipProxy;

int32_t zipSetInterpreter(const InterpreterProxy *proxy);
const char *zipModuleName();

void primitiveDeflateBlock();
void primitiveDeflateUpdateHashTable();
void primitiveZipSendBlock();
void primitiveInflateDecompressBlock();
void primitiveUpdateGZipCrc32();

// The reflected CRC-32 of RFC 1952 over bytes, neither inverted before nor
// after.
uint32_t updateCrc32(uint32_t crc, const uint8_t *bytes, uint64_t count);
// The same by carry-less multiplication, for count >= 64 and a multiple of
// 16, where crcFoldAvailable().
bool crcFoldAvailable();
uint32_t foldCrc32(uint32_t crc, const uint8_t *bytes, uint64_t count);

#endif
