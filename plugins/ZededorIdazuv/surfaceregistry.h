// The surface registry: pixel memory owned outside the heap, named to the
// image by a small integer handle that a Form keeps as its bits. The owner
// supplies one dispatch record per kind of surface; the registry forwards
// each request to it with the owner's own surface id.
#ifndef PLOVEX_SURFACEREGISTRY_H
#define PLOVEX_SURFACEREGISTRY_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

struct SurfaceDispatch {
  int32_t majorVersion;
  int32_t minorVersion;
  int32_t (*getSurfaceFormat)(int32_t surfaceId, int32_t *width, int32_t *height, int32_t *depth, int32_t *isMSB);
  void *(*lockSurface)(int32_t surfaceId, int32_t *pitch, int32_t x, int32_t y, int32_t w, int32_t h);
  int32_t (*unlockSurface)(int32_t surfaceId, int32_t x, int32_t y, int32_t w, int32_t h);
  int32_t (*showSurface)(int32_t surfaceId, int32_t x, int32_t y, int32_t w, int32_t h);
};

int32_t surfaceSetInterpreter(const InterpreterProxy *proxy);
const char *surfaceModuleName();
int32_t surfaceInitialiseModule();
int32_t surfaceShutdownModule();

int32_t ioRegisterSurface(int32_t surfaceId, const SurfaceDispatch *dispatch, int32_t *handle);
int32_t ioUnregisterSurface(int32_t handle);
int32_t ioFindSurface(int32_t handle, const SurfaceDispatch *dispatch, int32_t *surfaceId);
int32_t ioGetSurfaceFormat(int32_t handle, int32_t *width, int32_t *height, int32_t *depth, int32_t *isMSB);
void *ioLockSurface(int32_t handle, int32_t *pitch, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t ioUnlockSurface(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t ioShowSurface(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h);

// For tests: the table's capacity.
uint32_t surfaceTableCapacity();

#endif
