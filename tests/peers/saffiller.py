"""The filler lines of a SAF header, from the rules of the format: usage
saffiller.py P...; prints the filler of P bytes as hex, one line per P."""

import sys

TEXTS = ["The pad tag is used to    ", "reserve space for newly   ", "added tags which limits   ",
         "the need for file rewrites", "and improves performance  "]


def filler(p):
    if p < 15:
        return b""
    lines, rest = divmod(p, 40)
    out = []
    for k in range(lines):
        out.append("saf_padding " + TEXTS[k % 5])
    if rest > 14:
        out.append("saf_padding " + TEXTS[lines % 5][:rest - 14])
    elif lines:
        out[-1] += " " * rest
    data = "".join(line + "\r\n" for line in out).encode("ascii")
    assert len(data) == p
    return data


for arg in sys.argv[1:]:
    print(filler(int(arg)).hex())
