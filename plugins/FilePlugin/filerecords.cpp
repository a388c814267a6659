/*
 * Keeps the table of open host files and ties the records held by the image to its entries.
 * Adopting a file fills a free slot and writes the slot's index, the run stamp and a new
 * generation into the record. Later uses go through openFileOf, which compares those three with
 * the table before handing out the entry. Closing empties the slot, so leftover copies of the
 * record stop matching.
 */
#include "plugins/FilePlugin/filerecords.h"

#include <cstddef>
#include <cstring>

#include "plugins/FilePlugin/filemodule.h"

namespace {

OpenFile openFiles[OpenFileCapacity];
uint32_t lastGeneration;

uint32_t nextGeneration() {
  // Zero is skipped on wrap-around, so no open entry shares the generation of an emptied one.
  if (++lastGeneration == 0) lastGeneration = 1;
  return lastGeneration;
}

// A 5 GiB file is recorded as 4294967295; the entry itself keeps the full 64-bit size.
uint32_t sizeForRecord(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

}  // namespace

uint32_t fileRecordBytes() { return sizeof(FileRecord); }

FileRecord *fileRecordFromObject(ProxyOop object) {
  const InterpreterProxy &p = *fileProxy;
  bool plainBytes = p.isWordOrByteFormat(object) && !p.isWordFormat(object);
  if (!plainBytes || p.slotCountOf(object) != static_cast<int32_t>(sizeof(FileRecord))) {
    p.primFail();
    return nullptr;
  }
  return static_cast<FileRecord *>(p.indexedFieldsPointerOf(object));
}

bool fileRecordAdopt(FileRecord *record, HostFile file, bool writable, bool isStream) {
  *record = FileRecord{};
  for (uint32_t index = 0; index < OpenFileCapacity; index++) {
    OpenFile &entry = openFiles[index];
    if (entry.inUse) continue;
    // A reused slot gets a new generation, which is what shuts out records of the file it held
    // before.
    entry = OpenFile{file, nextGeneration(), true, writable, isStream, false, 0, 0};
    if (!isStream) {
      int64_t size = hostFileSize(file);
      entry.size = size < 0 ? 0 : static_cast<uint64_t>(size);
    }
    *record = FileRecord{index, fileRunStamp(), writable ? 1u : 0u, sizeForRecord(entry.size), entry.generation};
    return true;
  }
  return false;
}

OpenFile *openFileOf(const FileRecord *record) {
  if (!record) return nullptr;
  FileRecord copy;
  std::memcpy(&copy, record, sizeof copy);
  // The index is checked before it reaches the table, as the record's bytes belong to the image
  // and may hold anything.
  if (copy.runStamp == 0 || copy.runStamp != fileRunStamp() || copy.index >= OpenFileCapacity) return nullptr;
  OpenFile &entry = openFiles[copy.index];
  return entry.inUse && entry.generation == copy.generation ? &entry : nullptr;
}

void fileRecordNoteSize(FileRecord *record, const OpenFile &entry) { record->cachedSize = sizeForRecord(entry.size); }

// The entry goes even when the close fails: the system has let go of the
// handle either way, and a kept entry could later close another file.
bool fileRecordClose(FileRecord *record, OpenFile *entry) {
  bool closed = entry->isStream || hostFileClose(entry->file);
  *entry = OpenFile{};
  // The zeroed run stamp is enough for openFileOf to refuse this record; the generation is left as
  // it was.
  std::memset(record, 0, offsetof(FileRecord, generation));
  return closed;
}

void fileRecordsCloseAll() {
  for (OpenFile &entry : openFiles) {
    if (entry.inUse && !entry.isStream) hostFileClose(entry.file);
    entry = OpenFile{};
  }
}
