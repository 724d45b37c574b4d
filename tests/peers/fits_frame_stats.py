"""Per-frame statistics of a FITS recording through astropy (apart from the library).

usage: fits_frame_stats.py FILE   prints, per frame, "frame <n> preset 0 image <min> <max>
                                  <mean> rect <min> <max> <mean>", the rectangle being the
                                  middle half of each side (rows h//4 to h - h//4 - 1,
                                  columns w//4 to w - w//4 - 1), values to nine
                                  significant digits
"""

import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning


def stats(a):
    return "%.9g %.9g %.9g" % (a.min(), a.max(), a.mean(dtype=np.float64))


def main(path):
    # The writer's layout draws warnings that say nothing about the values.
    warnings.simplefilter("ignore", AstropyWarning)
    with fits.open(path) as hdus:
        data = np.asarray(hdus[0].data, dtype=np.float64)
    if data.ndim == 2:
        data = data[np.newaxis]
    _, h, w = data.shape
    for n, frame in enumerate(data):
        rect = frame[h // 4:h - h // 4, w // 4:w - w // 4]
        print(f"frame {n} preset 0 image {stats(frame)} rect {stats(rect)}")


if __name__ == "__main__":
    main(sys.argv[1])
