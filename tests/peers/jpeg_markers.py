# The markers of the JPEG named by the first argument up to its first scan header, one
# "code length offset" line each (length -1 for markers without one).
import sys
d = open(sys.argv[1], 'rb').read()
i = 0
while i + 1 < len(d):
    assert d[i] == 0xFF, i
    c = d[i + 1]
    if c == 0xD8 or 0xD0 <= c <= 0xD7:
        print(c, -1, i); i += 2; continue
    n = d[i + 2] << 8 | d[i + 3]
    print(c, n, i)
    if c == 0xDA: break
    i += 2 + n
