// The terminal setting a serial line takes on POSIX hosts.
#ifndef PLOVEX_SERIALPLUGIN_SERIALTERMIOS_H
#define PLOVEX_SERIALPLUGIN_SERIALTERMIOS_H

#ifndef _WIN32
#include <termios.h>

#include "plugins/SerialPlugin/serialline.h"

// Turns *t (as read from the device) into the raw setting for line; false,
// with errno EINVAL, for a rate the terminal has no speed for.
bool serialTermiosFor(const SerialLine &line, termios *t);
#endif

#endif
