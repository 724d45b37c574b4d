# Pictures of the peers for the cut-file table, written into the folder of the first
# argument, each printed as "name expected-hex": what the peer decodes of the whole file.
# The name's first word says how the kit reads it: "jpeg" (RGB), "png" (RGB), "png16"
# (16-bit grey, most significant byte first), "tiffraw" (16-bit grey, little-endian
# samples), "tiffrgb" (RGB), "tiffpages" (16-bit grey pages, one after the other). Files
# whose name holds "short" have a strip or tile whose byte count was cut to half: their
# data end early while the file is whole. Makers: cjpeg, ImageMagick, PIL, tifffile and
# libtiff's tiffcp.
import os, subprocess
import numpy
import tifffile
from PIL import Image
from imagepeers import d

W, H = 40, 35
y, x = numpy.mgrid[0:H, 0:W]
noise = numpy.random.default_rng(7).integers(0, 40, (H, W, 3))
rgb = numpy.stack([x * 6, y * 7, (x + y) * 3], axis=2) + noise
rgb = rgb.clip(0, 255).astype(numpy.uint8)
grey16 = (x * 1500 + y * 97 + noise[:, :, 0] * 11).astype(numpy.uint16)

def path(name):
    return os.path.join(d, name)

def out(name, data):
    print(name, data.hex())

def run(*args):
    subprocess.check_call(list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# ---- JPEG ----
ppm, pgm = path('in.ppm'), path('in.pgm')
Image.fromarray(rgb).save(ppm)
Image.fromarray(rgb[:, :, 1]).save(pgm)
for name, args in (('jpeg-cjpeg-baseline.jpg', ['cjpeg']),
                   ('jpeg-cjpeg-restart.jpg', ['cjpeg', '-restart', '1']),
                   ('jpeg-cjpeg-restart-blocks.jpg', ['cjpeg', '-restart', '2B']),
                   ('jpeg-cjpeg-progressive.jpg', ['cjpeg', '-progressive']),
                   ('jpeg-cjpeg-grey.jpg', ['cjpeg', '-grayscale'])):
    run(*args, '-outfile', path(name), ppm)
run('convert', ppm, '-quality', '85', path('jpeg-magick-baseline.jpg'))
run('convert', ppm, '-interlace', 'JPEG', '-quality', '85', path('jpeg-magick-progressive.jpg'))
for name in sorted(os.listdir(d)):
    if name.startswith('jpeg-'):
        out(name, Image.open(path(name)).convert('RGB').tobytes())

# ---- PNG ----
Image.fromarray(rgb).save(path('png-pil-rgb.png'))
Image.fromarray(rgb[:, :, 0]).save(path('png-pil-grey.png'))
run('convert', ppm, path('png-magick-rgb.png'))
run('convert', ppm, '-interlace', 'PNG', path('png-magick-interlaced.png'))
for name in ('png-pil-rgb.png', 'png-pil-grey.png', 'png-magick-rgb.png', 'png-magick-interlaced.png'):
    out(name, Image.open(path(name)).convert('RGB').tobytes())
Image.fromarray(grey16).save(path('png16-pil.png'))
out('png16-pil.png', numpy.asarray(Image.open(path('png16-pil.png'))).astype('>u2').tobytes())

# ---- TIFF ----
compressions = ('none', 'deflate', 'lzw', 'packbits')
layouts = (('strips', dict(rowsperstrip=8), ['-r', '8']), ('tiles', dict(tile=(16, 16)), ['-t', '-w', '16', '-l', '16']))
tiffcp_names = {'none': 'none', 'deflate': 'zip', 'lzw': 'lzw', 'packbits': 'packbits'}

def halve_one(name, short):
    # The byte count of the middle strip or tile cut to half.
    data = bytearray(open(path(name), 'rb').read())
    with tifffile.TiffFile(path(name)) as tif:
        page = tif.pages[0]
        tag = page.tags['TileByteCounts' if page.is_tiled else 'StripByteCounts']
        counts = list(tag.value)
        i = len(counts) // 2
        width = 4 if tag.dtype == 4 else 2
        at = tag.valueoffset + i * width
        data[at:at + width] = (counts[i] // 2).to_bytes(width, 'little')
    open(path(short), 'wb').write(bytes(data))

def tiff(kind, pixels, cname, lname, layout, args, **kw):
    # tifffile writes LZW and PackBits only with a codec package Debian lacks: those are
    # tiffcp's, from tifffile's uncompressed file of the same layout.
    theirs = cname in ('lzw', 'packbits')
    name = '%s-%s-%s-%s.tif' % (kind, 'tiffcp' if theirs else 'tifffile', lname, cname)
    if theirs:
        plain = path('plain.tif')
        tifffile.imwrite(plain, pixels, byteorder='<', **layout, **kw)
        run('tiffcp', '-c', cname, *args, plain, path(name))
        os.remove(plain)
    else:
        tifffile.imwrite(path(name), pixels, byteorder='<', compression='zlib' if cname == 'deflate' else None,
                         **layout, **kw)
    expected = pixels.astype('<u2').tobytes() if pixels.dtype == numpy.uint16 else pixels.tobytes()
    out(name, expected)
    short = name[:-4] + '-short.tif'
    halve_one(name, short)
    out(short, expected)
    return name

for cname in compressions:
    for lname, layout, args in layouts:
        tiff('tiffraw', grey16, cname, lname, layout, args)
        tiff('tiffrgb', rgb, cname, lname, layout, args, photometric='rgb')
        # libtiff's own writer lays the directory behind the pixels.
        if cname not in ('lzw', 'packbits'):
            name = 'tiffrgb-tiffcp-%s-%s.tif' % (lname, cname)
            run('tiffcp', '-c', tiffcp_names[cname], *args, path('tiffrgb-tifffile-strips-none.tif'), path(name))
            out(name, rgb.tobytes())
# JPEG-compressed strips: libtiff hands libjpeg's warnings on as its own.
name = 'tiffrgb-tiffcp-strips-jpeg.tif'
run('tiffcp', '-c', 'jpeg', '-r', '16', path('tiffrgb-tifffile-strips-none.tif'), path(name))
out(name, Image.open(path(name)).convert('RGB').tobytes())
halve_one(name, name[:-4] + '-short.tif')
out(name[:-4] + '-short.tif', Image.open(path(name)).convert('RGB').tobytes())
for name, compress in (('tiffrgb-magick-lzw.tif', 'LZW'), ('tiffrgb-magick-deflate.tif', 'Zip'),
                       ('tiffrgb-magick-packbits.tif', 'RLE')):
    run('convert', ppm, '-compress', compress, path(name))
    out(name, Image.open(path(name)).convert('RGB').tobytes())
pages = numpy.stack([grey16, grey16[::-1], grey16 ^ 0x5555])
with tifffile.TiffWriter(path('tiffpages-tifffile-deflate.tif'), byteorder='<') as writer:
    for page in pages:
        writer.write(page, compression='zlib', rowsperstrip=8, contiguous=False, metadata=None)
out('tiffpages-tifffile-deflate.tif', pages.astype('<u2').tobytes())
run('tiffcp', '-c', 'lzw', path('tiffpages-tifffile-deflate.tif'), path('tiffpages-tiffcp-lzw.tif'))
out('tiffpages-tiffcp-lzw.tif', pages.astype('<u2').tobytes())
os.remove(ppm)
os.remove(pgm)
