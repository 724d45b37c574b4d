# Each XML file of the arguments as ElementTree reads it: one line per element, depth
# first, holding the depth, the tag, every attribute as name=value, and the element's text
# and the tails of its children, stripped of white space at both ends; names and texts as
# UTF-8 in hexadecimal ("-" when empty).
import sys, xml.etree.ElementTree as ET
h = lambda s: s.encode('utf-8').hex() or '-'
def walk(e, d):
    text = (e.text or '')
    for c in e:
        text += c.tail or ''
    line = [str(d), h(e.tag)] + [h(k) + '=' + h(v) for k, v in e.attrib.items()]
    print(' '.join(line + [h(text.strip(' \t\r\n'))]))
    for c in e:
        walk(c, d + 1)
for path in sys.argv[1:]:
    walk(ET.parse(path).getroot(), 0)
