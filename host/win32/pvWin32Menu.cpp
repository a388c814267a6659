// The "VM Preferences" menu on the window's system menu (also opened with
// F2): the stored preferences, the switches held for the run, the sandbox
// switches, and the settings file they are written back to.
#include <windows.h>

#include <string>

#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32Window.h"
#include "interpreter/vm.h"

// Keeps the run's preferences and shows them as a popup menu, which hangs in the window's system
// menu and can also be opened at the mouse. hostReadPreferences replaces the defaults here with
// the stored values and, when there is a window, builds the menu. A chosen command comes back
// through hostPreferencesCommand, which looks in the stored preferences, then the security
// switches, then the remaining commands. Stored preferences go to the settings file at each
// change, while the DirectSound and allocation switches last only for the run.
Preferences hostPreferences = {true, false, true, true, false, false, false};
bool hostUseDirectSound = true;

namespace {

// The system uses the low four bits of a WM_SYSCOMMAND value itself, so ids placed in a system
// menu are multiples of 16, and they stay below the system's own commands from 0xF000 up.
enum CommandId : uint32_t {
  AboutCommand = 16,
  DeferUpdateCommand = 32,
  ShowConsoleCommand = 48,
  DumpNetworkCommand = 64,
  DynamicConsoleCommand = 80,
  ReduceCpuCommand = 96,
  ThreeButtonCommand = 112,
  PrinterSetupCommand = 128,
  AllocationActivityCommand = 144,
  ReduceBackgroundCommand = 160,
  OneButtonCommand = 176,
  DirectSoundCommand = 192,
  FileAccessCommand = 208,
  ImageWriteCommand = 224,
  SocketAccessCommand = 240,
  DumpStackCommand = 256,
};

// The member pointer lets one table drive the ticks, the toggling and the settings file, so a new
// stored switch needs a row here, an id and a menu item.
struct StoredPreference {
  uint32_t id;
  const char *key;
  bool Preferences::*field;
};

const StoredPreference StoredPreferences[] = {
    {DeferUpdateCommand, "DeferUpdate", &Preferences::deferUpdate},
    {ShowConsoleCommand, "ShowConsole", &Preferences::showConsole},
    {DynamicConsoleCommand, "DynamicConsole", &Preferences::dynamicConsole},
    {ReduceCpuCommand, "ReduceCPUUsage", &Preferences::reduceCpuUsage},
    {ReduceBackgroundCommand, "ReduceCPUInBackground", &Preferences::reduceCpuInBackground},
    {OneButtonCommand, "1ButtonMouse", &Preferences::oneButtonMouse},
    {ThreeButtonCommand, "3ButtonMouse", &Preferences::threeButtonMouse},
};

struct SecurityItem {
  uint32_t id;
  VmSecuritySwitch which;
  const char *firstWarning;
};

const SecurityItem SecurityItems[] = {
    {FileAccessCommand, VmFileAccess,
     "WARNING: Re-enabling the ability to access arbitrary files is a serious security hazard. Do you want to "
     "continue?"},
    {ImageWriteCommand, VmImageWrite,
     "WARNING: Re-enabling the ability to write the image is a serious security hazard. Do you want to continue?"},
    {SocketAccessCommand, VmSocketAccess,
     "WARNING: Re-enabling the ability to use sockets is a serious security hazard. Do you want to continue?"},
};

// Asked after the item's own first warning, and the same for all three switches.
const char *const FurtherWarnings[] = {
    "WARNING: Untrusted code could WIPE OUT your entire hard disk, STEAL your credit card information and send your "
    "PERSONAL documents to the entire world. Do you really want to continue?",
    "WARNING: This is your last chance. If you proceed you will have to deal with the implications on your own. WE "
    "ARE REJECTING EVERY RESPONSIBILITY IF YOU CLICK ON YES. Do you want to continue?",
};

HMENU preferencesMenu = nullptr;

// The directory ends in '\', so the name is simply appended. The full path matters: given a bare
// file name, the profile calls would use the Windows directory.
std::string settingsPath() { return hostVmDirectory() + "Plovex.ini"; }

void writePreference(const StoredPreference &p) {
  WritePrivateProfileStringA("Global", p.key, hostPreferences.*p.field ? "1" : "0", settingsPath().c_str());
}

void check(uint32_t id, bool on) {
  // By command, the search reaches into the submenus, so the top menu's handle is enough for every
  // item.
  if (preferencesMenu) CheckMenuItem(preferencesMenu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// Brings the ticks in line with the current values, which may have changed outside the menu. It
// also writes every stored preference to the settings file and shows or hides the console to
// match.
void refreshMenu() {
  for (const StoredPreference &p : StoredPreferences) {
    check(p.id, hostPreferences.*p.field);
    writePreference(p);
  }
  check(DirectSoundCommand, hostUseDirectSound);
  check(AllocationActivityCommand, hostShowAllocationActivity);
  for (const SecurityItem &s : SecurityItems) check(s.id, vmSecuritySwitchOn(s.which));
  hostShowConsole(hostPreferences.showConsole);
}

HMENU subMenu(HMENU parent, const char *title) {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), title);
  return menu;
}

void buildMenu() {
  preferencesMenu = CreatePopupMenu();
  HMENU m = preferencesMenu;
  AppendMenuA(m, MF_STRING | MF_GRAYED, 0, "[Plovex VM Preferences]");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  HMENU mouse = subMenu(m, "Mouse Mapping");
  AppendMenuA(mouse, MF_STRING, OneButtonCommand, "1 button mouse");
  AppendMenuA(mouse, MF_STRING, ThreeButtonCommand, "3 button mouse");
  HMENU security = subMenu(m, "Security Settings");
  AppendMenuA(security, MF_STRING, FileAccessCommand, "Allow file access");
  AppendMenuA(security, MF_STRING, ImageWriteCommand, "Allow image writes");
  AppendMenuA(security, MF_STRING, SocketAccessCommand, "Allow socket access");
  HMENU display = subMenu(m, "Display and Sound");
  AppendMenuA(display, MF_STRING, DirectSoundCommand, "Use DirectSound");
  AppendMenuA(display, MF_STRING, DeferUpdateCommand, "Defer display update");
  HMENU system = subMenu(m, "System Configuration");
  AppendMenuA(system, MF_STRING, ReduceCpuCommand, "Reduce CPU usage");
  AppendMenuA(system, MF_STRING, ReduceBackgroundCommand, "Reduce background CPU usage");
  AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(system, MF_STRING, PrinterSetupCommand, "Printer configuration ...");
  HMENU debug = subMenu(m, "Debug Options");
  AppendMenuA(debug, MF_STRING, ShowConsoleCommand, "Show output console");
  AppendMenuA(debug, MF_STRING, DynamicConsoleCommand, "Show console on errors");
  AppendMenuA(debug, MF_STRING, AllocationActivityCommand, "Show allocation activity");
  AppendMenuA(debug, MF_STRING, DumpNetworkCommand, "Dump network state");
  AppendMenuA(debug, MF_STRING, DumpStackCommand, "Dump call stack");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, AboutCommand, "Display version information");
  // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE would
  // reset it to the standard one.
  HMENU systemMenu = GetSystemMenu(stWindow, FALSE);
  AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(systemMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(preferencesMenu), "&VM Preferences");
}

