# The version resource of the module of the first argument as pefile reads it: the
# file version, product version (high part), flags and flag mask of the fixed part in
# hexadecimal, then one "language key value" line per string of the string tables.
import pefile,sys
p=pefile.PE(sys.argv[1])
f=p.VS_FIXEDFILEINFO[0]
print(hex(f.FileVersionMS),hex(f.FileVersionLS),hex(f.ProductVersionMS),hex(f.FileFlags),hex(f.FileFlagsMask))
for t in p.FileInfo[0]:
  if t.Key==b'StringFileInfo':
    for st in t.StringTable:
      for k,v in st.entries.items(): print(st.LangID.decode(),k.decode(),v.decode())
