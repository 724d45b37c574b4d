# An INI file written by configparser to the path of the first argument, in the subset
# both sides read alike: every key in a section, no spaces around the delimiter, no ':'
# ';' '#' '=' or tabs in keys and values, no leading white space.
import configparser, sys
p = configparser.RawConfigParser()
p.optionxform = str
p['General'] = {'Name': 'Camera One', 'Count': '3', 'Empty': ''}
p['General/Display'] = {'Rect': '{ 2, 1, 4, 3 }', 'Colour': 'RGB(1, 2, 3)'}
p['Other'] = {'MixedCase': 'x y  z', 'utf8': 'caf\u00e9'}
with open(sys.argv[1], 'w', encoding='utf-8') as f:
    p.write(f, space_around_delimiters=False)
