# Reads palette files as the palette file forms are described, written apart from the
# library: the binary form with struct, the four text forms with a formatted-input matcher
# of its own. Arguments: pairs of a file and the path the loader is given for it ("-" for
# none). For each pair it prints the palette the loader should leave behind, starting from
# the grey ramp:
#   result 0|1
#   colors <768 bytes in hex>
#   stop <position> <r> <g> <b>           one line per stop
#   special <name hex> <r> <g> <b>        one line per special colour
#   palette <name hex> <colours hex>      one line per special palette
#   tag <name hex> <value hex>            one line per tag
#   end
import struct
import sys

INT32_MIN, INT32_MAX = -2 ** 31, 2 ** 31 - 1


def hx(b):
    return b.hex() or '-'


def fold(b):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in b)


class Palette:
    def __init__(self):
        self.colors = [(i, i, i) for i in range(256)]
        self.stops, self.specials, self.palettes, self.tags = [], [], [], []

    @staticmethod
    def find(entries, name):
        for i, e in enumerate(entries):
            if fold(e[0]) == fold(name):
                return i
        return None

    def set(self, entries, name, value):
        """Replaces the value of the first entry of that name, or appends one."""
        i = self.find(entries, name)
        if i is None:
            entries.append([name, value])
        else:
            entries[i][1] = value

    def get_special(self, name):
        i = self.find(self.specials, name)
        return None if i is None else self.specials[i][1]


# ---- binary form -------------------------------------------------------------------


class Reader:
    """Reads at a position that may pass the end; missing bytes read as zeros."""

    def __init__(self, data, pos):
        self.data, self.pos = data, pos

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        chunk = self.data[self.pos:self.pos + n] if self.pos < len(self.data) else b''
        self.pos = min(self.pos + n, max(self.pos, len(self.data)))
        return chunk

    def whole(self, n):
        chunk = self.take(n)
        return chunk if len(chunk) == n else None

    def u8(self):
        c = self.whole(1)
        return 0 if c is None else c[0]

    def u32(self):
        c = self.whole(4)
        return None if c is None else struct.unpack('<I', c)[0]

    def i32(self):
        c = self.whole(4)
        return None if c is None else struct.unpack('<i', c)[0]

    def text(self, n):
        return self.take(n).split(b'\0')[0]

    def color(self):
        return (self.u8(), self.u8(), self.u8())


def read_binary(p, data, pos):
    r = Reader(data, pos)
    if r.left() < 768:
        return False
    table = r.take(768)
    p.colors = [tuple(table[3 * i:3 * i + 3]) for i in range(256)]
    if r.left() <= 0 or r.u8() != 1:
        return True
    n = r.i32()
    if n is None or n < 0 or n > 256 or n == 1:
        return True
    for _ in range(n):
        position = r.i32() or 0
        p.stops.append((position, r.color()))
    if r.left() <= 0 or r.whole(8) != b'_QDZPAL_':
        return True
    version = r.u8()
    r.u8()
    if version != 1:
        return True
    count = r.u32() or 0
    if count >= 512:
        return True
    records(r, count, lambda name: p.specials.append([name, r.color()]))
    count = r.u32() or 0
    if count >= 256:
        return True

    def special_palette(name):
        m = r.u32() or 0
        if m < 256:
            p.palettes.append([name, [r.color() for _ in range(m)]])
    records(r, count, special_palette)
    count = r.u32()
    if count is None or count == 0 or count >= 512:
        return True

    def tag(name):
        v = r.u32() or 0
        if v < 1024:
            p.tags.append([name, r.text(v)])
    records(r, count, tag)
    return True


def records(r, count, rest):
    """Records led by their length and a name length; each ends where its length says."""
    for _ in range(count):
        start, length, name_length = r.pos, r.u32() or 0, r.u32() or 0
        if name_length < 512:
            rest(r.text(name_length))
        r.pos = start + length


# ---- text forms --------------------------------------------------------------------

SPACE = b' \t\n\v\f\r'


