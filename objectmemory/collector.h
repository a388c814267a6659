#ifndef PLOVEX_COLLECTOR_H
#define PLOVEX_COLLECTOR_H

#include "objectmemory/objectmemory.h"

// Start values of the collector's counters and tunables, after loading.
void resetCollectorState();
void clearYoungRoots();

#endif
