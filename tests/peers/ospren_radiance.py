"""The radiance kernels of the Ospren measurement class written again from their rules,
for the tests of all 300 instances: the object signal s as the object-signal model
computes it (ospren_objsig.py: intake, chain, store), then the radiance
((c2 * s) * s) + ((c1 * s) + c0) in numpy float64, each operation rounded on its own.

Reads the object-signal model's JSON document with one addition:
  objects: per object three more hex doubles after K2: c0 c1 c2.
and prints the object-signal model's lines for the radiance results.

    ospren_radiance.py input.json
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ospren_objsig as objsig  # noqa: E402


def radiance(o, run, c):
    s, status = objsig.chain(o, c)
    quadratic = o['c2'] * s
    quadratic = quadratic * s
    linear = o['c1'] * s
    linear = linear + o['c0']
    return quadratic + linear, status


objsig.run_model(radiance, extra=('c0', 'c1', 'c2'))
