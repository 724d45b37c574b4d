# The Ulvane measurement model written from its formulas: numpy float32 where the model
# works in single precision, Python floats (doubles) elsewhere, the scale changes of
# scalerules.py.
#
# Usage: ulvane_model.py <cases.json>
# Each case holds a calibration ("cal": model A B C D E F Underflow Overflow TMin TMax
# StreamP2 IntTime CameraTemp), optional object parameters ("objp": emissivity reflected
# transmission atmosphere) and an operation; the answer line holds the state after the
# set-up (minValid maxValid atmosphereSignal reflectedSignal), then the operation's
# success (1 or 0) and results.
import json
import math
import struct
import sys
import warnings

import numpy as np

from scalerules import FORMULAS

np.seterr(all="ignore")
warnings.simplefilter("ignore")
f32 = np.float32
d = np.float64
KELVIN = 2


def bits_to_float(text):
    return struct.unpack("<d", bytes.fromhex(text)[::-1])[0]


def float_to_bits(v):
    return struct.pack(">d", float(v)).hex()


def scale(x, frm, to):
    if frm == to or not (0 <= frm <= 3 and 0 <= to <= 3):
        return float(x)
    return FORMULAS[frm * 4 + to](float(x))


def flt(v):
    """A double narrowed to float32 as C++ does, infinities kept."""
    with np.errstate(all="ignore"):
        return f32(v)


