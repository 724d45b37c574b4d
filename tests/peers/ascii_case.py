# ASCII case rules by Python's bytes.lower(): for each "a-hex b-hex start" line of the
# file of the first argument, whether a and b are equal, whether a starts and ends with
# b, where b is first found in a from start (-1 when not), and a with every occurrence of
# b replaced by "<>" (in hexadecimal), all ignoring ASCII case.
import re, sys
for line in open(sys.argv[1]):
    a, b, start = line.rstrip('\n').split(' ')
    a, b, start = bytes.fromhex(a), bytes.fromhex(b), int(start)
    la, lb = a.lower(), b.lower()
    if not b:
        found = start
    else:
        found = la.find(lb, start) if start <= len(a) else -1
    rep = re.sub(re.escape(b), lambda m: b'<>', a, flags=re.I).hex() if b else a.hex()
    print(int(la == lb), int(la.startswith(lb)), int(la.endswith(lb)), found, rep)
