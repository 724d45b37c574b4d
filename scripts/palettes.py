#!/usr/bin/python3
"""Generates the built-in palette table of libtqareduce (tqareduce/src/palette/builtinpalettedata.h).

usage: palettes.py [--output FILE]

The palettes are designed here. Ramps are drawn through anchor colours in the OKLab
colour space and resampled by arc length there, so that equal steps of the index are
near-equal steps of perceived colour; all but the rainbow-like and diverging ones also
rise in lightness throughout. Each entry is stored in one of the file forms the palette
loader reads:

  plain binary      768 colour bytes
  binary with stops the colour table as drawn from its stops, then the stop block and an
                    extension block with special colours, the special palette "roi" and,
                    in all but one, the tag "title"
  section text      INI-like, file colours as studio-range Y, Cr, Cb
  header text       special lines, then file colours as red, green, blue

The header is committed; run this script again after changing a design (the palette test
checks that the committed header is what the script makes).
"""

import math
import os
import struct
import sys

# ---- colour spaces -------------------------------------------------------------------


def srgb_to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def linear_to_srgb(c):
    c = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return max(0, min(255, int(round(c * 255.0))))


def to_oklab(rgb):
    r, g, b = (srgb_to_linear(float(v)) for v in rgb)
    l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b
    m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b
    s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b
    l, m, s = (math.copysign(abs(v) ** (1 / 3), v) for v in (l, m, s))
    return (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)


def from_oklab(lab):
    L, a, b = lab
    l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3
    m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3
    s = (L - 0.0894841775 * a - 1.2914855480 * b) ** 3
    r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s
    g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s
    bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s
    return tuple(linear_to_srgb(v) for v in (r, g, bl))


def hex_rgb(h):
    h = h.lstrip('#')
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def ramp(anchors, n=256):
    """n colours along the OKLab polyline through the anchors, equally spaced by length."""
    labs = [to_oklab(hex_rgb(a)) for a in anchors]
    lengths = [math.dist(labs[i], labs[i + 1]) for i in range(len(labs) - 1)]
    total = sum(lengths)
    out = []
    for k in range(n):
        target = total * k / (n - 1)
        seg = 0
        while seg < len(lengths) - 1 and target > lengths[seg]:
            target -= lengths[seg]
            seg += 1
        t = 0.0 if lengths[seg] == 0 else min(1.0, target / lengths[seg])
        p, q = labs[seg], labs[seg + 1]
        out.append(from_oklab(tuple(p[i] + (q[i] - p[i]) * t for i in range(3))))
    return out


def lightness(rgb):
    return to_oklab(rgb)[0]


def check_rising(name, colors):
    """A ramp meant to rise in lightness must do so, up to the rounding of its bytes."""
    ls = [lightness(c) for c in colors]
    for i in range(1, len(ls)):
        if ls[i] < ls[i - 1] - 0.004:
            raise SystemExit(f'{name}: lightness falls at entry {i}')


def roi_colors(count, lightness_levels, chroma, start_hue):
    """A qualitative set: hues a golden angle apart, alternating in lightness."""
    out = []
    for i in range(count):
        h = math.radians((start_hue + i * 137.508) % 360)
        L = lightness_levels[i % len(lightness_levels)]
        c = chroma
        # Lower the chroma until the colour is inside the sRGB gamut.
        while True:
            lab = (L, c * math.cos(h), c * math.sin(h))
            l = (lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2]) ** 3
            m = (lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2]) ** 3
            s = (lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2]) ** 3
            lin = (4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                   -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                   -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)
            if all(-1e-4 <= v <= 1 + 1e-4 for v in lin) or c <= 0.01:
                break
            c -= 0.005
        out.append(from_oklab(lab))
    return out


