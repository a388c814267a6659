// Collector state. Allocation and collection are not built yet; loading an
// image resets what exists.
#include "objectmemory/collector.h"

void resetCollectorState() {}
void clearYoungRoots() {}
