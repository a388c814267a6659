// The table rows of the module primitives, with the routines they name
// (plugins/moduleprimitives.cpp).
#ifndef PLOVEX_PLUGINROWS_H
#define PLOVEX_PLUGINROWS_H

#include "primitives/routines.h"

void primitiveUnloadModule();
void primitiveListBuiltinModule();
void primitiveListLoadedModule();

inline constexpr PrimitiveRow PluginRows[] = {
    {571, 571, 1, primitiveUnloadModule},
    {572, 572, 1, primitiveListBuiltinModule},
    {573, 573, 1, primitiveListLoadedModule},
};

#endif
