"""Levenberg-Marquardt fits by scipy.optimize.leastsq (MINPACK's lmdif), for the tests of
tqa's fit wrappers and their minimiser.

Reads a JSON list of cases (doubles as the hex digits of their bits): the model's name,
the data x, y (and z), the start parameters, the mask of free parameters and the
evaluation limit maxfev. Prints per case: the status, the number of evaluations, then
every parameter (the free ones as fitted, the others as given), as bit patterns.

    leastsq.py cases.json
"""

import json
import math
import struct
import sys

import numpy
import scipy.optimize

TOLERANCE = 30 * numpy.finfo(float).eps


def num(bits):
    return struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


# Models of one variable: target y.
ONE = {
    'expdecay': lambda x, p: p[0] * math.exp(-p[1] * x) + p[2],
    'gauss': lambda x, p: p[0] * math.exp(-(x - p[1]) * (x - p[1]) / (2.0 * p[2] * p[2])),
    'rbf': lambda x, p: p[1] / math.log(p[0] / x + p[2]),
    'rational': lambda x, p: (p[0] + p[1] * x) / (1.0 + p[2] * x),
    'sine': lambda x, p: p[0] * math.sin(p[1] * x + p[2]),
    'power': lambda x, p: p[0] * math.pow(x, p[1]) + p[2],
    'line': lambda x, p: p[0] + p[1] * x,
    'square': lambda x, p: p[0] * p[0],
    'flat': lambda x, p: 0.0 * p[0] + 1.0,
}

# Models of two variables: target z.
TWO = {
    'plane': lambda x, y, p: p[0] + p[1] * x + p[2] * y,
    'gauss2d': lambda x, y, p: p[0] * math.exp(-((x - p[1]) * (x - p[1]) + (y - p[2]) * (y - p[2])) /
                                               (2.0 * p[3] * p[3])),
    'square2': lambda x, y, p: p[0] * p[0],
}

# Models that see whole arrays and the index: target z.
WHOLE = {
    'neighbours': lambda x, y, z, i, p: p[0] * x[i] + p[1] * y[i] + p[2] * (x[i - 1] if i > 0 else 0.0),
}


def residual_function(case):
    name = case['model']
    x = [num(v) for v in case['x']]
    y = [num(v) for v in case['y']]
    z = [num(v) for v in case.get('z', [])]
    start = [num(v) for v in case['p']]
    free = [i for i, on in enumerate(case['mask']) if on]

    def params(values):
        p = list(start)
        for k, i in enumerate(free):
            p[i] = values[k]
        return p

    if name in ONE:
        model = ONE[name]
        def f(v):
            p = params(v)
            return [y[i] - model(x[i], p) for i in range(len(x))]
    elif name in TWO:
        model = TWO[name]
        def f(v):
            p = params(v)
            return [z[i] - model(x[i], y[i], p) for i in range(len(x))]
    else:
        model = WHOLE[name]
        def f(v):
            p = params(v)
            return [z[i] - model(x, y, z, i, p) for i in range(len(x))]
    return f, [start[i] for i in free], params


def run(case):
    f, x0, params = residual_function(case)
    x, _, info, _, status = scipy.optimize.leastsq(
        f, x0, full_output=True, ftol=TOLERANCE, xtol=TOLERANCE, gtol=TOLERANCE,
        maxfev=case['maxfev'], epsfcn=TOLERANCE, factor=100.0)
    return [float(status), float(info['nfev'])] + params(numpy.atleast_1d(x).tolist())


def main():
    for case in json.load(open(sys.argv[1])):
        print(' '.join(bits(v) for v in run(case)))


if __name__ == '__main__':
    main()
