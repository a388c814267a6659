# Recursive fib: calls and integer arithmetic. Prints one line:
#   bench fib N: ANSWER in MS ms
import sys
import time

N = 32


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def fib_by_loop(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


start = time.perf_counter()
answer = fib(N)
ms = int((time.perf_counter() - start) * 1000)
if answer != fib_by_loop(N):
    sys.exit('fib: %d is wrong' % answer)
print('bench fib %d: %d in %d ms' % (N, answer, ms))
