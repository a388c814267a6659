// The three sandbox switches and the user directories. The switches start
// on at every start-up; the image turns them off before it runs untrusted
// code, and only an explicit, confirmed request turns one on again.
#ifndef PLOVEX_SECURITY_H
#define PLOVEX_SECURITY_H

#include "plugins/SecurityPlugin/settings.h"

enum SecuritySwitch { FileAccessSwitch, ImageWriteSwitch, SocketAccessSwitch };

bool securitySwitchOn(SecuritySwitch which);
// For the confirmed re-enabling; the image itself can only switch off.
void setSecuritySwitch(SecuritySwitch which, bool on);

inline bool hasFileAccess() { return securitySwitchOn(FileAccessSwitch); }
inline bool hasSocketAccess() { return securitySwitchOn(SocketAccessSwitch); }
inline bool canWriteImage() { return securitySwitchOn(ImageWriteSwitch); }
inline void disableFileAccess() { setSecuritySwitch(FileAccessSwitch, false); }
inline void disableImageWrite() { setSecuritySwitch(ImageWriteSwitch, false); }
inline void disableSocketAccess() { setSecuritySwitch(SocketAccessSwitch, false); }

// Reads both settings files and the system's defaults again.
void loadSecuritySettings();
// The directories in force, read on first use.
const UserDirectories &userDirectories();
// Puts the given directories in force instead.
void useUserDirectories(const UserDirectories &directories);
// The [Global] preferences of the installation settings file.
Preferences loadPreferences();

#endif