# ---- the loader's arithmetic, where the stored data must anticipate it ----------------


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def rasterize(stops, colors):
    """The palette's drawing of the colour table from its stops, in 32-bit floating point."""
    colors = [list(c) for c in colors]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if p0 < p1:
            distance = f32(p1 - p0)
            for ch in range(3):
                slope = f32(f32(c1[ch] - c0[ch]) / distance)
                for j in range(max(p0, 0), min(p1 - 1, 255) + 1):
                    colors[j][ch] = int(f32(f32(slope * f32(j - p0)) + f32(c0[ch])))
        if 0 <= p0 <= 255:
            colors[p0] = list(c0)
        if 0 <= p1 <= 255:
            colors[p1] = list(c1)
    return [tuple(c) for c in colors]


def decode_ycrcb(y, cr, cb):
    """The section form's conversion of studio-range Y, Cr, Cb to RGB."""
    e = y * 298.082 * 0.00390625
    rgb = (cr * 408.583 * 0.00390625 + e - 222.921,
           e - cb * 100.291 * 0.00390625 - cr * 208.12 * 0.00390625 + 135.576,
           cb * 516.412 * 0.00390625 + e - 276.836)
    return tuple(max(0, min(255, int(v))) for v in rgb)


def encode_ycrcb(rgb):
    """The Y, Cr, Cb whose decoding comes closest to rgb."""
    r, g, b = rgb
    y0 = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255
    cb0 = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255
    cr0 = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255
    best = None
    for y in range(int(y0) - 3, int(y0) + 4):
        for cr in range(int(cr0) - 3, int(cr0) + 4):
            for cb in range(int(cb0) - 3, int(cb0) + 4):
                if not (0 <= y <= 255 and 0 <= cr <= 255 and 0 <= cb <= 255):
                    continue
                d = decode_ycrcb(y, cr, cb)
                err = sum((d[i] - rgb[i]) ** 2 for i in range(3))
                key = (err, abs(y - y0) + abs(cr - cr0) + abs(cb - cb0))
                if best is None or key < best[0]:
                    best = (key, (y, cr, cb))
    return best[1]


# ---- file forms ----------------------------------------------------------------------

MARKER = b'_QDZPAL_'


def plain_binary(colors):
    return bytes(v for c in colors for v in c)


def binary_with_stops(colors, stops, specials, roi, title):
    out = bytearray(plain_binary(colors))
    out += b'\x01' + struct.pack('<i', len(stops))
    for position, c in stops:
        out += struct.pack('<i', position) + bytes(c)
    out += MARKER + b'\x01\x00'
    out += struct.pack('<I', len(specials))
    for name, c in specials:
        n = name.encode()
        out += struct.pack('<II', 11 + len(n), len(n)) + n + bytes(c)
    out += struct.pack('<I', 1)
    n = b'roi'
    out += struct.pack('<II', 12 + len(n) + 3 * len(roi), len(n)) + n + struct.pack('<I', len(roi))
    for c in roi:
        out += bytes(c)
    tags = [('title', title)] if title else []
    out += struct.pack('<I', len(tags))
    for name, value in tags:
        n, v = name.encode(), value.encode()
        out += struct.pack('<II', 12 + len(n) + len(v), len(n)) + n + struct.pack('<I', len(v)) + v
    return bytes(out)


def section_text(name, colors, specials):
    """specials: overflow, underflow, above, below, isotherm1, isotherm2, analysis."""
    lines = ['# ' + name + ': ' + str(len(colors)) + ' colours as Y, Cr, Cb', '[version]', 'major=1',
             'minor=0', 'name=' + name, '[noOfColors]', str(len(colors)), '[palette]']
    lines += ['%d, %d, %d' % encode_ycrcb(c) for c in colors]
    lines.append('[specialColors]')
    lines += ['%d, %d, %d' % c for c in specials]
    return ('\r\n'.join(lines) + '\r\n').encode('ascii')


