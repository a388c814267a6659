"""Towers of Hanoi: N disks as linked piles of disk objects moved between three
pegs; a move onto a smaller disk fails. The answer is the moves made."""
import sys
from _harness import args, bench


class Disk:
    __slots__ = ('size', 'next')

    def __init__(self, size):
        self.size = size
        self.next = None


class Towers:
    def __init__(self):
        self.piles = [None, None, None, None]
        self.moves = 0

    def push(self, pile, disk):
        top = self.piles[pile]
        if top is not None and disk.size >= top.size:
            sys.exit('towers: a disk on a smaller one')
        disk.next = top
        self.piles[pile] = disk

    def pop(self, pile):
        top = self.piles[pile]
        if top is None:
            sys.exit('towers: an empty pile')
        self.piles[pile] = top.next
        top.next = None
        return top

    def move(self, source, target, disks):
        if disks == 1:
            self.push(target, self.pop(source))
            self.moves += 1
            return
        other = 6 - source - target
        self.move(source, other, disks - 1)
        self.move(source, target, 1)
        self.move(other, target, disks - 1)


def run(disks):
    towers = Towers()
    for size in range(disks, 0, -1):
        towers.push(1, Disk(size))
    towers.move(1, 2, disks)
    return towers.moves


bench('towers', *args(21, 3), run)
