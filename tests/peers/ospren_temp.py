"""The temperature kernels of the Ospren measurement class written again from their
rules, for the tests of all 300 instances: the object signal as the object-signal model
computes it (ospren_objsig.py: intake, chain, store), then Planck's law with the
calibration's floor and the scale step, each operation in numpy float64 rounded on its
own, the logarithm the C library's (math.log).

Reads the object-signal model's JSON document with two additions:
  objects: per object three more hex doubles after K2: R B F (single-precision values);
  runs:    each run also names its scale, a whole number (any value: 0, 1 and 3 convert,
           everything else is Kelvin).
and prints the object-signal model's lines for the temperature results, whose status adds
below the range and invalid (2 | 32) where the signal, in single precision, is not
positive.

    ospren_temp.py input.json
"""

import math
import os
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ospren_objsig as objsig  # noqa: E402

F64 = numpy.float64


def kelvin(o, s):
    if not (s > 0.0):
        return F64(0.0)
    floor = F64(1.0002) if numpy.float32(o['F']) <= numpy.float32(1.0) else o['F'] * F64(1.0002)
    a = o['R'] / s
    a = a + o['F']
    m = floor if floor > a else a
    return o['B'] / F64(math.log(m) if m > 0 else float('nan'))


def scaled(t, scale):
    if scale == 0:
        return t * F64(1.0) - F64(273.15)
    if scale == 1:
        return t * F64(1.8) - F64(459.67)
    if scale == 3:
        return t * F64(1.8) - F64(0.0)
    return t


def temperature(o, run, c):
    s, status = objsig.chain(o, c)
    # A signal that is not positive in single precision (as the tables hold it) has no
    # temperature: its 0 K reads below the range and invalid.
    if not (numpy.float32(s) > numpy.float32(0.0)):
        status |= 2 | 32
    return scaled(kelvin(o, s), run['scale']), status


objsig.run_model(temperature, extra=('R', 'B', 'F'))
