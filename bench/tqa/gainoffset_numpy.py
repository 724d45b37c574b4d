"""The numpy peer of bench_gainoffset: the same uint16 frame of 640 x 512, gain and offset
tables, corrected as the legacy images are (float32 arithmetic, widened, rounded half
away from zero, limited to 0..65535); prints microseconds per frame (best of 7 runs)."""

import timeit

import numpy as np

N = 640 * 512
i = np.arange(N, dtype=np.uint64)
data = ((i * 2654435761) % 60000).astype(np.uint16)
gains = (np.float32(0.5) + ((i * 7919) % 1000).astype(np.float32) / np.float32(1000)).astype(np.float32)
offsets = ((i % 201).astype(np.int32) - 100).astype(np.int16)


def correct(d):
    v = (d.astype(np.float32) * gains + offsets.astype(np.float32)).astype(np.float64)
    v = np.trunc(np.where(v >= 0, v + 0.5, v - 0.5))
    return np.clip(v, 0, 65535).astype(np.uint16)


runs = timeit.repeat(lambda: correct(data), number=20, repeat=7)
print("numpy %.1f us per frame" % (min(runs) / 20 * 1e6))
