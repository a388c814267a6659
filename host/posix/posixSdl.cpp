/*
 * Opens SDL2 at run time and fills one static table with its functions, all of them or none.
 * loadSdl has to run before sdl(), which merely returns what that attempt left behind.
 */
#include "host/posix/posixSdl.h"

#include <dlfcn.h>

#include <cstdlib>

static SdlLibrary library;
static const SdlLibrary *loaded = nullptr;
static const char *failure = nullptr;

static const SdlLibrary *bindFunctions(void *handle) {
#define PLOVEX_SDL_BIND(name)                                                    \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
  if (!library.name) return nullptr;
  PLOVEX_SDL_FUNCTIONS(PLOVEX_SDL_BIND)
#undef PLOVEX_SDL_BIND
  return &library;
}

static const SdlLibrary *load() {
  const char *hidden = std::getenv(HideSdlVariable);
  // A variable that is set but empty does not hide the library.
  if (hidden && *hidden) {
    failure = "hidden by PLOVEX_NO_SDL";
    return nullptr;
  }
  void *handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    failure = "libSDL2-2.0.so.0 cannot be loaded";
    return nullptr;
  }
  const SdlLibrary *bound = bindFunctions(handle);
  if (!bound) failure = "libSDL2-2.0.so.0 lacks a function plovex uses";
  return bound;
}

const SdlLibrary *loadSdl(const char **why) {
  static bool tried = false;
  // A failed attempt counts too: later calls repeat its reason without trying again.
  if (!tried) loaded = load();
  tried = true;
  if (why) *why = failure;
  return loaded;
}

const SdlLibrary *sdl() { return loaded; }
