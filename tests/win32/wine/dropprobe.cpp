// The window's drop target driven as the system drives it during a drag,
// with data objects made here: a file list with blanks in its names, a
// packed bitmap, a bitmap, a picture with bounds beyond reason, and nothing
// droppable. Prints "ok: ..." or "FAIL: ..." per check; exit status 1 on a
// failure.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostinterface.h"
#include "host/win32/pvWin32Window.h"

namespace {

int failures = 0;
// A failed check is counted and the run goes on, so one run reports all failures; main turns the
// count into the exit status.
void check(bool ok, const std::string &what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) failures++;
}

// Offers one format; every GetData hands out a fresh medium.
class Data : public IDataObject {
 public:
  Data(CLIPFORMAT format, DWORD medium, HANDLE (*make)()) : format_(format), medium_(medium), make_(make) {}
  // The comma expressions store the pointer and then return the status. No reference is counted
  // here, in keeping with the fixed counts below.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) return *out = this, S_OK;
    return *out = nullptr, E_NOINTERFACE;
  }
  // The objects live on the stack of the test functions, so the counts are constants and Release
  // never deletes. Each object has to outlive the drag it is passed to.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *f) override {
    // The format must be equal, but tymed is a mask: a caller that accepts several media matches
    // as soon as the offered one is among them.
    return f->cfFormat == format_ && (f->tymed & medium_) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC *f, STGMEDIUM *m) override {
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    m->tymed = medium_;
    // A null pUnkForRelease leaves the receiver to free the medium, which is why make_ has to
    // produce a new handle for each call.
    m->pUnkForRelease = nullptr;
    // The handles in STGMEDIUM share a union, so a bitmap or metafile handle can also be stored
    // through hGlobal; tymed tells the receiver which kind it is.
    m->hGlobal = static_cast<HGLOBAL>(make_());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return E_NOTIMPL; }

 private:
  CLIPFORMAT format_;
  DWORD medium_;
  HANDLE (*make_)();
};

const char *const Names[] = {"C:\\a folder\\first file.txt", "C:\\second file.txt"};

// Builds the CF_HDROP layout: a DROPFILES header, each name with its NUL, and one more NUL to end
// the list. The two names take 27 and 19 bytes, so 47 bytes follow the header.
HANDLE fileList() {
  std::string text;
  for (const char *n : Names) text += std::string(n) + '\0';
  text += '\0';
  // The zero fill matters: it leaves fWide at 0, which marks the names as single-byte text.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + text.size());
  auto *drop = static_cast<DROPFILES *>(GlobalLock(memory));
  // pFiles is the offset of the names from the start of the structure, not a pointer.
  drop->pFiles = sizeof(DROPFILES);
  std::memcpy(reinterpret_cast<char *>(drop) + sizeof(DROPFILES), text.data(), text.size());
  GlobalUnlock(memory);
  return memory;
}

// A 2 x 2 24-bit packed bitmap.
constexpr size_t PackedSize = sizeof(BITMAPINFOHEADER) + 2 * 8;
// Packed means that the pixels follow the header directly. A row of 2 pixels has 6 bytes, padded
// to 8, so two rows make 16 and the whole block 40 + 16 = 56 bytes.
HANDLE packedBitmap() {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PackedSize);
  auto *info = static_cast<BITMAPINFOHEADER *>(GlobalLock(memory));
  *info = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // info + 1 is the first byte after the header, where the 16 pixel bytes start.
  std::memset(info + 1, 0x7F, 16);
  GlobalUnlock(memory);
  return memory;
}

// The uneven size of 5 x 3 lets the check on the written file tell width from height.
HANDLE bitmap() {
  HDC screen = GetDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(screen, 5, 3);
  ReleaseDC(nullptr, screen);
  return b;
}

// A picture whose drawing reaches 9000 pixels across, beyond the largest taken.
HANDLE hugePicture() {
  // With no file name the metafile stays in memory, and with no rectangle its bounds are computed
  // from what is drawn, here by the Rectangle call.
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  Rectangle(dc, 0, 0, 9000, 9000);
  return CloseEnhMetaFile(dc);
}

HANDLE nothing() { return nullptr; }

// The drag-and-drop records waiting, as "kind x y files" words.
std::vector<std::string> dragRecords() {
  std::vector<std::string> seen;
  for (;;) {
    // Reading takes records off the queue until the kind in record[0] is 0. Records of other kinds
    // than 3 are discarded, so each call also clears the queue for the next check.
    HostEventRecord record = {0};
    hostNextEvent(record);
    if (record[0] == 0) return seen;
    if (record[0] != 3) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", record[2], record[3], record[4], record[6]);
    seen.push_back(text);
  }
}

// Answers the effect DragEnter chose, saved before the later calls overwrite the variable.
// DragOver and Drop are called even after a refusal, so the target itself has to ignore them.
DWORD drag(IDataObject *data, bool drop) {
  IDropTarget *target = hostDropTargetObject();
  POINTL at = {40, 30};
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(data, 0, at, &effect);
  DWORD entered = effect;
  target->DragOver(0, at, &effect);
  if (drop) target->Drop(data, 0, at, &effect);
  else target->DragLeave();
  return entered;
}

