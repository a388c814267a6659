// The browser request table and the request record.
#include "plugins/browserrequests.h"

#include <cctype>
#include <cstring>

#include "host/hostinterface.h"

namespace {

// Keeps requests in a fixed table from start to destruction and builds the bytes they are sent as.
// Starting claims a slot and gives out an id, through which answers, queries and destruction all
// find the slot again. Destroying moves the slot's generation on, so older ids stop matching.
BrowserRequest requests[BrowserRequestSlots];

// Ids stay positive SmallIntegers: 2^20 generations of each slot.
constexpr uint32_t GenerationMask = (1u << 20) - 1;

// The slot takes the low 7 bits and the generation the 20 above: slot 5 in generation 3 is 3 * 128
// + 5 = 389.
int32_t idOf(int32_t slot) { return static_cast<int32_t>((requests[slot].generation & GenerationMask) << 7) | slot; }

void append32(std::vector<uint8_t> *out, uint32_t v) {
  const auto *b = reinterpret_cast<const uint8_t *>(&v);
  out->insert(out->end(), b, b + 4);
}

void appendCounted(std::vector<uint8_t> *out, const std::string &bytes) {
  append32(out, static_cast<uint32_t>(bytes.size()));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

}  // namespace

int32_t browserRequestStart(int32_t semaphoreIndex) {
  for (int32_t slot = 0; slot < BrowserRequestSlots; slot++) {
    BrowserRequest &r = requests[slot];
    if (r.used) continue;
    // Carried over the reset below; starting again from 0 would bring ids of destroyed requests
    // back to life.
    uint32_t generation = r.generation;
    r = BrowserRequest{true, generation, semaphoreIndex, RequestPending, false, ""};
    return idOf(slot);
  }
  return -1;
}

BrowserRequest *browserRequestOf(int32_t id) {
  if (id < 0) return nullptr;
  int32_t slot = id & (BrowserRequestSlots - 1);
  return requests[slot].used && idOf(slot) == id ? &requests[slot] : nullptr;
}

void browserRequestDestroy(int32_t id) {
  if (BrowserRequest *r = browserRequestOf(id)) {
    r->used = false;
    r->result.clear();
    r->generation = (r->generation + 1) & GenerationMask;
  }
}

void browserRequestsClear() {
  // A free slot's current id matches no live request, so destroying it does nothing and its
  // generation stays.
  for (int32_t slot = 0; slot < BrowserRequestSlots; slot++) browserRequestDestroy(idOf(slot));
}

bool browserRequestAnswer(int32_t id, bool succeeded, const std::string &result) {
  BrowserRequest *r = browserRequestOf(id);
  if (!r) return false;
  r->state = succeeded ? RequestSucceeded : RequestFailed;
  r->hasResult = succeeded;
  r->result = succeeded ? result : "";
  // Signalled last, so that whoever it wakes finds the state and result already stored.
  hostSignalSemaphoreFromThread(r->semaphoreIndex);
  return true;
}

bool isLocalFileUrl(const char *url, size_t length) {
  size_t at = 0;
  while (at < length && url[at] == ' ') at++;
  static const char Scheme[] = "file:";
  // This check keeps the comparison below within the URL, which is not assumed to end in a zero
  // byte.
  if (length - at < sizeof Scheme - 1) return false;
  for (size_t i = 0; i < sizeof Scheme - 1; i++)
    if (std::tolower(static_cast<unsigned char>(url[at + i])) != Scheme[i]) return false;
  return true;
}

std::vector<uint8_t> browserRequestRecord(const std::string &url, const std::string &target, const std::string *data) {
  std::vector<uint8_t> record;
  appendCounted(&record, url);
  appendCounted(&record, target);
  // Empty data still adds a zero length, whereas null data adds nothing.
  if (data) appendCounted(&record, *data);
  return record;
}

const BrowserTransport HostBrowser = {hostBrowserEmbedded, hostBrowserConnected, hostBrowserSend};
const BrowserTransport *browserTransport = &HostBrowser;
