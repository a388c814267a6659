"""Spectral norm: ten rounds of the power method on the infinite matrix
A(i,j) = 1 / ((i+j)(i+j+1)/2 + i + 1) cut to N by N; the answer is the norm
times 1e8, rounded down."""
import math
from _harness import args, bench


def a(i, j):
    ij = i + j
    return 1.0 / (ij * (ij + 1) // 2 + i + 1)


def times(v, n, transposed):
    out = []
    for i in range(n):
        total = 0.0
        for j in range(n):
            if transposed:
                total = total + a(j, i) * v[j]
            else:
                total = total + a(i, j) * v[j]
        out.append(total)
    return out


def times_transposed(v, n):
    return times(times(v, n, False), n, True)


def run(n):
    u = [1.0] * n
    for _ in range(10):
        v = times_transposed(u, n)
        u = times_transposed(v, n)
    vbv = vv = 0.0
    for i in range(n):
        vbv = vbv + u[i] * v[i]
        vv = vv + v[i] * v[i]
    return math.floor(math.sqrt(vbv / vv) * 1e8)


bench('spectralnorm', *args(400, 3), run)
