// The primitives on open files: open, close, positions, sizes, reading and
// writing. Each checks its arguments and record before touching the file.
#include "host/hostfiles.h"
#include "plugins/FilePlugin/fileintegers.h"
#include "plugins/FilePlugin/filemodule.h"
#include "plugins/FilePlugin/filepaths.h"
#include "plugins/FilePlugin/filerecords.h"
#include "plugins/FilePlugin/sandboxedfiles.h"

namespace {

const InterpreterProxy &proxy() { return *fileProxy; }

// Fails the primitive itself on a mismatch, so callers just return.
bool argumentsAre(int32_t count) {
  if (proxy().currentArgCount() == count) return true;
  proxy().primFail();
  return false;
}

struct Opened {
  FileRecord *record;
  OpenFile *entry;
};

// The valid record at that depth; fails the primitive otherwise.
bool openedAt(int32_t depth, Opened *out) {
  FileRecord *record = fileRecordFromObject(proxy().stackAt(depth));
  OpenFile *entry = record ? openFileOf(record) : nullptr;
  if (!entry) {
    proxy().primFail();
    return false;
  }
  *out = Opened{record, entry};
  return true;
}

bool positionOf(const OpenFile &entry, uint64_t *position) {
  // A stream's position is the count of bytes moved through it so far; the host is not asked.
  if (entry.isStream) {
    *position = entry.streamPosition;
    return true;
  }
  int64_t at = hostFilePosition(entry.file);
  *position = static_cast<uint64_t>(at);
  // A negative host position means failure, and *position is then meaningless, so callers must
  // test the answer first.
  return at >= 0;
}

// Another writer may have moved the end: the size is asked afresh.
uint64_t sizeOf(Opened opened) {
  OpenFile &entry = *opened.entry;
  if (entry.isStream) return entry.streamPosition;
  int64_t size = hostFileSize(entry.file);
  // If the host cannot tell the size, the last known one stands. The record is brought up to date
  // either way.
  if (size >= 0) entry.size = static_cast<uint64_t>(size);
  fileRecordNoteSize(opened.record, entry);
  return entry.size;
}

bool atEnd(Opened opened) {
  const OpenFile &entry = *opened.entry;
  // A writable stream is at its end from the start; a readable one only after a read has come back
  // empty.
  if (entry.isStream) return entry.writable || entry.endSeen;
  uint64_t position;
  // A position that cannot be read counts as the end, as does one beyond it.
  return !positionOf(entry, &position) || position >= sizeOf(opened);
}

// A transfer between a range of a bytes or words object and a file.
struct Transfer {
  Opened opened;
  uint8_t *bytes;
  uint64_t byteCount;
  uint32_t elementSize;
};

bool transferFromStack(Transfer *t) {
  if (!argumentsAre(4)) return false;
  const InterpreterProxy &p = proxy();
  // From the top down the stack holds count, start, array and file record, at depths 0 to 3.
  ProxyOop array = p.stackAt(2);
  int32_t start = p.stackSmallIntAt(1);
  int32_t count = p.stackSmallIntAt(0);
  if (p.primFailed()) return false;
  if (!p.isWordOrByteFormat(array)) return p.primFail(), false;
  t->elementSize = p.isWordFormat(array) ? 4 : 1;
  int64_t elements = p.slotCountOf(array);
  // The sum is made in 64 bits so that it cannot overflow. With 10 elements, start 8 and count 3
  // end at 10 and pass, while count 4 ends at 11 and fails. Start 11 with count 0 passes as an
  // empty transfer.
  if (start < 1 || count < 0 || int64_t(start) + count - 1 > elements) return p.primFail(), false;
  if (!openedAt(3, &t->opened)) return false;
  // start is 1-based and counts elements: start 3 in a word array begins at byte 8. The pointer
  // leads into the array object, so nothing may be allocated before the transfer is done.
  t->bytes = static_cast<uint8_t *>(p.indexedFieldsPointerOf(array)) + uint64_t(start - 1) * t->elementSize;
  t->byteCount = uint64_t(count) * t->elementSize;
  return !p.primFailed();
}

void answerUnsigned(uint64_t value) {
  ProxyOop answer = fileUnsignedObject(value);
  // If the allocation failed, the stack is left as it was.
  if (!proxy().primFailed()) fileAnswer(answer);
}

}  // namespace

namespace {

// The record object for path, opened; 0 with the primitive failed.
ProxyOop openRecord(const FilePath &path, bool writable) {
  const InterpreterProxy &p = proxy();
  // The object is made before the file is opened, so a failed allocation leaves no open file
  // behind.
  ProxyOop object = p.instantiateClassSized(p.byteArrayClass(), static_cast<int32_t>(fileRecordBytes()));
  if (p.primFailed()) return 0;
  HostFile file = sandboxedFileOpen(path, writable);
  if (!file) return p.primFail(), 0;
  if (!fileRecordAdopt(fileRecordFromObject(object), file, writable, false)) {
    // A file that was not adopted still belongs to this function, which must close it or the
    // handle is lost.
    hostFileClose(file);
    return p.primFail(), 0;
  }
  return object;
}

}  // namespace

