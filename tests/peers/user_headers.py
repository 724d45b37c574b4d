# User frame headers, fixed and variable, written and read here on their own with struct.
#   write <dir>: writes fixed.cfg/fixed.hdr (version 0x10001), fixed0.cfg (0x10000, no type
#     texts, read with fixed.hdr), var.cfg/var.hdr, and prints per case "CASE <name>", one
#     line "name<TAB>value<TAB>unit<TAB>type<TAB>class" per field, "END".
#   read <fixed|var> <cfg> <hdr>...: prints "FIELD code size-or-flags length name unit class
#     type" per descriptor (length 0 for the fixed form), then per header "HEADER <bytes>"
#     and its entries as above, "END".
import datetime
import os
import struct
import sys

import numpy as np

EPOCH = datetime.datetime(1601, 1, 1)


def s(text):
    b = text.encode()
    return struct.pack('<I', len(b)) + b


def irig_ticks(year, day, h, m, sec, us):
    t = datetime.datetime(year, 1, 1) + datetime.timedelta(days=day - 1, hours=h, minutes=m, seconds=sec,
                                                           microseconds=us)
    d = t - EPOCH
    return (d.days * 86400 + d.seconds) * 10**7 + d.microseconds * 10


def irig_text(ticks):
    t = EPOCH + datetime.timedelta(microseconds=ticks // 10)
    return '{:03d}:{:02d}:{:02d}:{:02d}.{:03d}{:03d}'.format(t.timetuple().tm_yday, t.hour, t.minute, t.second,
                                                           t.microsecond // 1000, t.microsecond % 1000)


def f32_text(v):
    return str(np.float32(v))


# Fixed kinds: (code, size) -> struct format, or None for fields without bytes.
def fixed_format(code, size):
    if code == 0:
        return 'B'
    if code in (1, 2) and size in (1, 2, 4, 8):
        return {1: 'b', 2: 'h', 4: 'i', 8: 'q'}[size].upper() if code == 2 else {1: 'b', 2: 'h', 4: 'i', 8: 'q'}[size]
    if code == 3 and size in (4, 8):
        return 'f' if size == 4 else 'd'
    if code == 4:
        return '%ds' % size
    if code == 5:
        return 'Q'
    return None


VAR_FORMATS = {0: 'B', 1: 'b', 2: 'h', 3: 'i', 4: 'q', 5: 'B', 6: 'H', 7: 'I', 8: 'Q', 9: 'f', 10: 'd', 12: 'Q'}


def text_of(fmt, code_is_bool, is_irig, v):
    if code_is_bool:
        return 'true' if v == 1 else 'false'
    if is_irig:
        return irig_text(v)
    if fmt == 'f':
        return f32_text(v)
    if fmt == 'd':
        return repr(v)
    if isinstance(v, bytes):
        return v.decode('latin-1')
    return str(v)


TICKS = irig_ticks(1976, 200, 18, 30, 45, 123456)
TICKS_2024 = irig_ticks(2024, 60, 1, 2, 3, 4005)
# name, unit, class, type text, code, size, value
FIXED = [
    ('Flag4', 'Flag', 'c0', 'Bool', 0, 4, 1),
    ('Two', '', '', 'Bool', 0, 1, 2),
    ('I8', 'u', 'c1', 'Int8', 1, 1, -128),
    ('I16', '', '', 'Int16', 1, 2, -2),
    ('I32', '', '', 'Int32', 1, 4, -2147483648),
    ('I64', 'Counter', '', 'Int64', 1, 8, -9000000000000000000),
    ('U8', '', '', 'UInt8', 2, 1, 255),
    ('U16', '', '', 'UInt16', 2, 2, 65535),
    ('U32', '', '', 'UInt32', 2, 4, 4294967295),
    ('U64', '', '', 'UInt64', 2, 8, 18446744073709551615),
    ('F32', 's', '', 'Flt32', 3, 4, 0.1),
    ('F64', '', '', 'Flt64', 3, 8, -2.5e-07),
    ('Name', '', 'txt', '', 4, 32, b'abc'),
    ('Cut', '', '', '', 4, 4, b'abcd'),
    ('When', 'IRIG', '', '', 5, 8, TICKS),
    ('When2024', 'IRIG', '', '', 5, 3, TICKS_2024),
    ('Half', '', '', '', 3, 2, None),
    ('Odd', '', '', '', 1, 3, None),
    ('Other', '', '', '', 9, 8, None),
]
VAR = [
    ('B', 'Flag', 'k', 'bool', 0, 1),
    ('I8', '', '', '', 1, -5),
    ('I16', '', '', '', 2, -300),
    ('I32', '', '', 'int', 3, 70000),
    ('I64', 'Counter', '', 'int', 4, -1),
    ('U8', '', '', '', 5, 200),
    ('U16', '', '', '', 6, 60000),
    ('U32', '', '', '', 7, 4000000000),
    ('U64', 'Counter', '', '', 8, 2**63),
    ('F32', 'seconds', '', '', 9, 1.5),
    ('F64', '', '', '', 10, 0.1),
    ('Text', '', 'cl', 'ascii', 11, 'x' * 100),
    ('Empty', '', '', 'ascii', 11, ''),
    ('T', 'IRIG', '', '', 12, TICKS),
    ('None', '', '', '', 13, None),
]


def derived(code, size):
    if code == 0:
        return 'Bool'
    bits = {1: '8', 2: '16', 4: '32', 8: '64'}.get(size)
    if code == 1 and bits:
        return 'Int' + bits
    if code == 2 and bits:
        return 'UInt' + bits
    if code == 3 and size in (4, 8):
        return 'Flt32' if size == 4 else 'Flt64'
    return ''


def write(folder):
    def put(name, data):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)

    cfg = struct.pack('<II', 0x10001, len(FIXED))
    cfg0 = struct.pack('<II', 0x10000, len(FIXED))
    hdr = b''
    print('CASE fixed')
    for name, unit, cls, typ, code, size, value in FIXED:
        cfg += struct.pack('<II', code, size) + s(name) + s(unit) + s(cls) + s(typ)
        cfg0 += struct.pack('<II', code, size) + s(name) + s(unit) + s(cls)
        fmt = fixed_format(code, size)
        text = ''
        if fmt is not None:
            hdr += struct.pack('<' + fmt, value)
            text = text_of(fmt, code == 0, code == 5, value)
            if code == 4:
                text = (value[:size] + bytes(size - min(size, len(value)))).decode('latin-1')
        print('\t'.join((name, text, unit, typ, cls)))
    print('END')
    print('CASE fixed0')
    for name, unit, cls, typ, code, size, value in FIXED:
        fmt = fixed_format(code, size)
        text = '' if fmt is None else text_of(fmt, code == 0, code == 5, value)
        if code == 4:
            text = (value[:size] + bytes(size - min(size, len(value)))).decode('latin-1')
        print('\t'.join((name, text, unit, derived(code, size), cls)))
    print('END')
    put('fixed.cfg', cfg)
    put('fixed0.cfg', cfg0)
    put('fixed.hdr', hdr)

    body = b''
    vhdr = b''
    print('CASE var')
    for name, unit, cls, typ, code, value in VAR:
        texts = s(name) + s(unit) + s(cls) + s(typ)
        flags = 0x1200000 if code == 12 else 0
        body += struct.pack('<III', 28 + len(texts) - 16, code, flags) + texts
        if code == 11:
            vhdr += s(value)
            text = value
        elif code in VAR_FORMATS:
            vhdr += struct.pack('<' + VAR_FORMATS[code], value)
            text = text_of(VAR_FORMATS[code], code == 0, code == 12, value)
        else:
            text = ''
        print('\t'.join((name, text, unit, typ, cls)))
    print('END')
    put('var.cfg', struct.pack('<III', 12 + len(body), 0x10000, len(VAR)) + body)
    put('var.hdr', vhdr)


def read(form, cfg_path, headers):
    data = open(cfg_path, 'rb').read()
    at = 0

    def u32():
        nonlocal at
        v = struct.unpack_from('<I', data, at)[0]
        at += 4
        return v

    def text():
        nonlocal at
        n = u32()
        t = data[at:at + n].decode('latin-1')
        at += n
        return t

    fields = []
    if form == 'fixed':
        version, count = u32(), u32()
        assert version == 0x10001, version
        for _ in range(count):
            code, size = u32(), u32()
            fields.append((code, size, 0, text(), text(), text(), text()))
    else:
        total, version, count = u32(), u32(), u32()
        assert version == 0x10000 and total == len(data), (total, len(data))
        for _ in range(count):
            start = at
            length, code, flags = u32(), u32(), u32()
            f = (code, flags, length, text(), text(), text(), text())
            assert at - start == length, (at - start, length)
            fields.append(f)
    assert at == len(data), (at, len(data))
    for f in fields:
        print('FIELD', *f[:3], *(repr(t) for t in f[3:]))
    for path in headers:
        h = open(path, 'rb').read()
        pos = 0
        print('HEADER', len(h))
        for code, size, _, name, unit, cls, typ in fields:
            if form == 'fixed':
                fmt = fixed_format(code, size)
                is_bool, is_irig = code == 0, code == 5
            else:
                fmt = 'S' if code == 11 else VAR_FORMATS.get(code)
                is_bool, is_irig = code == 0, code == 12
            if fmt is None:
                value = ''
            elif fmt == 'S':
                n = struct.unpack_from('<I', h, pos)[0]
                value = h[pos + 4:pos + 4 + n].decode('latin-1')
                pos += 4 + n
            else:
                v = struct.unpack_from('<' + fmt, h, pos)[0]
                pos += struct.calcsize('<' + fmt)
                value = v.decode('latin-1') if isinstance(v, bytes) else text_of(fmt, is_bool, is_irig, v)
            print('\t'.join((name, value, unit, typ, cls)))
        assert pos == len(h), (pos, len(h))
        print('END')


if sys.argv[1] == 'write':
    write(sys.argv[2])
else:
    read(sys.argv[2], sys.argv[3], sys.argv[4:])
