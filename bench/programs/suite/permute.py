"""Permutations: every ordering of N elements, made by swapping in place; the
answer is their number and the sum of the first element of each, modulo
1000."""
from _harness import args, bench


class Permuter:
    def __init__(self, n):
        self.v = list(range(n + 1))
        self.count = 0
        self.sum = 0

    def permute(self, n):
        if n == 1:
            self.count += 1
            self.sum = (self.sum + self.v[1]) % 1000
            return
        v = self.v
        self.permute(n - 1)
        for i in range(1, n):
            v[i], v[n] = v[n], v[i]
            self.permute(n - 1)
            v[i], v[n] = v[n], v[i]


def run(n):
    p = Permuter(n)
    p.permute(n)
    return '%d/%d' % (p.count, p.sum)


bench('permute', *args(10, 3), run)
