"""The built-in tag dictionary of libtqafile.so from its text table, independently of the
library: usage builtin_tags.py TABLE. Expands the per-preset rows, sorts the entries as
the dictionary does (names with ASCII letters lowered), writes them through tagf.py
(version 3) and prints the bytes as hex on the first line, then one line per entry:
name, a tab, and the location number.
"""

import json
import os
import subprocess
import sys
import tempfile

CATEGORIES = ["Misc Tags", "File Info", "Classification Info", "Mission Info", "Time Info", "EUD Info",
              "Sensor Info", "Target Info", "Instrument Info", "Referenced Files", "Impact/Launch Info",
              "Uncertainty Info", "Imager Tags", "Data Tags", "Active Source Tags", "Atmospheric Tags",
              "QLT Tags", "Comment Tags"]
UNITS = ["None", "Years", "Days", "Hours", "Minutes", "Seconds", "Degrees", "Meters", "Meters/Second", "Microns",
         "Microradians", "Klbf", "Percent", "Milimeters", "Hertz", "Kelvin", "Gram/Cubic Meter", "Milibar",
         "Parts/Million", "Kilometers"]
LOCATIONS = ["Header", "Include", "Default"]


def entries(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            name, kind, location, category, units, presets, description = [x.strip() for x in line.split("|")]
            forms = [(name, description)]
            if presets == "0-7":
                forms += [(f"{name}_{p}", f"{description}, preset {p}") for p in range(8)]
            for n, d in forms:
                out.append({"name": n, "description": d, "type": kind, "use": False, "low": 0, "high": 0,
                            "mode": "Disabled", "texts": [], "category": CATEGORIES.index(category),
                            "units": UNITS.index(units), "writemode": 0, "location": LOCATIONS.index(location)})
    out.sort(key=lambda e: e["name"].lower())
    return out


def main():
    table = entries(sys.argv[1])
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(table, f)
        name = f.name
    try:
        tagf = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tagf.py")
        data = subprocess.run([sys.executable, tagf, name, "3"], check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(name)
    print(data.strip())
    for e in table:
        print(f"{e['name']}\t{e['location']}")


main()
