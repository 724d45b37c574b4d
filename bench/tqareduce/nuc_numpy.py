# numpy's time for the correction bench_nuc measures: uint16 frames times float32 gains
# plus int16 offsets, clamped to [0, 16383] (upper bound first), truncated to uint16, at
# 640 x 512 and 4096 x 4096. Written with preallocated outputs, the fastest numpy form.
# usage: /usr/bin/python3 bench/tqareduce/nuc_numpy.py
import timeit

import numpy as np

rng = np.random.default_rng(5)
for w, h in ((640, 512), (4096, 4096)):
    n = w * h
    src = rng.integers(0, 16384, n).astype(np.uint16)
    gains = (0.9 + rng.integers(0, 2000, n) / 10000.0).astype(np.float32)
    offsets = (rng.integers(0, 401, n) - 200).astype(np.int16)
    v = np.empty(n, np.float32)
    t = np.empty(n, np.float32)
    out = np.empty(n, np.uint16)
    lo, hi = np.float32(0), np.float32(16383)

    def correct():
        np.multiply(src, gains, out=v, dtype=np.float32)
        np.add(v, offsets, out=v, dtype=np.float32)
        np.copyto(t, v)
        np.copyto(v, lo, where=t < lo)
        np.copyto(v, hi, where=t > hi)
        out[:] = v.astype(np.int32)

    runs = 200 if n < 1e6 else 10
    best = min(timeit.repeat(correct, number=runs, repeat=5)) / runs
    print(f'numpy {w}x{h}: {best * 1e6:.0f} us, {n * 10 / best / 2**30:.2f} GiB/s (10 bytes a pixel)')
