// File records: the 20 bytes the image keeps for an open file. A record
// names an entry of the module's table by index, with the run stamp and the
// entry's generation; it never holds a system handle, so a forged, stale or
// closed record finds nothing.
#ifndef PLOVEX_FILERECORDS_H
#define PLOVEX_FILERECORDS_H

#include <cstdint>

#include "host/hostfiles.h"
#include "plugins/interpreterproxy.h"

struct FileRecord {
  uint32_t index;       // the table entry
  uint32_t runStamp;    // 0: unusable
  uint32_t writable;    // 1 when opened for writing
  uint32_t cachedSize;  // the size when it fits 32 bits, else all ones
  uint32_t generation;  // the entry's, at open
};
static_assert(sizeof(FileRecord) == 20, "the record layout is fixed");

// An open file behind a record. Standard streams count positions as bytes
// transferred, and are at their end once a read has met the end.
struct OpenFile {
  HostFile file;
  uint32_t generation;
  bool inUse;
  bool writable;
  bool isStream;
  bool endSeen;
  uint64_t size;
  uint64_t streamPosition;
};

constexpr uint32_t OpenFileCapacity = 256;

uint32_t fileRecordBytes();
// The record inside a 20-byte byte object; null, with the primitive
// failed, for anything else. Valid until the next allocation.
FileRecord *fileRecordFromObject(ProxyOop object);
// Enters an opened host file into the table and fills the record; false
// (the file left open, the record unusable) when the table is full.
bool fileRecordAdopt(FileRecord *record, HostFile file, bool writable, bool isStream);

// The entry a record names when the record is valid in this run; else null.
OpenFile *openFileOf(const FileRecord *record);
// Copies the entry's size into the record.
void fileRecordNoteSize(FileRecord *record, const OpenFile &entry);
// Releases the entry (closing the host file unless it is a standard
// stream) and clears the record's first 16 bytes; answers whether the
// host file closed.
bool fileRecordClose(FileRecord *record, OpenFile *entry);
// Closes every entry; for the module's shutdown.
void fileRecordsCloseAll();

#endif
