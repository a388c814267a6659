// The switches, the directories in force, and the host questions that
// follow them (the same on every host).
#include "host/hostinterface.h"
#include "host/hostsecurity.h"
#include "plugins/SecurityPlugin/sandbox.h"
#include "plugins/SecurityPlugin/security.h"

namespace {

// Keeps the three switches and the user directories in memory for the whole process and answers
// the host's questions from them. The directories are gathered from the host and both settings
// files on first use, unless useUserDirectories has already put others in force. The switches need
// no loading and change only through setSecuritySwitch. They are indexed by SecuritySwitch, so a
// new enumerator needs an entry here in the same position.
bool switches[] = {true, true, true};
bool directoriesLoaded = false;
UserDirectories directoriesInForce;

// Offers read a buffer of HostPathMax bytes, then cuts the text to the length it returns, which
// must not be negative.
std::string hostText(int32_t (*read)(char *, int32_t)) {
  std::string text(static_cast<size_t>(HostPathMax), '\0');
  text.resize(static_cast<size_t>(read(&text[0], HostPathMax)));
  return text;
}

// A negative length means failure and leaves text empty; a length of 0 still counts as a file that
// was read, with nothing in it.
bool readSettings(HostSettingsFile which, std::string *text) {
  text->assign(static_cast<size_t>(HostSettingsMax), '\0');
  int32_t length = hostReadSettingsFile(which, &(*text)[0], HostSettingsMax);
  text->resize(length < 0 ? 0 : static_cast<size_t>(length));
  return length >= 0;
}

}  // namespace

bool securitySwitchOn(SecuritySwitch which) { return switches[which]; }

void setSecuritySwitch(SecuritySwitch which, bool on) { switches[which] = on; }

// Reads everything afresh and replaces the directories in force, including any set through
// useUserDirectories.
void loadSecuritySettings() {
  DirectorySources sources;
  sources.imageDirectory = hostText(hostImageDirectory);
  sources.loginName = hostText(hostLoginName);
  sources.untrustedBase = hostText(hostUntrustedBaseDirectory);
  sources.hasInstallationFile = readSettings(HostInstallationSettings, &sources.installationText);
  sources.hasUserFile = readSettings(HostUserSettings, &sources.userText);
  useUserDirectories(userDirectoriesFrom(sources));
}

const UserDirectories &userDirectories() {
  if (!directoriesLoaded) loadSecuritySettings();
  return directoriesInForce;
}

void useUserDirectories(const UserDirectories &directories) {
  directoriesInForce = directories;
  // Without this flag the next userDirectories call would load the settings and overwrite the
  // directories just given.
  directoriesLoaded = true;
}

Preferences loadPreferences() {
  std::string text;
  // The result can be ignored: a failed read leaves text empty, and every preference then takes
  // its default.
  readSettings(HostInstallationSettings, &text);
  return preferencesFrom(text);
}

// A library from disk could do whatever a switch forbids: nothing is loaded
// once any of them is off.
bool hostSandboxActive(void) { return !hasFileAccess() || !hasSocketAccess() || !canWriteImage(); }
int32_t hostCanWriteImage(void) { return canWriteImage() ? 1 : 0; }
int32_t hostCanRenameImage(const char *name, int32_t length) {
  // The sign is tested before the cast, which would turn -1 into 4294967295. The switch and the
  // sandbox must both agree.
  return canWriteImage() && length >= 0 && sandboxAllowsWrite(name, static_cast<uint32_t>(length)) ? 1 : 0;
}
