# For each "pattern TAB name" line of the file of the first argument, whether fnmatch
# matches the name, ASCII case ignored, against any of the pattern's alternatives
# separated by "|": all the answers as one line of 1 and 0.
import sys, fnmatch
out = []
for line in open(sys.argv[1]).read().split('\n')[:-1]:
    pat, name = line.split('\t')
    alts = pat.lower().split('|')
    out.append('1' if any(fnmatch.fnmatchcase(name.lower(), a) for a in alts) else '0')
print(''.join(out))
