"""A collision detector: 1000 aircraft fly straight in a 1000 by 1000 plane,
turning at its edges, for N frames. Each frame hashes every aircraft's motion
into the 20 by 20 voxels its path (widened by the radius) touches, then tests
the motions that share a voxel for an approach closer than the radius. The
answer is the distinct colliding pairs over all frames."""
import math
from _harness import args, bench, random

AIRCRAFT, SIDE, VOXEL, RADIUS = 1000, 1000.0, 20.0, 2.0


class Plane:
    __slots__ = ('x', 'y', 'vx', 'vy', 'ox', 'oy')

    def __init__(self, next_value):
        self.x = (next_value() % 1000) * 1.0
        self.y = (next_value() % 1000) * 1.0
        self.vx = (next_value() % 200 - 100) / 16.0
        self.vy = (next_value() % 200 - 100) / 16.0

    def fly(self):
        self.ox, self.oy = self.x, self.y
        x, y = self.x + self.vx, self.y + self.vy
        if x < 0.0:
            x, self.vx = 0.0 - x, 0.0 - self.vx
        if x > SIDE:
            x, self.vx = SIDE + SIDE - x, 0.0 - self.vx
        if y < 0.0:
            y, self.vy = 0.0 - y, 0.0 - self.vy
        if y > SIDE:
            y, self.vy = SIDE + SIDE - y, 0.0 - self.vy
        self.x, self.y = x, y


def hash_motion(voxels, a, index):
    """Adds a's index to every voxel its motion touches."""
    x0, x1 = a.ox, a.x
    if x1 < x0:
        x0, x1 = x1, x0
    y0, y1 = a.oy, a.y
    if y1 < y0:
        y0, y1 = y1, y0
    for i in range(math.floor((x0 - RADIUS) / VOXEL), math.floor((x1 + RADIUS) / VOXEL) + 1):
        for j in range(math.floor((y0 - RADIUS) / VOXEL), math.floor((y1 + RADIUS) / VOXEL) + 1):
            key = (i + 1) * 1024 + j + 1
            cell = voxels.get(key)
            if cell is None:
                cell = voxels[key] = []
            cell.append(index)


def collide(a, b):
    """Whether the two motions, over the same frame, come closer than the radius."""
    dx, dy = a.ox - b.ox, a.oy - b.oy
    vx, vy = (a.x - a.ox) - (b.x - b.ox), (a.y - a.oy) - (b.y - b.oy)
    vv = vx * vx + vy * vy
    t = 0.0
    if vv > 0.0:
        t = 0.0 - (dx * vx + dy * vy) / vv
        if t < 0.0:
            t = 0.0
        if t > 1.0:
            t = 1.0
    cx, cy = dx + t * vx, dy + t * vy
    return cx * cx + cy * cy < RADIUS * RADIUS


def run(frames):
    next_value = random(74755)
    planes = [None] + [Plane(next_value) for _ in range(AIRCRAFT)]
    collisions = 0
    for _ in range(frames):
        voxels = {}
        for i in range(1, AIRCRAFT + 1):
            planes[i].fly()
            hash_motion(voxels, planes[i], i)
        seen = set()
        for cell in voxels.values():
            for m in range(len(cell)):
                for n in range(m + 1, len(cell)):
                    i, j = cell[m], cell[n]
                    pair = i * 4096 + j
                    if pair not in seen and collide(planes[i], planes[j]):
                        seen.add(pair)
                        collisions += 1
    return collisions


bench('collision', *args(400, 3), run)
