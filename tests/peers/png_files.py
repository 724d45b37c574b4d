# PNG files written into the folder of the first argument, each printed as
# "name expected-hex": the RGB bytes PIL (or ImageMagick) reports, or for the hand-made
# files the values the writer stored. The hand-made writer covers what PIL cannot write:
# 16-bit colour, bKGD, and headers promising more than the file holds.
import os, struct, zlib, subprocess, random
from PIL import Image
from imagepeers import d, rnd
def chunk(t, data):
    return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data) & 0xffffffff)
def png(name, w, h, depth, ctype, raw, extra=b'', idat=None):
    body = b''.join(b'\0' + r for r in raw)
    ihdr = struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra
    data += chunk(b'IDAT', zlib.compress(body) if idat is None else idat) + chunk(b'IEND', b'')
    open(os.path.join(d, name), 'wb').write(data)
def out(name, data):
    print(name, data.hex())
def pil(name, img, **kw):
    img.save(os.path.join(d, name), **kw)
    out(name, Image.open(os.path.join(d, name)).convert('RGB').tobytes())
pil('rgb8.png', Image.frombytes('RGB', (7, 5), rnd(105)))
pil('grey8.png', Image.frombytes('L', (6, 3), rnd(18)))
pil('grey1.png', Image.frombytes('L', (9, 2), rnd(18)).convert('1'))
pal = Image.frombytes('RGB', (5, 4), rnd(60)).convert('P', palette=Image.ADAPTIVE, colors=6)
pil('palette.png', pal)
pil('palette_trns.png', pal, transparency=2)
pil('grey_alpha.png', Image.frombytes('LA', (4, 3), rnd(24)))
rgba = Image.frombytes('RGBA', (4, 2), bytes(b for i in range(8) for b in (rnd(3) + bytes([255 if i % 2 else 0]))))
pil('rgba.png', rgba)
pil('rgb_trns.png', Image.frombytes('RGB', (3, 3), rnd(27)), transparency=(1, 2, 3))
pil('grey_trns.png', Image.frombytes('L', (5, 2), rnd(10)), transparency=7)
# ImageMagick: interlaced and 16-bit RGB (with gAMA, cHRM and bKGD); PIL reports the pixels.
for name, args in (('im_interlaced.png', ['-interlace', 'PNG']), ('im_rgb16.png', ['-depth', '16'])):
    p = os.path.join(d, name)
    subprocess.check_call(['convert', '-size', '11x7', 'gradient:red-blue', '-alpha', 'off'] + args + [p])
    out(name, Image.open(p).convert('RGB').tobytes())
# 16-bit RGB: LoadPNG keeps the high byte of each sample.
s = [random.randrange(65536) for _ in range(5 * 3 * 3)]
png('rgb16.png', 5, 3, 16, 2, [b''.join(struct.pack('>H', v) for v in s[r*15:(r+1)*15]) for r in range(3)])
out('rgb16.png', bytes(v >> 8 for v in s))
# RGBA with alpha 0 or 255 and a bKGD chunk: transparent pixels take its colour.
px = [(rnd(3), 0 if i % 3 == 0 else 255) for i in range(6)]
png('rgba_bkgd.png', 3, 2, 8, 6, [b''.join(c + bytes([a]) for c, a in px[r*3:(r+1)*3]) for r in range(2)],
    chunk(b'bKGD', struct.pack('>HHH', 10, 20, 30)))
out('rgba_bkgd.png', b''.join(bytes([10, 20, 30]) if a == 0 else c for c, a in px))
# 16-bit grey, 3 x 2, first sample 0x1234; also with tRNS and with alpha.
g = [0x1234, 0x0001, 0xfffe, 0x8000, 0x00ff, 0xabcd]
rows = [b''.join(struct.pack('>H', v) for v in g[r*3:(r+1)*3]) for r in range(2)]
png('grey16.png', 3, 2, 16, 0, rows)
png('grey16_trns.png', 3, 2, 16, 0, rows, chunk(b'tRNS', struct.pack('>H', 0x0001)))
png('grey16_alpha.png', 3, 2, 16, 4, [b''.join(struct.pack('>HH', v, 0xffff) for v in g[r*3:(r+1)*3]) for r in range(2)])
out('grey16.png', b''.join(struct.pack('>H', v) for v in g))
# An ancillary chunk with a bad checksum: libpng warns and goes on.
png('bad_text_crc.png', 2, 1, 8, 0, [b'\x10\x20'], chunk(b'tEXt', b'k\0v')[:-1] + b'\0')
out('bad_text_crc.png', bytes([0x10] * 3 + [0x20] * 3))
# Headers promising far more than a few bytes can inflate to.
png('huge.png', 1000000, 1000000, 8, 2, [], idat=zlib.compress(b'\0' * 64))
png('wrap16.png', 65536, 65536, 16, 0, [], idat=zlib.compress(b'\0' * 64))
# Compressed chunks that inflate to 96 MiB: none of them is needed for the pixels.
bomb = zlib.compress(bytes(96 << 20), 9)
for name, chunk_type, head in (('bomb_ztxt.png', b'zTXt', b'Comment\0\0'),
                               ('bomb_itxt.png', b'iTXt', b'Comment\0\1\0en\0\0'),
                               ('bomb_iccp.png', b'iCCP', b'profile\0\0')):
    png(name, 2, 1, 8, 0, [b'\x10\x20'], chunk(chunk_type, head + bomb))
out('bomb.png', bytes([0x10] * 3 + [0x20] * 3))
