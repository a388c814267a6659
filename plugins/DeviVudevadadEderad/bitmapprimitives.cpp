// Compressing a bitmap into a ByteArray and filling a bitmap back from one.
// Both check the whole stream against both objects first, so a failure
// leaves the objects as they were.
#include "plugins/DeviVudevadadEderad/misc.h"

void primitiveCompressToByteArray() {
  WordSpan bitmap;
  ByteSpan out;
  if (!miscArgCountIs(2) || !miscWordsAt(1, &bitmap) || !miscBytesAt(0, &out)) return;
  size_t written = compressBitmap(bitmap.words, bitmap.size, out.bytes, out.size);
  if (written == NotFound) return static_cast<void>(miscFail());
  miscAnswerInt(static_cast<int32_t>(written));
}

void primitiveDecompressFromByteArray() {
  WordSpan bitmap;
  ByteSpan in;
  int32_t index;
  if (!miscArgCountIs(3) || !miscWordsAt(2, &bitmap) || !miscBytesAt(1, &in) || !miscIntAt(0, &index)) return;
  if (index < 1) return static_cast<void>(miscFail());
  size_t start = static_cast<size_t>(index) - 1;
  if (!runsAreValid(in.bytes, in.size, start, bitmap.size)) return static_cast<void>(miscFail());
  decodeRuns(in.bytes, in.size, start, bitmap.words);
  miscAnswerReceiver();
}
