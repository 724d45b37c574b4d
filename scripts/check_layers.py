#!/usr/bin/python3
"""Checks the include layers of the kit's libraries against the table in cmake/layers.txt.

usage: check_layers.py [ROOT [TABLE]]

Prints every include that breaks the table as file:line: message and exits 1 when there
is one, 2 when the checker itself does not catch the faults of its built-in sample.
"""

import fnmatch
import os
import posixpath
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.inc', '.c', '.cc', '.cpp', '.cxx')


class Library:
    def __init__(self, name, uses):
        self.name = name
        self.uses = set(uses)
        self.areas = {}    # area folder -> layer
        self.headers = []  # (include-form pattern, area)


def read_table(text, where):
    """The libraries of the table, and the problems of its rows."""
    libraries, problems, current = {}, [], None
    for number, raw in enumerate(text.splitlines(), 1):
        words = raw.split('#', 1)[0].split()
        if not words:
            continue
        if words[0] == 'library' and len(words) >= 2 and (len(words) == 2 or words[2] == 'uses'):
            current = libraries.setdefault(words[1], Library(words[1], words[3:]))
        elif words[0].isdigit() and len(words) >= 2 and current is not None:
            layer, area = int(words[0]), words[1].strip('/')
            if current.areas.setdefault(area, layer) != layer:
                problems.append((where, number, f'area {area} is on two layers'))
            current.headers += [(pattern, area) for pattern in words[2:]]
        else:
            problems.append((where, number, 'not a row of the table'))
    for lib in libraries.values():
        for used in sorted(lib.uses - set(libraries)):
            problems.append((where, 0, f'library {lib.name} uses {used}, which the table does not declare'))
        lib.uses &= set(libraries)
    # "uses" is transitive; a library that reaches itself would let two include each other.
    changed = True
    while changed:
        changed = False
        for lib in libraries.values():
            reach = set().union(lib.uses, *(libraries[u].uses for u in lib.uses))
            if reach != lib.uses:
                lib.uses, changed = reach, True
    for lib in libraries.values():
        if lib.name in lib.uses:
            problems.append((where, 0, f'library {lib.name} uses itself through the libraries it uses'))
            lib.uses.discard(lib.name)
    return libraries, problems


