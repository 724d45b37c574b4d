"""Reads a MODTRAN tabular output file in Python, for the tests of tqa's reader.

Prints three lines of bit patterns: the wavelengths (um, ascending for ascending
wavenumbers), the total transmittances and the path thermal radiances per micrometre.
The file is expected well formed: a heading line beginning with FREQ, rows of at least
three numbers separated by spaces, and a line beginning with -9999. after them.

    modtran.py table.txt
"""

import struct
import sys


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', v))[0]


rows = []
table = False
for line in open(sys.argv[1], 'rb').read().decode('ascii').splitlines():
    text = line.strip()
    if not table:
        table = text.upper().startswith('FREQ')
    elif text.startswith('-9999.'):
        break
    elif text:
        nu, trans, radiance = [float(f) for f in text.split(' ') if f][:3]
        rows.append((1e4 / nu, trans, (nu * nu / 1e4) * radiance))
rows.reverse()
for column in zip(*rows):
    print(' '.join(bits(v) for v in column))
