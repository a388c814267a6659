// The image's requests through the browser it is embedded in: a table of
// 128 slots, each request named by an id that carries its slot and the
// slot's generation, so that a late answer to a destroyed request never
// lands in the one that took its slot; and the record a request is sent as.
#ifndef PLOVEX_BROWSERREQUESTS_H
#define PLOVEX_BROWSERREQUESTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t BrowserRequestSlots = 128;
// The longest result an answer may bring; a longer one fails its request.
constexpr uint32_t BrowserResultLimit = 1u << 20;

enum BrowserRequestState : int32_t { RequestFailed = 0, RequestSucceeded = 1, RequestPending = -1 };

struct BrowserRequest {
  bool used;
  uint32_t generation;
  int32_t semaphoreIndex;
  BrowserRequestState state;
  bool hasResult;
  std::string result;
};

// A new pending request's id (the lowest free slot), or -1 when all are in use.
int32_t browserRequestStart(int32_t semaphoreIndex);
// The live request an id names, or null.
BrowserRequest *browserRequestOf(int32_t id);
void browserRequestDestroy(int32_t id);
void browserRequestsClear();
// An answer: the live request takes the state and (when it succeeded) the
// result, and its semaphore is signalled; an answer for no live request is
// dropped. Answers whether it was taken.
bool browserRequestAnswer(int32_t id, bool succeeded, const std::string &result);

// Whether the URL, after leading blanks, names a local file ("file:" in
// any case): those are never fetched through the browser.
bool isLocalFileUrl(const char *url, size_t length);

// The record a request is sent as: URL length and bytes, target length and
// bytes, and for a post the data length and bytes; lengths 32-bit in host
// order.
std::vector<uint8_t> browserRequestRecord(const std::string &url, const std::string &target, const std::string *data);

// Where requests go: the host's link, unless a test puts another in.
struct BrowserTransport {
  int32_t (*embedded)();
  int32_t (*connected)();
  int32_t (*send)(int32_t id, int32_t post, const uint8_t *record, uint32_t length);
};
extern const BrowserTransport HostBrowser;
extern const BrowserTransport *browserTransport;

#endif
