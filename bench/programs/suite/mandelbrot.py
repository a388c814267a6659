"""Mandelbrot: an N by N grid over [-1.5, 0.5] x [-1, 1], at most 50
iterations a point; the answer is the number of points that stay bounded."""
from _harness import args, bench


def run(n):
    inside = 0
    for y in range(n):
        ci = 2.0 * y / n - 1.0
        for x in range(n):
            cr = 2.0 * x / n - 1.5
            zr = zi = 0.0
            escaped = False
            for _ in range(50):
                tr = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = tr
                if zr * zr + zi * zi > 4.0:
                    escaped = True
                    break
            if not escaped:
                inside += 1
    return inside


bench('mandelbrot', *args(700, 3), run)
