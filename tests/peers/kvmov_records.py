"""KVMOV record-object and background fixtures from the family's layout: usage
kvmov_records.py write DIR. Beside the recordings it writes what their keys say, read by
Python alone: DIR/<name>.fields ("field=value" lines for the source info, the platform
ranges and the abatement windows, with the Ospren counts computed in single precision and
truncated as x86 does) and DIR/<name>.expect (a background file's frame as doubles, as
numpy converts and clips it)."""

import sys

import numpy as np

from kvmov_files import OFC, UV, WFC, header, img, pod, put


def fields(d, name, values):
    put(d, name + ".fields", "".join("%s=%s\n" % kv for kv in values).encode("ascii"))


def uv_block(preset, tmin, tmax, under, over):
    keys = dict((k, "1") for k, _ in UV)
    keys.update({"uvTMin": tmin, "uvTMax": tmax, "uvUnderflow": under, "uvOverflow": over})
    return [("%s_%d" % (k, preset), v) for k, v in keys.items()]


def wfc_block(preset, tmin, tmax, cmin, cmax):
    keys = dict((k, "1") for k, _ in WFC)
    keys.update({"wfcMinTemp": tmin, "wfcMaxTemp": tmax, "wfcMinCounts": cmin, "wfcMaxCounts": cmax})
    return [("%s_%d" % (k, preset), v) for k, v in keys.items()]


def ofc_block(preset, values):
    keys = dict((k, "1") for k, _ in OFC)
    keys.update(values)
    return [("%s_%d" % (k, preset), v) for k, v in keys.items()]


def x86_low16(value):
    """float to int32 as cvttss2si does (NaN and out of range: INT32_MIN), low 16 bits."""
    if not np.isfinite(value) or not (-2147483648.0 <= value < 2147483648.0):
        return 0  # the low 16 bits of INT32_MIN
    return int(value) & 0xFFFF


def ospren_counts(k, t):
    f32 = np.float32
    with np.errstate(all="ignore"):
        e = np.exp(f32(k["ofcB"]) / f32(t), dtype=np.float32)
        c = f32(k["ofcR"]) / (e - f32(k["ofcF"])) / f32(k["ofcRBFGain"]) + f32(k["ofcRBFOffset"])
    return x86_low16(float(np.float32(c)))


