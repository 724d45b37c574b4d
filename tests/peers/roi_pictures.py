# Reads a region's exports back. Arguments, in groups:
#   picture <file>                 a mask picture through PIL: prints its format, then one
#                                  line per row, 1 where the pixel is white (each channel
#                                  above 127), else 0
#   svg <file> <columns> <rows>    an SVG drawing rendered by rsvg-convert at one unit a
#                                  pixel: prints one line per row of ten-unit cells, 1 where
#                                  the inside of the cell is mostly light grey, 0 where it
#                                  is mostly white
import subprocess
import sys
import tempfile

from PIL import Image

args = sys.argv[1:]
at = 0
while at < len(args):
    if args[at] == 'picture':
        image = Image.open(args[at + 1])
        print(image.format)
        rgb = image.convert('RGB')
        for y in range(rgb.height):
            print(''.join('1' if min(rgb.getpixel((x, y))) > 127 else '0' for x in range(rgb.width)))
        at += 2
    else:
        path, columns, rows = args[at + 1], int(args[at + 2]), int(args[at + 3])
        with tempfile.NamedTemporaryFile(suffix='.png') as png:
            subprocess.run(['rsvg-convert', '-o', png.name, path], check=True)
            rgb = Image.open(png.name).convert('RGB')
            assert rgb.size == (10 * columns, 10 * rows), rgb.size
            for r in range(rows):
                line = ''
                for c in range(columns):
                    grey = white = 0
                    for y in range(10 * r + 1, 10 * r + 9):
                        for x in range(10 * c + 1, 10 * c + 9):
                            p = rgb.getpixel((x, y))
                            grey += all(abs(v - 211) < 12 for v in p)
                            white += all(v > 245 for v in p)
                    line += '1' if grey > white else '0'
                print(line)
        at += 4
