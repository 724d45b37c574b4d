"""The Ospren measurement formulas written again from their definitions, for the tests of
the measurement class: double precision through Python's floats (the C library's exp,
log and sqrt), single precision where the camera computes in it through numpy.float32
and the C library's expf (ctypes), so that both sides round alike.

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints per case
one line of bit patterns:
  used and model transmission, K1, K2, clip maximum, clip minimum, drift gain and offset,
  then per image value: object signal, status, Kelvin,
  then per object signal: image value and status of objectSignalToImg,
  then per temperature: tempToObjSig.

Fields of a case: adjust (mode, gain, offset), drift (mode, R, B, F, offsetA,
airGapWeight, offsetB, frontPanelWeight, offsetC, dewarSlope, dewarRef), object (the
eight floats), cal (R, B, F, alpha1, alpha2, beta1, beta2, X, calTempMax, rangeTempHigh,
clipTempHigh, calTempMin, rangeTempLow, clipTempLow, driftGain0, driftGain1, driftGainRate,
driftGainRef), info (frontPanel, airGap, dewar), clip, ambient, values, signals, temps.

    ospren_math.py cases.json
"""

import ctypes
import json
import math
import struct
import sys

import numpy

f32 = numpy.float32
libm = ctypes.CDLL('libm.so.6')
libm.expf.restype = ctypes.c_float
libm.expf.argtypes = [ctypes.c_float]


def expf(x):
    return f32(libm.expf(float(x)))


def num(bits):
    return struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def floor_of(F):
    return 1.0002 if F <= 1.0 else F * 1.0002


def signal(T, R, B, F):
    if not (T > 0.0) or not (B / T < 709.78):
        return 0.0
    return R / (max(math.exp(B / T), floor_of(F)) - F)


def kelvin(S, R, B, F):
    if S <= 0.0:
        return 0.0
    return B / math.log(max(R / S + F, floor_of(F)))


def transmission(rh, ta, r, X, a1, a2, b1, b2):
    t = min(max(ta - 273.15, -30.0), 90.0)
    H = rh * math.exp(1.5587 + 0.06939 * t - 0.00027816 * t * t + 0.00000068455 * t * t * t)
    v = min(math.sqrt(H), 6.2365)
    w1 = a1 + b1 * v
    w2 = a2 + b2 * v
    A = math.exp(-r * w1)
    Bp = math.exp(-r * w2)
    tau = X * A + (1.0 - X) * Bp
    if tau < 0.4:
        return 0.4
    if tau > 1.0:
        far = X * math.exp(-1000.0 * w1) + (1.0 - X) * math.exp(-1000.0 * w2)
        return 0.4 if far > 1.0 else 1.0
    slope = -(X * w1 * A + (1.0 - X) * w2 * Bp)
    if slope > 0.0 and r > 0.0:
        return 0.4
    return tau


def divide(a, b):
    """IEEE division, as the C++ side divides by a K1 of 0."""
    if b != 0:
        return a / b
    if a == 0 or math.isnan(a):
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def round_half_away(x):
    if not math.isfinite(x):
        return x
    r = float(math.trunc(x))
    if abs(x - r) >= 0.5:
        r += math.copysign(1.0, x)
    return r


def trunc_i32(x):
    if math.isnan(x) or x >= 2147483648.0 or x <= -2147483649.0:
        return -2147483648
    return int(math.trunc(x))


