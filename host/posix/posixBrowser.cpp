// The browser link: a POSIX host never runs inside a browser, so the
// request primitives fail.
#include "host/hostinterface.h"

int32_t hostBrowserEmbedded(void) { return 0; }
int32_t hostBrowserConnected(void) { return 0; }
int32_t hostBrowserSend(int32_t id, int32_t post, const uint8_t *record, uint32_t length) { return -1; }
