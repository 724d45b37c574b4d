"""Natural order of file names by natsort with ns.IGNORECASE.

Usage: natsort_order.py NAMES_FILE

Reads one name a line (UTF-8) and prints them in natsort's order, each line "rank<TAB>name"
where names with equal natsort keys share a rank (natsort keeps their input order).
"""

import sys

from natsort import natsort_keygen, ns

key = natsort_keygen(alg=ns.IGNORECASE)
with open(sys.argv[1], encoding="utf-8") as f:
    names = [line.rstrip("\n") for line in f if line.rstrip("\n")]
rank = -1
last = None
for name in sorted(names, key=key):
    k = key(name)
    if k != last:
        rank += 1
        last = k
    print("%d\t%s" % (rank, name))