class Ulvane:
    def __init__(self):
        self.model = 0
        self.A = self.B = self.C = self.D = self.E = self.F = self.P2 = f32(0)
        self.under = self.over = 0
        self.TMin = self.TMax = self.it = f32(0)
        self.eps = self.tau = f32(1)
        self.refl = self.atm = f32(20)
        self.Satm = self.Srefl = f32(0)
        self.maxValid = self.minValid = f32(0)

    def usable(self):
        return self.model in (2, 3) and not (self.F < 0) and not (self.F > 1) and self.B != 0

    def den(self):
        return f32(self.it + self.D)

    def signal(self, s):
        if self.model == 2:
            return s + float(self.E)
        return float(self.P2) * s * s + s + float(self.E)

    def corrected(self, c):
        tau, eps = self.tau, self.eps
        return f32((f32(c) / tau - (f32(1) - tau) * self.Satm / tau - (f32(1) - eps) * self.Srefl) / eps)

    def temperature(self, f, sc):
        t = d(1.0) / (d(self.B) * np.log(d(f)) + d(self.A))
        return flt(scale(t, KELVIN, sc))

    def dl_to_temp(self, counts, sc, apply_op):
        x = self.corrected(counts) if apply_op else f32(counts)
        if not self.usable():
            return False, f32(0), 0
        den = self.den()
        if not den > 0:
            return False, f32(0), 0
        s = d(f32(x + self.C)) / d(den) / d(self.F)
        f = self.signal(s)
        if f <= 0:
            return False, f32(0), 0
        t = self.temperature(f, sc)
        status = 0
        if t < scale(self.minValid, KELVIN, sc):
            status = 2
        elif t > scale(self.maxValid, KELVIN, sc):
            status = 4
        return True, t, status

    def dl_range(self, first, last, sc):
        if last < first or not self.usable() or not self.den() > 0:
            return False, [], []
        lo, hi = scale(self.minValid, KELVIN, sc), scale(self.maxValid, KELVIN, sc)
        den = float(self.den())
        temps, stats = [], []
        for k in range(first, last + 1):
            bits = 2 if k < self.under else (4 if k > self.over else 0)
            x = self.corrected(k)
            s = (d(x) + d(self.C)) / d(den) / d(self.F)
            f = self.signal(s)
            t = f32(0)
            if f > 0:
                t = self.temperature(f, sc)
                if t < lo:
                    bits |= 2
                elif t > hi:
                    bits |= 4
            else:
                # no temperature: flagged below the range and invalid
                bits |= 2 | 32
            temps.append(t)
            stats.append(bits)
        return True, temps, stats

    def inverse(self, temp, sc):
        kelvin = flt(scale(f32(temp), sc, KELVIN))
        if kelvin < 0 or not self.usable():
            return None
        inv = f32(f32(1) / kelvin) if kelvin != 0 else f32(math.inf)
        h = float(np.exp((d(inv) - d(self.A)) / d(self.B)))
        if self.model == 2:
            return h - float(self.E)
        if f32(f32(1) - f32(4) * self.P2 * self.E) < 0:
            return None
        two = f32(f32(2) * self.P2)
        if two == 0:
            return h - float(self.E)
        rad = 1.0 - (float(self.E) - h) * 4.0 * float(self.P2)
        return float((np.sqrt(d(rad)) - d(1.0)) / d(two))

    def temp_to_dl(self, temp, sc, apply_op):
        y = self.inverse(temp, sc)
        if y is None or not self.den() > 0:
            return False, f32(0)
        dl = flt(d(self.F) * d(y) * d(self.den()) - d(self.C))
        if apply_op:
            tau, eps = self.tau, self.eps
            dl = f32(tau * (eps * dl + (f32(1) - eps) * self.Srefl - self.Satm) + self.Satm)
        return True, dl

    def temp_dl_to_it(self, temp, sc, counts):
        y = self.inverse(temp, sc)
        if y is None:
            return False, f32(0)
        return True, flt(((d(f32(counts)) + d(self.C)) / (d(self.F) * d(y)) - d(self.D)) * d(1000000.0))

    def set_ulvane(self, cal):
        (self.model, A, B, C, D, E, F, under, over, TMin, TMax, P2, it, cam) = cal
        self.model = int(self.model)
        self.A, self.B, self.C, self.D, self.E, self.F = (f32(v) for v in (A, B, C, D, E, F))
        self.under, self.over = int(under) & 0xFFFF, int(over) & 0xFFFF
        self.TMin, self.TMax, self.P2 = f32(TMin), f32(TMax), f32(P2)
        self.it = f32(f32(it) * f32(1e-6))
        ok, lower, _ = self.dl_to_temp(f32(self.under), KELVIN, False)
        if not ok:
            lower = self.TMin
        ok, upper, _ = self.dl_to_temp(f32(self.over), KELVIN, False)
        if not ok:
            upper = self.TMax
        self.maxValid = self.TMax if self.TMax < upper else upper
        self.minValid = self.TMin if lower < self.TMin else lower

    def set_op(self, eps, refl, tau, atm):
        self.eps = f32(1) if f32(eps) == 0 else f32(eps)
        self.tau = f32(1) if f32(tau) == 0 else f32(tau)
        self.refl, self.atm = f32(refl), f32(atm)
        self.Satm = self.temp_to_dl(self.atm, KELVIN, False)[1]
        self.Srefl = self.temp_to_dl(self.refl, KELVIN, False)[1]


def run(case):
    u = Ulvane()
    u.set_ulvane([bits_to_float(v) for v in case["cal"]])
    if "objp" in case:
        u.set_op(*[bits_to_float(v) for v in case["objp"]])
    out = [u.minValid, u.maxValid, u.Satm, u.Srefl]
    op, sc = case["op"], case.get("scale", KELVIN)
    value = bits_to_float(case.get("value", float_to_bits(0)))
    if op == "dl":
        ok, t, st = u.dl_to_temp(f32(value), sc, bool(case["apply"]))
        out += [int(ok), t, st]
    elif op == "range":
        ok, temps, stats = u.dl_range(case["first"], case["last"], sc)
        out += [int(ok)] + temps + stats
    elif op == "t2dl":
        ok, c = u.temp_to_dl(f32(value), sc, bool(case["apply"]))
        out += [int(ok), c]
    elif op == "it":
        ok, it = u.temp_dl_to_it(f32(value), sc, f32(bits_to_float(case["counts"])))
        out += [int(ok), it]
    return " ".join(float_to_bits(v) for v in out)


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    print("\n".join(run(c) for c in cases))


if __name__ == "__main__":
    main()
