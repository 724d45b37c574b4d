"""Checks number texts of KVMOV header keys: usage kvmov_float_texts.py FILE, where each
line of FILE is NAME, KIND, VALUE and TEXT separated by tabs. KIND d: VALUE is the bits of
a double and TEXT must be Python's repr of it; w: the bits of a float32 widened to a
double, TEXT the repr of that double; f: the bits of a float32, TEXT the shortest text
that reads back as it (numpy's repr); i: an integer, TEXT its decimal. The writer's general
form leaves the ".0" off a whole number, which repr keeps. Prints each line that differs;
nothing when all agree."""

import struct
import sys

import numpy as np


def expected(kind, value):
    if kind == "i":
        return str(int(value))
    if kind == "d":
        return repr(struct.unpack("<d", struct.pack("<Q", int(value)))[0])
    f = np.frombuffer(struct.pack("<I", int(value)), dtype="<f4")[0]
    if kind == "w":
        return repr(float(f))
    if kind == "f":
        return repr(f) if np.__version__ < "2" else str(f)
    raise ValueError(kind)


def same(kind, text, want):
    if want.endswith(".0"):
        want = want[:-2]
    if kind != "f":
        return text == want
    # Shortest digits in either notation: the same value and as many significant digits.
    digits = lambda t: len(t.lower().split("e")[0].replace("-", "").replace(".", "").lstrip("0").rstrip("0") or "0")
    return np.float32(text) == np.float32(want) and digits(text) == digits(want)


with open(sys.argv[1]) as lines:
    for line in lines:
        name, kind, value, text = line.rstrip("\n").split("\t")
        want = expected(kind, value)
        if not same(kind, text, want):
            print("%s: %s, Python %s" % (name, text, want))
