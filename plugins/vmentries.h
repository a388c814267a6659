// The virtual machine's own named functions and variables: the module
// named "" of the built-in table.
#ifndef PLOVEX_VMENTRIES_H
#define PLOVEX_VMENTRIES_H

#include <cstdint>

// Variables a windowed host fills in and its plugins reach by name: the
// main window's handle and the window-message hooks.
extern uintptr_t mainWindowHandle;
extern uintptr_t firstMessageHook;
extern uintptr_t preMessageHook;

// Told of every module that goes: drops cached functions of that module.
int32_t vmModuleUnloaded(const char *moduleName);
// The screen depth as a SmallInteger; fails when the host does not know it.
void primitiveScreenDepth();
// One SmallInteger argument; fails when the host cannot do it.
void primitiveDisablePowerManager();

// The browser link (browserprimitives.cpp).
void primitivePluginBrowserReady();
void primitivePluginRequestURLStream();
void primitivePluginRequestURL();
void primitivePluginPostURL();
void primitivePluginRequestState();
void primitivePluginRequestFileHandle();
void primitivePluginDestroyRequest();

#endif
