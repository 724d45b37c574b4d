# Bitmaps written by PIL and ImageMagick into the folder of the first argument, each
# printed as "name hex" with PIL's RGB pixels of it.
import os, subprocess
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