def check(files, libraries, table_name):
    """Problems (path, line, message) of the sources in files (path -> text)."""
    problems = []

    def area_of(lib, path):
        inner = path[len(lib.name) + len('/src/'):]
        best = None
        for area in lib.areas:
            if inner.startswith(area + '/') and (best is None or len(area) > len(best)):
                best = area
        return best

    def owner(path):
        """(library, area, internal) of a file of the libraries; area None when unmapped."""
        top, _, rest = path.partition('/')
        lib = libraries.get(top)
        if lib is not None and rest.startswith('src/'):
            return lib, area_of(lib, path), True
        if lib is not None and rest.startswith('include/'):
            candidates, key = [lib], rest[len('include/'):]
        elif top == 'capi':
            candidates, key = list(libraries.values()), rest
        else:
            return None, None, False
        found = [(c, area) for c in candidates for pattern, area in c.headers if fnmatch.fnmatchcase(key, pattern)]
        if len({(c.name, area) for c, area in found}) > 1:
            problems.append((path, 1, 'public header mapped to more than one area'))
        return (found[0][0], found[0][1], False) if found else (candidates[0], None, False)

    def resolve(path, lib, form, name):
        here = [posixpath.dirname(path)] if form == '"' else []
        others = [l for l in libraries if l != lib.name]
        roots = here + [f'{lib.name}/include', 'capi', f'{lib.name}/src'] + [f'{l}/include' for l in others] + [
            f'{l}/src' for l in others]
        for root in roots:
            candidate = posixpath.normpath(posixpath.join(root, name))
            if candidate in files:
                return candidate
        return None

    for lib in libraries.values():
        for pattern, area in lib.headers:
            if not any(ch in pattern for ch in '*?[') and not any(
                    p in files for p in (f'{lib.name}/include/{pattern}', f'capi/{pattern}')):
                problems.append((table_name, 0, f'area {area} of {lib.name} maps {pattern}, which does not exist'))

    for path in sorted(files):
        lib, area, internal = owner(path)
        if lib is None:
            continue
        if area is None:
            problems.append((path, 1, 'in no area of the table' if internal else 'public header mapped to no area'))
            continue
        layer = lib.areas[area]
        for number, line in enumerate(files[path].splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(path, lib, match.group(1), match.group(2))
            if target is None:
                continue  # a system or third-party header
            to_lib, to_area, to_internal = owner(target)
            if to_lib is None or to_area is None:
                continue  # outside the libraries, or reported on the header itself
            via = match.group(1) + match.group(2) + ('>' if match.group(1) == '<' else '"')
            if to_lib is lib:
                to_layer = lib.areas[to_area]
                if to_area == area or to_layer < layer:
                    continue
                where = 'layer above' if to_layer > layer else 'same layer'
                problems.append((path, number, f'area {area} includes {to_area} ({where}) via {via}'))
            elif to_internal:
                problems.append((path, number, f'area {area} includes {to_lib.name}/{to_area} (an internal header '
                                 f'of another library) via {via}'))
            elif to_lib.name not in lib.uses:
                problems.append((path, number, f'area {area} includes {to_lib.name}/{to_area} ({lib.name} does not '
                                 f'use {to_lib.name}) via {via}'))
    return list(dict.fromkeys(problems))  # a header mapped twice is reported once


def load_tree(root, libraries):
    files = {}
    tops = list(libraries) + ['capi']
    for top in tops:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(folder, name)
                    with open(full, encoding='utf-8', errors='replace') as f:
                        files[os.path.relpath(full, root).replace(os.sep, '/')] = f.read()
    return files


# A small tree with one fault of each kind; the checker must report exactly these.
SAMPLE_TABLE = """
library low
0 bottom  low/b.h low_c.h
1 left    low/l.h
1 right
2 top
library high uses low
0 one     high/h.h
library apart
0 solo
"""
SAMPLE_FILES = {
    'low/include/low/b.h': '#include "low_c.h"\n',
    'low/include/low/l.h': '#include "low/b.h"\n',
    'low/include/low/stray.h': '',
    'capi/low_c.h': '#include <stddef.h>\n',
    'low/src/bottom/a.cpp': '#include "low/b.h"\n#include "left/x.h"\n#include <low/l.h>\n#include "z.h"\n',
    'low/src/bottom/z.h': '#include <vector>\n',
    'low/src/left/x.h': '#include "low/b.h"\n#include "right/y.h"\n',
    'low/src/right/y.h': '#include "bottom/z.h"\n#include "low/l.h"\n',
    'low/src/top/t.cpp': '#include "low/l.h"\n#include "right/y.h"\n#include "high/h.h"\n',
    'low/src/nowhere/n.cpp': '',
    'high/include/high/h.h': '#include "low/l.h"\n',
    'high/src/one/o.cpp': '#include "high/h.h"\n#include "bottom/z.h"\n#include "../../../low/src/top/t.cpp"\n',
    'apart/src/solo/s.cpp': '#include "low/b.h"\n',
}
SAMPLE_FAULTS = {
    ('low/include/low/stray.h', 1): 'public header mapped to no area',
    ('low/src/bottom/a.cpp', 2): 'area bottom includes left (layer above) via "left/x.h"',
    ('low/src/bottom/a.cpp', 3): 'area bottom includes left (layer above) via <low/l.h>',
    ('low/src/left/x.h', 2): 'area left includes right (same layer)',
    ('low/src/right/y.h', 2): 'area right includes left (same layer)',
    ('low/src/nowhere/n.cpp', 1): 'in no area of the table',
    ('low/src/top/t.cpp', 3): 'area top includes high/one (low does not use high)',
    ('high/src/one/o.cpp', 2): 'area one includes low/bottom (an internal header of another library)',
    ('high/src/one/o.cpp', 3): 'area one includes low/top (an internal header of another library)',
    ('apart/src/solo/s.cpp', 1): 'area solo includes low/bottom (apart does not use low)',
}


def self_check():
    libraries, problems = read_table(SAMPLE_TABLE, 'sample')
    found = {(path, line): message for path, line, message in problems + check(SAMPLE_FILES, libraries, 'sample')}
    ok = found.keys() == SAMPLE_FAULTS.keys() and all(SAMPLE_FAULTS[k] in found[k] for k in found)
    if not ok:
        print('check_layers: the checker misreads its sample tree', file=sys.stderr)
        for key in sorted(set(found) | set(SAMPLE_FAULTS)):
            print(f'  {key}: expected {SAMPLE_FAULTS.get(key)!r}, found {found.get(key)!r}', file=sys.stderr)
    return ok


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    table_path = argv[2] if len(argv) > 2 else os.path.join(root, 'cmake', 'layers.txt')
    if not self_check():
        return 2
    with open(table_path, encoding='utf-8') as f:
        table_name = os.path.relpath(table_path, root)
        libraries, problems = read_table(f.read(), table_name)
    files = load_tree(root, libraries)
    problems += check(files, libraries, table_name)
    for path, line, message in problems:
        print(f'{path}:{line}: {message}')
    if problems:
        print(f'check_layers: {len(problems)} problem(s) with the layers of {table_name}', file=sys.stderr)
        return 1
    print(f'check_layers: {len(files)} files, every include within its layers')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
