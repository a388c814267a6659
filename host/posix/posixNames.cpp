// The image name, the program's directory and the numbered attributes the
// image can query.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "host/common/attributes.h"
#include "host/posix/posixHost.h"
#include "interpreter/vm.h"

bool hostHeadless = false;

// These three outlive every call, which matters because hostAttributeSource hands out the
// addresses of the two lists.
static std::string imageName;
static std::vector<std::string> vmArguments;
static std::vector<std::string> imageOptions;

void hostSetImageName(const std::string &path) { imageName = path; }

void hostSetArguments(const std::vector<std::string> &vm, const std::vector<std::string> &image) {
  vmArguments = vm;
  imageOptions = image;
}

// ---- Image name ----------------------------------------------------------

int32_t hostImageNameLength(void) { return hostTextLength(imageName); }

int32_t hostImageNameRead(char *buffer, int32_t maxLength) { return copyHostText(imageName, buffer, maxLength); }

// A bare file name keeps the old name's directory.
int32_t hostImageNameWrite(const char *name, int32_t length) {
  if (!name || length < 0) return 0;
  // The length is clipped before the bytes are copied, and the name needs no terminating zero
  // because exactly that many bytes are taken.
  std::string newName(name, std::min(length, HostNameMax));
  size_t oldSeparator = imageName.rfind('/');
  // With "/home/a/old.image" set, writing "new.image" gives "/home/a/new.image". A name that holds
  // a slash replaces the old one whole.
  if (newName.find('/') == std::string::npos && oldSeparator != std::string::npos)
    newName = imageName.substr(0, oldSeparator + 1) + newName;
  // Adding the directory can push the name past HostNameMax again, hence the second cut.
  imageName = newName.substr(0, HostNameMax);
  return 1;
}

// ---- Program path --------------------------------------------------------

static std::string currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

static std::string programPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the length it returns.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
}

// The answer ends in a slash: "/usr/bin/plovex" gives "/usr/bin/". When the program's link cannot
// be read, the current directory stands in.
static std::string vmDirectory() {
  std::string path = programPath();
  size_t separator = path.rfind('/');
  if (separator == std::string::npos) return currentDirectory() + "/";
  return path.substr(0, separator + 1);
}

int32_t hostVmPathLength(void) { return hostTextLength(vmDirectory()); }

int32_t hostVmPathRead(char *buffer, int32_t maxLength) { return copyHostText(vmDirectory(), buffer, maxLength); }

// ---- Attributes ----------------------------------------------------------

static std::string operatingSystemName() {
  struct utsname names {};
  if (uname(&names) != 0) return "";
  std::string name = names.sysname;
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF; "Linux" becomes "linux".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

static std::string processorName() {
  struct utsname names {};
  return uname(&names) == 0 ? names.machine : "";
}

// Each row holds a function rather than a text, so the value is worked out when asked for, and
// attribute 1 follows a later rename.
static const FixedAttribute FixedAttributes[] = {
    {0, programPath},
    {1, [] { return imageName; }},
    {1001, [] { return std::string("unix"); }},
    {1002, operatingSystemName},
    {1003, processorName},
    {1004, [] { return std::string(vmVersion()); }},
};

AttributeSource hostAttributeSource() {
  // The lists are passed by pointer, so a later hostSetArguments shows through a source already
  // handed out.
  return {FixedAttributes, sizeof FixedAttributes / sizeof FixedAttributes[0], &vmArguments, &imageOptions};
}
