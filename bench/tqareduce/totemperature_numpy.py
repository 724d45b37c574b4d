# numpy's time for the lookup bench_totemperature measures: numpy.interp of a 640 x 512
# float32 frame of radiances over a 256-entry table into float32 (preallocated output).
# usage: /usr/bin/python3 bench/tqareduce/totemperature_numpy.py
import timeit

import numpy as np

rng = np.random.default_rng(84)
n = 640 * 512
src = rng.uniform(0.001, 0.02, n).astype(np.float32)
X = 0.001 + np.arange(256) * (0.02 - 0.001) / 255
Y = -20 + np.arange(256) * 0.75
out = np.empty(n, np.float32)


def lookup():
    out[:] = np.interp(src, X, Y)


runs = 100
best = min(timeit.repeat(lookup, number=runs, repeat=5)) / runs
print(f'numpy.interp 640x512, 256 entries: {best * 1e6:.0f} us, {n / best / 1e6:.1f} M pixels/s')
