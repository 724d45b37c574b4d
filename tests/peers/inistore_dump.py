# The INI file of the first argument as configparser reads it: one
# "section/key TAB value" line per key.
import configparser, sys
p = configparser.RawConfigParser()
p.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f:
    p.read_file(f)
out = []
for s in p.sections():
    for k, v in p.items(s):
        out.append(s + '/' + k + '\t' + v + '\n')
sys.stdout.write(''.join(out))
