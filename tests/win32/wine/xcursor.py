"""Prints the X server's current cursor as rows of '#' (opaque black), 'o'
(opaque other colour) and '.' (transparent), after a line "hot X Y", or
"unavailable" when the X libraries cannot be loaded."""
import ctypes
import ctypes.util
import sys


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    try:
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    except OSError:
        print("unavailable")
        return
    x11.XOpenDisplay.restype = ctypes.c_void_p
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        print("unavailable")
        return
    image = xfixes.XFixesGetCursorImage(display).contents
    print("hot", image.xhot, image.yhot)
    for y in range(image.height):
        row = ""
        for x in range(image.width):
            argb = image.pixels[y * image.width + x] & 0xFFFFFFFF
            row += "." if argb >> 24 == 0 else "#" if argb & 0xFFFFFF == 0 else "o"
        print(row)


main()
sys.stdout.flush()
