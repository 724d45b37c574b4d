# The Ospren factory-calibration payload as Python's struct lays it out from the record's
# table, printed as hexadecimal. Arguments:
#   packed size version FIELDS      the 512-byte record (little-endian)
#   typed  order FIELDS             the older form field by field, order '<' or '>'
# FIELDS: atm[5] driftMode drift[12] adjustMode gain..dewar[18] aux[7] auxWord
#         label1..label10 aux8
# Integers in decimal, floating-point values as float.hex() text, texts as the hex of
# their raw bytes (each exactly its field's width).
import struct
import sys

WIDTHS = [32, 16, 16, 10, 10, 10, 10, 10, 10, 32]

args = sys.argv[2:]
at = 0


def take():
    global at
    at += 1
    return args[at - 1]


def reals(n):
    return [float.fromhex(take()) for _ in range(n)]


form = sys.argv[1]
if form == 'packed':
    head = struct.pack('<II', int(take()), int(take()))
    order = '<'
else:
    head = b''
    order = take()
atm = reals(5)
drift_mode = int(take())
drift = reals(12)
adjust_mode = int(take())
run = reals(18)
aux = reals(7)
aux_word = int(take())
texts = [bytes.fromhex(take()) for _ in WIDTHS]
for text, width in zip(texts, WIDTHS):
    assert len(text) == width
aux8 = reals(1)
body = struct.pack(order + '5fI12fH18f7fh', *atm, drift_mode, *drift, adjust_mode, *run, *aux, aux_word)
body += b''.join(texts) + struct.pack(order + 'f', *aux8)
payload = head + body
if form == 'packed':
    assert len(payload) == 344
    payload += bytes(168)
assert at == len(args), 'arguments left over'
print(payload.hex())
