#!/usr/bin/env python3
"""Generates the wizard's picture (163 x 313) and the program icon (32 x 32),
both in the 16 colours of the classic VGA palette, as XPM source.

The XPM files are the source the build uses; this script only documents how
they were made and remakes them: python3 make_art.py (in this folder)."""

PALETTE = {
    "0": "#000000", "1": "#000080", "2": "#008000", "3": "#008080",
    "4": "#800000", "5": "#800080", "6": "#808000", "7": "#C0C0C0",
    "8": "#808080", "9": "#0000FF", "a": "#00FF00", "b": "#00FFFF",
    "c": "#FF0000", "d": "#FF00FF", "e": "#FFFF00", "f": "#FFFFFF",
}
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def canvas(width, height, fill):
    return [[fill] * width for _ in range(height)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(y0, 0), min(y1, len(img))):
        for x in range(max(x0, 0), min(x1, len(img[0]))):
            img[y][x] = colour


def floppy(img, left, top, size):
    """A 3.5-inch disk, size x size pixels, its top right corner cut."""
    s = size / 90.0
    px = lambda v: int(round(v * s))
    rect(img, left, top, left + size, top + size, "0")                       # body
    rect(img, left + 1, top + 1, left + size - 1, top + size - 1, "8")
    for i in range(px(7)):                                                   # chamfer
        for j in range(px(7) - i):
            img[top + i][left + size - 1 - j] = img[top][left + size] if left + size < len(img[0]) else "1"
    rect(img, left + px(22), top + 1, left + px(68), top + px(30), "7")     # shutter
    rect(img, left + px(50), top + px(5), left + px(60), top + px(25), "0")  # shutter slot
    rect(img, left + px(12), top + px(40), left + px(78), top + size - 2, "f")  # label
    rect(img, left + px(12), top + px(40), left + px(78), top + px(46), "c")    # label band
    for line in range(px(54), size - px(6), max(px(9), 2)):                 # ruled lines
        rect(img, left + px(16), top + line, left + px(74), top + line + 1, "9")
    rect(img, left + px(3), top + size - px(9), left + px(8), top + size - px(4), "0")  # notch


def picture():
    width, height = 163, 313
    img = canvas(width, height, "1")
    for y in range(height):
        level = int(16 * y / height)  # navy at the top, blue at the bottom
        for x in range(width):
            img[y][x] = "9" if BAYER[y % 4][x % 4] < level else "1"
    # Thin light stripes for depth.
    for y in (206, 214, 222):
        rect(img, 0, y, width, y + 1, "3")
    floppy(img, 36, 70, 90)
    # A shadow to the right and below.
    rect(img, 126, 76, 130, 164, "0")
    rect(img, 42, 160, 130, 164, "0")
    return img


def icon():
    img = canvas(32, 32, " ")
    floppy(img, 1, 1, 30)
    for i in range(3):  # the chamfer is transparent in the icon
        for j in range(3 - i):
            img[1 + i][30 - j] = " "
    return img


def write_xpm(path, name, img):
    used = sorted({c for row in img for c in row})
    lines = ['"%d %d %d 1"' % (len(img[0]), len(img), len(used))]
    for c in used:
        lines.append('"%s c %s"' % (c, "None" if c == " " else PALETTE[c]))
    lines += ['"%s"' % "".join(row) for row in img]
    with open(path, "w") as out:
        out.write("/* XPM */\n/* Made by make_art.py; 16-colour VGA palette. */\n")
        out.write("static const char* const %s[] = {\n" % name)
        out.write(",\n".join(lines))
        out.write("};\n")


if __name__ == "__main__":
    write_xpm("picture.xpm", "picture_xpm", picture())
    write_xpm("icon.xpm", "icon_xpm", icon())
