"""Whether include-file texts match doubles at the precision the text is written in.

Reads lines "text<TAB>x" from the file named by the first argument and prints one
character per line, 1 or 0: with d the number of digits before the first e or E, a text
without digits matches only 0; otherwise x printed with %.{p}e (p = d - 1, at most 17)
must read back as the same double as the text.
"""
import sys

out = ""
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    text, x = line.split("\t")
    x = float(x)
    d = sum(c.isdigit() for c in text.lower().split("e")[0])
    if d == 0:
        out += "1" if x == 0 else "0"
        continue
    p = d - 1 if d < 19 else 17
    try:
        out += "1" if float("%.*e" % (p, x)) == float(text) else "0"
    except ValueError:
        out += "0"
print(out)
