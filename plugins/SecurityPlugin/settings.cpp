// Parsing the settings file's text.
#include "plugins/SecurityPlugin/settings.h"

#include <cctype>
#include <cstddef>

#include "host/hostsecurity.h"

namespace {

// Turns the text of the settings files into preferences and user directories. settingsLookup does
// the searching: it walks the trimmed lines, tracks whether the current section is the wanted one
// and stops at the first matching key. preferencesFrom runs one such search per table entry, while
// userDirectoriesFrom starts from defaults and lets each file in turn replace them. Nothing is
// kept between calls, so each lookup scans from the start of the text.
std::string trimmed(const std::string &text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) first++;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) last--;
  return text.substr(first, last - first);
}

// The loop stops at the end of the shorter name, so the last test is what tells "User" from
// "UserDirectory".
bool sameName(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

std::string unquoted(const std::string &value) {
  // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes survive,
  // since trimming came before.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// Calls visit(line) for each line, without its end of line.
template <typename F>
bool anyLine(const std::string &text, F visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (visit(trimmed(text.substr(start, end - start)))) return true;
    // For a last line without a newline this passes text.size() and ends the loop. A carriage
    // return before the newline has already gone with the trimming.
    start = end + 1;
  }
  return false;
}

// Ties a key to the preference it sets through a pointer to member, so preferencesFrom can fill
// them all in one loop.
struct PreferenceKey {
  const char *key;
  bool Preferences::*field;
  bool byDefault;
};

const PreferenceKey PreferenceKeys[] = {
    {"DeferUpdate", &Preferences::deferUpdate, true},
    {"ShowConsole", &Preferences::showConsole, false},
    {"DynamicConsole", &Preferences::dynamicConsole, true},
    {"ReduceCPUUsage", &Preferences::reduceCpuUsage, true},
    {"ReduceCPUInBackground", &Preferences::reduceCpuInBackground, false},
    {"1ButtonMouse", &Preferences::oneButtonMouse, false},
    {"3ButtonMouse", &Preferences::threeButtonMouse, false},
};

// No separator is added between the parts, so directory must bring its own: "/home/" and "ann"
// give "/home/ann".
std::string joinedDefault(const std::string &directory, const std::string &login) {
  return directory.empty() || login.empty() ? "" : directory + login;
}

void replaceFrom(const std::string &text, const char *key, std::string *directory) {
  std::string value;
  // A key that is present but empty does replace the directory with "", while a missing key leaves
  // it alone.
  if (settingsLookup(text, "Security", key, &value)) *directory = value;
}

std::string bounded(const std::string &path) { return path.size() > static_cast<size_t>(HostPathMax) ? "" : path; }

}  // namespace

bool settingsLookup(const std::string &text, const char *section, const char *key, std::string *value) {
  bool inSection = false;
  return anyLine(text, [&](const std::string &line) {
    if (line.empty() || line[0] == ';' || line[0] == '#') return false;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // For "[Global]" close is 7, so 6 characters from index 1 are the name. A heading without
      // ']' ends the current section and opens none.
      inSection = close != std::string::npos && sameName(trimmed(line.substr(1, close - 1)), section);
      return false;
    }
    // The line splits at its first '=', so a value may hold more of them.
    size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos || !sameName(trimmed(line.substr(0, equals)), key)) return false;
    *value = unquoted(trimmed(line.substr(equals + 1)));
    return true;
  });
}

Preferences preferencesFrom(const std::string &text) {
  Preferences preferences{};
  for (const PreferenceKey &p : PreferenceKeys) {
    std::string value;
    // The value must be exactly one of these; "true" or "01" counts as absent and gives the
    // default.
    bool present = settingsLookup(text, "Global", p.key, &value) && (value == "0" || value == "1");
    preferences.*p.field = present ? value == "1" : p.byDefault;
  }
  return preferences;
}

UserDirectories userDirectoriesFrom(const DirectorySources &sources) {
  UserDirectories directories;
  directories.secure = joinedDefault(sources.imageDirectory, sources.loginName);
  directories.untrusted = joinedDefault(sources.untrustedBase, sources.loginName);
  // The order decides who wins: the user's file comes last and overrides the installation file. A
  // null entry stands for a file that wasn't read.
  const std::string *texts[] = {sources.hasInstallationFile ? &sources.installationText : nullptr,
                                sources.hasUserFile ? &sources.userText : nullptr};
  for (const std::string *text : texts) {
    if (!text) continue;
    replaceFrom(*text, "SecureDirectory", &directories.secure);
    replaceFrom(*text, "UserDirectory", &directories.untrusted);
  }
  // The bound is applied after the last replacement, so an overlong value from the user's file
  // ends as "" and doesn't fall back to the earlier one.
  directories.secure = bounded(directories.secure);
  directories.untrusted = bounded(directories.untrusted);
  return directories;
}
