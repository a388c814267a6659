// The MIDI module: numbered ports over the host's devices (midihost.h), their
// opening and closing, and the primitives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/hostinterface.h"
#include "plugins/MIDIPlugin/midihost.h"
#include "plugins/MIDIPlugin/midiplugin.h"
#include "plugins/MIDIPlugin/midiport.h"

namespace {

// Checks the arguments of each primitive, turns port numbers into host devices and keeps a
// MidiPort record for each open port. The numbers run over the outputs first, then the inputs, so
// both ranges depend on the counts taken by countPorts. Opening builds a record, opens the device
// and only then puts the record in its slot; closing goes the other way. The byte handling,
// threads and queues behind a record belong to midiport. A primitive reports failure through
// primFail and leaves its arguments on the stack.
const InterpreterProxy *proxy;
const MidiHost *installed;

constexpr int32_t PortSlots = 33;
constexpr int32_t DeviceLimit = 16;

// Indexed by port number, null while closed. The two kinds have at most 16 ports each, so the
// numbers fit. The announcer thread reads this array too, which is why slots change only through
// setSlot.
MidiPort *ports[PortSlots];
int32_t outputPorts, inputPorts;
int32_t storedParameter7;

void countPorts() {
  int32_t n = midiHost()->outputDevices();
  // One extra port stands for the mapper, and only where there is a real output. With 2 output
  // devices, port 0 is device -1 (the mapper), ports 1 and 2 are devices 0 and 1, and port 3 is
  // the first input.
  outputPorts = n > 0 ? std::min(n + 1, DeviceLimit) : 0;
  inputPorts = std::min(std::max(midiHost()->inputDevices(), 0), DeviceLimit);
}

bool isOutputPort(int32_t port) { return port >= 0 && port < outputPorts; }
bool isPort(int32_t port) { return port >= 0 && port < outputPorts + inputPorts; }

bool argumentsAre(int32_t count) {
  if (proxy->currentArgCount() == count) return true;
  proxy->primFail();
  return false;
}
// Drops the arguments and the receiver, then pushes the result in their place.
void answer(ProxyOop value) { proxy->stackDropThenPush(proxy->currentArgCount() + 1, value); }
void answerInt(int32_t value) { answer(proxy->smallIntFor(value)); }
// Drops only the arguments, which leaves the receiver as the result.
void answerReceiver() { proxy->stackDrop(proxy->currentArgCount()); }

// A port number argument naming one of the ports, else the primitive fails.
bool portAt(int32_t depth, int32_t *port) {
  *port = proxy->stackSmallIntAt(depth);
  if (proxy->primFailed()) return false;
  if (isPort(*port)) return true;
  proxy->primFail();
  return false;
}

bool bytesAt(int32_t depth, uint8_t **bytes, uint32_t *count) {
  ProxyOop object = proxy->stackAt(depth);
  if (!proxy->isByteFormat(object)) {
    proxy->primFail();
    return false;
  }
  *bytes = static_cast<uint8_t *>(proxy->dataPointerOf(object));
  *count = uint32_t(proxy->dataByteSizeOf(object));
  return !proxy->primFailed();
}

void portName(int32_t port, char *name, size_t size) {
  bool known = isOutputPort(port) ? midiHost()->outputName(port - 1, name, size)
                                  : midiHost()->inputName(port - outputPorts, name, size);
  // A device that gives no name is called by its number, as in "port 3".
  if (!known) std::snprintf(name, size, "port %d", int(port));
}

void setSlot(int32_t port, MidiPort *record) {
  // The announcer holds this lock for its whole pass over the slots, so once a slot has been
  // cleared here the record can be freed.
  std::lock_guard<std::mutex> hold(announcerLock());
  ports[port] = record;
}

bool openPort(int32_t port, int32_t semaphore) {
  auto record = std::make_unique<MidiPort>();
  portName(port, record->name, sizeof record->name);
  // Set before the device opens, since input may arrive at once and the callback reads it.
  record->semaphore = semaphore;
  char error[256] = {};
  const MidiHost *host = midiHost();
  if (isOutputPort(port)) {
    record->kind = MidiOutput;
    record->device = host->openOutput(port - 1, error, sizeof error);
    // The scheduler thread sends to record->device, so it starts only after the handle is stored.
    if (record->device) startScheduler(*record);
  } else {
    record->kind = MidiInput;
    // The driver gets the record's address, so the record must stay where it is until the input is
    // closed.
    record->device = host->openInput(port - outputPorts, midiInputArrived, record.get(), error, sizeof error);
    if (record->device) host->startInput(record->device);
  }
  if (!record->device) {
    hostLog("Failed to open MIDI %s device %s:\n%s\n", isOutputPort(port) ? "output" : "input", record->name, error);
    // The record is freed on return; no thread was started for it.
    return false;
  }
  setSlot(port, record.release());
  return true;
}

// Closing a closed port does nothing, which lets shutdown run over every slot. The slot is emptied
// first so that the announcer lets go of the record.
void closePort(int32_t port) {
  MidiPort *record = ports[port];
  if (!record) return;
  setSlot(port, nullptr);
  const MidiHost *host = midiHost();
  if (record->kind & MidiOutput) {
    // Joins the thread before the device closes, as it may be in the middle of a send. Messages
    // still waiting are dropped with the record.
    stopScheduler(*record);
    host->resetOutput(record->device);
    host->closeOutput(record->device);
  } else {
    host->stopInput(record->device);
    host->resetInput(record->device);
    host->closeInput(record->device);
  }
  delete record;
}

void resetPorts() {
  const MidiHost *host = midiHost();
  for (MidiPort *record : ports) {
    if (!record) continue;
    if (record->kind & MidiOutput) {
      // Waiting messages go first, or they would sound after the reset.
      clearSchedule(*record);
      host->resetOutput(record->device);
    } else {
      host->stopInput(record->device);
      host->resetInput(record->device);
      host->startInput(record->device);
      clearInput(*record);
    }
  }
}

bool anyUnreadInput() {
  for (MidiPort *record : ports)
    if (record && (record->kind & MidiInput) && hasUnreadInput(*record)) return true;
  return false;
}

// Parameters whose value is fixed: {which, value}.
const int32_t FixedParameters[][2] = {{1, 1}, {3, 1}, {6, 1}, {12, 1}, {2, 100}, {4, 0}, {5, 0}, {11, 1000}};

// Answers false for an unknown number, and the primitive then fails.
bool parameter(int32_t which, int32_t *value) {
  for (const auto &row : FixedParameters)
    if (row[0] == which) return *value = row[1], true;
  switch (which) {
    case 7: *value = 0; return true;
    case 8: *value = midiAbsorbControllers ? 1 : 0; return true;
    case 9: *value = anyUnreadInput() ? 1 : 0; return true;
    case 10: *value = 0; return true;
    default: return false;
  }
}

// Fixed parameters and number 9 can't be set. Setting 10 resets the open ports whatever the value.
bool setParameter(int32_t which, int32_t value) {
  switch (which) {
    case 7: storedParameter7 = value; return true;
    case 8: midiAbsorbControllers = value != 0; return true;
    case 10: resetPorts(); return true;
    default: return false;
  }
}

void getParameter() {
  int32_t which = proxy->stackSmallIntAt(0), value;
  if (proxy->primFailed()) return;
  if (!parameter(which, &value)) return proxy->primFail();
  answerInt(value);
}

void putParameter() {
  int32_t which = proxy->stackSmallIntAt(1), value = proxy->stackSmallIntAt(0);
  if (proxy->primFailed()) return;
  if (!setParameter(which, value)) return proxy->primFail();
  answerReceiver();
}

}  // namespace

