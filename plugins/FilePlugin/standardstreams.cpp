// The process's standard input, output and error as three file records,
// for images that run without a window. Every call answers records for the
// same three entries while they stay open, so asking again costs no entry.
#include <cstring>

#include "host/hostfiles.h"
#include "plugins/FilePlugin/filemodule.h"
#include "plugins/FilePlugin/filerecords.h"

namespace {

constexpr int32_t StreamCount = 3;
FileRecord streamRecords[StreamCount];

bool streamsReady() {
  for (int32_t which = 0; which < StreamCount; which++) {
    if (openFileOf(&streamRecords[which])) continue;
    HostFile stream = hostStandardStream(which);
    if (!stream || !fileRecordAdopt(&streamRecords[which], stream, which > 0, true)) return false;
  }
  return true;
}

}  // namespace

void primitiveFileStandardStreams() {
  const InterpreterProxy &p = *fileProxy;
  if (p.currentArgCount() != 0) return p.primFail();
  ProxyOop streams = p.instantiateClassSized(p.arrayClass(), StreamCount);
  for (int32_t which = 0; which < StreamCount && !p.primFailed(); which++) {
    p.remapPush(streams);
    ProxyOop record = p.instantiateClassSized(p.byteArrayClass(), static_cast<int32_t>(fileRecordBytes()));
    streams = p.remapPop();
    if (!p.primFailed()) p.storeField(which, streams, record);
  }
  if (p.primFailed() || !streamsReady()) return p.primFail();
  for (int32_t which = 0; which < StreamCount; which++) {
    FileRecord *record = fileRecordFromObject(p.fieldAt(which, streams));
    if (!record) return;
    std::memcpy(record, &streamRecords[which], sizeof *record);
  }
  fileAnswer(streams);
}

// Whether standard input is a terminal: a program reading commands prompts
// a person, and stays quiet for a pipe.
void primitiveFileStandardInputIsTerminal() {
  const InterpreterProxy &p = *fileProxy;
  if (p.currentArgCount() != 0) return p.primFail();
  fileAnswer(hostStandardStreamIsTerminal(0) ? p.trueValue() : p.falseValue());
}
