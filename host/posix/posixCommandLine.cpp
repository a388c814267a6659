// Finding the image when the command line names none: the one "*.image"
// file of a directory.
#include <dirent.h>

#include <cstring>

#include "host/posix/posixHost.h"

static bool hasImageSuffix(const char *name) {
  static const char Suffix[] = ".image";
  size_t length = std::strlen(name), suffixLength = sizeof Suffix - 1;
  return length > suffixLength && std::strcmp(name + length - suffixLength, Suffix) == 0;
}

std::string discoverImage(const char *directory) {
  DIR *listing = opendir(directory);
  if (!listing) return "";
  std::string found;
  int matches = 0;
  while (struct dirent *entry = readdir(listing)) {
    if (!hasImageSuffix(entry->d_name)) continue;
    matches++;
    found = entry->d_name;
  }
  closedir(listing);
  if (matches != 1) return "";
  std::string prefix = directory;
  return prefix == "." ? found : prefix + "/" + found;
}
