"""Linked lists: a list of 1..1000 in nodes of a value and a next link; each of
N rounds reverses it in place and walks it for the sum of its values at odd
positions. The answer is the sum over the rounds, modulo 1000000."""
from _harness import args, bench

LENGTH = 1000


class Node:
    __slots__ = ('value', 'next')

    def __init__(self, value, following):
        self.value = value
        self.next = following


def make(n):
    head = None
    for v in range(n, 0, -1):
        head = Node(v, head)
    return head


def reverse(node):
    reversed_list = None
    while node is not None:
        following = node.next
        node.next = reversed_list
        reversed_list = node
        node = following
    return reversed_list


def odd_sum(node):
    total, odd = 0, True
    while node is not None:
        if odd:
            total = total + node.value
        odd = not odd
        node = node.next
    return total


def run(rounds):
    head = make(LENGTH)
    total = 0
    for _ in range(rounds):
        head = reverse(head)
        total = (total + odd_sum(head)) % 1000000
    return total


bench('list', *args(10000, 3), run)
