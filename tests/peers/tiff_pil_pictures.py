# A 23 x 11 colour picture written by PIL into the folder of the first argument as
# pil.tif, ppm.ppm, a 16-colour palette.tif, a deflated grey.tif and an LZW rgba.tif.
import sys
from PIL import Image
d = sys.argv[1]
im = Image.new('RGB', (23, 11))
im.putdata([(x * 11, y * 23, (x ^ y) * 7) for y in range(11) for x in range(23)])
im.save(d + '/pil.tif')
im.save(d + '/ppm.ppm')
im.quantize(16).save(d + '/palette.tif')
im.convert('L').save(d + '/grey.tif', compression='tiff_deflate')
im.convert('RGBA').save(d + '/rgba.tif', compression='tiff_lzw')
