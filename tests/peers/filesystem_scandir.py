# The folder of the first argument as os.scandir lists it, sorted by name ignoring ASCII
# case: one "name attributes size filetime" line per entry, with the directory bit (1) or
# the file bit (2), the read-only bit (4) when no write permission is set, the size (0 for
# a folder), and stat()'s modification time as 100 ns ticks since 1601; a dangling link
# is described by lstat().
import os, sys
d = sys.argv[1]
rows = []
for e in sorted(os.scandir(d), key=lambda e: (e.name.encode().lower(), e.name.encode())):
    try:
        st = os.stat(e.path)
    except FileNotFoundError:
        st = os.lstat(e.path)
    isdir = os.path.isdir(e.path)
    attrs = (1 if isdir else 2) | (4 if (st.st_mode & 0o222) == 0 else 0)
    size = 0 if isdir else st.st_size
    print(e.name, attrs, size, st.st_mtime_ns // 1000 * 10 + 116444736000000000)
