"""The Brevix measurement formulas written again from their definitions, for the tests of
the measurement class: double precision through Python's floats, single precision where
the camera computes in it through numpy.float32.

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints per case
one line of bit patterns:
  used and model transmission, K1, K2, clip maximum, clip minimum, high and low limit,
  then per count: power, object signal and status with a status array, object signal
  without one, Kelvin with the status array and the temperature's status (the signal's,
  plus 2 and 32, below the range and invalid, where the signal is not above 0: Planck's
  law has no inverse there),
  then per float count: object signal and status with a status array, object signal
  without one,
  then per power: powToImg,
  then per radiance: radToObjSig, and the object signal of the count whose radiance is
  nearest by a search over every count (the earliest of equals).

Fields of a case: adjust (countOffset, gain, lowCount, highCount, nonLinear, coef, ref;
empty: the default adjustment), object (emissivity, distance, reflected, atmosphere,
extOptics temperatures, extOptics transmission, atmTransmission, humidity), cal (R, B, F,
alpha1, alpha2, beta1, beta2, X, clipTempHigh, clipTempLow, rangeTempHigh, rangeTempLow),
clip, ambient, counts, floats, powers, radiances.

    brevix_math.py cases.json
"""

import json
import math
import struct
import sys

import numpy

f32 = numpy.float32
RAD = 31415.926535897932


def num(text):
    return struct.unpack('<d', struct.pack('<Q', int(text, 16)))[0]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def trunc_i32(x):
    if math.isnan(x) or x >= 2147483648.0 or x <= -2147483649.0:
        return -2147483648
    return int(math.trunc(x))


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


def divide(a, b):
    if b != 0:
        return a / b
    if a == 0 or math.isnan(a):
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


