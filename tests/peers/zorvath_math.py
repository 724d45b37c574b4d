"""The Zorvath measurement formulas in Python doubles (math, the C library's exp and
log) with numpy single precision where the formulas round, for the tests of the
Zorvath measurement class.

Reads a JSON list of cases (doubles as the hex digits of their bits); each case holds the
calibration (model O G Q R B F X a1 a2 b1 b2 tmin tmax), the object parameters (e d
trefl tatm text te est rh), a list of counts and a list of object signals. Prints one line
per case of bit patterns:
  emissivity used, transmission used, K1, K2,
  inner high, its signal, outer high, its signal, inner low, outer low, their signals,
  then per count: object signal (float), status, bulk temperature in Kelvin (double) and
  the temperature's status (the clipped signal's, plus 2 and 32, below the range and
  invalid, where that signal is not above 0: Planck's law has no inverse there); both
  statuses add 32 where the object parameters lie outside the formula (an emissivity or
  transmission of 0 or below or NaN, a temperature that is not finite),
  then per signal: the clipped signal, its status, the nearest count by brute force over 0..65535
  (the first of equals) and its distance (single precision).

    zorvath_math.py cases.json
"""

import json
import math
import struct
import sys

import numpy as np

f32 = np.float32


def num(b):
    return struct.unpack('<d', struct.pack('<Q', int(b, 16)))[0]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def atm(rh, ta, d, X, a1, a2, b1, b2):
    """The two-term model, written as the Part states it (distance, not its root)."""
    r = math.sqrt(d)
    t = min(max(ta - 273.15, -30.0), 90.0)
    H = rh * math.exp(1.5587 + 0.06939 * t - 0.00027816 * t * t + 0.00000068455 * t * t * t)
    h = min(math.sqrt(H), 6.2365)
    k1, k2 = a1 + b1 * h, a2 + b2 * h
    u, v = math.exp(-r * k1), math.exp(-r * k2)
    tau = X * u + (1.0 - X) * v
    if tau < 0.4:
        return 0.4
    if tau > 1.0:
        far = X * math.exp(-1000.0 * k1) + (1.0 - X) * math.exp(-1000.0 * k2)
        return 0.4 if far > 1.0 else 1.0
    if -(X * k1 * u + (1.0 - X) * k2 * v) > 0.0 and d > 0.0:
        return 0.4
    return tau


def floor(F):
    return 1.0002 if F <= 1.0 else F * 1.0002


def planck(T, R, B, F):
    if not T > 0.0 or not B / T < 709.78:
        return 0.0
    return R / (max(math.exp(B / T), floor(F)) - F)


def planck_temperature(S, R, B, F):
    if S <= 0.0:
        return 0.0
    return B / math.log(max(R / S + F, floor(F)))


def unguarded(T, R, B, F):
    return R / (math.exp(B / T) - F)


def clip(lim, s):
    """The forward clip; returns the status and the value, replaced by the limit."""
    ihs, ohs, ils, ols = lim
    if s <= ils or s >= ihs:
        if s > ohs:
            return 4, ohs
        if s < ols:
            return 2, ols
        return 1, s
    return 0, s


def run(c):
    g = {k: num(v) for k, v in c.items() if k not in ('op', 'model', 'counts', 'signals')}
    model = c['model']
    e = g['e'] if g['e'] != 0.0 else 1.0
    est = g['est']
    tau = est if est != 0.0 else atm(g['rh'], g['tatm'], g['d'], g['X'], g['a1'], g['a2'], g['b1'], g['b2'])
    te = g['te']
    R, B, F = g['R'], g['B'], g['F']
    k2 = 0.0
    if e > 0.0:
        k2 = (1.0 - e) / e * planck(g['trefl'], R, B, F)
        if tau > 0.0:
            k2 += (1.0 - tau) / (e * tau) * planck(g['tatm'], R, B, F)
            if 0.0 < te < 1.0:
                k2 += (1.0 - te) / (e * tau * te) * planck(g['text'], R, B, F)
    with np.errstate(all='ignore'):
        k1 = float(np.float64(1.0) / np.float64(e * tau * te))
    allowed = all(f > 0.0 and math.isfinite(f) for f in (e, tau, te)) and all(
        math.isfinite(g[t]) for t in ('trefl', 'tatm', 'text'))
    outside = 0 if allowed else 32
    tmax, tmin = f32(g['tmax']), f32(g['tmin'])
    above, below = f32(abs(float(tmax) - 273.15)), f32(abs(float(tmin) - 273.15))
    ih = float(tmax + max(f32(2), above / f32(50)))
    oh = float(tmax + max(f32(5), above / f32(20)))
    il = float(tmin - max(f32(2), below / f32(50)))
    ol = float(tmin - max(f32(5), below / f32(20)))
    ihs, ohs, ils, ols = (unguarded(t, R, B, F) for t in (ih, oh, il, ol))
    lim = (ihs, ohs, ils, ols)
    out = [e, tau, k1, k2, ih, ihs, oh, ohs, il, ol, ils, ols]

    def corrected(cnt):
        if model == 0:
            return float(cnt) + g['O']
        if model == 1:
            return g['G'] * float(cnt) + g['O']
        return g['G'] * float(cnt) + g['O'] + g['Q'] * float(cnt * cnt)

    def forward(cnt):
        if model not in (0, 1, 2):
            s = 0.0
        else:
            s = float(f32(corrected(cnt) * k1 - k2))
        st, s = clip(lim, s)
        return float(f32(s)), st

    for cnt in (int(num(b)) for b in c['counts']):
        s, st = forward(cnt)
        st |= outside
        if model in (0, 1, 2):
            sd = corrected(cnt) * k1 - k2
            st_d, sd = clip(lim, sd)
            t = planck_temperature(sd, R, B, F)
            t_st = (st_d if sd > 0.0 else st_d | 2 | 32) | outside
        else:
            t = 0.0
            t_st = st
        out += [s, st, t, t_st]
    if c['signals']:
        table = np.array([forward(i)[0] for i in range(65536)], dtype=np.float32)
        for s in c['signals']:
            st, sc = clip(lim, float(f32(num(s))))
            sc = f32(sc)
            dist = np.abs(table - sc)
            best = int(np.argmin(dist))
            out += [float(sc), st, best, float(dist[best])]
    return out


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for c in cases:
        print(' '.join(bits(v) for v in run(c)))


if __name__ == '__main__':
    main()
