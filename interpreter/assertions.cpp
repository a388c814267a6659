/*
 * Formats a failed condition and its place into one message for fatalError.
 */
#include "interpreter/assertions.h"

#ifdef PLOVEX_ASSERTIONS
#include <cstdio>

#include "objectmemory/objectmemory.h"

void assertionFailed(const char *condition, const char *file, int line) {
  static char message[512];
  // Longer text is cut to 511 characters plus the terminator.
  std::snprintf(message, sizeof message, "assertion failed: %s at %s:%d", condition, file, line);
  fatalError(message);
}
#endif
