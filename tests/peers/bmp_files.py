# Bitmaps written by PIL and ImageMagick into the folder of the first argument, each
# printed as "name hex" with PIL's RGB pixels of it.
import os, struct, subprocess
from PIL import Image
from imagepeers import d, rnd
def save(name, img):
    p = os.path.join(d, name)
    img.save(p)
    print(name, Image.open(p).convert('RGB').tobytes().hex())
save('rgb4x3.bmp', Image.frombytes('RGB', (4, 3), rnd(36)))
save('rgb8x1.bmp', Image.frombytes('RGB', (8, 1), rnd(24)))
save('rgb2x2_padded.bmp', Image.frombytes('RGB', (2, 2), rnd(12)))
save('rgba4x2.bmp', Image.frombytes('RGBA', (4, 2), rnd(32)))
save('palette4x2.bmp', Image.frombytes('RGB', (4, 2), rnd(24)).convert('P'))
save('grey4x2.bmp', Image.frombytes('L', (4, 2), rnd(8)))
p = os.path.join(d, 'im4x5.bmp')
subprocess.check_call(['convert', '-size', '4x5', 'gradient:red-blue', '-type', 'truecolor', 'BMP3:' + p])
print('im4x5.bmp', Image.open(p).convert('RGB').tobytes().hex())
# Every row padding, from PIL, from ImageMagick's plain (BMP3) and default (larger header,
# pixels further on) writers, and top-down: PIL's file with its rows in the other order
# and its height negated, its pixels as PIL reads that file.
for w in range(1, 10):
    img = Image.frombytes('RGB', (w, 3), rnd(9 * w))
    save('pil%dx3.bmp' % w, img)
    ppm = os.path.join(d, 'in%d.ppm' % w)
    img.save(ppm)
    # BMP2: the 12-byte header of OS/2, 16-bit sizes.
    for kind, prefix in (('BMP3:', 'im'), ('', 'imv5_'), ('BMP2:', 'os2_')):
        p = os.path.join(d, '%s%dx3.bmp' % (prefix, w))
        subprocess.check_call(['convert', ppm, '-type', 'truecolor', kind + p])
        print(os.path.basename(p), Image.open(p).convert('RGB').tobytes().hex())
    os.remove(ppm)
    b = open(os.path.join(d, 'pil%dx3.bmp' % w), 'rb').read()
    row = (3 * w + 3) // 4 * 4
    rows = [b[54 + k * row:54 + (k + 1) * row] for k in range(3)]
    p = os.path.join(d, 'td%dx3.bmp' % w)
    open(p, 'wb').write(b[:22] + struct.pack('<i', -3) + b[26:54] + b''.join(reversed(rows)))
    print(os.path.basename(p), Image.open(p).convert('RGB').tobytes().hex())
# PIL's 10 x 8 bitmap with a colour table of 4 entries between its headers and its pixels
# (bfOffBits 70, biClrUsed 4), which PIL reads from the data offset.
p = os.path.join(d, 'plain10x8.bmp')
Image.frombytes('RGB', (10, 8), rnd(240)).save(p)
b = open(p, 'rb').read()
table = bytes(rnd(16))
out = bytearray(b[:54] + table + b[54:])
struct.pack_into('<I', out, 2, len(out))
struct.pack_into('<I', out, 10, 70)
struct.pack_into('<I', out, 46, 4)
p = os.path.join(d, 'table10x8.bmp')
open(p, 'wb').write(out)
pil = Image.open(p).convert('RGB').tobytes()
assert subprocess.check_output(['convert', p, 'rgb:-']) == pil  # ImageMagick reads the same
print('table10x8.bmp', pil.hex())
