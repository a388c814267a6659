// The serial port module: its entry points and the table of open ports.
#ifndef PLOVEX_SERIALPLUGIN_SERIAL_H
#define PLOVEX_SERIALPLUGIN_SERIAL_H

#include <cstdint>

#include "plugins/SerialPlugin/serialsystem.h"
#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *serialProxy;

int32_t serialSetInterpreter(const InterpreterProxy *proxy);
const char *serialModuleName();
int32_t serialInitialiseModule();
int32_t serialShutdownModule();

// The handle of an open port 1..16, else NoSerialHandle.
SerialHandle serialPortHandle(int32_t port);
void serialPortRemember(int32_t port, SerialHandle handle);
// Closes every open port.
void serialCloseAll();

void primitiveSerialPortOpen();
void primitiveSerialPortClose();
void primitiveSerialPortRead();
void primitiveSerialPortWrite();

#endif