def header_text(name, colors, specials):
    """specials: isotherm1, isotherm2, analysis, below, above, underflow, reserved."""
    lines = ['# ' + name + ': special lines, then ' + str(len(colors)) + ' colours as R G B',
             '%d, %d' % (len(specials), len(colors))]
    lines += ['%d %d %d' % c for c in specials]
    lines += ['%d %d %d' % c for c in colors]
    return ('\r\n'.join(lines) + '\r\n').encode('ascii')


def spread(colors):
    """The table the loader spreads N file colours into: entry e shows floor(e * N / 256)."""
    return [colors[e * len(colors) // 256] for e in range(256)]


# ---- the designs ---------------------------------------------------------------------

EMBER = ['#000000', '#1c0c4a', '#5a1684', '#a72a7a', '#e05534', '#f79a1e', '#fbd95c', '#ffffff']
SPECTRUM = ['#1b0b5c', '#1f4ac6', '#1396d2', '#22bfa0', '#7dd34b', '#eed23a', '#f48b2a', '#d5302b', '#8e1020']
FORGE = ['#000000', '#4e0603', '#a01b04', '#e3520a', '#fb9c16', '#fede54', '#ffffff']
TIDAL = ['#233e9c', '#6c93df', '#d6d8dc', '#e88a6a', '#a1122a']
GLACIER = ['#000000', '#0c1d4b', '#155a88', '#2ea0b6', '#8edbd6', '#f2fbff']
VERDANT = ['#05170b', '#0e4725', '#29873d', '#8ac43f', '#eaf5a9']
SAFFRON = ['#000000', '#3a1c05', '#884a12', '#cf892d', '#f5c877', '#fff3dc']
DUSK = ['#0c0a2c', '#3c1a6c', '#8a2a8a', '#d6486a', '#f38a4c', '#fcd278']

RISING = {'Ember', 'Forge', 'Glacier', 'Verdant', 'Saffron', 'Dusk', 'Kiln', 'Borealis', 'Cinder',
          'Midnight', 'Basalt', 'Beacon'}


def stops_through(anchors, positions):
    return [(p, hex_rgb(a)) for p, a in zip(positions, anchors)]


EIGHT = [0, 36, 73, 109, 146, 182, 219, 255]
NINE = [0, 32, 64, 96, 128, 160, 192, 224, 256]  # the last stop only bounds the drawing


def specials_for(below, above, under, over, warning, roi_frame, iso1, iso2, analysis):
    """The named special colours of an entry with stops; warning None leaves it out."""
    c = {k: hex_rgb(v) for k, v in dict(below=below, above=above, under=under, over=over, roi=roi_frame,
                                          iso1=iso1, iso2=iso2, analysis=analysis).items()}
    out = [('segmentationBelow', c['under']), ('segmentationAbove', c['over']),
           ('clipUnderflow', c['below']), ('clipOverflow', c['above'])]
    if warning is not None:
        out.append(('clipWarning', hex_rgb(warning)))
    out += [('imageROI', c['roi']), ('isotherm1', c['iso1']), ('isotherm2', c['iso2']), ('analysis', c['analysis']),
            ('below', c['below']), ('above', c['above']), ('underflow', c['under']), ('overflow', c['over'])]
    return out


def build():
    entries = []  # (name, kind, bytes, designed colour table)

    def plain(name, colors):
        entries.append((name, 'plain', plain_binary(colors), colors))

    def with_stops(name, stops, specials, roi, title=True, colors=None):
        table = colors if colors is not None else rasterize(stops, [(i, i, i) for i in range(256)])
        entries.append((name, 'stops', binary_with_stops(table, stops, specials, roi, name if title else ''), table))

    grey = [(i, i, i) for i in range(256)]
    plain('Grayscale', grey)
    plain('Grayscale Inverted', grey[::-1])
    plain('Ember', ramp(EMBER))
    plain('Spectrum', ramp(SPECTRUM))
    plain('Forge', ramp(FORGE))
    plain('Tidal', ramp(TIDAL))
    plain('Glacier', ramp(GLACIER))
    plain('Verdant', ramp(VERDANT))
    plain('Saffron', ramp(SAFFRON))
    plain('Dusk', ramp(DUSK))

    roi16 = roi_colors(16, (0.72, 0.88), 0.17, 20.0)
    roi16_dark = roi_colors(16, (0.45, 0.62), 0.15, 200.0)
    with_stops('Kiln', stops_through(['#000000', '#21104f', '#5c1789', '#9c2383', '#d1405c', '#ef7232', '#faa61a',
                                       '#fcd85b', '#ffffff'], NINE),
               specials_for('#1f6fd1', '#3fd16c', '#0b2a66', '#13702f', '#ff2fd0', '#ffffff', '#00e5ff', '#7cff4f',
                            '#ffffff'), roi16)
    with_stops('Borealis', stops_through(['#0b0630', '#1d2d7a', '#1670a0', '#1aa58f', '#5fcf5a', '#c3e24a', '#f5ef9a',
                                           '#ffffff'], EIGHT),
               specials_for('#5a1a7a', '#ff6a3d', '#2a0a3c', '#a02a10', '#ff2fd0', '#ffffff', '#ff3b3b', '#ffb000',
                            '#ffffff'), roi16)
    with_stops('Solstice', stops_through(['#1b0b5c', '#1f4ac6', '#1396d2', '#22bfa0', '#7dd34b', '#eed23a', '#f48b2a',
                                           '#d5302b', '#ffe9e9'], NINE),
               specials_for('#000000', '#ffffff', '#202020', '#d0d0d0', None, '#ffffff', '#ff00ff', '#000000',
                            '#ffffff'), [hex_rgb('#ff00ff'), hex_rgb('#ffffff')])
    with_stops('Harbor', stops_through(['#233e9c', '#4a6ccb', '#7d9de3', '#b2c4e6', '#e6c2b2', '#e38d6c', '#c4493d',
                                         '#a1122a'], EIGHT),
               specials_for('#101a40', '#4a0810', '#000000', '#2a0006', '#ffd400', '#000000', '#1fd14f', '#ffd400',
                            '#000000'), roi16_dark)
    with_stops('Cinder', stops_through(['#000000', '#3a0603', '#7e1304', '#c0330a', '#eb6b0e', '#fba722', '#fee069',
                                         '#ffffff'], EIGHT),
               specials_for('#1a4fd1', '#28c8ff', '#0a1c55', '#0f6a8a', '#ff2fd0', '#ffffff', '#00e5ff', '#7cff4f',
                            '#ffffff'), roi16)
    with_stops('Prism', stops_through(['#2a0a5c', '#1f3fc6', '#1196c8', '#1fbf8a', '#8ad23f', '#f2cf36', '#f2822a',
                                        '#d42a3a', '#ffffff'], NINE),
               specials_for('#000000', '#ffffff', '#202020', '#e0e0e0', None, '#000000', '#ff00ff', '#000000',
                            '#ffffff'), [hex_rgb('#000000'), hex_rgb('#ffffff')])
    with_stops('Lagoon', stops_through(['#041a2a', '#07395a', '#0b5f7f', '#148a95', '#3bb29c', '#85d3a6', '#c9ecc0',
                                         '#f6fbe8'], EIGHT),
               specials_for('#3a0a4a', '#ff7a3d', '#1a0422', '#a03a12', '#ff2fd0', '#ffffff', '#ff3b3b', '#ffd400',
                            '#ffffff'), roi16, title=False)
    with_stops('Midnight', [],
               specials_for('#3fa0ff', '#ff5a36', '#1a4a80', '#8a2410', '#ff2fd0', '#ffffff', '#ffe100', '#ff3bd4',
                            '#ffffff'), roi16,
               colors=ramp(['#000000', '#0a0f2e', '#1e2a6b', '#3b4fa8', '#7a8fd6', '#c4d0f2', '#ffffff']))

    basalt = ramp(['#000000', '#2a2330', '#5a3a3a', '#8f5a3c', '#c68a4a', '#e9c47c', '#fff4d6'], 120)
    entries.append(('Basalt', 'section',
                    section_text('Basalt', basalt, [hex_rgb(h) for h in ('#35bf6b', '#1a3fd1', '#28e0ff', '#3050ff',
                                                                           '#00e5ff', '#7cff4f', '#ffffff')]),
                    spread([decode_ycrcb(*encode_ycrcb(c)) for c in basalt])))
    halo = ramp(SPECTRUM[:-1] + ['#f4f0f0'], 240)
    entries.append(('Halo', 'section',
                    section_text('Halo', halo, [hex_rgb(h) for h in ('#ffffff', '#000000', '#f0f0f0', '#101010',
                                                                       '#ff00ff', '#000000', '#ffffff')]),
                    spread([decode_ycrcb(*encode_ycrcb(c)) for c in halo])))
    beacon = ramp(['#000000', '#14104a', '#46138a', '#8a1a8c', '#cc2f5e', '#ee6a22', '#f9b21a', '#fde97e',
                   '#ffffff'], 120)
    entries.append(('Beacon', 'header',
                    header_text('Beacon', beacon, [hex_rgb(h) for h in ('#00e5ff', '#7cff4f', '#ffffff', '#1f6fd1',
                                                                         '#3fd16c', '#0b2a66', '#808080')]),
                    spread(beacon)))

    for name, kind, data, table in entries:
        if name in RISING:
            check_rising(name, table)
        head = data[:2048]
        if kind in ('plain', 'stops') and not any(b >= 0x80 for b in head):
            raise SystemExit(f'{name}: a binary entry must hold a byte from 0x80 within its first 2048 bytes')
        if kind in ('section', 'header') and any(b >= 0x80 for b in data):
            raise SystemExit(f'{name}: a text entry must be ASCII')
    kinds = [k for _, k, _, _ in entries]
    assert (kinds.count('plain'), kinds.count('stops'), kinds.count('section'), kinds.count('header')) == (10, 8, 2, 1)
    return entries


# ---- the header ----------------------------------------------------------------------

KIND_TEXT = {'plain': 'plain binary colour table', 'stops': 'binary form with stops and extension block',
             'section': 'section text form', 'header': 'header text form'}


def identifier(name):
    return 'k' + ''.join(part[:1].upper() + part[1:] for part in name.split())


def render(entries):
    out = ['// Generated by scripts/palettes.py, where the palettes are designed; change them there',
           '// and run it again rather than editing this file.', '', '#pragma once', '', '#include <cstdint>', '',
           '#include "tqareduce/palette.h"', '', 'namespace tqa::reduce::builtin {', '']
    for name, kind, data, _ in entries:
        out.append(f'// {name}: {KIND_TEXT[kind]}, {len(data)} bytes.')
        out.append(f'inline constexpr uint8_t {identifier(name)}[{len(data)}] = {{')
        for i in range(0, len(data), 16):
            out.append('    ' + ' '.join(f'0x{b:02x},' for b in data[i:i + 16]))
        out.append('};')
        out.append('')
    out.append(f'inline constexpr SBuiltinPalette kTable[{len(entries) + 1}] = {{')
    for name, _, _, _ in entries:
        ident = identifier(name)
        out.append(f'    {{"{name}", {ident}, sizeof {ident}}},')
    out.append('    {nullptr, nullptr, 0},')
    out.append('};')
    out.append('')
    out.append('}  // namespace tqa::reduce::builtin')
    return '\n'.join(out) + '\n'


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = os.path.join(root, 'tqareduce', 'src', 'palette', 'builtinpalettedata.h')
    if len(argv) == 3 and argv[1] == '--output':
        output = argv[2]
    elif len(argv) != 1:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(output, 'w', newline='\n') as f:
        f.write(render(build()))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
