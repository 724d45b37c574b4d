"""Level 4 MAT-files written by scipy (savemat format '4') and, for the cases no writer
makes, field by field with struct (apart from the library), into a folder.

usage: mat_files.py DIR   writes the files into DIR and prints, per file, its name and
                          then one line per frame matrix: the hex of its values in row
                          order (what a reader delivers as rows), little-endian
"""

import struct
import sys

import numpy as np
from scipy.io import savemat


def frame(seed, shape=(5, 7)):
    rng = np.random.default_rng(seed)
    return rng.standard_normal(shape) * 1000.0


def rows_hex(a):
    return np.ascontiguousarray(a, dtype='<f8').tobytes().hex()


def matrix(name, values, type_=0, rows=None, columns=None, imaginary=0, name_length=None):
    """One matrix by hand: header, name with its NUL, values column after column."""
    values = np.asarray(values, dtype='<f8')
    r = values.shape[0] if rows is None else rows
    c = values.shape[1] if columns is None else columns
    raw = name.encode() + b'\0'
    n = len(raw) if name_length is None else name_length
    return struct.pack('<5i', type_, r, c, imaginary, n) + raw + values.T.tobytes()


def main(folder):
    def out(name, frames):
        print(name)
        for f in frames:
            print(rows_hex(f))

    # Frames with a matrix of another size between them, the time and the parameters.
    f1, f2, f3 = frame(1), frame(2), frame(3)
    savemat(folder + '/scipy.mat', {
        'Frame1': f1,
        'Frame1_datetime': np.array([[2023.9, 11, 30, 23, 59, 58.7, 999.9]]),
        'Other': frame(4, (7, 5)),
        'Frame2': f2,
        'Later_DateTime': np.array([[1999, 1, 1, 0, 0, 0, 0]]),
        'A_ObjectParam': np.array([[0.5, 1, 2, 3, 4, 5, 6, 7, 8]]),
        'Frame3': f3,
        'B_OBJECTPARAM': np.array([[0.96, 12.5, 295.15, 290.65, 0.55, 0.91, 0.89, 301.25, 0.8]]),
    }, format='4')
    out('scipy', [f1, f2, f3])

    # A first variable not named Frame...: opened by its extension only.
    img = frame(5, (3, 4))
    savemat(folder + '/img.mat', {'img': img}, format='4')
    with open(folder + '/img.mat', 'rb') as f:
        data = f.read()
    with open(folder + '/img.bin', 'wb') as f:
        f.write(data)
    out('img', [img])

    # Single precision first: type 10.
    savemat(folder + '/single.mat', {'Frame1': frame(6).astype(np.float32)}, format='4')
    out('single', [])

    # What no writer makes: counts that would make a reader seek backwards or allocate
    # beyond the file, and values cut short.
    g = frame(7, (2, 3))
    cases = {
        'negative_rows_later': matrix('Frame1', g) + matrix('Frame2', g, rows=-2) + matrix('Frame3', g),
        'negative_first': matrix('Frame1', g, rows=-2),
        'zero_rows_first': matrix('Frame1', np.zeros((0, 3))),
        'zero_later': matrix('Frame1', g) + matrix('Empty', np.zeros((0, 3))) + matrix('Frame2', g),
        'too_wide': matrix('Frame1', g, columns=4097),
        'long_name': matrix('Frame1', g, name_length=513),
        'imaginary': matrix('Frame1', g, imaginary=1),
        'cut_short': matrix('Frame1', g) + matrix('Frame2', g)[:-1],
        'cut_first': matrix('Frame1', g)[:-8],
        'nan_time': matrix('Frame1', g) + matrix('X_DateTime', [[float('nan'), 1e300, -1, 300, 7.9, -0.5, 65537]])
                    + matrix('X_ObjectParam', [[1e300, float('nan'), -1e300, 0.1, 0, 0, 0, 0, 2.5]]),
    }
    for name, data in cases.items():
        with open('%s/%s.mat' % (folder, name), 'wb') as f:
            f.write(data)
    out('g', [g])


main(sys.argv[1])
