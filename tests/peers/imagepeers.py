# The start every image peer script shares: d is the folder named by the first argument,
# rnd(n) n random bytes from a generator seeded once.
import sys, os, struct, zlib, subprocess, random
from PIL import Image
d = sys.argv[1]
random.seed(7)
def rnd(n):
    return bytes(random.randrange(256) for _ in range(n))