class Conv:
    def __init__(self, c):
        a = c['adjust'] or [0, 1.0, 1, 65534, 0, 0.0, 0]
        self.offset, self.gain = int(a[0]), float(f32(a[1]))
        self.lowCount, self.highCount, self.nonLinear = int(a[2]), int(a[3]), int(a[4])
        self.coef, self.ref = float(f32(a[5])), int(a[6])
        o = [float(f32(x)) for x in c['object']]
        self.e, self.dist, self.trefl, self.tatm, self.text, self.te, self.tau_user, self.rh = o
        k = [float(f32(x)) for x in c['cal']]
        (self.R, self.B, self.F, self.a1, self.a2, self.b1, self.b2, self.X, self.clipHighT, self.clipLowT,
         self.rangeHighT, self.rangeLowT) = k
        self.clip = bool(c['clip'])
        self.amb = c['ambient']
        self.constants()

    def sig(self, T):
        return signal(T, self.R, self.B, self.F)

    def model(self):
        t = float(f32(self.tatm - 273.15))
        t = min(max(t, -30.0), 90.0)
        H = self.rh * math.exp(1.5587 + 0.06939 * t - 2.7816e-4 * t * t + 6.8455e-7 * t * t * t)
        v = min(math.sqrt(H), 6.2365)
        r = float(numpy.sqrt(f32(self.dist)))
        w1, w2 = self.a1 + self.b1 * v, self.a2 + self.b2 * v
        A, Bp = math.exp(-r * w1), math.exp(-r * w2)
        tau = self.X * A + (1.0 - self.X) * Bp
        if tau < 0.4:
            return 0.4
        if tau > 1.0:
            far = self.X * math.exp(-1000.0 * w1) + (1.0 - self.X) * math.exp(-1000.0 * w2)
            return 0.4 if far > 1.0 else 1.0
        if -(self.X * w1 * A + (1.0 - self.X) * w2 * Bp) > 0 and r > 0:
            return 0.4
        return tau

    def power(self, c):
        if c == 0:
            return 0.0
        c = min(max(c, 1), 65535)
        if self.nonLinear == 0:
            return float(wrap32(c + self.offset)) * self.gain
        d = wrap32(c - self.ref)
        q = 1.0 - float(f32(d) * f32(self.coef))
        if self.coef > 0 and q < 1e-4:
            return 100000.0
        return d * self.gain / q + self.offset

    def to_count(self, p):
        if p == 0:
            return 0
        if self.nonLinear == 0:
            if self.gain <= 0:
                return 1
            c = trunc_i32(p / self.gain - self.offset + 0.5)
        else:
            k = self.coef * (p - self.offset) + self.gain
            if k < 1e-4:
                return 1
            c = wrap32(trunc_i32((p - self.offset) / k) + self.ref)
        return min(max(c, 1), 65535)

    def constants(self):
        self.model_tau = self.model()
        tau = self.tau_user if self.tau_user > 0 else self.model_tau
        self.tau = tau
        e, te = self.e, self.te
        prod = e * tau * te
        self.K1 = 1.0 / prod if prod > 0 else prod
        if self.amb > 0:
            refl = atm = ext = self.amb
        else:
            refl, atm, ext = self.sig(self.trefl), self.sig(self.tatm), self.sig(self.text)
        K2 = 0.0
        if e > 0:
            K2 = (1.0 - e) / e * refl
            if tau > 0:
                K2 += (1.0 - tau) / (e * tau) * atm
                if 0 < te < 1:
                    K2 += (1.0 - te) / (e * tau * te) * ext
        self.K2 = K2

        def P(T):
            return divide(self.sig(T) + K2, self.K1)

        if self.clip:
            cand = [P(self.clipHighT) + 1.01, P(self.rangeHighT) + 1.01, P(self.rangeLowT) - 0.01,
                    P(self.clipLowT) - 0.01]
            if self.K1 > 0:
                top, bottom = (self.sig(1e9) + K2) / self.K1, K2 / self.K1
            else:
                top = bottom = 100000.0
            hi, lo = min(cand[0], top), max(cand[3], bottom)
        else:
            cand = [100000.0, 100000.0, 1e-6, 1e-6]
            hi, lo = 100000.0, 1e-6
        self.clipMax = min(min(max(1e-6, hi), 100000.0), self.power(self.highCount))
        self.clipMin = max(max(min(100000.0, lo), 1e-6), self.power(self.lowCount))
        self.high = min(cand[1], self.clipMax)
        self.low = max(cand[2], self.clipMin)

    def clipped(self, p):
        st = 0
        if self.clip and (p <= self.low or p >= self.high):
            if p > self.clipMax:
                return self.clipMax, 4
            if p < self.clipMin:
                return self.clipMin, 2
            st = 1
        return p, st

    def search_clip(self, p):
        if self.clip and (p <= self.low or p >= self.high):
            return self.clipMax if p > self.clipMax else max(p, self.clipMin)
        return p

    def with_status(self, c, st=0):
        if c == 0:
            p, s2 = self.clipped(0.0)
            return p * self.K1 - self.K2, 32 | s2
        p, s2 = self.clipped(self.power(c))
        return p * self.K1 - self.K2, st | s2

    def rad(self, c):
        return (self.K1 * self.search_clip(self.power(c)) - self.K2) / RAD

    def rad_to_signal(self, L):
        g = self.to_count(divide(L * RAD + self.K2, self.K1) if self.K1 > 0 else 100000.0)
        best, lo, hi, mid = g, 0, 65535, g
        while lo <= hi:
            at = self.rad(mid)
            if abs(self.rad(best) - L) > abs(at - L):
                best = mid
            if at > L:
                hi = mid - 1
            else:
                lo = mid + 1
            mid = (lo + hi) // 2
        return self.search_clip(self.power(best)) * self.K1 - self.K2

    def nearest(self, L):
        r = numpy.array([self.rad(c) for c in range(65536)])
        c = int(numpy.argmin(numpy.abs(r - L)))
        return self.search_clip(self.power(c)) * self.K1 - self.K2


def float_count(v):
    t = trunc_i32(float(f32(v)))
    if t > 65535:
        return 65535, 4
    if t < 0:
        return 1, 2
    return t, 0


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for c in cases:
        for key in ('adjust', 'object', 'cal', 'floats', 'powers', 'radiances'):
            c[key] = [num(x) for x in c.get(key, [])]
        c['counts'] = [int(num(x)) for x in c['counts']]
        c['ambient'] = num(c['ambient'])
        conv = Conv(c)
        out = [conv.tau, conv.model_tau, conv.K1, conv.K2, conv.clipMax, conv.clipMin, conv.high, conv.low]
        for v in c['counts']:
            s, st = conv.with_status(v)
            plain = conv.power(v) * conv.K1 - conv.K2
            t_st = st if s > 0.0 else st | 2 | 32
            out += [conv.power(v), s, st, plain, kelvin(s, conv.R, conv.B, conv.F), t_st]
        for v in c['floats']:
            count, st = float_count(v)
            s, st = conv.with_status(count, st)
            out += [s, st, conv.power(count) * conv.K1 - conv.K2]
        for p in c['powers']:
            out.append(conv.to_count(p))
        for L in c['radiances']:
            out += [conv.rad_to_signal(L), conv.nearest(L)]
        print(' '.join(bits(x) for x in out))


main()
