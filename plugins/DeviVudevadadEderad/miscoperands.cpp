// Operands of the module's primitives, read through the proxy and checked
// for kind and size before any loop runs. A stack read that fails answers
// no object, which every kind test refuses: no separate check is needed.
#include "plugins/DeviVudevadadEderad/misc.h"

const InterpreterProxy *miscProxy;

namespace {

const InterpreterProxy &vm() { return *miscProxy; }

// Strings, ByteArrays and tables: plain byte objects, not methods.
bool isPlainBytes(ProxyOop value) { return vm().isWordOrByteFormat(value) && !vm().isWordFormat(value); }

}  // namespace

bool miscFail() {
  vm().primFail();
  return false;
}

bool miscArgCountIs(int32_t count) { return vm().currentArgCount() == count || miscFail(); }

bool miscBytesAt(int32_t depth, ByteSpan *out) {
  ProxyOop value = vm().stackAt(depth);
  if (!isPlainBytes(value)) return miscFail();
  out->bytes = static_cast<uint8_t *>(vm().dataPointerOf(value));
  out->size = static_cast<uint32_t>(vm().dataByteSizeOf(value));
  return true;
}

bool miscWordsAt(int32_t depth, WordSpan *out) {
  ProxyOop value = vm().stackAt(depth);
  if (!vm().isWordFormat(value)) return miscFail();
  out->words = static_cast<uint32_t *>(vm().dataPointerOf(value));
  out->size = static_cast<uint32_t>(vm().dataByteSizeOf(value)) / 4;
  return true;
}

bool miscIntAt(int32_t depth, int32_t *out) {
  ProxyOop value = vm().stackAt(depth);
  if (!vm().isSmallInt(value)) return miscFail();
  *out = vm().smallIntValueOf(value);
  return true;
}

bool miscTableAt(int32_t depth, const uint8_t **out) {
  ByteSpan table;
  if (!miscBytesAt(depth, &table)) return false;
  if (table.size < 256) return miscFail();
  *out = table.bytes;
  return true;
}

void miscAnswerReceiver() { vm().stackDrop(vm().currentArgCount()); }

void miscAnswerInt(int32_t value) { vm().stackDropThenPush(vm().currentArgCount() + 1, vm().smallIntFor(value)); }

int32_t miscSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  miscProxy = proxy;
  return 1;
}

const char *miscModuleName() { return "DeviVudevadadEderad 22 January 2002 (i)"; }
