// Reading a settings file whole, for both hosts.
#ifndef PLOVEX_HOST_SETTINGSFILE_H
#define PLOVEX_HOST_SETTINGSFILE_H

#include <cstdint>
#include <string>

// The file's bytes into buffer; -1 when it cannot be read or holds more
// than maxLength bytes.
int32_t readWholeFile(const std::string &path, char *buffer, int32_t maxLength);

#endif
