"""KVMOV fixtures from the family's layout: usage kvmov_files.py write DIR (data files,
include, mask and point-table side files, one case each), or kvmov_files.py cells POD
(the point table's cells as Python's csv module reads them with the tab dialect, one
line per row, cells joined by '|'), or kvmov_files.py platform (the platform keys of
platform.kvmov as name=value lines)."""

import csv
import os
import sys


def header(keys):
    lines = ["HdSize auto"] + ["%s %s" % kv for kv in keys] + ["DATA"]
    # UTF-8, as the kit reads header values (a path may hold letters past ASCII).
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def put(d, name, data):
    path = os.path.join(d, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def img(d, name, keys, payload=b"\0" * 4, w=2, h=2, dtype="Int8"):
    base = [("KeyWrd", "IMG"), ("xPixls", str(w)), ("yPixls", str(h)), ("DaType", dtype)]
    put(d, name, header(base + keys) + payload)


def descriptor(text):
    """A descriptor text as the layout writes it: empty as two double quotes, quoted when
    it holds a separator."""
    if text == "":
        return '""'
    return '"%s"' % text if any(c in text for c in " \t,:;|") else text


def pod(columns, rows):
    text = header([("DaType", "ASCII"), ("KeyWrd", "POD"), ("NumDPs", "auto"), ("PNSize", "20"), ("PUSize", "20"),
                   ("PCSize", "20"), ("PTSize", "20"), ("NParam", str(len(columns)))])
    names = "\t".join(descriptor(c[0]) for c in columns)
    units = "\t".join(descriptor(c[1]) for c in columns)
    classes = "\t".join("Unclassified" for _ in columns)
    types = "\t".join(descriptor(c[2]) for c in columns)
    body = "".join(line + "\r\n" for line in [names, units, classes, types] + ["\t".join(r) for r in rows])
    return text + body.encode("ascii")


def write(d):
    for name in ["Int8", "SInt8", "Int16", "UInt16", "Int32", "UInt32", "Int64", "Flt32", "Flt64", "RGB24", "RGB48",
                 "uint8", "flt32", "Float"]:
        img(d, "type_%s.kvmov" % name, [], dtype=name, payload=b"\0" * 24)
    for name, order in [("HL", "HL"), ("hl", "hl"), ("LH", "LH"), ("none", None)]:
        img(d, "order_%s.kvmov" % name, [("BytOrd", order)] if order else [], dtype="UInt16", payload=b"\0" * 8)
    img(d, "frames1000.kvmov", [], w=10, h=10, dtype="UInt16", payload=b"\1" * 1000)
    img(d, "frames1100.kvmov", [], w=10, h=10, dtype="UInt16", payload=b"\1" * 1100)
    img(d, "itime.kvmov", [("itime_2", "20"), ("ITime", "10"), ("FRate", "fast")])
    img(d, "poly1.kvmov", [("PolyOrder_1", "2"), ("Coeff0_1", "1.5"), ("Coeff1", "2.5")])
    img(d, "polyminus.kvmov", [("PolyOrder", "-1"), ("Coeff0", "0.25"), ("Coeff1", "4"), ("Coeff2", "9")])
    img(d, "polyhuge.kvmov", [("PolyOrder", "40")] + [("Coeff%d" % i, "1") for i in range(41)])
    img(d, "polytext.kvmov", [("PolyOrder", "2x"), ("Coeff0", "1"), ("Coeff1", "1"), ("Coeff2", "1")])
    img(d, "polygood.kvmov", [("PolyOrder", "2"), ("Coeff0", "1"), ("Coeff1", "0.5"), ("Coeff2", "0.125"),
                              ("TempPolyOrder_3", "1"), ("TempCoeff0", "273.15"), ("TempCoeff1", "1e-3")])
    for name, used, version in [("used025", "0,2,5", "1"), ("nouse", None, "1"), ("used13", "1,3,8,9", "1"),
                                ("noversion", "1", None)]:
        keys = [("KeyWrd", "IMG"), ("DaType", "Int8"), ("xPixls", "2"), ("yPixls", "2"), ("SubframeCount", "4")]
        if version:
            keys.append(("MSKFileVersion", version))
        if used:
            keys.append(("SubframesUsed", used))
        put(d, "mask_%s.msk" % name, header(keys) + b"\0" * 4)
        img(d, "mask_%s.kvmov" % name, [("MSKFile", "mask_%s.msk" % name), ("PolyOrder_6", "1"), ("Coeff0", "0"),
                                        ("Coeff1", "1")])
    put(d, "mask_wide.msk", header([("KeyWrd", "IMG"), ("DaType", "Int8"), ("xPixls", "3"), ("yPixls", "2"),
                                    ("SubframesUsed", "0")]))
    img(d, "mask_wide.kvmov", [("MSKFile", "mask_wide.msk")])
    put(d, "mask_count.msk", header([("KeyWrd", "IMG"), ("DaType", "Int8"), ("xPixls", "2"), ("yPixls", "2"),
                                     ("SubframeCount", "four"), ("SubframesUsed", "0")]))
    img(d, "mask_count.kvmov", [("MSKFile", "mask_count.msk")])
    img(d, "run-PS0.kvmov", [("SUBFRAME", "0"), ("ITime_2", "7")], payload=b"\0" * 8)
    img(d, "run-PS2.kvmov", [("SUBFRAME", "2"), ("ITime_0", "5")], payload=b"\0" * 12)
    img(d, "run-PSx.kvmov", [], payload=b"\0" * 4)
    for name, value in [("8", "8"), ("minus1", "-1"), ("3", "3"), ("text", "3a")]:
        img(d, "subframe_%s.kvmov" % name, [("SUBFRAME", value)])
    img(d, "sz-PS0.kvmov", [], w=4, h=4)
    img(d, "sz-PS1.kvmov", [], w=8, h=8)
    img(d, "ty-PS0.kvmov", [], dtype="Int8")
    img(d, "ty-PS1.kvmov", [], dtype="Int16", payload=b"\0" * 8)
    img(d, "badwidth.kvmov", [], w="12abc")
    img(d, "nowidth.kvmov", [], w=0)
    put(d, "camera.inc", header([("qdzCameraName", "Tarn")]))
    img(d, "camera_inc.kvmov", [("Include", "camera.inc")])
    img(d, "camera_empty.kvmov", [("qdzCameraName", "")])
    img(d, "camera_plain.kvmov", [])
    img(d, "headeronly.kvmov", [], payload=b"")
    img(d, "unit_eu6.kvmov", [("EuRaw", "eu"), ("StdUnt", "6")])
    img(d, "unit_raw6.kvmov", [("EuRaw", "Raw"), ("StdUnt", "6")])
    img(d, "unit_rgb.kvmov", [("EuRaw", "EU"), ("StdUnt", "6")], dtype="RGB24", payload=b"\0" * 12)
    img(d, "unit_eu17.kvmov", [("EuRaw", "EU"), ("StdUnt_0", "17")])
    img(d, "unit_eu99.kvmov", [("EuRaw", "EU"), ("StdUnt", "99")])
    img(d, "bgfix.kvmov", [("PolyOrder_1", "1"), ("Coeff0_1", "0"), ("Coeff1_1", "2"), ("BgType_1", "fix"),
                           ("BgValu_1", "25")])
    cols = [("DptNum", "counter", "int"), ("Time", "IRIG", "ascii"), ("Emiss", "", "float")]
    put(d, "pod-PS0.pod", pod(cols, [["0", "001:00:00:00.000000", "0.9"], ["2", "001:00:00:00.200000", "0.8"],
                                     ["4", "001:00:00:00.400000", "0.7"]]))
    put(d, "pod-PS1.pod", pod(cols[:2] + [("Extra", "K", "float")],
                              [["1", "001:00:00:00.100000", "11"], ["3", "001:00:00:00.300000", "13"],
                               ["5", "001:00:00:00.500000", "15"]]))
    img(d, "pod-PS0.kvmov", [("SUBFRAME", "0"), ("REFile", "pod-PS0.pod")], payload=b"\0" * 12)
    img(d, "pod-PS1.kvmov", [("SUBFRAME", "1"), ("REFile", "pod-PS1.pod")], payload=b"\0" * 12)
    put(d, "sub/side.pod", pod(cols, [["0", "001:00:00:00.000000", "0.5"]]))
    img(d, "side_sub.kvmov", [("REFile", "sub/side.pod"), ("BPFile", "sub/t.kbp")])
    img(d, "side_up.kvmov", [("REFile", "../side.pod"), ("BPFile", "../t.kbp"), ("CGFile", "/etc/passwd")])
    put(d, "inc_side.inc", header([("COFile", "fromInc.kqo")]))
    img(d, "side_inc.kvmov", [("Include", "inc_side.inc"), ("COFile", "fromHeader.kqo"), ("CGFile", "h.kqg")])
    img(d, "platform.kvmov", platform_keys())
    put(d, "qvmsk.msk", header([("KeyWrd", "IMG"), ("DaType", "Int8"), ("xPixls", "2"), ("yPixls", "2"),
                                ("MSKFileVersion", "1"), ("SubframesUsed", "0")]) + b"\0" * 4)
    img(d, "qvmsk.kvmov", [("MSKFile", "qvmsk.msk")])


# The three platform families, keys in field order, each with its kind: "i" an integer
# field, "f" a floating-point one.
UV = [("uvTypeID", "i")] + [("uv" + c, "f") for c in "ABCDEF"] + [("uvStreamP2", "f"), ("uvUnderflow", "i"),
                                                                   ("uvOverflow", "i"), ("uvTMin", "f"),
                                                                   ("uvTMax", "f"), ("uvCameraTemp", "f"),
                                                                   ("uvIntTime", "f")]
WFC_ATM = ["wfcAtmX", "wfcAtmA1", "wfcAtmA2", "wfcAtmB1", "wfcAtmB2"]
WFC = ([("wfcPolyOrder", "i")] + [("wfcC%d" % i, "f") for i in range(7)] +
       [("wfcBGValue", "f"), ("wfcR", "f"), ("wfcB", "f"), ("wfcF", "f"), ("wfcTempPolyOrder", "i")] +
       [("wfcTempC%d" % i, "f") for i in range(7)] + [("wfcBandpassHigh", "f"), ("wfcBandpassLow", "f")] +
       [(k, "f") for k in WFC_ATM] + [("wfcMinTemp", "f"), ("wfcMaxTemp", "f"), ("wfcMinRad", "f"),
                                      ("wfcMaxRad", "f"), ("wfcMinCounts", "i"), ("wfcMaxCounts", "i")])
OFC = ([(k, "f") for k in ["ofcAtmA1", "ofcAtmA2", "ofcAtmB1", "ofcAtmB2", "ofcAtmX"]] + [("ofcTCPModel", "i")] +
       [(k, "f") for k in ["ofcTCPGain", "ofcTCPR", "ofcTCPB", "ofcTCPF"] + ["ofcTCP%d" % i for i in range(7)]] +
       [("ofcTypeOfLCorr", "i")] +
       [(k, "f") for k in ["ofcRBFGain", "ofcRBFOffset", "ofcR", "ofcB", "ofcF", "ofcGLens", "ofcGeThick",
                           "ofcGeAbs", "ofcGeK", "ofcTMaxClip", "ofcTMaxWarn", "ofcTMinWarn", "ofcTMinClip",
                           "ofcTMax", "ofcTMin"] + ["ofcTSTemp%d" % i for i in range(7)]])


def block(family, preset, seed, skip=(), bad=None):
    """The family's keys for preset: integers seed + i, floats seed + i + 0.25 (exact in
    32 bits); skip leaves keys out, bad gives one key a text that is no number."""
    keys = []
    for i, (name, kind) in enumerate(family):
        if name in skip:
            continue
        value = str(seed + i) if kind == "i" else repr(seed + i + 0.25)
        keys.append(("%s_%d" % (name, preset), "x%s" % value if name == bad else value))
    return keys


def blocks(preset_keys):
    """The platform keys of a fixture's header as name=value lines, for the test to compare
    field by field."""
    for name, value in preset_keys:
        print("%s=%s" % (name, value))


def platform_keys():
    return (block(UV, 0, 10) + block(WFC, 1, 100, skip=("wfcMaxCounts",)) + block(WFC, 2, 200, skip=WFC_ATM) +
            block(OFC, 3, 300) + block(OFC, 4, 400, bad="ofcGeK") + block(UV, 5, 500, bad="uvTypeID"))


def cells(path):
    data = open(path, "rb").read()
    start = data.index(b"\r\nDATA\r\n") + len(b"\r\nDATA\r\n")
    rows = list(csv.reader(data[start:].decode("ascii").splitlines(), dialect="excel-tab"))
    for row in rows[4:]:
        print("|".join(row))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "platform":
        blocks(platform_keys())
    else:
        cells(sys.argv[2])
