"""The example's calibrated recording (sample.qms) read and converted apart from the library.

usage: calibrated_sample.py FILE WHAT...      per WHAT a line "unit <WHAT>" and per frame
                                             the statistics of the counts (Counts) or of
                                             the temperatures in a scale (Celsius,
                                             Fahrenheit, Kelvin, Rankine)

The first line is "rcal <bit 0 of the RCal block's flags>"; a frame's line is "frame <n>
preset <p> image <min> <max> <mean> rect <min> <max> <mean>" with the values in full
(repr), the rectangle being the middle half of each side.

The frames are read with the struct reader of qms.py (the fixed layout: the pixels
header, records of header slots then pixels). The temperatures follow the sample's
calibration: one page with the radiance polynomial (counts * k1 + k0) times the
transmission scale 1 / 0.9 (the float 0.9 taken as a double), rounded to float32, then
Planck's law at the centre of the 8 to 14 micrometre band with the emissivity 0.95 (the
float taken as a double) as its scale, the Kelvin value brought into the scale in double
and rounded to float32.
"""

import math
import struct
import sys

import numpy as np

import qms

K0, K1 = -7.2e-4, 6.44e-7
TRANSMISSION = float(np.float32(0.9))
EMISSIVITY = float(np.float32(0.95))
LOW, HIGH = 8.0, 14.0
RCAL = "E5D7371A-BD64-448F-8240-6FDFA6FC0110"


def blocks(data):
    pos = 0
    while pos + 77 <= len(data):
        name, raw, version, preset, frame, flags, stream, size, crc = qms.BLOCK.unpack_from(data, pos)
        if size == qms.OPEN or pos + 77 + size > len(data):
            return
        yield qms.gtext(raw), flags, stream, data[pos + 77:pos + 77 + size]
        pos += 77 + size


def frames(data):
    """(preset, counts as a 2-D uint16 array) per frame of stream 0."""
    for kind, _, stream, body in blocks(data):
        if kind != qms.PIXELS or stream != 0:
            continue
        frames_offset, = struct.unpack_from("<I", body, 8)
        bpp, w, h = struct.unpack_from("<HHH", body, 28)
        packet, record, header = struct.unpack_from("<III", body, 44)
        assert bpp == 2 and packet == w * h * 2
        # The frame-time slot comes first; its first byte is the preset.
        at = frames_offset
        while at + record <= len(body):
            px = np.frombuffer(body, dtype="<u2", count=w * h, offset=at + header).reshape(h, w)
            yield body[at], px
            at += record


def kelvin_out(k, scale):
    if scale == "Fahrenheit":
        return k * 1.8 - 459.67
    if scale == "Kelvin":
        return k
    if scale == "Rankine":
        return k * 1.8
    return k - 273.15


def temperatures(counts, scale):
    radiance = ((counts.astype(np.float64) * K1 + K0) * (1.0 / TRANSMISSION)).astype(np.float32)
    width = HIGH - LOW
    centre = width * 0.5 + LOW
    numerator = (width * 11910.66) * EMISSIVITY
    centre5 = math.pow(centre, 5.0)
    kelvin = 14388.3 / (np.log(numerator / (centre5 * radiance.astype(np.float64)) + 1.0) * centre)
    return kelvin_out(kelvin, scale).astype(np.float32)


def stats(a):
    a = a.astype(np.float64)
    return "%r %r %r" % (float(a.min()), float(a.max()), float(a.mean()))


def main(path, wanted):
    data = open(path, "rb").read()
    rcal = [flags for kind, flags, _, _ in blocks(data) if kind == RCAL]
    print("rcal %d" % (rcal[0] & 1 if rcal else -1))
    recording = list(frames(data))
    for what in wanted:
        print("unit %s" % what)
        for n, (preset, counts) in enumerate(recording):
            values = counts if what == "Counts" else temperatures(counts, what)
            h, w = values.shape
            rect = values[h // 4:h - h // 4, w // 4:w - w // 4]
            print("frame %d preset %d image %s rect %s" % (n, preset, stats(values), stats(rect)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
