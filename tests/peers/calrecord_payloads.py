# Payloads of the camera-platform calibration records as Python's struct lays them out from
# their tables, printed as hexadecimal. Arguments: the form, then its fields in table
# order; integers in decimal, floating-point values as float.hex() text so that every bit
# arrives.
#   zorvath  size version model O G Q R B F X alpha1 alpha2 beta1 beta2 minT maxT
#   camera   order t1 .. t6                      (order '<' or '>')
#   fennik   size version polyOrder c0..c6 bg tempPolyOrder t0..t6 high low R B F
#            X A1 A2 B1 B2 minT maxT minR maxR minC maxC n k col1[k] col2[k]
#   fennikold order polyOrder c0..c6 bg R B F n k col1[k] col2[k] tempPolyOrder t0..t6
#            high low X A1 A2 B1 B2 minT maxT minR maxR minC maxC
# n is the stored table length, k the entries each column actually carries.
import struct
import sys


class Args:
    def __init__(self, items):
        self.items = items
        self.at = 0

    def take(self):
        self.at += 1
        return self.items[self.at - 1]

    def int(self):
        return int(self.take())

    def real(self, count=None):
        if count is None:
            return float.fromhex(self.take())
        return [float.fromhex(self.take()) for _ in range(count)]


def columns(a):
    n = a.int()
    k = a.int()
    return n, a.real(k), a.real(k)


def zorvath(a):
    head = [a.int(), a.int(), a.int()]
    return struct.pack('<III11dff148x', *head, *a.real(11), *a.real(2))


def camera(a):
    order = a.take()
    return struct.pack(order + '6f', *a.real(6))


def fennik(a):
    size, version, poly = a.int(), a.int(), a.int()
    coeff, bg = a.real(7), a.real()
    temp_poly, temp_coeff = a.int(), a.real(7)
    rest = a.real(2 + 3 + 5 + 4)
    counts = [a.int(), a.int()]
    n, c1, c2 = columns(a)
    block = struct.pack('<IIi7ddi7ddd3d5d4fHHi272x', size, version, poly, *coeff, bg, temp_poly, *temp_coeff, *rest,
                        *counts, n)
    assert len(block) == 512
    return block + struct.pack('<%dd' % len(c1), *c1) + struct.pack('<%dd' % len(c2), *c2)


def fennikold(a):
    o = a.take()
    poly, coeff, bg_rbf = a.int(), a.real(7), a.real(4)
    n, c1, c2 = columns(a)
    out = struct.pack(o + 'i7d4di', poly, *coeff, *bg_rbf, n)
    out += struct.pack('<%dd' % len(c1), *c1) + struct.pack('<%dd' % len(c2), *c2)
    temp_poly, temp_coeff = a.int(), a.real(7)
    doubles, floats = a.real(7), a.real(4)
    counts = [a.int(), a.int()]
    return out + struct.pack(o + 'i7d7d4fHH', temp_poly, *temp_coeff, *doubles, *floats, *counts)


forms = {'zorvath': zorvath, 'camera': camera, 'fennik': fennik, 'fennikold': fennikold}
args = Args(sys.argv[2:])
payload = forms[sys.argv[1]](args)
assert args.at == len(args.items), 'arguments left over'
print(payload.hex())
