// The settings file's text, the defaults, the order in which the two files
// replace them, and the POSIX host reading its files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/hostinterface.h"
#include "host/hostsecurity.h"
#include "plugins/SecurityPlugin/security.h"
#include "plugins/SecurityPlugin/settings.h"
#include "tests/security/scratchdirectory.h"

namespace {

// The marker tells a key that is absent from one that is present with an empty value, which
// lookups must keep apart.
std::string lookup(const std::string &text, const char *section, const char *key) {
  std::string value;
  return settingsLookup(text, section, key, &value) ? value : "<absent>";
}

// Section and key names match without regard to case or surrounding blanks, so "[ security ]"
// serves "Security". Of two equal keys in a section the first wins, and quotes around a value are
// dropped. Keys before any section header belong to none.
TEST(SettingsText, SectionsKeysCommentsAndBlanks) {
  const std::string text =
      "; comment\r\n"
      "UserDirectory=/before/any/section\r\n"
      "[Other]\r\n"
      "UserDirectory=/wrong/section\r\n"
      "  [ security ]  \r\n"
      "# UserDirectory=/commented\r\n"
      "  userdirectory  =  /home/bob/My Plovex/bob  \r\n"
      "UserDirectory=/second/occurrence\r\n"
      "SecureDirectory=\"/quoted path\"\r\n"
      "Empty=\r\n"
      "NoEquals\r\n"
      "[Global]\n"
      "DeferUpdate=0";
  EXPECT_EQ(lookup(text, "Security", "UserDirectory"), "/home/bob/My Plovex/bob");
  EXPECT_EQ(lookup(text, "Security", "SecureDirectory"), "/quoted path");
  EXPECT_EQ(lookup(text, "Security", "Empty"), "");
  EXPECT_EQ(lookup(text, "Security", "NoEquals"), "<absent>");
  EXPECT_EQ(lookup(text, "Security", "DeferUpdate"), "<absent>");
  EXPECT_EQ(lookup(text, "Global", "DeferUpdate"), "0") << "last line without an end of line";
  EXPECT_EQ(lookup(text, "Missing", "UserDirectory"), "<absent>");
  EXPECT_EQ(lookup("", "Security", "UserDirectory"), "<absent>");
  // A header without its closing bracket opens no section, so the key after it is not found.
  EXPECT_EQ(lookup("[Security\nUserDirectory=/x", "Security", "UserDirectory"), "<absent>");
}

TEST(SettingsText, PreferencesTakeZeroOrOneAndOtherwiseTheirDefaults) {
  Preferences defaults = preferencesFrom("");
  EXPECT_TRUE(defaults.deferUpdate);
  EXPECT_FALSE(defaults.showConsole);
  EXPECT_TRUE(defaults.dynamicConsole);
  EXPECT_TRUE(defaults.reduceCpuUsage);
  EXPECT_FALSE(defaults.reduceCpuInBackground);
  EXPECT_FALSE(defaults.oneButtonMouse);
  EXPECT_FALSE(defaults.threeButtonMouse);

  // Each value is the opposite of its default, so a key that was ignored would leave its field at
  // the default and fail here.
  Preferences flipped = preferencesFrom(
      "[Global]\nDeferUpdate=0\nShowConsole=1\nDynamicConsole=0\nReduceCPUUsage=0\n"
      "ReduceCPUInBackground=1\n1ButtonMouse=1\n3ButtonMouse=1\n");
  EXPECT_FALSE(flipped.deferUpdate);
  EXPECT_TRUE(flipped.showConsole);
  EXPECT_FALSE(flipped.dynamicConsole);
  EXPECT_FALSE(flipped.reduceCpuUsage);
  EXPECT_TRUE(flipped.reduceCpuInBackground);
  EXPECT_TRUE(flipped.oneButtonMouse);
  EXPECT_TRUE(flipped.threeButtonMouse);

  // The two odd values guard against both shortcuts: reading anything nonzero as true would turn
  // ShowConsole on, and reading anything but 1 as false would turn DeferUpdate off.
  Preferences odd = preferencesFrom("[Global]\nDeferUpdate=yes\nShowConsole=2\n[Other]\n3ButtonMouse=1\n");
  EXPECT_TRUE(odd.deferUpdate);
  EXPECT_FALSE(odd.showConsole);
  EXPECT_FALSE(odd.threeButtonMouse) << "a key in another section";
}

// Both file flags start false, so only defaults apply. The two bases end in a slash because the
// login name is appended directly: "/images/" and "bob" give "/images/bob".
DirectorySources baseSources() {
  DirectorySources s{};
  s.imageDirectory = "/images/";
  s.loginName = "bob";
  s.untrustedBase = "/home/bob/My Plovex/";
  return s;
}

// Each source replaces single keys, not the whole result: the user's file changes the untrusted
// directory to /mine while the secure one stays /site/secure.
TEST(UserDirectories, DefaultsThenInstallationFileThenUserFile) {
  DirectorySources s = baseSources();
  UserDirectories d = userDirectoriesFrom(s);
  EXPECT_EQ(d.secure, "/images/bob");
  EXPECT_EQ(d.untrusted, "/home/bob/My Plovex/bob");

  s.hasInstallationFile = true;
  s.installationText = "[Security]\nSecureDirectory=/site/secure\nUserDirectory=/site/untrusted\n";
  d = userDirectoriesFrom(s);
  EXPECT_EQ(d.secure, "/site/secure");
  EXPECT_EQ(d.untrusted, "/site/untrusted");

  s.hasUserFile = true;
  s.userText = "[Security]\nUserDirectory=/mine\n";
  d = userDirectoriesFrom(s);
  EXPECT_EQ(d.secure, "/site/secure") << "a key the user's file lacks keeps the installation's";
  EXPECT_EQ(d.untrusted, "/mine");

  s.hasUserFile = false;
  d = userDirectoriesFrom(s);
  EXPECT_EQ(d.untrusted, "/site/untrusted") << "text of a file marked absent is ignored";
}

TEST(UserDirectories, EmptyValuesMissingPartsAndOverlongValuesGiveNothing) {
  DirectorySources s = baseSources();
  // An empty value counts as given: it replaces the default with nothing instead of falling back
  // to it.
  s.hasUserFile = true;
  s.userText = "[Security]\nUserDirectory=\n";
  EXPECT_EQ(userDirectoriesFrom(s).untrusted, "");

  s = baseSources();
  s.loginName = "";
  UserDirectories d = userDirectoriesFrom(s);
  EXPECT_EQ(d.secure, "");
  EXPECT_EQ(d.untrusted, "") << "without a login name the base alone would be shared";

  s = baseSources();
  s.hasInstallationFile = true;
  // With the leading slash the value is HostPathMax + 1 bytes long, one more than HostPathMax. It
  // gives an empty directory, not the default.
  s.installationText = "[Security]\nUserDirectory=/" + std::string(HostPathMax, 'a') + "\n";
  EXPECT_EQ(userDirectoriesFrom(s).untrusted, "") << "cut short it would name another directory";
}

// The host's files: the user's in $XDG_CONFIG_HOME/plovex, the
// installation's next to the program. The environment is put back after.
class HostSettingsFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The old values must be saved before setenv replaces them.
    keep("XDG_CONFIG_HOME", &savedConfig, &hadConfig);
    keep("HOME", &savedHome, &hadHome);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // HOME is redirected too, because the default untrusted directory is built below it.
    setenv("HOME", home.path().c_str(), 1);
    // writeFile() creates no parent directories, so the one for the user's file has to exist
    // first.
    config.makeDirectory("plovex");
  }
  // The program's settings file goes and the environment comes back before the settings are
  // loaded; otherwise the scratch values would stay in force for later tests.
  void TearDown() override {
    if (!installationFile.empty()) std::filesystem::remove(installationFile);
    restore("XDG_CONFIG_HOME", savedConfig, hadConfig);
    restore("HOME", savedHome, hadHome);
    loadSecuritySettings();
  }
  // The flag records whether the variable existed, since an unset variable and an empty one both
  // save as "". restore() uses it to choose between setting and unsetting.
  static void keep(const char *name, std::string *saved, bool *had) {
    const char *value = std::getenv(name);
    *had = value != nullptr;
    *saved = value ? value : "";
  }
  static void restore(const char *name, const std::string &saved, bool had) {
    if (had) setenv(name, saved.c_str(), 1);
    else unsetenv(name);
  }
  static std::string read(HostSettingsFile which, int32_t *length) {
    std::string text(100, '\0');
    *length = hostReadSettingsFile(which, &text[0], 100);
    // A negative length means the file was not read, and the text is then empty; callers look at
    // the length to tell this from an empty file.
    text.resize(*length > 0 ? static_cast<size_t>(*length) : 0);
    return text;
  }
  // Only one test writes the program's own file: tests may run at once.
  void writeInstallationFile(const std::string &text) {
    std::string program(static_cast<size_t>(hostVmPathLength()), '\0');
    program.resize(static_cast<size_t>(hostVmPathRead(&program[0], static_cast<int32_t>(program.size()))));
    // The host's path is joined without a separator, so it has to end in one. The name is kept in
    // the member before writing, so that TearDown removes the file.
    installationFile = program + "Plovex.ini";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the settings are loaded.
    std::ofstream(installationFile) << text;
  }
  static std::string login() {
    std::string name(256, '\0');
    name.resize(static_cast<size_t>(hostLoginName(&name[0], 256)));
    return name;
  }

  ScratchDirectory config, home;
  std::string installationFile;
  std::string savedConfig, savedHome;
  bool hadConfig = false, hadHome = false;
};