def lines(data):
    """Lines as a 1024-byte line buffer sees them; a line that does not fit ends them."""
    pos = 0
    while pos < len(data):
        chunk = bytearray(data[pos:pos + 1024])
        lf = chunk.find(b'\n')
        if lf < 0 and len(chunk) == 1024:
            return
        end = lf if lf >= 0 else len(chunk)
        yield bytes(chunk[:end]).replace(b'\r', b'\0').split(b'\0')[0]
        pos += end + 1 if lf >= 0 else len(chunk)


def data_lines(data):
    return (l for l in lines(data) if l and l[:1] != b'#')


def scan(line, pattern):
    """The numbers of a formatted-input pattern that the line yields, up to the first mismatch."""
    out, i, k = [], 0, 0
    while k < len(pattern):
        c = pattern[k]
        if c in ' ':
            while i < len(line) and line[i] in SPACE:
                i += 1
            k += 1
        elif pattern.startswith('%d', k):
            while i < len(line) and line[i] in SPACE:
                i += 1
            j = i
            if j < len(line) and line[j] in b'+-':
                j += 1
            d = j
            while d < len(line) and 48 <= line[d] <= 57:
                d += 1
            if d == j:
                return out
            out.append(max(INT32_MIN, min(INT32_MAX, int(line[i:d]))))
            i, k = d, k + 2
        else:
            if i >= len(line) or line[i] != ord(c):
                return out
            i, k = i + 1, k + 1
    return out


def triple(line):
    v = scan(line, '%d %d %d')
    if len(v) == 3:
        return v
    v = scan(line, '%d, %d, %d')
    return v if len(v) == 3 else None


def low(v):
    return tuple(x & 255 for x in v)


def spread(n):
    if n == 256:
        return list(range(256))
    if n == 1:
        return [0] * 256
    f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
    step, x, out = f32(f32(n) * 0.00390625), 0.0, []
    for _ in range(256):
        out.append(int(x))
        x = f32(x + step)
    return out


def arrive(p, table, j, color):
    for e in range(256):
        if table[e] == j:
            p.colors[e] = color


def roi(p):
    found = [c for c in (p.get_special(n) for n in (b'analysis', b'isotherm1', b'isotherm2')) if c is not None]
    if found:
        p.set(p.palettes, b'roi', found)


def special_line(p, names, k, color):
    if 0 <= k < len(names):
        for n in names[k]:
            p.set(p.specials, n, color)


HEADER = [[b'isotherm1'], [b'isotherm2'], [b'analysis'], [b'below', b'clipUnderflow'], [b'above', b'clipOverflow'],
          [b'underflow', b'segmentationBelow'], [], [b'overflow', b'segmentationAbove']]
SECTION = [[b'overflow', b'segmentationAbove'], [b'underflow', b'segmentationBelow'], [b'above', b'clipOverflow'],
           [b'below', b'clipUnderflow'], [b'isotherm1'], [b'isotherm2'], [b'analysis']]


def ycrcb(v):
    y, cr, cb = (float(x & 255) for x in v)
    e = y * 298.082 * 0.00390625
    rgb = (cr * 408.583 * 0.00390625 + e - 222.921, e - cb * 100.291 * 0.00390625 - cr * 208.12 * 0.00390625 + 135.576,
           cb * 516.412 * 0.00390625 + e - 276.836)
    return tuple(max(0, min(255, int(x))) for x in rgb)


def int_base0(text):
    """An optionally negative integer whose base a 0x, 0b, 0o or leading 0 prefix chooses."""
    neg = text[:1] == b'-'
    t = text[1:] if neg else text
    base, digits = 10, '0123456789'
    if t[:2].lower() == b'0x':
        base, t = 16, t[2:]
    elif t[:2].lower() == b'0b':
        base, t = 2, t[2:]
    elif t[:2].lower() == b'0o':
        base, t = 8, t[2:]
    elif t[:1] == b'0' and len(t) > 1 and 48 <= t[1] <= 55:
        base, t = 8, t[1:]
    digits = '0123456789abcdefghijklmnopqrstuvwxyz'[:base]
    n = 0
    while t and chr(t[0]).lower() in digits:
        n = n * base + digits.index(chr(t[0]).lower())
        t = t[1:]
    n = -n if neg else n
    return max(INT32_MIN, min(INT32_MAX, n))


