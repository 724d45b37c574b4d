# An XML store file written by ElementTree to the path of the first argument: nested
# entries, text that needs escaping, and names and values beyond ASCII.
import sys, xml.etree.ElementTree as ET
root = ET.Element('store')
def entry(parent, name, text=None):
    e = ET.SubElement(parent, 'entry', name=name)
    e.text = text
    return e
entry(root, 'Name', 'Camera <One> & "Two"')
d = entry(root, 'Display')
entry(d, 'Rect', '{ 2, 1, 4, 3 }')
p = entry(d, 'Palette')
entry(p, 'Caf\u00e9', 'd\u00e9j\u00e0')
ET.ElementTree(root).write(sys.argv[1], encoding='utf-8', xml_declaration=True)
