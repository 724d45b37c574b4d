"""Binary calibration files written field by field from the layout tables, with struct.

    rcal_golden.py OUT VARIANT

VARIANT is "full" (every section, background images of the second kind, written as the
kit writes them), "firstkind" (images of the first kind in section 4 as well), "orders"
(stored orders beyond the limits), "badimages" (image records that are no whole number
of elements, or of no pixel type), or "huge=NAME" (the count NAME set to 0xFFFFFFFF).
Prints one line of JSON: the offsets where the base part and each section end.
"""

import json
import struct
import sys

out_path, variant = sys.argv[1], sys.argv[2]
huge = variant[5:] if variant.startswith('huge=') else None

buf = bytearray()
ends = []


def put(fmt, *values):
    buf.extend(struct.pack('<' + fmt, *values))


def count(name, n):
    put('I', 0xFFFFFFFF if name == huge else n)


def astr(s):
    b = s.encode('utf-8')
    if len(b) < 255:
        put('B', len(b))
    elif len(b) < 65535:
        put('BH', 255, len(b))
    else:
        put('BHI', 255, 65535, len(b))
    buf.extend(b)


def string(s):
    b = s.encode('utf-8')
    count('string', len(b))
    buf.extend(b)


def doubles(values):
    put('%dd' % len(values), *values)


def point(p):
    put('5dB', p['t'], p['e'], p['area'], p['dist'], p['meas'], 1)


def reflected(p):
    put('I3d', p['rtype'], p['remis'], p['rtemp'], p['rrad'])


P1 = dict(t=20.0, e=0.98, area=1.5, dist=2.5, meas=1000.5, rtype=1, remis=1.0, rtemp=0.0, rrad=0.001, rad=0.0011)
P2 = dict(t=50.0, e=0.95, area=1.5, dist=2.5, meas=2000.75, rtype=0, remis=1.0, rtemp=0.0, rrad=0.0, rad=0.0022)
P3 = dict(t=80.0, e=0.97, area=1.5, dist=2.5, meas=3000.25, rtype=2, remis=0.5, rtemp=22.0, rrad=0.0, rad=0.0033)
Q1 = dict(t=30.0, e=1.0, area=0.0, dist=0.0, meas=1500.0, rtype=0, remis=1.0, rtemp=0.0, rrad=0.0, rad=0.0015)

PAGES = [
    dict(radiance=1, area=3, dist=2, enabled=[P1, P3], disabled=[P2], check=(11.5, 12.5, 13.5, 14.5),
         order=1, temp_order=3, lookup=(0.0, 100.0, 0.99, 1.0),
         lut=([1e-4, 2e-4, 3e-4], [0.0, 50.0, 100.0]),
         coeffs=[-1e-3, 1.1e-6], r2=0.999, temp_coeffs=[1.0, 2.0, 3.0, 4.0], temp_r2=0.998,
         ovr=(1, -1, [5.0, 0.5]), temp_ovr=(0, 0, []), tpfact=(0.75, 1), bg=(3, 0.0),
         tags=[('Filter', 'none')], range=(0, 1000.5, 3000.25, 0.0011, 0.0033, 20.0, 80.0),
         first=[(5, 6, 3, 2, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])],
         second=[(1, 2, 4, 3, 3, struct.pack('<12H', *range(100, 112))),
                 (0, 0, 2, 2, 8, struct.pack('<4f', 0.5, 1.5, 2.5, 3.5))]),
    dict(radiance=0, area=0, dist=0, enabled=[Q1], disabled=[], check=(0.0, 0.0, 0.0, 0.0),
         order=2, temp_order=6, lookup=(10.0, 20.0, 1.0, 0.5), lut=([], []),
         coeffs=[0.1, 0.2, 0.3], r2=0.5, temp_coeffs=[], temp_r2=0.0,
         ovr=(0, 0, []), temp_ovr=(1, 2, [1.0, 2.0, 3.0]), tpfact=(1.0, 0), bg=(2, 123.5),
         tags=[], range=(1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0),
         first=[(0, 0, 3, 1, [7.0, 8.0, 9.0])],
         second=[(0, 0, 3, 1, 10, bytes(range(1, 10)))]),
]
if variant == 'orders':
    PAGES[0]['order'] = 7
    PAGES[0]['temp_order'] = 9
    PAGES[0]['ovr'] = (1, 1000000000, [5.0, 0.5])
