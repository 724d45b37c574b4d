# An independent reader of a CDFS container, written from the byte layout with struct:
# checks the invariants (the root size against the table end, regions that do not
# overlap, the footer at the end of the furthest region) and prints "base B",
# "root SIZE CAPACITY TABLE_END", then per record "PATH SIZE OFFSET CAPACITY HEX"
# (HEX "-" when empty), then "footer ok". A second argument "shrunk" says that the
# table once held records it has lost since.
import struct, sys
data = open(sys.argv[1], 'rb').read()
shrunk = sys.argv[2:] == ['shrunk']
if data[:4] == b'CDFS':
    base = 0
else:
    assert data[-8:] == b'CDFSFOOT', 'no header, no footer'
    base, = struct.unpack('<q', data[-16:-8])
c = data[base:]
assert c[:6] == b'CDFS\0\0', c[:6]
pos = 6
def string():
    global pos
    n, = struct.unpack_from('<I', c, pos)
    pos += 4
    s = c[pos:pos + n]
    assert len(s) == n
    pos += n
    return s.decode('utf-8')
def record():
    global pos
    name = string(); path = string()
    attributes, size, modified, count = struct.unpack_from('<IqqI', c, pos)
    pos += 24
    props = [(string(), string()) for _ in range(count)]
    d = dict(props)
    return dict(name=name, path=path, attributes=attributes, size=size, props=props,
                offset=int(d['Offset']), capacity=int(d.get('Capacity', size)))
root = record()
assert root['name'] == '' and root['path'] == '' and root['attributes'] == 1
assert root['props'][0] == ('Offset', '0') and root['props'][1][0] == 'Capacity'
count, = struct.unpack_from('<I', c, pos)
pos += 4
records = [record() for _ in range(count)]
assert root['size'] <= root['capacity']
# The root size is the furthest the table has reached: its end, unless it has shrunk,
# when the tail of the longer table stays behind it.
if shrunk:
    assert root['size'] > pos, ('root size follows a shrinking table', root['size'], pos)
else:
    assert root['size'] == pos, ('root size is not the table end', root['size'], pos)
# A root area that never grew holds its creation zeros beyond everything written to it.
if root['capacity'] == 4096:
    assert not any(c[root['size']:4096]), 'bytes written beyond the root size'
regions = sorted((r['offset'], r['capacity']) for r in [root] + records if r['capacity'])
for (a, n), (b, _) in zip(regions, regions[1:]):
    assert a + n <= b, ('overlap', a, n, b)
end = max(r['offset'] + r['capacity'] for r in [root] + records)
fb, = struct.unpack_from('<q', c, end)
assert fb == base and c[end + 8:end + 16] == b'CDFSFOOT', ('footer', end)
print('base', base)
print('root', root['size'], root['capacity'], pos)
for r in records:
    assert r['attributes'] == 2 and r['name'] == r['path'].rsplit('/', 1)[-1]
    assert r['props'][0][0] == 'Offset' and r['props'][1][0] == 'Capacity'
    assert r['size'] <= r['capacity']
    body = c[r['offset']:r['offset'] + r['size']]
    print(r['path'], r['size'], r['offset'], r['capacity'], body.hex() or '-')
print('footer ok')