// read() offers 100 bytes. A file of exactly 100 is accepted, so no room is kept for a terminator,
// while 101 is refused outright and not cut short.
TEST_F(HostSettingsFiles, UserFileIsReadWholeOrNotAtAll) {
  int32_t length = 0;
  read(HostUserSettings, &length);
  EXPECT_EQ(length, -1) << "no file yet";
  config.writeFile("plovex/Plovex.ini", "[Security]\nUserDirectory=/x\n");
  EXPECT_EQ(read(HostUserSettings, &length), "[Security]\nUserDirectory=/x\n");
  config.writeFile("plovex/Plovex.ini", std::string(101, 'x'));
  read(HostUserSettings, &length);
  EXPECT_EQ(length, -1) << "a file larger than the buffer";
  config.writeFile("plovex/Plovex.ini", std::string(100, 'x'));
  read(HostUserSettings, &length);
  EXPECT_EQ(length, 100);
}

TEST_F(HostSettingsFiles, LoadedDirectoriesFollowDefaultsThenBothFiles) {
  // Without a login name the default directories would be empty and the next comparison would mean
  // nothing.
  ASSERT_FALSE(login().empty());
  loadSecuritySettings();
  EXPECT_EQ(userDirectories().untrusted, home.path() + "/My Plovex/" + login());

  // Both files name a UserDirectory and only this one a SecureDirectory, so one load shows the
  // user's file winning and the installation's value surviving.
  writeInstallationFile("[Security]\nSecureDirectory=/site/secure\nUserDirectory=/site/untrusted\n");
  config.writeFile("plovex/Plovex.ini", "[Security]\nUserDirectory=/mine\n");
  loadSecuritySettings();
  EXPECT_EQ(userDirectories().secure, "/site/secure");
  EXPECT_EQ(userDirectories().untrusted, "/mine");
}

}  // namespace
