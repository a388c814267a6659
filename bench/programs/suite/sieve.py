"""Sieve: the primes up to N by crossing out the multiples of each prime in a
list of flags. The answer is how many there are."""
from _harness import args, bench


def run(n):
    flags = [True] * (n + 1)
    count = 0
    for i in range(2, n + 1):
        if flags[i]:
            count += 1
            for k in range(i + i, n + 1, i):
                flags[k] = False
    return count


bench('sieve', *args(2500000, 3), run)