if variant == 'badimages':
    PAGES[0]['second'] = [(0, 0, 5, 1, 3, bytes(5)),         # 5 bytes: no whole uint16 values
                          (0, 0, 1, 1, 14, bytes(4)),        # no pixel type
                          (0, 0, 2, 1, 2, struct.pack('<2h', -5, 7))]
first_kind = variant == 'firstkind'

put('4s4sH', b'____', b'RCAL', 0)
astr('resp.xy')
put('i', 0)
astr('atm.tp6')
put('ii', 1, 0)
count('responses', 1)
astr('filter.xy')
put('i', 1)
count('pages', len(PAGES))
for pg in PAGES:
    put('Bii', pg['radiance'], pg['area'], pg['dist'])
    put('i3d', 1, 3.0, 5.0, 0.2)
    count('enabled', len(pg['enabled']))
    for p in pg['enabled']:
        point(p)
    put('2d', *pg['check'][:2])
    put('I', pg['order'])
    put('4d', *pg['lookup'])
    put('2d', *pg['check'][2:])
    put('I', pg['temp_order'])
    count('lookup', len(pg['lut'][0]))
    doubles(pg['lut'][0])
    doubles(pg['lut'][1])
ends.append(len(buf))

# 1
for pg in PAGES:
    for p in pg['enabled']:
        reflected(p)
ends.append(len(buf))
# 2
for pg in PAGES:
    count('disabled', len(pg['disabled']))
    for p in pg['disabled']:
        point(p)
        reflected(p)
ends.append(len(buf))
# 3
tophat = [3.0 + 0.2 * i for i in range(10)] + [5.0]
count('curve', len(tophat))
doubles(tophat)
doubles([1.0] * len(tophat))
put('I', 3)
doubles([8.0, 9.0, 10.0])
doubles([0.9, 0.8, 0.7])
doubles([1e-4, 2e-4, 3e-4])
put('2d', 3.0, 5.0)
put('I', 3)
doubles([3.0, 4.0, 5.0])
doubles([0.5, 0.6, 0.7])
for pg in PAGES:
    for p in pg['enabled'] + pg['disabled']:
        put('d', p['rad'])
    count('coeffs', len(pg['coeffs']))
    doubles(pg['coeffs'])
    put('d', pg['r2'])
    put('I', len(pg['temp_coeffs']))
    doubles(pg['temp_coeffs'])
    put('d', pg['temp_r2'])
ends.append(len(buf))
# 4
put('B3dB2dB', 1, 3.5, 4.5, 12.5, 1, 18.0, 24.0, 1)
for pg in PAGES:
    valid, order, values = pg['ovr']
    put('BiI', valid, order, len(values))
    doubles(values)
    valid, order, values = pg['temp_ovr']
    put('BiI', valid, order, len(values))
    doubles(values)
    put('dBid', pg['tpfact'][0], pg['tpfact'][1], pg['bg'][0], pg['bg'][1])
    images = pg['first'] if first_kind else []
    count('images1', len(images))
    for x, y, w, h, values in images:
        put('5I', x, y, w, h, len(values))
        doubles(values)
ends.append(len(buf))
# 5
doc_tags = [('Lens', '25mm'), ('Camera', 'X1')]
count('tags', len(doc_tags))
for name, value in doc_tags:
    string(name)
    string(value)
for pg in PAGES:
    put('I', len(pg['tags']))
    for name, value in pg['tags']:
        string(name)
        string(value)
ends.append(len(buf))
# 6
put('I', 8)
ends.append(len(buf))
# 7
for pg in PAGES:
    put('B6d', *pg['range'])
ends.append(len(buf))
# 8
for pg in PAGES:
    count('images2', len(pg['second']))
    for x, y, w, h, t, data in pg['second']:
        put('4IBI', x, y, w, h, t, 0)
        count('bytes', len(data))
        buf.extend(data)
ends.append(len(buf))

with open(out_path, 'wb') as f:
    f.write(buf)
print(json.dumps({'ends': ends}))