const MidiHost *midiHost() { return installed ? installed : systemMidiHost(); }

void midiUseHost(const MidiHost *host) {
  // Counting again can change which device a number names, so an open port would no longer match
  // its slot.
  installed = host;
  countPorts();
}

int32_t midiSetInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

const char *midiModuleName() { return "MIDIPlugin 22 January 2002 (i)"; }

int32_t midiInitialiseModule() {
  countPorts();
  return startAnnouncer(ports, PortSlots) ? 1 : 0;
}

int32_t midiShutdownModule() {
  for (int32_t port = 0; port < PortSlots; port++) closePort(port);
  stopAnnouncer();
  return 1;
}

int32_t midiModuleUnloaded(const char *) { return 1; }

void primitiveMIDIGetPortCount() {
  if (argumentsAre(0)) answerInt(outputPorts + inputPorts);
}

void primitiveMIDIGetPortName() {
  int32_t port;
  if (!argumentsAre(1) || !portAt(0, &port)) return;
  char name[256] = {};
  portName(port, name, sizeof name);
  int32_t length = int32_t(std::strlen(name));
  // The length is known before the string is made, and a failed allocation is caught before the
  // copy.
  ProxyOop text = proxy->instantiateClassSized(proxy->stringClass(), length);
  if (proxy->primFailed()) return;
  std::memcpy(proxy->dataPointerOf(text), name, size_t(length));
  answer(text);
}

