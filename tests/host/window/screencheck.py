"""Compares a screenshot of the window (PPM) with the Display Form the image
wrote (its words, as they are in memory): prints the number of pixels of
the Form whose colour on the screen differs from the colour the pixel
stands for, then the first few of them."""
import struct
import sys


def palette():
    """The 256 colours of the indexed depths: white, black, white, grey, the
    primaries and secondaries, 30 greys, then a 6x6x6 cube from index 40."""
    colours = [(255, 255, 255), (0, 0, 0), (255, 255, 255), (128, 128, 128), (255, 0, 0), (0, 255, 0),
               (0, 0, 255), (0, 255, 255), (255, 255, 0), (255, 0, 255)]
    greys = [32, 64, 96, 159, 191, 223, 8, 16, 24, 40, 48, 56, 72, 80, 88, 104, 112, 120, 135, 143, 151, 167, 175,
             183, 199, 207, 215, 231, 239, 247]
    colours += [(g, g, g) for g in greys]
    for r in range(6):
        for b in range(6):
            for g in range(6):
                colours.append((r * 51, g * 51, b * 51))
    return colours


def read_ppm(path):
    """Width, height and the rows of RGB bytes."""
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, [data[at + y * width * 3:at + (y + 1) * width * 3] for y in range(height)]


def widen(c):
    return (c << 3) | (c >> 2)


def colour(value, depth, colours):
    if depth == 32:
        return ((value >> 16) & 255, (value >> 8) & 255, value & 255)
    if depth == 16:  # 5-5-5, each channel widened to 8 bits
        return (widen((value >> 10) & 31), widen((value >> 5) & 31), widen(value & 31))
    return colours[value]


def main():
    bits, width, height, depth, shot = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    data = open(bits, "rb").read()
    words = struct.unpack("<%dI" % (len(data) // 4), data)
    shot_width, shot_height, rows = read_ppm(shot)
    if shot_width < width or shot_height < height:
        print("the window is %dx%d, smaller than the Form" % (shot_width, shot_height))
        return
    colours = palette()
    pitch = (width * depth + 31) // 32
    per = 32 // depth
    mask = (1 << depth) - 1
    wrong = []
    for y in range(height):
        row = rows[y]
        for x in range(width):
            # Pixel 0 of a word sits in its most significant bits.
            word = words[y * pitch + x // per]
            value = word if depth == 32 else (word >> (32 - (x % per + 1) * depth)) & mask
            want = colour(value, depth, colours)
            got = tuple(row[3 * x:3 * x + 3])
            if got != want:
                wrong.append((x, y, got, want))
    print(len(wrong))
    for x, y, got, want in wrong[:5]:
        print("at %d,%d: screen %s, Form %s" % (x, y, got, want))


main()
