// The main window as a drop target: a dropped file list becomes the drop's
// names; a dropped bitmap or picture is written as a bitmap file in the
// temporary directory, under a name made for it, and becomes the one name.
// Every size the other program hands over is checked before use.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/common/bitmapfile.h"
#include "host/common/droppedfiles.h"
#include "host/common/inputevents.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"
#include "host/win32/pvWin32Window.h"

namespace {

// ---- The picture's file ------------------------------------------------------

std::string lastPictureFile;

// Runs before a new picture is written and when the target stops, so at most one picture file is
// remembered at a time. The name is forgotten even if the file could not be deleted.
void forgetPictureFile() {
  if (!lastPictureFile.empty()) DeleteFileA(lastPictureFile.c_str());
  lastPictureFile.clear();
}

// A new file: never one that exists, nor a link planted under the name.
HANDLE createPictureFile(std::string *name) {
  char directory[Win32PathCapacity];
  DWORD length = GetTempPathA(sizeof directory, directory);
  // The 32 characters kept free hold the longest name added below: a ten-digit process number and
  // a two-digit n make 28 characters, plus the terminator.
  if (length == 0 || length >= sizeof directory - 32) return INVALID_HANDLE_VALUE;
  for (unsigned n = 0; n < 100; n++) {
    char path[Win32PathCapacity];
    // The plain name is tried first; if it is taken, up to 99 names with the process number and n
    // follow.
    if (n == 0) std::snprintf(path, sizeof path, "%s$$plovex$$.bmp", directory);
    else std::snprintf(path, sizeof path, "%s$$plovex$$-%u-%u.bmp", directory, unsigned(GetCurrentProcessId()), n);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The comma stores the name and then returns the handle.
    if (file != INVALID_HANDLE_VALUE) return *name = path, file;
    // Another error, such as a directory that cannot be written, would meet the next name as well,
    // so the search stops.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// The bitmap file of a packed bitmap; its name, or "" when it cannot be made.
std::string writePicture(const uint8_t *packed, size_t size) {
  std::vector<uint8_t> bytes;
  // The conversion comes before the old file is deleted, so an unusable bitmap leaves the previous
  // picture in place.
  if (!bitmapFileFromPackedBitmap(packed, size, &bytes)) return "";
  // Deleting the previous picture first usually frees the plain name for this one.
  forgetPictureFile();
  std::string name;
  HANDLE file = createPictureFile(&name);
  if (file == INVALID_HANDLE_VALUE) return "";
  DWORD written = 0;
  bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
  // The file was opened without sharing, so it must be closed before it can be deleted below or
  // read by anyone else.
  CloseHandle(file);
  if (!whole) return DeleteFileA(name.c_str()), "";
  lastPictureFile = name;
  return name;
}

// A bitmap at its own depth (16 bits become 24) as a packed bitmap.
std::string writeBitmap(HBITMAP bitmap) {
  BITMAP shape{};
  // The limits on both sides also bound the sizes computed below.
  if (!GetObjectA(bitmap, sizeof shape, &shape) || shape.bmWidth <= 0 || shape.bmHeight <= 0 ||
      shape.bmWidth > MaxPictureSide || shape.bmHeight > MaxPictureSide)
    return "";
  // Planes count towards the depth: four planes of 1 bit make 4. A result the bitmap file does not
  // use, such as 2, becomes 24.
  WORD bits = shape.bmBitsPixel == 16 ? 24 : shape.bmBitsPixel * shape.bmPlanes;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) bits = 24;
  // The colour table has four bytes an entry: 1024 bytes at 8 bits, none above that.
  size_t table = bits <= 8 ? (size_t(1) << bits) * sizeof(RGBQUAD) : 0;
  // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, which take 8 words
  // or 32 bytes.
  size_t row = ((size_t(shape.bmWidth) * bits + 31) / 32) * 4;
  std::vector<uint8_t> packed(sizeof(BITMAPINFOHEADER) + table + row * size_t(shape.bmHeight));
  auto *info = reinterpret_cast<BITMAPINFO *>(packed.data());
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = shape.bmWidth;
  info->bmiHeader.biHeight = shape.bmHeight;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  // A device bitmap carries no colours of its own; GetDIBits takes them from the palette selected
  // here.
  HPALETTE previous = SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(shape.bmHeight),
                        packed.data() + sizeof(BITMAPINFOHEADER) + table, info, DIB_RGB_COLORS);
  SelectPalette(screen, previous, FALSE);
  ReleaseDC(nullptr, screen);
  // Fewer lines than the height means an incomplete picture, which is dropped.
  if (lines != shape.bmHeight) return "";
  // Zero means the full table for the depth, which is the size reserved above, whatever GetDIBits
  // left in the field.
  info->bmiHeader.biClrUsed = 0;
  return writePicture(packed.data(), packed.size());
}

// A picture played into a 24-bit bitmap as large as its bounds.
std::string writeMetafile(HENHMETAFILE metafile) {
  ENHMETAHEADER header{};
  int32_t width, height;
  // The bounds include their last pixel, hence the added 1: left 0 and right 99 are 100 pixels
  // wide.
  if (!GetEnhMetaFileHeader(metafile, sizeof header, &header) ||
      !pictureBitmapSize(header.rclBounds.left, header.rclBounds.top, header.rclBounds.right + 1,
                         header.rclBounds.bottom + 1, &width, &height))
    return "";
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void *pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  ReleaseDC(nullptr, screen);
  std::string name;
  if (bitmap && dc) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT area = {0, 0, width, height};
    // A picture draws only its own shapes, so the background is made white beforehand.
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    PlayEnhMetaFile(dc, metafile, &area);
    // The bitmap must be out of the device context before writeBitmap, since GetDIBits requires
    // one that is not selected.
    SelectObject(dc, old);
    name = writeBitmap(bitmap);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  return name;
}

// ---- What a data object offers -------------------------------------------------

struct Offer {
  CLIPFORMAT format;
  DWORD medium;
};
// The order is the preference, as firstOffer stops at the first match: an object with both a file
// list and a bitmap gives its file names.
constexpr Offer Offers[] = {
    {CF_HDROP, TYMED_HGLOBAL}, {CF_DIB, TYMED_HGLOBAL}, {CF_BITMAP, TYMED_GDI}, {CF_ENHMETAFILE, TYMED_ENHMF}};

FORMATETC formatOf(const Offer &offer) { return {offer.format, nullptr, DVASPECT_CONTENT, -1, offer.medium}; }

const Offer *firstOffer(IDataObject *data) {
  for (const Offer &offer : Offers) {
    FORMATETC format = formatOf(offer);
    // Only S_OK counts as a yes, because S_FALSE would also pass a plain success test.
    if (data && data->QueryGetData(&format) == S_OK) return &offer;
  }
  return nullptr;
}

std::vector<std::string> fileList(HDROP drop) {
  std::vector<std::string> names;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; i++) {
    char name[Win32PathCapacity];
    // Without a buffer the call gives the length without the terminator. A name that is empty, too
    // long or copied at another length is skipped, and the rest of the list is kept.
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    if (length == 0 || length >= sizeof name || DragQueryFileA(drop, i, name, sizeof name) != length) continue;
    names.push_back(name);
  }
  return names;
}

