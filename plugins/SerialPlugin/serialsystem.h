// The serial system calls of each host. A port is opened exclusively with
// its pending data discarded, reads answer at once with what has arrived,
// and writes never wait without bound for a line held by flow control.
#ifndef PLOVEX_SERIALPLUGIN_SERIALSYSTEM_H
#define PLOVEX_SERIALPLUGIN_SERIALSYSTEM_H

#include <cstddef>
#include <cstdint>

#include "plugins/SerialPlugin/serialline.h"

typedef intptr_t SerialHandle;
constexpr SerialHandle NoSerialHandle = -1;

enum class SerialOpenError { None, Open, Configure };

// Port 1..16 with that line setting; NoSerialHandle and the reason when it
// cannot be opened or the setting cannot be applied (the device is closed
// again then).
SerialHandle serialOpen(int32_t port, const SerialLine &line, SerialOpenError *error);
// Discards what is pending and closes; false when the close failed.
bool serialClose(SerialHandle handle);
// Bytes moved, 0 when nothing could be, -1 on an error.
long serialRead(SerialHandle handle, uint8_t *bytes, size_t count);
long serialWrite(SerialHandle handle, const uint8_t *bytes, size_t count);

#endif
