// The virtual machine's side of the interpreter proxy: the one table every
// module receives.
#ifndef PLOVEX_PROXYTABLE_H
#define PLOVEX_PROXYTABLE_H

#include "plugins/interpreterproxy.h"

// Built on the first request; every request answers the same table.
const InterpreterProxy *interpreterProxy();

#endif
