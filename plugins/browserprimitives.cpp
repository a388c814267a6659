// The virtual machine's primitives of the browser link: requests to fetch
// or post a URL through the browser the machine is embedded in, their
// states and results. The host carries the records (hostBrowserSend).
#include <cstring>
#include <string>

#include "host/hostinterface.h"
#include "plugins/FilePlugin/filemodule.h"
#include "plugins/browserrequests.h"
#include "plugins/moduleregistry.h"
#include "plugins/proxytable.h"
#include "plugins/vmentries.h"

namespace {

const InterpreterProxy &proxy() { return *interpreterProxy(); }

bool argumentsAre(int32_t count) {
  if (proxy().currentArgCount() == count) return true;
  proxy().primFail();
  return false;
}

// The bytes of the byte object at that depth; false with the primitive
// failed for anything else.
bool bytesAt(int32_t depth, std::string *out) {
  ProxyOop object = proxy().stackAt(depth);
  if (!proxy().isByteFormat(object)) return proxy().primFail(), false;
  const auto *bytes = static_cast<const char *>(proxy().indexedFieldsPointerOf(object));
  out->assign(bytes, static_cast<size_t>(proxy().dataByteSizeOf(object)));
  return true;
}

void answer(ProxyOop value) { proxy().stackDropThenPush(proxy().currentArgCount() + 1, value); }

// Starts the request and sends it; the id answered, or the primitive failed.
void request(const std::string &url, const std::string &target, const std::string *data, int32_t semaphoreIndex) {
  if (!browserTransport->embedded() || isLocalFileUrl(url.data(), url.size())) return proxy().primFail();
  int32_t id = browserRequestStart(semaphoreIndex);
  if (id < 0) return proxy().primFail();
  std::vector<uint8_t> record = browserRequestRecord(url, target, data);
  int32_t sent = browserTransport->send(id, data != nullptr, record.data(), static_cast<uint32_t>(record.size()));
  // A record that did not go whole will never be answered.
  if (sent == 0) browserRequestAnswer(id, false, "");
  answer(proxy().smallIntFor(id));
}

// The live request the one argument names, or null with the primitive failed.
BrowserRequest *requestAt(int32_t *id) {
  if (!argumentsAre(1)) return nullptr;
  *id = proxy().stackSmallIntAt(0);
  BrowserRequest *r = proxy().primFailed() ? nullptr : browserRequestOf(*id);
  if (!r) proxy().primFail();
  return r;
}

}  // namespace

void primitivePluginBrowserReady() {
  if (!argumentsAre(0) || !browserTransport->embedded()) return proxy().primFail();
  answer(browserTransport->connected() ? proxy().trueValue() : proxy().falseValue());
}

void primitivePluginRequestURLStream() {
  std::string url;
  if (!argumentsAre(2) || !bytesAt(1, &url)) return;
  int32_t semaphore = proxy().stackSmallIntAt(0);
  if (!proxy().primFailed()) request(url, "", nullptr, semaphore);
}

void primitivePluginRequestURL() {
  std::string url, target;
  if (!argumentsAre(3) || !bytesAt(2, &url) || !bytesAt(1, &target)) return;
  int32_t semaphore = proxy().stackSmallIntAt(0);
  if (!proxy().primFailed()) request(url, target, nullptr, semaphore);
}

void primitivePluginPostURL() {
  std::string url, target, data;
  if (!argumentsAre(4) || !bytesAt(3, &url)) return;
  if (proxy().stackAt(2) != proxy().nilValue() && !bytesAt(2, &target)) return;
  if (!bytesAt(1, &data)) return;
  int32_t semaphore = proxy().stackSmallIntAt(0);
  if (!proxy().primFailed()) request(url, target, &data, semaphore);
}

void primitivePluginRequestState() {
  int32_t id;
  BrowserRequest *r = requestAt(&id);
  if (!r) return;
  const InterpreterProxy &p = proxy();
  answer(r->state == RequestPending ? p.nilValue() : r->state == RequestSucceeded ? p.trueValue() : p.falseValue());
}

// The result names a local file the browser fetched into; it opens through
// the file module, sandbox and all.
void primitivePluginRequestFileHandle() {
  int32_t id;
  BrowserRequest *r = requestAt(&id);
  if (!r) return;
  if (!r->hasResult || !namedFunction(nullptr, "FilePlugin")) return proxy().primFail();
  ProxyOop record = fileOpenReadOnlyRecord(r->result.data(), static_cast<uint32_t>(r->result.size()));
  if (record && !proxy().primFailed()) answer(record);
}

void primitivePluginDestroyRequest() {
  int32_t id;
  if (!requestAt(&id)) return;
  browserRequestDestroy(id);
  proxy().stackDrop(1);
}
