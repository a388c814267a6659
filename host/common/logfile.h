// The log both hosts keep: hostLog formats a message once and hands it to
// the host's sinks (hostWriteLogText: the log file, standard output, a
// console), each host defining its own.
#ifndef PLOVEX_HOST_LOGFILE_H
#define PLOVEX_HOST_LOGFILE_H

#include <cstddef>
#include <string>

// Messages longer than this are cut.
constexpr size_t LogMessageMax = 1024;

// "" for no log file.
void hostSetLogFile(const std::string &path);
// Opened and closed per message so that the log survives a crash; a log
// file that cannot be opened is skipped.
void appendToLogFile(const char *text, size_t length);

// Defined by each host: every sink the message goes to.
void hostWriteLogText(const char *text, size_t length);

#endif