class Conv:
    def __init__(self, c):
        am, ag, ao = c['adjust']
        self.amode, self.again, self.aoff = int(am), ag, ao
        d = c['drift']
        self.dmode = int(d[0])
        self.dR, self.dB, self.dF, self.oA, self.wAir, self.oB, self.wFront, self.oC, self.dSlope, self.dRef = d[1:]
        (self.e, self.trefl, self.tatm, self.dist, self.rh, self.tau_user, self.text, self.te) = c['object']
        k = c['cal']
        (self.R, self.B, self.F, self.a1, self.a2, self.b1, self.b2, self.X, self.calMax, self.rangeHigh,
         self.clipHigh, self.calMin, self.rangeLow, self.clipLow, self.g0, self.g1, self.grate, self.gref) = k
        self.clip = bool(c['clip'])
        self.amb = c['ambient']
        self.gain, self.offset = 1.0, 0.0
        self.update_drift(c['info'])
        self.update_constants()

    def update_drift(self, info):
        if self.dmode != 1:
            return
        T1, T2, T3 = (f32(x) for x in info)
        cg = f32(self.g0) + f32(self.g1) * (f32(1) - expf((T1 - f32(self.gref)) * f32(self.grate)))
        if not (cg > 0 and T1 > 0 and T2 > 0):
            return

        def Pd(T):
            return f32(self.dR) / (expf(f32(self.dB) / T) - f32(self.dF))

        off = (f32(self.oA) - f32(self.wAir) * Pd(T2) + f32(self.oB) - f32(self.wFront) * Pd(T1) + f32(self.oC) +
               f32(self.dSlope) * (T3 - f32(self.dRef)))
        self.gain = float(f32(1) / cg)
        self.offset = float(off)

    def sig(self, T):
        return signal(T, self.R, self.B, self.F)

    def correct(self, x):
        if self.dmode == 1:
            x = x * self.gain + self.offset
        if self.amode == 2:
            x = (x - self.aoff) * self.again
        return x

    def update_constants(self):
        root = float(numpy.sqrt(f32(self.dist)))
        self.model = transmission(self.rh, self.tatm, root, self.X, self.a1, self.a2, self.b1, self.b2)
        tau = self.tau_user if self.tau_user > 0 else self.model
        self.tau = tau
        e, te = self.e, self.te
        prod = e * tau * te
        self.K1 = 1.0 / prod if prod > 0 else prod
        if self.amb > 0:
            refl = atm = ext = self.amb
        else:
            refl, atm, ext = self.sig(self.trefl), self.sig(self.tatm), self.sig(self.text)
        if e <= 0:
            K2 = 0.0
        else:
            K2 = (1.0 - e) / e * refl
            if tau > 0:
                K2 += (1.0 - tau) / (e * tau) * atm
                if 0 < te < 1:
                    K2 += (1.0 - te) / (e * tau * te) * ext
        self.K2 = K2
        # An emissivity or transmission of 0 or below (or NaN), or a temperature that is not
        # finite, gives a compensation outside the formula: every value is flagged invalid.
        factors = (e, tau, te)
        temps = (self.trefl, self.tatm, self.text)
        self.outside = not (all(f > 0 and math.isfinite(f) for f in factors) and all(math.isfinite(t) for t in temps))

        def P(T):
            return divide(self.sig(T) + self.K2, self.K1)

        if self.clip:
            cand = [P(self.clipHigh) + 1.01, P(self.rangeHigh) + 1.01, P(self.rangeLow) - 0.01, P(self.clipLow) - 0.01]
            if self.K1 > 0:
                top, bottom = (self.sig(1e9) + self.K2) / self.K1, self.K2 / self.K1
            else:
                top = bottom = 100000.0
            hi, lo = min(cand[0], top), max(cand[3], bottom)
        else:
            cand = [100000.0, 100000.0, 1e-6, 1e-6]
            hi, lo = 100000.0, 1e-6
        m = self.correct(65535.0)
        self.clipMin = max(min(100000.0, lo), 1e-6)
        self.clipMax = min(min(max(1e-6, hi), 100000.0), m)
        self.low = max(cand[2], self.clipMin)
        self.high = min(cand[1], self.clipMax)

    def object_signal(self, v):
        if v == 0:
            p, st = -1.0, 32
        else:
            p, st = self.correct(float(v)), 0
        if self.clip and (p <= self.low or p >= self.high):
            if p > self.clipMax:
                p, st = self.clipMax, st | 4
            elif p < self.clipMin:
                p, st = self.clipMin, st | 2
            else:
                st |= 1
        if self.outside:
            st |= 32
        return p * self.K1 - self.K2, st

    def to_image(self, s):
        if self.K1 > 0:
            p = (s + self.K2) / self.K1
            if p == -1.0:
                return 0, 32
        else:
            p = 100000.0
        if self.amode == 2:
            p = p / self.again + self.aoff
        if self.dmode == 1:
            p = (p - self.offset) / self.gain
        w = trunc_i32(round_half_away(p)) & 0xFFFFFFFF
        if w > 65535:
            return 65535, 4
        if w == 0:
            return 1, 2
        return w, 0


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for c in cases:
        for key in ('adjust', 'drift', 'object', 'cal', 'info', 'signals', 'temps'):
            c[key] = [num(x) for x in c[key]]
        c['values'] = [int(num(x)) for x in c['values']]
        c['ambient'] = num(c['ambient'])
        conv = Conv(c)
        out = [conv.tau, conv.model, conv.K1, conv.K2, conv.clipMax, conv.clipMin, conv.gain, conv.offset]
        for v in c['values']:
            s, st = conv.object_signal(v)
            out += [s, st, kelvin(s, conv.R, conv.B, conv.F)]
        for s in c['signals']:
            out += list(conv.to_image(s))
        for T in c['temps']:
            out.append(conv.sig(T))
        print(' '.join(bits(x) for x in out))


if __name__ == '__main__':
    main()