std::string packedBitmap(HGLOBAL memory) {
  // The size of the memory block bounds what the bitmap's own header may claim; the block can be
  // somewhat larger than the bitmap.
  SIZE_T size = GlobalSize(memory);
  const void *bytes = GlobalLock(memory);
  std::string name = bytes ? writePicture(static_cast<const uint8_t *>(bytes), size) : "";
  if (bytes) GlobalUnlock(memory);
  return name;
}

// The result holds copies, so the medium can be released afterwards. Releasing it stays the
// caller's task.
std::vector<std::string> namesOf(const Offer &offer, const STGMEDIUM &medium) {
  std::string picture;
  switch (offer.format) {
    case CF_HDROP:
      return fileList(static_cast<HDROP>(medium.hGlobal));
    case CF_DIB:
      picture = packedBitmap(medium.hGlobal);
      break;
    case CF_BITMAP:
      picture = writeBitmap(medium.hBitmap);
      break;
    // With the formats in Offers, only the enhanced metafile is left for this case.
    default:
      picture = writeMetafile(medium.hEnhMetaFile);
  }
  return picture.empty() ? std::vector<std::string>{} : std::vector<std::string>{picture};
}

// ---- The target ---------------------------------------------------------------

int32_t modifiersOf(DWORD keys) {
  ModifierKeys held = {(keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0, (keys & MK_ALT) != 0};
  return eventModifiers(held);
}

POINT clientPoint(POINTL at) {
  // Drag positions arrive in screen coordinates, while the records use those of the window.
  POINT p = {at.x, at.y};
  if (stWindow) ScreenToClient(stWindow, &p);
  return p;
}

// The system calls DragEnter, then DragOver repeatedly, and ends with either DragLeave or Drop. A
// drag without a usable format is answered with no effect and leaves no record.
class DropTarget : public IDropTarget {
 public:
  // Only the interfaces it is: the unknown one and the drop target.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *out = static_cast<IDropTarget *>(this);
      // The pointer handed out counts as a new reference, which its receiver releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
  // The object lives as long as the program: the count is kept, never acted on.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references)); }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject *data, DWORD keys, POINTL at, DWORD *effect) override {
    // The answer is kept because DragOver gets no data object to ask.
    offered = firstOffer(data) != nullptr;
    if (effect) *effect = offered ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (offered) record(DragKind::DragEnter, keys, clientPoint(at), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD *effect) override {
    if (effect) *effect = offered ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (offered) record(DragKind::DragMove, keys, clientPoint(at), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // The system gives no position or keys here, so the record holds zeros.
    if (offered) record(DragKind::DragLeave, 0, POINT{0, 0}, 0);
    offered = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject *data, DWORD keys, POINTL at, DWORD *effect) override {
    // A drop ends the drag without a DragLeave, so the state is reset here.
    offered = false;
    const Offer *offer = firstOffer(data);
    std::vector<std::string> names;
    if (offer) {
      FORMATETC format = formatOf(*offer);
      STGMEDIUM medium{};
      if (data->GetData(&format, &medium) == S_OK) {
        // The names must be read before the medium is released, since the list or bitmap lives in
        // it.
        names = namesOf(*offer, medium);
        ReleaseStgMedium(&medium);
      }
    }
    if (effect) *effect = names.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    // A drop that yields no names is not recorded, and the earlier list stays in place.
    if (names.empty()) return S_OK;
    int32_t count = static_cast<int32_t>(names.size());
    // The list is replaced before the event is recorded, so whoever reads the event finds the
    // names its count speaks of. The count itself is taken before the move empties the vector.
    droppedFilesReplace(std::move(names));
    record(DragKind::DragDrop, keys, clientPoint(at), count);
    return S_OK;
  }

  LONG references = 1;

 private:
  static void record(DragKind kind, DWORD keys, POINT at, int32_t count) {
    hostRecordDragEventWithModifiers(kind, at.x, at.y, modifiersOf(keys), count);
  }
  bool offered = false;
};

DropTarget target;
bool registered = false;

}  // namespace

IDropTarget *hostDropTargetObject() { return &target; }

int32_t hostDropTargetStart(void) {
  // A repeated start does nothing more and answers 1.
  if (registered) return 1;
  // OLE must be initialized on this thread before RegisterDragDrop can succeed.
  if (!stWindow || FAILED(OleInitialize(nullptr))) return 0;
  registered = SUCCEEDED(RegisterDragDrop(stWindow, &target));
  return registered ? 1 : 0;
}

void hostDropTargetStop(void) {
  if (registered && stWindow) RevokeDragDrop(stWindow);
  registered = false;
  // The names and the picture file are cleared even if the target was never registered.
  droppedFilesClear();
  forgetPictureFile();
}
