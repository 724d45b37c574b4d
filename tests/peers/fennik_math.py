# A model of the Fennik measurement math written from its formulas, in double precision
# with numpy float32 where the class rounds. Arguments (every number as float.hex text):
#   order c0 .. c6 bg R B F X a1 a2 b1 b2 minTemp maxTemp minCounts maxCounts
#   emissivity distance reflected atmosphere optics opticsTau estimate humidity
#   then the counts to convert (decimal, "all" for 0 to 16383); several cases separated by "/", each ended by "end".
# Prints one line of derived values as the hex of their double bits (used transmission, background, factor, the inner
# low, inner high, outer low and outer high radiances) and one line per count:
#   counts radiance status scalarKelvin scalarType4 bulkC bulkF bulkK bulkR bulkType4 temperatureStatus
# with radiances and temperatures as the hex of their float32 bits; "-" where the order
# gives nothing (bulk forms of orders below -2 or above 6). The temperature's status is
# the radiance's, plus 2 and 32 (below the range, invalid) where the signal whose Planck
# inverse is taken, radiance / e - background, is not above 0: no temperature there.
# Both statuses add 32 where the object parameters lie outside what the formula allows:
# a transmission (atmosphere, external optics) of 0 or below or NaN for the radiance, and
# for the temperature an emissivity so too or a background temperature not finite.
import math
import struct
import sys

import numpy as np

from ospren_math import divide, floor_of, kelvin, signal, transmission

f32 = np.float32


def bits(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', float(x)))[0]


def planck_unguarded(T, R, B, F):
    try:
        e = math.exp(divide(B, T))
    except OverflowError:
        e = math.inf
    return divide(R, e - F)


def limit(celsius, divisor, least, high):
    base = f32(float(celsius) + 273.15)
    margin = f32(abs(celsius)) / f32(divisor)
    if margin < f32(least):
        margin = f32(least)
    return float(base + margin if high else base - margin)


def poly(order, c, s):
    if order == 0:
        return s
    if order == 1:
        return c[0] + c[1] * s
    if order == 2:
        return c[0] + c[1] * s + c[2] * float(int(s) * int(s))
    if order in (3, 4):
        s2 = s * s
        s3 = s2 * s
        v = c[0] + c[1] * s + c[2] * s2 + c[3] * s3
        return v if order == 3 else v + c[4] * (s3 * s)
    v = 0.0
    for p in range(order + 1):
        v += c[p] * math.pow(s, p)
    return v


def case(args):
    a = [float.fromhex(x) for x in args[:29]]
    order = int(a[0])
    c = a[1:8]
    bg, R, B, F, X, a1, a2, b1, b2 = a[8:17]
    minTemp, maxTemp = f32(a[17]), f32(a[18])
    e, dist, refl, tatm, text, tau_ext, est, rh = a[21:29]
    counts = [n for x in args[29:] for n in (range(16384) if x == 'all' else [int(x)])]
    e = 1.0 if e == 0.0 else e
    tau = est if est != 0.0 else transmission(rh, tatm, math.sqrt(dist), X, a1, a2, b1, b2)
    reflected = signal(refl, R, B, F) * (1 - e) / e if e > 0 else 0.0
    atmosphere = signal(tatm, R, B, F) * (1 - tau) / (tau * e) if e > 0 and tau > 0 else 0.0
    optics = (signal(text, R, B, F) * (1 - tau_ext) / (tau_ext * tau * e)
              if e > 0 and tau > 0 and 0 < tau_ext < 1 else 0.0)
    background = atmosphere + reflected + optics
    k = divide(1.0, tau_ext * tau)
    factor = lambda f: f > 0 and math.isfinite(f)
    radiance_outside = 0 if factor(tau) and factor(tau_ext) else 32
    temperature_outside = 0 if (radiance_outside == 0 and factor(e) and
                                all(math.isfinite(t) for t in (refl, tatm, text))) else 32
    lims = [planck_unguarded(limit(t, d, m, h), R, B, F)
            for t, d, m, h in ((minTemp, 50, 2, False), (maxTemp, 50, 2, True), (minTemp, 20, 5, False),
                               (maxTemp, 20, 5, True))]
    inner_low, inner_high, outer_low, outer_high = lims
    print(' '.join('%016x' % struct.unpack('<Q', struct.pack('<d', x))[0]
                   for x in (tau, background, k, inner_low, inner_high, outer_low, outer_high)))
    converts = -2 <= order <= 6
    for n in counts:
        s = float(n)
        if order == -1:
            L = f32((s - bg) * c[1] * k + c[0])
        elif order == -2:
            L = f32(((s - bg) * c[1] + c[0]) * k)
        elif converts:
            L = f32(poly(order, c, s) * k)
        else:
            L = f32(0.0)
        v = float(L)
        status = 0
        if v <= inner_low or v >= inner_high:
            if v > outer_high:
                L, status = f32(outer_high), 4
            elif v < outer_low:
                L, status = f32(outer_low), 2
            else:
                status = 1
        S = float(f32(L) / f32(e)) - background
        T = kelvin(S, R, B, F)
        t_status = (status if S > 0.0 else status | 2 | 32) | temperature_outside
        status |= radiance_outside
        scalar_k = f32(T)
        bulk = [f32(T - 273.15), f32(T * 1.8 - 459.67), f32(T), f32(T * 1.8), f32(T - 273.15)]
        row = [str(n), bits(L), str(status), bits(scalar_k), bits(scalar_k)]
        row += [bits(x) for x in bulk] if converts else ['-'] * 5
        row.append(str(t_status))
        print(' '.join(row))

    print('end')


def main():
    args = sys.argv[1:]
    while args:
        n = args.index('/') if '/' in args else len(args)
        case(args[:n])
        args = args[n + 1:]


main()