ProxyOop fileOpenReadOnlyRecord(const char *name, uint32_t length) {
  FilePath path;
  if (!filePathFromBytes(name, length, &path)) return proxy().primFail(), 0;
  return openRecord(path, false);
}

void primitiveFileOpen() {
  const InterpreterProxy &p = proxy();
  if (!argumentsAre(2)) return;
  int32_t writable = p.booleanOf(p.stackAt(0));
  FilePath path;
  // This also catches a writable argument that booleanOf could not accept, before anything is
  // opened.
  if (p.primFailed() || !filePathFrom(p.stackAt(1), &path)) return p.primFail();
  ProxyOop object = openRecord(path, writable != 0);
  // On 0 the primitive has already been failed by openRecord.
  if (object) fileAnswer(object);
}

void primitiveFileClose() {
  Opened opened;
  if (!argumentsAre(1) || !openedAt(0, &opened)) return;
  if (!fileRecordClose(opened.record, opened.entry)) return proxy().primFail();
  fileAnswerReceiver();
}

void primitiveFileAtEnd() {
  Opened opened;
  if (!argumentsAre(1) || !openedAt(0, &opened)) return;
  fileAnswer(atEnd(opened) ? proxy().trueValue() : proxy().falseValue());
}

void primitiveFileGetPosition() {
  Opened opened;
  uint64_t position;
  if (!argumentsAre(1) || !openedAt(0, &opened)) return;
  if (!positionOf(*opened.entry, &position)) return proxy().primFail();
  answerUnsigned(position);
}

void primitiveFileSetPosition() {
  Opened opened;
  uint64_t position;
  if (!argumentsAre(2) || !openedAt(1, &opened)) return;
  // Streams have no position to set, so they are refused before the host is asked.
  if (!fileUnsignedValueOf(proxy().stackAt(0), &position) || opened.entry->isStream) return proxy().primFail();
  if (!hostFileSeek(opened.entry->file, position)) return proxy().primFail();
  fileAnswerReceiver();
}

void primitiveFileSize() {
  Opened opened;
  if (!argumentsAre(1) || !openedAt(0, &opened)) return;
  answerUnsigned(sizeOf(opened));
}

void primitiveFileRead() {
  Transfer t;
  if (!transferFromStack(&t)) return;
  OpenFile &entry = *t.opened.entry;
  // Output and error are written only, whatever mode their descriptor has.
  if (entry.isStream && entry.writable) return proxy().primFail();
  int64_t got = hostFileRead(entry.file, t.bytes, t.byteCount);
  if (got < 0) return proxy().primFail();
  if (entry.isStream) {
    entry.streamPosition += static_cast<uint64_t>(got);
    // A request for no bytes also gets 0, so only a nonempty request that brings nothing marks the
    // end.
    if (got == 0 && t.byteCount) entry.endSeen = true;
  }
  // The answer counts whole elements: 10 bytes read into a word array answer 2.
  fileAnswer(proxy().smallIntFor(static_cast<int32_t>(uint64_t(got) / t.elementSize)));
}

void primitiveFileWrite() {
  Transfer t;
  if (!transferFromStack(&t)) return;
  OpenFile &entry = *t.opened.entry;
  if (!entry.writable) return proxy().primFail();
  int64_t put = hostFileWrite(entry.file, t.bytes, t.byteCount);
  if (put > 0 && entry.isStream) entry.streamPosition += static_cast<uint64_t>(put);
  // The size is refreshed before the result is judged, because a short write may already have made
  // the file longer.
  sizeOf(t.opened);
  // A partial write fails the primitive, though the bytes written stay and a stream's position has
  // already moved on.
  if (put < 0 || static_cast<uint64_t>(put) < t.byteCount) return proxy().primFail();
  fileAnswer(proxy().smallIntFor(static_cast<int32_t>(uint64_t(put) / t.elementSize)));
}

void primitiveFileFlush() {
  Opened opened;
  if (!argumentsAre(1) || !openedAt(0, &opened)) return;
  if (!hostFileFlush(opened.entry->file)) return proxy().primFail();
  fileAnswerReceiver();
}

void primitiveFileTruncate() {
  Opened opened;
  uint64_t position;
  if (!argumentsAre(2) || !openedAt(1, &opened)) return;
  OpenFile &entry = *opened.entry;
  if (!fileUnsignedValueOf(proxy().stackAt(0), &position) || entry.isStream || !entry.writable)
    return proxy().primFail();
  // The seek comes first, leaving the file positioned at its new end. If the truncation then
  // fails, the position has still moved.
  if (!hostFileSeek(entry.file, position) || !hostFileTruncate(entry.file, position)) return proxy().primFail();
  entry.size = position;
  // The record takes the new size too, so it agrees with the entry.
  fileRecordNoteSize(opened.record, entry);
  fileAnswerReceiver();
}