def write(d):
    frame = b"\0" * 8  # 2 x 2 UInt16
    for name, keys, dtype, payload in [("eu8", [("EuRaw", "eu"), ("StdUnt", "8")], "UInt16", frame),
                                       ("raw8", [("EuRaw", "Raw"), ("StdUnt", "8")], "UInt16", frame),
                                       ("rgb24", [], "RGB24", b"\0" * 12), ("u16", [], "UInt16", frame),
                                       ("bits10", [("ADBits", "10"), ("EuRaw", "EU"), ("StdUnt", "17")], "UInt16",
                                        frame)]:
        img(d, "unit_%s.kvmov" % name, keys, dtype=dtype, payload=payload)

    # A two-preset set with Tolvane blocks: "uvTMax" 80 on preset 0 and 40 on preset 2.
    common = [("qdzCameraName", "Tarn"), ("Class", "open"), ("FRate_0", "30"), ("FRate_2", "15"),
              ("ITime_0", "0.002"), ("ITime_2", "0.004"), ("IHFOV", "20.5"), ("IVFOV", "15.4"),
              ("qdzEmissivity", "0.95"), ("sltrng", "12")]
    blocks = uv_block(0, "250", "80", "70000", "12000") + uv_block(2, "230", "40", "100", "9000")
    img(d, "src-PS0.kvmov", common + blocks, payload=frame * 2, dtype="UInt16")
    img(d, "src-PS2.kvmov", [("SUBFRAME", "2")], payload=frame * 3, dtype="UInt16")
    put(d, "src.skvset", b"<workspace>src</workspace>")
    fields(d, "src", [("camera", "Tarn"), ("classification", "open"), ("adBits", 16), ("rate0", 30.0),
                      ("rate2", 15.0), ("time0", 0.002), ("time2", 0.004), ("frames0", 2), ("frames2", 3),
                      ("min0", 250.0), ("max0", 80.0), ("min2", 230.0), ("max2", 40.0), ("order", "2,0"),
                      ("low0", 70000 & 0xFFFF), ("high0", 12000), ("low2", 100), ("high2", 9000),
                      ("mask", 333), ("emissivity", 0.95), ("distance", 12.0)])

    # The same with a Fennik block on preset 2, which alone gives the abatement.
    img(d, "fen-PS0.kvmov", blocks + wfc_block(2, "-20.5", "150.25", "300", "16000"), payload=frame,
        dtype="UInt16")
    img(d, "fen-PS2.kvmov", [("SUBFRAME", "2")], payload=frame, dtype="UInt16")
    f32 = np.float32
    fields(d, "fen", [("order", "2"), ("low2", 300), ("high2", 16000), ("mask", 255),
                      ("min2", float(f32(float(f32(-20.5)) + 273.15))),
                      ("max2", float(f32(float(f32(150.25)) + 273.15)))])

    # Ospren blocks: a regular one on preset 0, one whose gain of 0 gives no number on 1.
    good = {"ofcR": "400000", "ofcB": "1500", "ofcF": "1", "ofcRBFGain": "2", "ofcRBFOffset": "100.5",
            "ofcTMin": "263.15", "ofcTMax": "373.15"}
    bad = dict(good, ofcRBFGain="0", ofcR="0")
    img(d, "osp.kvmov", ofc_block(0, good) + ofc_block(1, bad), payload=frame, dtype="UInt16")
    fields(d, "osp", [("order", "0,1"), ("low0", ospren_counts(good, good["ofcTMin"])),
                      ("high0", ospren_counts(good, good["ofcTMax"])), ("low1", ospren_counts(bad, bad["ofcTMin"])),
                      ("high1", ospren_counts(bad, bad["ofcTMax"])), ("mask", 255)])

    # A calibration document whose pages have no points, no FOV pair, point-table columns.
    img(d, "doc.kvmov", [("PolyOrder", "1"), ("Coeff0", "0"), ("Coeff1", "2"), ("IHFOV", "20.5"),
                         ("REFile", "doc.pod")])
    put(d, "doc.pod", pod([("TIME", "IRIG", "ascii"), ("DptNum", "counter", "int"), ("Emiss", "", "float"),
                           ("Extra", "K", "float")], [["001:00:00:00.000000", "0", "0.9", "1"]]))

    # Correction tables: the test writes good ones; a gain file that is no table.
    put(d, "bad.kqg", b"no table")
    img(d, "corr_good.kvmov", [("CGFile", "good.kqg"), ("COFile", "good.kqo")])
    img(d, "corr_bad.kvmov", [("CGFile", "bad.kqg"), ("COFile", "good.kqo")])

    # Backgrounds, one kind per preset of a 2 x 2 recording.
    img(d, "bg.kvmov", [("BGType_0", "fix"), ("BGValu_0", "12.5"), ("BGType_1", "Fix"), ("BGType_2", "None"),
                        ("BGType_3", "Ramp"), ("BGType_4", "File"), ("BGFile_4", "wide.bgimg"), ("BGType_5", "File"),
                        ("BGFile_5", "two.bgimg"), ("BGType_6", "file"), ("BGFile_6", "good.bgimg"),
                        ("BGType_7", "File")], dtype="UInt16", payload=frame)
    img(d, "wide.bgimg", [], w=3, h=2, dtype="UInt16", payload=b"\1\0" * 6)
    img(d, "two.bgimg", [], dtype="UInt16", payload=b"\1\0" * 8)
    pixels = np.array([5, 4095, 4096, 65535], dtype="<u2")
    img(d, "good.bgimg", [("ADBits", "12")], dtype="UInt16", payload=pixels.tobytes())
    put(d, "good.bgimg.expect", np.clip(pixels.astype(np.float64), 0, 2.0 ** 12 - 1).tobytes())


if __name__ == "__main__":
    write(sys.argv[2])
