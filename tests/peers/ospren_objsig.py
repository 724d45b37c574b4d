"""The object-signal kernels of the Ospren measurement class written again from their
rules, for the tests of all 300 instances: the intake of each source type, the chain
(drift, adjust, clip, object signal) in numpy float64, each operation rounded on its own,
and the store into each destination type with Python's exact integers.

Reads a JSON document:
  objects: per object the settings as hex bits of doubles, in the order
           driftMode adjustMode clipOn driftGain driftOffset adjustGain adjustOffset
           lowLimit highLimit clipMax clipMin K1 K2 (modes and switch as whole numbers,
           adjustGain and adjustOffset holding single-precision values);
  sources: per source type 0..9 the hex bytes of its elements (little-endian);
  runs:    per run a form "one" (object), "preset" (presets) or "listed" (indices, map).
and prints for every run, destination type and source type one line
  <run>.<dst>.<src> <destination bytes hex> <status bytes hex>

    ospren_objsig.py input.json
"""

import json
import math
import struct
import sys

import numpy

CODES = 'bBhHiIqQfd'
SIZES = [1, 1, 2, 2, 4, 4, 8, 8, 4, 8]
F64 = numpy.float64


def dbl(bits):
    return struct.unpack('<d', bytes.fromhex(bits)[::-1])[0]


def elements(code, hexbytes):
    raw = bytes.fromhex(hexbytes)
    n = len(raw) // SIZES[code]
    return list(struct.unpack('<%d%s' % (n, CODES[code]), raw))


def image_value(code, v):
    if code < 8:
        if v <= 0:
            return 0
        return min(v, 16383)
    if code == 8:
        v = float(numpy.float32(v))
    if math.isnan(v) or v <= 0.0:
        return 0
    if v >= 16383.0:
        return 16383
    return int(math.trunc(v))


def chain(o, c):
    if c == 0:
        x, status = F64(-1.0), 32
    else:
        x, status = F64(c), 0
        if o['driftMode'] == 1:
            x = x * o['driftGain']
            x = x + o['driftOffset']
        if o['adjustMode'] == 2:
            x = x - o['adjustOffset']
            x = x * o['adjustGain']
    if o['clipOn'] != 0 and (x <= o['lowLimit'] or x >= o['highLimit']):
        if x > o['clipMax']:
            x, status = o['clipMax'], status | 4
        elif x < o['clipMin']:
            x, status = o['clipMin'], status | 2
        else:
            status |= 1
    s = x * o['K1']
    s = s - o['K2']
    return F64(s), status


def trunc(x, bits):
    """Truncation toward zero to a signed integer of that width; NaN and out of range
    give the most negative value. Python compares floats with integers exactly."""
    lo = -(1 << (bits - 1))
    if math.isnan(x) or not (lo - 1 < x < -lo):
        return lo
    return int(math.trunc(x))


def store(code, s):
    x = float(s)
    if code == 8:
        return numpy.float32(s).tobytes()
    if code == 9:
        return struct.pack('<d', x)
    if code < 4:
        t = trunc(x, 32)
    elif code == 4:
        return struct.pack('<i', trunc(x, 32))
    elif code in (5, 6):
        t = trunc(x, 64)
    else:
        if math.isnan(x) or x < 2.0 ** 63:
            t = trunc(x, 64)
        elif x < 2.0 ** 64:
            t = (1 << 63) + trunc(x - 2.0 ** 63, 64)
        else:
            t = 1 << 63
    width = SIZES[code] * 8
    return (t & ((1 << width) - 1)).to_bytes(SIZES[code], 'little')


NAMES = ['driftMode', 'adjustMode', 'clipOn', 'driftGain', 'driftOffset', 'adjustGain',
         'adjustOffset', 'lowLimit', 'highLimit', 'clipMax', 'clipMin', 'K1', 'K2']


def run_model(result, extra=()):
    """Reads the document named on the command line and prints the lines for every run,
    destination and source type; result(object, run, image value) gives a pixel's value
    and status byte. Objects may carry the fields named in extra after K2."""
    numpy.seterr(all='ignore')
    doc = json.load(open(sys.argv[1]))
    names = NAMES + list(extra)
    objects = []
    for bits in doc['objects']:
        values = [dbl(b) for b in bits]
        o = {n: F64(v) for n, v in zip(names, values)}
        for n in ('driftMode', 'adjustMode', 'clipOn'):
            o[n] = int(values[names.index(n)])
        objects.append(o)
    sources = [elements(code, doc['sources'][code]) for code in range(10)]
    out = []
    for r, run in enumerate(doc['runs']):
        for src in range(10):
            values = sources[src]
            n = len(values)
            if run['form'] == 'one':
                which = [run['object']] * n
            elif run['form'] == 'preset':
                which = run['presets'][:n]
            else:
                which = [run['map'][j] for j in run['indices'][:n]]
            results = [result(objects[p], run, image_value(src, v)) for p, v in zip(which, values)]
            status = bytes(st for _, st in results).hex()
            for dst in range(10):
                data = b''.join(store(dst, s) for s, _ in results).hex()
                out.append((r, dst, src, data, status))
    out.sort()
    for r, dst, src, data, status in out:
        print('%d.%d.%d %s %s' % (r, dst, src, data, status))


if __name__ == '__main__':
    run_model(lambda o, run, c: chain(o, c))
