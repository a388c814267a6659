// The window: opening it for the image, its title and size, full screen,
// the event pump, and closing it.
#include "host/posix/posixWindow.h"

#include <cstdio>
#include <cstdlib>

#include "host/hostinterface.h"
#include "host/posix/posixHost.h"
#include "interpreter/vm.h"

SDL_Window *hostWindow = nullptr;

constexpr int MinimumExtent = 64;
constexpr uint32_t DefaultScreenSize = (640u << 16) | 480u;

static bool isFullScreen = false;

static void sayHeadless(const char *why) { std::fprintf(stderr, "plovex: no window (%s): running headless\n", why); }

// Without a desktop SDL2 falls back on drivers that show nothing to anyone
// (or take over the console); those count only when the user asked for them.
static bool isDisplayDriver(const char *driver) {
  std::string name = driver ? driver : "";
  const char *chosen = std::getenv("SDL_VIDEODRIVER");
  return name == "x11" || name == "wayland" || (chosen && *chosen && name == chosen);
}

static int clampExtent(int value, int maximum) {
  return value < MinimumExtent ? MinimumExtent : maximum > MinimumExtent && value > maximum ? maximum : value;
}

static std::string windowTitle() {
  char name[4096];
  int32_t length = hostImageNameRead(name, static_cast<int32_t>(sizeof name));
  return "Plovex! (" + std::string(name, length > 0 ? static_cast<size_t>(length) : 0) + ")";
}

static bool isSet(const char *variable) {
  const char *value = std::getenv(variable);
  return value && *value;
}

void hostOpenWindow() {
  // Nothing to show a window on, and no driver asked for: the library is
  // not even loaded (its probing of absent desktops prints complaints).
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER")) return sayHeadless("no display");
  const char *why = nullptr;
  const SdlLibrary *library = loadSdl(&why);
  if (!library) return sayHeadless(why);
  // Ctrl-C stays the image's interrupt rather than a request to quit. The
  // window's own surface, not a renderer's texture, takes the pixels: the
  // window is then never made anew behind the image's back.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  if (library->SDL_Init(SDL_INIT_VIDEO) != 0) return sayHeadless(library->SDL_GetError());
  if (!isDisplayDriver(library->SDL_GetCurrentVideoDriver())) {
    library->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return sayHeadless("no display");
  }
  SDL_DisplayMode desktop{};
  library->SDL_GetDesktopDisplayMode(0, &desktop);
  uint32_t saved = vmSavedWindowSize() ? vmSavedWindowSize() : DefaultScreenSize;
  int width = clampExtent(static_cast<int>(saved >> 16), desktop.w);
  int height = clampExtent(static_cast<int>(saved & 0xFFFF), desktop.h);
  hostWindow = library->SDL_CreateWindow(windowTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                         height, SDL_WINDOW_RESIZABLE);
  if (!hostWindow) return sayHeadless(library->SDL_GetError());
  library->SDL_StartTextInput();
  library->SDL_RaiseWindow(hostWindow);
  hostSetFullScreen(vmFullScreen() ? 1 : 0);
}

// ---- Size and full screen --------------------------------------------------

uint32_t hostScreenSize(void) {
  if (!hostWindow) return vmSavedWindowSize();
  int width = 0, height = 0;
  sdl()->SDL_GetWindowSize(hostWindow, &width, &height);
  return hostPack(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

int32_t hostSetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t fullScreen) {
  if (!hostWindow || width <= 0 || height <= 0) return 0;
  sdl()->SDL_SetWindowSize(hostWindow, width, height);
  return 1;
}

void hostSetFullScreen(int32_t fullScreen) {
  bool on = fullScreen != 0;
  if (!hostWindow || on == isFullScreen) return;
  if (sdl()->SDL_SetWindowFullscreen(hostWindow, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
  vmNoteFullScreen(on);
  isFullScreen = on;
}

// ---- Closing ---------------------------------------------------------------

// Closing the window ends the program once confirmed, as the Windows window
// does; where no box can be shown there is nobody to ask, and it ends.
static void confirmClose() {
  static const SDL_MessageBoxButtonData Buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
  };
  SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, hostWindow, "Plovex", "Quit Plovex without saving?", 2, Buttons,
                         nullptr};
  int answer = 1;
  if (sdl()->SDL_ShowMessageBox(&box, &answer) != 0) answer = 1;
  if (answer != 1) return;
  sdl()->SDL_DestroyWindow(hostWindow);
  hostWindow = nullptr;
  hostExitWithStatus(1);
}

// ---- Event pump ------------------------------------------------------------

static void windowEvent(const SDL_WindowEvent &event) {
  if (event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    int width = 0, height = 0;
    sdl()->SDL_GetWindowSize(hostWindow, &width, &height);
    vmShowDisplay(0, 0, width, height);
  } else if (event.event == SDL_WINDOWEVENT_CLOSE) {
    confirmClose();
  }
}

int32_t hostProcessMessages(void) {
  if (!hostWindow) return 1;
  SDL_Event event;
  while (hostWindow && sdl()->SDL_PollEvent(&event)) {
    if (hostInputEvent(event)) continue;
    if (event.type == SDL_WINDOWEVENT) windowEvent(event.window);
  }
  return 1;
}
