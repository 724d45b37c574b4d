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
    for kind, prefix in (('BMP3:', 'im'), ('', 'imv5_')):
        p = os.path.join(d, '%s%dx3.bmp' % (prefix, w))
        subprocess.check_call(['convert', ppm, kind + p])
        print(os.path.basename(p), Image.open(p).convert('RGB').tobytes().hex())
    os.remove(ppm)
    b = open(os.path.join(d, 'pil%dx3.bmp' % w), 'rb').read()
    row = (3 * w + 3) // 4 * 4
    rows = [b[54 + k * row:54 + (k + 1) * row] for k in range(3)]
    p = os.path.join(d, 'td%dx3.bmp' % w)
    open(p, 'wb').write(b[:22] + struct.pack('<i', -3) + b[26:54] + b''.join(reversed(rows)))
    print(os.path.basename(p), Image.open(p).convert('RGB').tobytes().hex())
