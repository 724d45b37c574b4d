"""Zip archives of correction packs seen and made by Python's zipfile.

describe <archive>: one line per entry in archive order (name, method, date fields,
flag bits, extra and comment lengths, the correction table header of .kqg/.kqo/.kbp
entries: version, type, width, height, subframe), then the archive comment length and
the testzip result.

make <folder> <variant> <archive> <name=file>...: an archive of the files, where the
variant is "descriptors" (written to a stream that cannot seek, so every entry has a
data descriptor), "stored" (no compression, an entry comment and an archive comment)
or "deflated".
"""
import io
import struct
import sys
import zipfile


def describe(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            line = "%s method=%d date=%s flags=%d extra=%d comment=%d" % (
                info.filename, info.compress_type, ",".join(map(str, info.date_time)),
                info.flag_bits, len(info.extra), len(info.comment))
            if info.filename.lower().rsplit(".", 1)[-1] in ("kqg", "kqo", "kbp"):
                data = z.read(info.filename)
                version, kind, width, height, subframe = struct.unpack_from("<BBHHH", data)
                line += " table=%d,%d,%d,%d,%d" % (version, kind, width, height, subframe)
            print(line)
        print("archive comment=%d test=%s" % (len(z.comment), z.testzip()))


class NoSeek(io.RawIOBase):
    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, b):
        self.out.write(b)
        return len(b)


def make(folder, variant, archive, pairs):
    method = zipfile.ZIP_STORED if variant == "stored" else zipfile.ZIP_DEFLATED
    with open(archive, "wb") as out:
        target = NoSeek(out) if variant == "descriptors" else out
        with zipfile.ZipFile(target, "w", compression=method) as z:
            for pair in pairs:
                name, file = pair.split("=", 1)
                info = zipfile.ZipInfo(name, date_time=(2021, 6, 1, 12, 30, 0))
                info.compress_type = method
                if variant == "stored":
                    info.comment = b"entry comment"
                with open(folder + "/" + file, "rb") as f:
                    z.writestr(info, f.read())
            if variant == "stored":
                z.comment = b"an archive comment"


if sys.argv[1] == "describe":
    describe(sys.argv[2])
else:
    make(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
