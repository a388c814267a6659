// Printing a Form on the default printer, whose settings are fetched once
// at start-up without a dialog.
#include <windows.h>
#include <commdlg.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/common/displaypixels.h"
#include "host/hostinterface.h"
#include "host/win32/pvWin32Window.h"

// Global memory handles of the current printer's names and settings, filled by
// hostFetchDefaultPrinter, replaced by hostPrinterSetup and read by openPrinter. They stay null
// until one of the first two succeeds.
static HGLOBAL deviceNames = nullptr, deviceMode = nullptr;

void hostFetchDefaultPrinter() {
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = stWindow;
  // With this flag PrintDlgA shows nothing and requires both handles to be null on entry, as the
  // zeroed structure leaves them.
  dialog.Flags = PD_RETURNDEFAULT;
  dialog.nFromPage = dialog.nToPage = dialog.nMinPage = dialog.nMaxPage = 1;
  if (PrintDlgA(&dialog)) {
    deviceNames = dialog.hDevNames;
    deviceMode = dialog.hDevMode;
  }
}

void hostPrinterSetup() {
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = stWindow;
  dialog.hDevNames = deviceNames;
  dialog.hDevMode = deviceMode;
  dialog.Flags = PD_PRINTSETUP;
  // The dialog may free or move the blocks it was given, so the handles are taken back. A
  // cancelled dialog answers zero and the stored ones stay.
  if (PrintDlgA(&dialog)) {
    deviceNames = dialog.hDevNames;
    deviceMode = dialog.hDevMode;
  }
}

namespace {

// Laid out like a BITMAPINFO with room for the longest table: GDI expects the palette or the three
// masks directly after the header.
struct PrintHeader {
  BITMAPINFOHEADER header;
  union {
    RGBQUAD colours[256];
    DWORD masks[3];
  };
};

bool fillPrintHeader(PrintHeader *h, int32_t width, int32_t height, uint32_t depth) {
  std::memset(h, 0, sizeof *h);
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 32) return false;
  h->header.biSize = sizeof h->header;
  h->header.biPlanes = 1;
  h->header.biBitCount = static_cast<WORD>(depth);
  h->header.biWidth = width;
  h->header.biHeight = height;
  const auto &colours = displayPalette();
  if (depth <= 8) {
    for (uint32_t i = 0; i < (1u << depth); i++) h->colours[i] = {colours[i].blue, colours[i].green, colours[i].red, 0};
  } else {
    h->header.biCompression = BI_BITFIELDS;
    h->masks[0] = depth == 16 ? 0x7C00 : 0x00FF0000;
    h->masks[1] = depth == 16 ? 0x03E0 : 0x0000FF00;
    h->masks[2] = depth == 16 ? 0x001F : 0x000000FF;
  }
  return true;
}

// Thousandths of an inch for pixels at that resolution; false when the
// resolution is not a positive number or the size does not fit.
bool printedExtent(int32_t pixels, double resolution, int *extent) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(resolution > 0) || !std::isfinite(resolution)) return false;
  // 640 pixels at 72 per inch give 8888.9, cut to 8888. The bound below keeps the conversion to
  // int defined.
  double value = pixels * 1000.0 / resolution;
  if (!(value < 2147483647.0)) return false;
  *extent = static_cast<int>(value);
  return true;
}

HDC openPrinter(int32_t landscape) {
  DEVNAMES *names = deviceNames ? static_cast<DEVNAMES *>(GlobalLock(deviceNames)) : nullptr;
  if (!names) {
    hostLog("No printer configured\n");
    return nullptr;
  }
  DEVMODEA *mode = deviceMode ? static_cast<DEVMODEA *>(GlobalLock(deviceMode)) : nullptr;
  if (mode) {
    // This changes the stored block itself, so the orientation stays for the next setup dialog.
    // dmFields tells the driver that the member is set.
    mode->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    mode->dmFields |= DM_ORIENTATION;
  }
  const char *base = reinterpret_cast<const char *>(names);
  // DEVNAMES holds offsets from its own start, so the block must stay locked until the strings
  // have been used.
  HDC dc = CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset, base + names->wOutputOffset, mode);
  GlobalUnlock(deviceNames);
  if (mode) GlobalUnlock(deviceMode);
  if (!dc) hostLog("Unable to open printer.\n");
  return dc;
}

}  // namespace

int32_t hostPrintDisplay(const void *bitsIn, int32_t width, int32_t height, int32_t depthIn, double hScale,
                         double vScale, int32_t landscape) {
  uint32_t depth = depthMagnitude(depthIn);
  int destinationWidth = 0, destinationHeight = 0;
  if (width <= 0 || height <= 0 || !printedExtent(width, hScale, &destinationWidth) ||
      !printedExtent(height, vScale, &destinationHeight))
    return 0;
  HDC dc = openPrinter(landscape);
  if (!dc) return 0;
  PrintHeader h;
  if (!fillPrintHeader(&h, width, height, depth)) {
    hostLog("Color depth %d not supported", depthIn);
    DeleteDC(dc);
    return 0;
  }
  DOCINFOA document{};
  document.cbSize = sizeof document;
  document.lpszDocName = "Plovex Print Job";
  if (StartDocA(dc, &document) <= 0) {
    DeleteDC(dc);
    return 0;
  }
  bool printed = StartPage(dc) > 0;
  if (printed) {
    // One unit is a thousandth of an inch, as printedExtent computes. The y axis points up, so the
    // page lies at negative y.
    SetMapMode(dc, MM_HIENGLISH);
    uint32_t *bits = static_cast<uint32_t *>(const_cast<void *>(bitsIn));
    bool convert = depthIn > 0 && depth < 32;
    // Swaps the caller's own bitmap in place, despite the const parameter; the second call after
    // drawing puts it back, also when drawing failed.
    if (convert) swapBitmapPixelOrder(bits, width, height, depth);
    if (StretchDIBits(dc, 0, -destinationHeight, destinationWidth, destinationHeight, 0, 0, width, height, bits,
                      reinterpret_cast<BITMAPINFO *>(&h), DIB_RGB_COLORS, SRCCOPY) == static_cast<int>(GDI_ERROR)) {
      hostLogError("StretchDIBits failed");
      printed = false;
    }
    if (convert) swapBitmapPixelOrder(bits, width, height, depth);
    // EndPage stands first so that it runs even when drawing failed; the same holds for EndDoc
    // below.
    printed = EndPage(dc) > 0 && printed;
  }
  printed = EndDoc(dc) > 0 && printed;
  DeleteDC(dc);
  return printed ? 1 : 0;
}