// Off at once; on only after three answers of Yes.
void changeSecuritySwitch(const SecurityItem &item) {
  bool on = !vmSecuritySwitchOn(item.which);
  if (on) {
    const char *const warnings[] = {item.firstWarning, FurtherWarnings[0], FurtherWarnings[1]};
    // The first answer other than Yes ends the questions with the switch still off. In a headless
    // run or a service hostMessageBox answers No, so no switch can be turned on this way there.
    for (const char *warning : warnings)
      if (hostMessageBox(MB_YESNO | MB_ICONERROR, "Plovex Security Alert", "%s", warning) != IDYES) {
        check(item.id, false);
        return;
      }
  }
  vmSetSecuritySwitch(item.which, on);
  // The switch is read back, so that the tick shows the state held and not the one asked for.
  check(item.id, vmSecuritySwitchOn(item.which));
}

void showAbout() {
#if defined(__GNUC__)
  const char *compiler = "Compiler: gcc " __VERSION__;
#else
  const char *compiler = "Compiler: unknown";
#endif
  hostMessageBox(MB_OK, "About Plovex VM on Win32", "%s\n%s", "Plovex 3.1 VM (alpha build 6) from Nov 27 2001",
                 compiler);
}

}  // namespace

void hostReadPreferences() {
  hostPreferences = vmInstallationPreferences();
  // Without a window, as in an NT service, the preferences still apply but there is no menu. The
  // window must therefore exist before this call for the menu to appear.
  if (!stWindow) return;
  buildMenu();
  refreshMenu();
}

void hostShowPreferencesMenu() {
  if (!stWindow || !preferencesMenu) return;
  refreshMenu();
  POINT at;
  GetCursorPos(&at);
  // Screen coordinates are expected, as GetCursorPos gives them. The choice is not returned here
  // but sent to stWindow as a command message.
  TrackPopupMenu(preferencesMenu, TPM_LEFTBUTTON, at.x, at.y, 0, stWindow, nullptr);
}

// The range runs from 16 to 240, and 256 is tested apart. Values between the ids, such as 20, pass
// too, but hostPreferencesCommand answers false for them.
bool isPreferencesCommand(uint32_t id) { return (id >= AboutCommand && id <= SocketAccessCommand) || id == DumpStackCommand; }

bool hostPreferencesCommand(uint32_t id) {
  for (const StoredPreference &p : StoredPreferences) {
    if (p.id != id) continue;
    // For id 48, for example, showConsole flips, its tick follows, "ShowConsole" is written as 1
    // or 0, and the console is then shown or hidden at once.
    hostPreferences.*p.field = !(hostPreferences.*p.field);
    check(id, hostPreferences.*p.field);
    writePreference(p);
    if (id == ShowConsoleCommand) hostShowConsole(hostPreferences.showConsole);
    return true;
  }
  for (const SecurityItem &s : SecurityItems) {
    if (s.id != id) continue;
    changeSecuritySwitch(s);
    return true;
  }
  switch (id) {
    case AboutCommand: showAbout(); return true;
    case DumpNetworkCommand: hostLog("No sockets are open\n"); return true;
    case PrinterSetupCommand: hostPrinterSetup(); return true;
    case AllocationActivityCommand:
      // Only the variable and the tick change; nothing is written, so the next start does not
      // remember it.
      hostShowAllocationActivity = !hostShowAllocationActivity;
      check(id, hostShowAllocationActivity);
      return true;
    case DirectSoundCommand:
      hostUseDirectSound = !hostUseDirectSound;
      check(id, hostUseDirectSound);
      return true;
    case DumpStackCommand: vmPrintActiveStack(); return true;
    default: return false;
  }
}
