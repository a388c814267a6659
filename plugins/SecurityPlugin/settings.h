// The settings file's text: its sections and keys, the seven preferences
// and the two user directories, each with its default.
#ifndef PLOVEX_SECURITY_SETTINGS_H
#define PLOVEX_SECURITY_SETTINGS_H

#include <string>

#include "interpreter/vm.h"  // Preferences

// The value of key in [section], first occurrence; names compare without
// regard to case, blanks around names and values are dropped, and one pair
// of surrounding double quotes is removed. Lines starting ';' or '#' are
// comments.
bool settingsLookup(const std::string &text, const char *section, const char *key, std::string *value);

// Section [Global]: "0" or "1" sets a preference; absent or any other value
// keeps its default.
Preferences preferencesFrom(const std::string &text);

struct UserDirectories {
  std::string secure;     // the trusted per-user directory
  std::string untrusted;  // the only tree open to untrusted code; "" opens nothing
};

// Everything the directories are made from, gathered by the caller.
struct DirectorySources {
  std::string imageDirectory;  // with its trailing separator
  std::string loginName;
  std::string untrustedBase;  // with its trailing separator
  bool hasInstallationFile;
  std::string installationText;
  bool hasUserFile;
  std::string userText;
};

// Defaults (image directory + login name, untrusted base + login name),
// then [Security] "SecureDirectory" and "UserDirectory" of the installation
// file, then those of the user's file, each replacing what came before. A
// value longer than the longest path, or a default missing a part, is "".
UserDirectories userDirectoriesFrom(const DirectorySources &sources);

#endif