def read_text(p, data, form):
    if form in ('space', 'comma'):
        pattern = '%d %d %d' if form == 'space' else '%d , %d , %d'
        v, it = [0, 0, 0], lines(data)
        for i in range(256):
            line = next(it, None)
            if line is not None:
                got = scan(line, pattern)
                v[:len(got)] = got
            p.colors[i] = low(v)
    elif form == 'header':
        it = data_lines(data)
        for line in it:
            sn = scan(line, '%d , %d')
            if len(sn) == 2:
                break
        else:
            return
        table, left, k, j = spread(sn[1]), sn[0], 0, 0
        for line in it:
            v = triple(line)
            if v is None:
                continue
            if left > 0:
                special_line(p, HEADER, k, low(v))
                k, left = k + 1, left - 1
                if left == 0:
                    roi(p)
            else:
                arrive(p, table, j, low(v))
                j += 1
    else:
        state, table, k, j = 'start', None, 0, 0
        for line in data_lines(data):
            if fold(line[:5]) == b'name=':
                p.set(p.tags, b'title', line[5:].strip(SPACE))
                continue
            f = fold(line)
            if state == 'start':
                state = 'count' if f == b'[noofcolors]' else state
            elif state == 'count':
                table, state = spread(int_base0(line)), 'sections'
            elif state in ('sections', 'palette', 'special') and f == b'[palette]':
                state = 'palette'
            elif state in ('sections', 'palette', 'special') and f == b'[specialcolors]':
                state = 'special'
            elif state == 'palette' and triple(line) is not None:
                arrive(p, table, j, ycrcb(triple(line)))
                j += 1
            elif state == 'special' and triple(line) is not None:
                special_line(p, SECTION, k, low(triple(line)))
                k += 1
        roi(p)


def probe(data):
    for line in data_lines(data):
        if len(scan(line, '%d , %d , %d')) == 3:
            return 'comma'
        if len(scan(line, '%d , %d')) == 2:
            return 'header'
        if len(scan(line, '%d %d %d')) == 3:
            return 'space'
        if fold(line) == b'[version]':
            return 'section'
        return None
    return None


def load(data, path):
    p = Palette()
    name = path.replace('\\', '/').split('/')[-1]
    dot = name.rfind('.')
    extension = name[dot:] if dot >= 0 else ''
    if extension.lower() == '.zpal' and len(data) > 768:
        form = None
    elif any(b >= 0x80 for b in data[:2048]):
        form = None
    else:
        form = probe(data)
    if form is None:
        if not read_binary(p, data, 0):
            return None
    else:
        read_text(p, data, form)
    if p.find(p.tags, b'title') is None and path:
        p.tags.append([b'title', (name[:dot] if dot >= 0 else name).encode()])
    return p


def dump(p):
    if p is None:
        return ['result 0', 'end']
    out = ['result 1', 'colors ' + hx(bytes(v for c in p.colors for v in c))]
    out += ['stop %d %d %d %d' % (pos, *c) for pos, c in p.stops]
    out += ['special %s %d %d %d' % (hx(n), *c) for n, c in p.specials]
    out += ['palette %s %s' % (hx(n), hx(bytes(v for c in cs for v in c))) for n, cs in p.palettes]
    out += ['tag %s %s' % (hx(n), hx(v)) for n, v in p.tags]
    return out + ['end']


args = sys.argv[1:]
for i in range(0, len(args), 2):
    with open(args[i], 'rb') as f:
        data = f.read()
    print('\n'.join(dump(load(data, '' if args[i + 1] == '-' else args[i + 1]))))
