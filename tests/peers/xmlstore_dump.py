# The XML store file of the first argument as ElementTree reads it: one
# "path TAB text" line per entry with text, the path of entry names joined with "/".
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'store'
out = []
def walk(e, path):
    for c in e:
        p = (path + '/' if path else '') + c.get('name')
        if len(c):
            walk(c, p)
        elif c.text and c.text.strip():
            out.append(p + '\t' + c.text + '\n')
walk(root, '')
sys.stdout.write(''.join(out))
