"""Writes the float-array and FFT cases the numeric modules are checked
against: numpy computes in double and rounds to float32, and numpy.fft
gives the transforms. Little-endian binary records, read by numpycases.h."""
import struct
import sys

import numpy as np

rng = np.random.default_rng(20020122)

SPECIALS = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 1e-45, -1e-45, 1.1754942e-38, 3.4028235e38, -3.4028235e38,
                     1.0, -1.0, 0.5], dtype=np.float32)


def random_floats(n):
    kind = rng.integers(0, 4)
    if kind == 0:
        a = rng.standard_normal(n).astype(np.float32)
    elif kind == 1:
        a = (rng.standard_normal(n) * 10.0 ** rng.integers(-40, 38, n)).astype(np.float32)
    elif kind == 2:
        a = rng.integers(0, 2**32, n, dtype=np.uint64).astype(np.uint32).view(np.float32)
    else:
        a = rng.uniform(-1, 1, n).astype(np.float32)
    mask = rng.random(n) < 0.15
    a[mask] = rng.choice(SPECIALS, mask.sum())
    return a


def rounded(x):
    with np.errstate(all="ignore"):
        return np.asarray(x, dtype=np.float64).astype(np.float32)


def float_array_cases(out):
    sizes = [0, 1, 2, 3, 6, 7, 16, 31, 100, 257, 1000] + list(rng.integers(1, 600, 20))
    out.write(struct.pack("<I", len(sizes)))
    for n in sizes:
        a, b = random_floats(n), random_floats(n)
        if n and rng.random() < 0.3:
            b[b.view(np.uint32) == 0] = np.float32(2.0)  # no +0.0: the division runs
        scalar = float(rng.choice([rng.standard_normal(), 3.0, -0.0, np.inf, np.nan, 1e-300, 7e300]))
        a64, b64 = a.astype(np.float64), b.astype(np.float64)
        with np.errstate(all="ignore"):
            results = [a64 + b64, a64 - b64, a64 * b64, a64 / b64, a64 + scalar, a64 - scalar, a64 * scalar,
                       a64 * (1.0 / scalar if scalar != 0 else np.nan)]
            dot = float(np.cumsum(a64 * b64)[-1]) if n else 0.0
            same = bool(np.all(a == a.copy()))
            equal = bool(np.all(a == b))
        words_hash = int(a.view(np.uint32).astype(np.uint64).sum()) & 0x1FFFFFFF
        out.write(struct.pack("<Id", n, scalar))
        out.write(a.tobytes() + b.tobytes())
        for r in results:
            out.write(rounded(r).tobytes())
        out.write(struct.pack("<dIII", dot, words_hash, same, equal))


def fft_cases(out):
    out.write(struct.pack("<I", 16))
    for nu in range(1, 17):
        n = 1 << nu
        re = rng.uniform(-1, 1, n).astype(np.float32)
        im = rng.uniform(-1, 1, n).astype(np.float32)
        x = re.astype(np.float64) + 1j * im.astype(np.float64)
        # The module's forward transform turns by +2 pi t / n: numpy's inverse
        # times n; its inverse is numpy's forward divided by n.
        forward = np.fft.ifft(x) * n
        inverse = np.fft.fft(x) / n
        out.write(struct.pack("<I", nu))
        out.write(re.tobytes() + im.tobytes())
        for z in (forward, inverse):
            out.write(z.real.astype(np.float64).tobytes() + z.imag.astype(np.float64).tobytes())


np.seterr(all="ignore")
with open(sys.argv[1], "wb") as f:
    float_array_cases(f)
with open(sys.argv[2], "wb") as f:
    fft_cases(f)
