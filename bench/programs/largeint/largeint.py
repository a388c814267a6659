"""The large-integer benchmarks of LargeIntegerBenchmarks.st in CPython."""
import math
import sys
import time

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)


def bench(name, size, fn):
    start = time.perf_counter()
    answer = fn()
    ms = int((time.perf_counter() - start) * 1000)
    print("bench %s %d: %s in %d ms" % (name, size, answer, ms))


m = 2**2048 - 1942289
a, e = 3**1200 % m, 7**700 % m
text = "1234567890" * 10000
bench("factorialprint", 5000, lambda: len(str(math.factorial(5000))))
bench("powerprint", 200000, lambda: len(str(3**200000)))
bench("modpower", 2048, lambda: pow(a, e, m) % 1000000007)
bench("readdigits", 100000, lambda: int(text) % 1000000007)