void primitiveMIDIGetPortDirectionality() {
  int32_t port;
  if (argumentsAre(1) && portAt(0, &port)) answerInt(isOutputPort(port) ? 2 : 1);
}

void primitiveMIDIOpenPort() {
  int32_t port, semaphore = proxy->stackSmallIntAt(1);
  proxy->stackSmallIntAt(0);  // the interface clock rate: the host's clock is used
  // primFailed also catches a bad semaphore or clock rate from the two reads above.
  if (!argumentsAre(3) || proxy->primFailed() || !portAt(2, &port)) return;
  // Zero is accepted and means that no semaphore is signalled.
  if (semaphore < 0) return proxy->primFail();
  // Opening an open port succeeds and changes nothing: the first semaphore stays.
  if (!ports[port] && !openPort(port, semaphore)) return proxy->primFail();
  answerReceiver();
}

void primitiveMIDIClosePort() {
  int32_t port;
  if (!argumentsAre(1) || !portAt(0, &port)) return;
  closePort(port);
  answerReceiver();
}

void primitiveMIDIWrite() {
  int32_t port, time;
  uint8_t *bytes;
  uint32_t count;
  if (!argumentsAre(3) || !portAt(2, &port) || !bytesAt(1, &bytes, &count)) return;
  time = proxy->stackSmallIntAt(0);
  if (proxy->primFailed()) return;
  MidiPort *record = ports[port];
  if (!record || !(record->kind & MidiOutput)) return proxy->primFail();
  // The time is a delay from now in milliseconds, not a clock reading. Zero or a negative delay is
  // already due and goes out at once; the sum may wrap, which the due test allows for.
  int32_t consumed = midiWrite(*record, bytes, count, midiHost()->clock() + uint32_t(time));
  if (consumed < 0) return proxy->primFail();
  answerInt(consumed);
}

void primitiveMIDIRead() {
  int32_t port;
  uint8_t *bytes;
  uint32_t size;
  if (!argumentsAre(2) || !portAt(1, &port) || !bytesAt(0, &bytes, &size)) return;
  MidiPort *record = ports[port];
  // The first four bytes hold the time stamp, so a buffer needs room for at least one more.
  if (!record || !(record->kind & MidiInput) || size <= 4) return proxy->primFail();
  answerInt(int32_t(midiRead(*record, bytes, size)));
}

void primitiveMIDIGetClock() {
  // Keeps 28 bits, so the answer is never negative and starts again from 0 after 268,435,456 ms,
  // about three days.
  if (argumentsAre(0)) answerInt(int32_t(midiHost()->clock() & 0x0FFFFFFF));
}

void primitiveMIDIParameterGet() {
  if (argumentsAre(1)) getParameter();
}

void primitiveMIDIParameterSet() {
  if (argumentsAre(2)) putParameter();
}

void primitiveMIDIParameterGetOrSet() {
  int32_t count = proxy->currentArgCount();
  if (count == 1) return getParameter();
  if (count == 2) return putParameter();
  proxy->primFail();
}
