"""What every suite program shares: its size and iteration count from the
command line (SIZE ITERATIONS, both optional) and the best-of timing that
prints  bench NAME SIZE: ANSWER in MS ms.  Every iteration must give the same
answer. Imported, so the file name starts with _ and the bench script does not
run it as a program."""
import sys
import time


def args(size, iterations):
    argv = sys.argv[1:] + [None, None]
    return int(argv[0] or size), int(argv[1] or iterations)


def bench(name, size, iterations, run):
    best = answer = None
    for _ in range(iterations):
        start = time.perf_counter()
        got = run(size)
        ms = int((time.perf_counter() - start) * 1000)
        if answer is not None and got != answer:
            sys.exit('%s: %s, then %s' % (name, answer, got))
        answer = got
        if best is None or ms < best:
            best = ms
    print('bench %s %d: %s in %d ms' % (name, size, answer, best))


def random(seed):
    """A linear congruential generator small enough for 31-bit integers."""
    def next_value():
        nonlocal seed
        seed = (seed * 1309 + 13849) % 65536
        return seed
    return next_value
