# Binary trees: allocates and walks complete trees of depth 4, 6, .. MAX_DEPTH
# while one tree of MAX_DEPTH lives throughout. Every check must equal the
# node count of the trees it walked. Prints a line per check, then
#   bench binarytrees MAX_DEPTH: SUM_OF_CHECKS in MS ms
import sys
import time

MAX_DEPTH = 16
MIN_DEPTH = 4


class Node:
    __slots__ = ('left', 'right')

    def __init__(self, left, right):
        self.left = left
        self.right = right


def make(depth):
    if depth == 0:
        return Node(None, None)
    return Node(make(depth - 1), make(depth - 1))


def check(node):
    if node.left is None:
        return 1
    return 1 + check(node.left) + check(node.right)


def nodes(depth):
    return (1 << (depth + 1)) - 1


def binary_trees(max_depth):
    """Answers (description, check, expected) for every check, in order."""
    checks = []
    stretch = max_depth + 1
    checks.append(('stretch tree of depth %d' % stretch, check(make(stretch)), nodes(stretch)))
    long_lived = make(max_depth)
    for depth in range(MIN_DEPTH, max_depth + 1, 2):
        iterations = 1 << (max_depth - depth + MIN_DEPTH)
        total = 0
        for _ in range(iterations):
            total += check(make(depth))
        checks.append(('%d trees of depth %d' % (iterations, depth), total, iterations * nodes(depth)))
    checks.append(('long lived tree of depth %d' % max_depth, check(long_lived), nodes(max_depth)))
    return checks


start = time.perf_counter()
checks = binary_trees(MAX_DEPTH)
ms = int((time.perf_counter() - start) * 1000)
for what, got, expected in checks:
    print('%s check: %d' % (what, got))
    if got != expected:
        sys.exit('binarytrees: %s checked %d, not %d' % (what, got, expected))
print('bench binarytrees %d: %d in %d ms' % (MAX_DEPTH, sum(c[1] for c in checks), ms))
