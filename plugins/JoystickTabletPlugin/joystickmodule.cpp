// The joystick module: the joysticks' ranges are read when it starts, and
// each reading is packed (joystick.h). Tablets are not supported.
#include <vector>

#include "host/hostinterface.h"
#include "plugins/JoystickTabletPlugin/joystick.h"
#include "plugins/builtinmodules.h"
#include "plugins/interpreterproxy.h"

namespace {

const InterpreterProxy *joystickProxy;
std::vector<JoystickRange> ranges;  // one per joystick the system reports

int32_t hostCount() { return hostJoystickCount(); }
bool hostRange(int32_t index, JoystickRange *r) {
  int32_t v[4];
  if (!hostJoystickRange(index, v)) return false;
  *r = {v[0], v[1], v[2], v[3]};
  return true;
}
bool hostRead(int32_t index, JoystickPosition *p) {
  int32_t x, y, buttons;
  if (!hostJoystickRead(index, &x, &y, &buttons)) return false;
  *p = {x, y, static_cast<uint32_t>(buttons)};
  return true;
}

int32_t joystickSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  joystickProxy = proxy;
  return 1;
}

const char *joystickModuleName() { return "JoystickTabletPlugin 22 January 2002 (i)"; }

// A joystick whose range cannot be read is kept with an empty range: its
// readings then answer only the low bits of the position.
int32_t joystickInitialiseModule() {
  ranges.clear();
  int32_t count = joystickSource->count();
  for (int32_t i = 0; i < count && i < 16; i++) {
    JoystickRange r{};
    joystickSource->range(i, &r);
    ranges.push_back(r);
  }
  return 1;
}

int32_t joystickShutdownModule() {
  ranges.clear();
  return 1;
}

// index 1..count; anything else, or a reading that fails, answers 0.
void primitiveReadJoystick() {
  const InterpreterProxy &p = *joystickProxy;
  if (p.currentArgCount() != 1) return p.primFail();
  int32_t index = p.stackSmallIntAt(0);
  if (p.primFailed()) return;
  uint32_t answer = 0;
  JoystickPosition position;
  if (index >= 1 && static_cast<size_t>(index) <= ranges.size() && joystickSource->read(index - 1, &position))
    answer = packJoystickReading(ranges[static_cast<size_t>(index) - 1], position);
  ProxyOop reading = p.unsigned32ObjectFor(answer);
  if (!p.primFailed()) p.stackDropThenPush(2, reading);
}

void primitiveGetTabletParameters() { joystickProxy->primFail(); }
void primitiveReadTablet() { joystickProxy->primFail(); }

}  // namespace

const JoystickSource HostJoysticks = {hostCount, hostRange, hostRead};
const JoystickSource *joystickSource = &HostJoysticks;

const BuiltinExport JoystickTabletPluginExports[] = {
    {"setInterpreter", exportAddress(joystickSetInterpreter)},
    {"getModuleName", exportAddress(joystickModuleName)},
    {"initialiseModule", exportAddress(joystickInitialiseModule)},
    {"shutdownModule", exportAddress(joystickShutdownModule)},
    {"primitiveReadJoystick", exportAddress(primitiveReadJoystick)},
    {"primitiveGetTabletParameters", exportAddress(primitiveGetTabletParameters)},
    {"primitiveReadTablet", exportAddress(primitiveReadTablet)},
    {nullptr, nullptr},
};
