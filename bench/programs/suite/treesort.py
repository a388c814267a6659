"""Tree walks: N pseudo-random keys into an unbalanced binary search tree, then
in-order, depth and lookup walks. The answer is the distinct keys plus the
height plus the keys found again, checked to come out in order."""
import sys
from _harness import args, bench, random

sys.setrecursionlimit(100000)


class Node:
    __slots__ = ('key', 'left', 'right')

    def __init__(self, key):
        self.key = key
        self.left = self.right = None


def insert(tree, key):
    if tree is None:
        return Node(key)
    node = tree
    while True:
        if key == node.key:
            return tree
        if key < node.key:
            if node.left is None:
                node.left = Node(key)
                return tree
            node = node.left
        else:
            if node.right is None:
                node.right = Node(key)
                return tree
            node = node.right


def height(node):
    if node is None:
        return 0
    left, right = height(node.left), height(node.right)
    return 1 + (left if left > right else right)


def in_order(node, state):
    if node is None:
        return
    in_order(node.left, state)
    if node.key <= state[0]:
        sys.exit('treesort: out of order')
    state[0] = node.key
    state[1] += 1
    in_order(node.right, state)


def includes(node, key):
    while node is not None:
        if key == node.key:
            return True
        node = node.left if key < node.key else node.right
    return False


def run(n):
    next_key = random(74755)
    tree = None
    for _ in range(n):
        tree = insert(tree, next_key() * 8192 + next_key())
    state = [-1, 0]
    in_order(tree, state)
    found = 0
    probe = random(74755)
    for _ in range(n):
        if includes(tree, probe() * 8192 + probe()):
            found += 1
        if includes(tree, probe()):
            found += 1
    return state[1] + height(tree) + found


bench('treesort', *args(100000, 3), run)
