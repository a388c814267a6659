// The JPEG module: the hot loops of the image's baseline decoder. The image
// keeps the stream, component and table objects; each primitive reads what
// it needs, and a primitive that fails has written nothing.
#ifndef PLOVEX_JPEG_H
#define PLOVEX_JPEG_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *jpegProxy;

int32_t jpegSetInterpreter(const InterpreterProxy *proxy);
const char *jpegModuleName();

void primitiveDecodeMCU();
void primitiveIdctInt();
void primitiveColorConvertMCU();
void primitiveColorConvertGrayscaleMCU();

#endif
