# A counting loop on a local variable. Prints one line:
#   bench loop N: ANSWER in MS ms
import sys
import time

N = 10000000


def count_to(n):
    i = 0
    while i < n:
        i = i + 1
    return i


start = time.perf_counter()
answer = count_to(N)
ms = int((time.perf_counter() - start) * 1000)
if answer != N:
    sys.exit('loop: %d is wrong' % answer)
print('bench loop %d: %d in %d ms' % (N, answer, ms))
