# Shared by the peers of the temperature conversions and element casts: the twelve scale
# formulas (keyed by from * 4 + to of the two scales), and the x86 integer rules written
# with Python's integers.
import math

FORMULAS = {
    1: lambda x: x * 1.8 + 32.0,
    2: lambda x: x + 273.15,
    3: lambda x: (x + 273.15) * 1.8,
    4: lambda x: (x - 32.0) / 1.8,
    6: lambda x: (x + 459.67) / 1.8,
    7: lambda x: x + 459.67,
    8: lambda x: x - 273.15,
    9: lambda x: x * 1.8 - 459.67,
    11: lambda x: x * 1.8,
    12: lambda x: x / 1.8 - 273.15,
    13: lambda x: x - 459.67,
    14: lambda x: x / 1.8,
}


def wrap(v, bits, signed):
    """The low bits of an integer, read in the given signedness."""
    v &= (1 << bits) - 1
    if signed and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def trunc(r, bits):
    """x86 truncation into a signed intermediate: NaN and out of range give its minimum."""
    lo = -(1 << (bits - 1))
    if math.isnan(r) or math.isinf(r):
        return lo
    t = math.trunc(r)
    return t if lo <= t < -lo else lo
