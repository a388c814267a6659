// Text that crosses to and from the host: the clipboard, the image name, the
// program's directory and the numbered attributes (primitives 121, 141, 142
// and 149).
#include "objectmemory/collector.h"
#include "primitives/system/systemrows.h"
#include "primitives/system/systemsupport.h"

namespace {

// A new String of length bytes that fill writes; fails the primitive when
// the length is negative or the String cannot be made.
template <typename Fill>
void answerHostText(int32_t length, Fill fill) {
  if (length < 0) return primFail();
  oop string = newString(static_cast<uint32_t>(length));
  if (!string) return primFail();
  fill(reinterpret_cast<char *>(firstByteOf(string)), length);
  answer(string);
}

char *bytesOf(oop string) { return reinterpret_cast<char *>(firstByteOf(string)); }
int32_t lengthOf(oop string) { return static_cast<int32_t>(byteCountOf(string)); }

}  // namespace

void primitiveClipboardText() {
  if (sendArgCount == 0)
    return answerHostText(hostClipboardSize(), [](char *bytes, int32_t n) { hostClipboardRead(n, bytes, 0); });
  oop text = stackTop();
  if (sendArgCount != 1 || !isByteString(text)) return primFail();
  hostClipboardWrite(lengthOf(text), bytesOf(text), 0);
  answerReceiver();
}

void primitiveImageName() {
  if (sendArgCount == 0)
    return answerHostText(hostImageNameLength(), [](char *bytes, int32_t n) { hostImageNameRead(bytes, n); });
  oop name = stackTop();
  if (sendArgCount != 1 || !isByteString(name)) return primFail();
  if (!hostCanRenameImage(bytesOf(name), lengthOf(name))) return primFail();
  if (!hostImageNameWrite(bytesOf(name), lengthOf(name))) return primFail();
  answerReceiver();
}

void primitiveVMPath() {
  answerHostText(hostVmPathLength(), [](char *bytes, int32_t n) { hostVmPathRead(bytes, n); });
}

void primitiveGetAttribute() {
  oop index = stackTop();
  if (!isSmallInt(index)) return primFail();
  int32_t n = smallIntValue(index);
  answerHostText(hostAttributeLength(n), [n](char *bytes, int32_t length) { hostAttributeRead(n, bytes, length); });
}
