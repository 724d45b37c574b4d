# Builds region-list files of the binary "SROI" form with struct, as the form is
# described, written apart from the library. Argument: a folder; one file per fixture is
# written into it, named <fixture>.sroi. Each fixture's regions are listed below the
# writers; the test knows what each must read as.
import os
import struct
import sys


def name(text):
    raw = text.encode()
    return raw[:128] + b'\0' * (128 - len(raw[:128]))


def header(major, minor, count, size=(320, 240), image=(0x00FF00, 3)):
    out = b'SROI' + struct.pack('<BB', major, minor)
    if (major, minor) >= (1, 3):
        out += struct.pack('<II', *size)
    if (major, minor) >= (1, 5):
        out += struct.pack('<Ii', *image)
    return out + struct.pack('<I', count)


def rect_record(minor, title, top, left, bottom, right, color, kind, emissivity, distance=None):
    out = name(title) + struct.pack('<BIiiiiIId', 1, 2, top, left, bottom, right, color, kind, emissivity)
    if minor >= 1:
        out += struct.pack('<Bd', 1, distance)
    return out


def point_record(minor, title, points, kind, size=(0, 0), limits=None, scaled=(0.25, 0.75), palette=7):
    out = name(title) + struct.pack('<BI', 1, 5)
    if minor >= 4:
        out += struct.pack('<II', *size)
    out += struct.pack('<I', len(points))
    for x, y in points:
        out += struct.pack('<dd', x + 1.0, y + 1.0)
    out += struct.pack('<I', 0x123456)
    if minor >= 5:
        out += struct.pack('<i', palette)
    # useEmissivity, emissivity, useDistance (2: not exactly 1, so false), distance,
    # reserved, trackMode, useMin, useMax (0), minColor, maxColor
    out += struct.pack('<IBdBddIBBBB', kind, 1, 0.5, 2, 3.5, 99.0, 0, 1, 0, 11, 22)
    if minor == 0:
        out += struct.pack('<dd', 20.0, 30.0)
    else:
        for u in range(8):
            out += struct.pack('<dd', limits[u][0], limits[u][1])
    if minor >= 2:
        out += struct.pack('<dd', *scaled)
    return out


LIMITS = [(u * 10.0, u * 10.0 + 5.0) for u in range(8)]
CORNERS = [(10, 10), (40, 10), (40, 30), (10, 30)]


def fixtures():
    out = {}
    for minor in range(3):
        body = rect_record(minor, 'Box', 10, 20, 30, 40, 0x0000FF, 0, 0.95, 2.5)
        body += rect_record(minor, 'Spot', 1, 2, 3, 4, 0x00FF00, 3, 0.5, 7.0)
        out['v0_%d' % minor] = header(0, minor, 2) + body
    for minor in range(6):
        body = point_record(minor, 'Box', CORNERS, 0, (320, 240), LIMITS)
        body += point_record(minor, 'Edge', CORNERS, 2, (640, 480), LIMITS)
        body += point_record(minor, 'Spot', [(10, 20)], 3, (320, 240), LIMITS)
        out['v1_%d' % minor] = header(1, minor, 3) + body
    # A long name without a zero byte, and one exactly 128 bytes.
    out['longname'] = header(1, 5, 1) + point_record(5, 'N' * 128, [(1, 1)], 3, (320, 240), LIMITS)
    one = point_record(5, 'R', [(1, 2)], 3, (320, 240), LIMITS)
    # Counts at and past 256, and some thousands in both majors: the bytes alone bound them.
    for count in (256, 257, 4000):
        out['count%d' % count] = header(1, 5, count) + one * count
    box = rect_record(1, 'B', 1, 2, 3, 4, 0x00FF00, 0, 0.5, 7.0)
    out['rect4000'] = header(0, 1, 4000) + box * 4000
    # More regions than the bytes after the header can hold as records of the least size.
    out['count_beyond'] = header(1, 5, 3) + one * 2
    out['count_max'] = header(1, 5, 0xFFFFFFFF) + one
    for major, minor in ((1, 6), (2, 0), (0, 3)):
        out['bad_v%d_%d' % (major, minor)] = header(major, minor, 0)
    # Two regions, the second cut inside its points (each region of four points, so the
    # count fits in the bytes left); a point count of 2^32 - 1.
    four = point_record(5, 'F', CORNERS, 3, (320, 240), LIMITS)
    full = header(1, 5, 2) + four + four
    out['cut'] = full[:-40]
    huge = point_record(5, 'H', [], 3, (320, 240), LIMITS)
    at = 128 + 5 + 8
    out['hugecount'] = header(1, 5, 1) + huge[:at] + struct.pack('<I', 0xFFFFFFFF) + huge[at + 4:]
    out['header_only'] = header(1, 5, 3)
    return out


for key, data in fixtures().items():
    with open(os.path.join(sys.argv[1], key + '.sroi'), 'wb') as f:
        f.write(data)
