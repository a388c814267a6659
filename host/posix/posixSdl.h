// The SDL2 library, loaded when a window or sound is wanted rather than
// linked, so that plovex starts where the library or a display is missing.
// Only the functions listed here are used; each is reached as sdl()->NAME(...).
#ifndef PLOVEX_POSIXSDL_H
#define PLOVEX_POSIXSDL_H

#include <SDL2/SDL.h>

#define PLOVEX_SDL_FUNCTIONS(X)                                                                                    \
  X(SDL_Init) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_SetWindowTitle) \
  X(SDL_SetWindowSize) X(SDL_GetWindowSize) X(SDL_SetWindowFullscreen) X(SDL_GetWindowSurface)                    \
  X(SDL_UpdateWindowSurfaceRects) X(SDL_ConvertPixels) X(SDL_PollEvent) X(SDL_GetModState)                         \
  X(SDL_GetMouseState) X(SDL_CreateCursor) X(SDL_SetCursor) X(SDL_FreeCursor) X(SDL_GetClipboardText)             \
  X(SDL_SetClipboardText) X(SDL_HasClipboardText) X(SDL_free) X(SDL_ShowMessageBox) X(SDL_StartTextInput)          \
  X(SDL_GetDesktopDisplayMode) X(SDL_RaiseWindow) X(SDL_GetCurrentVideoDriver)                          \
  X(SDL_InitSubSystem) X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice) X(SDL_PauseAudioDevice) X(SDL_LockAudioDevice) \
  X(SDL_UnlockAudioDevice) X(SDL_GetCurrentAudioDriver)

struct SdlLibrary {
#define PLOVEX_SDL_MEMBER(name) decltype(&::name) name;
  PLOVEX_SDL_FUNCTIONS(PLOVEX_SDL_MEMBER)
#undef PLOVEX_SDL_MEMBER
};

// The environment variable that makes the library count as missing, so that
// the path without it can be taken on a machine that has it.
constexpr const char *HideSdlVariable = "PLOVEX_NO_SDL";

// The loaded library, or nullptr (with the reason in *why) when it cannot
// be loaded or lacks a function. Loads at the first call only.
const SdlLibrary *loadSdl(const char **why);
// The loaded library; only called once loadSdl has succeeded.
const SdlLibrary *sdl();

#endif