// A file that cannot be opened, such as one with an empty name, gives empty text, so the caller's
// check fails instead of the probe.
std::string fileText(const char *path) {
  std::string text;
  if (FILE *f = std::fopen(path, "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) text.append(b, n);
    std::fclose(f);
  }
  return text;
}

int pictureFiles(const std::string &temporary) {
  WIN32_FIND_DATAA found;
  // The star also matches nothing, so the planted $$plovex$$.bmp is counted too. The search itself
  // already finds the first file, hence the count starts at 1.
  HANDLE search = FindFirstFileA((temporary + "$$plovex$$*.bmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 1;
  while (FindNextFileA(search, &found)) count++;
  FindClose(search);
  return count;
}

void interfaces() {
  IDropTarget *target = hostDropTargetObject();
  void *out = nullptr;
  check(target->QueryInterface(IID_IUnknown, &out) == S_OK && out == target, "the target answers IUnknown");
  check(target->QueryInterface(IID_IDropTarget, &out) == S_OK && out == target, "and IDropTarget");
  // Set to a non-null value first, so that the next check proves that a refused query clears the
  // pointer.
  out = target;
  check(target->QueryInterface(IID_IDataObject, &out) == E_NOINTERFACE && out == nullptr, "and no other");
  // One Release for each of the two queries that succeeded; the refused one gave no reference.
  target->Release();
  target->Release();
}

void files() {
  Data data(CF_HDROP, TYMED_HGLOBAL, fileList);
  check(drag(&data, true) == DROPEFFECT_COPY, "a file list is copied");
  check(dragRecords() == std::vector<std::string>{"1 40 30 0", "2 40 30 0", "4 40 30 2"},
        "enter, move and one drop of 2 files at the client position");
  // Dropped names are numbered from 1, while Names starts at 0. The count is tested first, so
  // strcmp runs only when two files were recorded.
  check(hostDroppedFileCount() == 2 && std::strcmp(hostDroppedFileName(1), Names[0]) == 0 &&
            std::strcmp(hostDroppedFileName(2), Names[1]) == 0 && hostDroppedFileName(3) == nullptr,
        "the names, blanks and all; no third");
}

void refused() {
  Data data(CF_TEXT, TYMED_HGLOBAL, nothing);
  check(drag(&data, true) == DROPEFFECT_NONE, "text is not droppable");
  // The count of 2 comes from the drop in files(), which therefore has to run before this
  // function.
  check(dragRecords().empty() && hostDroppedFileCount() == 2, "and records nothing, the last drop kept");
  Data leave(CF_HDROP, TYMED_HGLOBAL, fileList);
  drag(&leave, false);
  check(dragRecords() == std::vector<std::string>{"1 40 30 0", "2 40 30 0", "3 0 0 0"}, "a drag that leaves");
}

void pictures(const std::string &temporary) {
  // A file another program left under the first name is not touched.
  std::string planted = temporary + "$$plovex$$.bmp";
  if (FILE *f = std::fopen(planted.c_str(), "wb")) std::fputs("someone else's", f), std::fclose(f);
  Data dib(CF_DIB, TYMED_HGLOBAL, packedBitmap);
  drag(&dib, true);
  // The name is asked for only when exactly one file was dropped; otherwise the empty name makes
  // the checks below fail.
  const char *name = hostDroppedFileCount() == 1 ? hostDroppedFileName(1) : "";
  std::string bytes = fileText(name);
  // A bitmap file puts a 14-byte header before the packed data, 70 bytes in all. Byte 10 holds the
  // offset of the pixels, 14 + 40 = 54.
  check(bytes.size() == PackedSize + 14 && bytes.compare(0, 2, "BM") == 0 &&
            static_cast<unsigned char>(bytes[10]) == 54,
        std::string("a packed bitmap becomes one bitmap file: ") + name);
  check(fileText(planted.c_str()) == "someone else's", "a file already under the name is left alone");
  Data plain(CF_BITMAP, TYMED_GDI, bitmap);
  drag(&plain, true);
  name = hostDroppedFileCount() == 1 ? hostDroppedFileName(1) : "";
  bytes = fileText(name);
  // Width and height are at offsets 18 and 22, little-endian, so their low bytes are enough for 5
  // and 3. More than 54 bytes means that pixels follow the headers.
  check(bytes.size() > 54 && bytes.compare(0, 2, "BM") == 0 && bytes[18] == 5 && bytes[22] == 3,
        "a bitmap becomes a 5 x 3 bitmap file");
  check(pictureFiles(temporary) == 2, "the previous picture's file is gone: the planted one and this one are left");
  // Throws away the records of the two accepted drops, so that the comparison below sees only
  // those of the huge picture.
  dragRecords();
  Data huge(CF_ENHMETAFILE, TYMED_ENHMF, hugePicture);
  drag(&huge, true);
  // Enter and move are recorded but no drop, and the one file still counted is that of the bitmap
  // before.
  check(dragRecords() == std::vector<std::string>{"1 40 30 0", "2 40 30 0"} && hostDroppedFileCount() == 1,
        "a picture 9000 pixels across is refused");
  hostDropTargetStop();
  check(hostDroppedFileCount() == 0 && pictureFiles(temporary) == 1, "stopping forgets the drop and its file");
  DeleteFileA(planted.c_str());
}

}  // namespace

// The order matters: refused() builds on the drop of files(), and pictures() comes last because it
// stops the drop target. The file counts there expect a temporary directory without matching files
// at the start.
int main() {
  OleInitialize(nullptr);
  char temporary[MAX_PATH];
  GetTempPathA(sizeof temporary, temporary);
  interfaces();
  files();
  refused();
  pictures(temporary);
  return failures ? 1 : 0;
}
