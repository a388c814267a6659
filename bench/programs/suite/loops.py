"""Loop recognition: builds a control-flow graph of N groups of ten nested
diamond loops each, numbers it depth first and finds every loop and its
nesting with union-find over the reverse preorder. The answer is the loops
found and the sum of their depths."""
from _harness import args, bench

UNVISITED = -1
NON_HEADER, REDUCIBLE, SELF_LOOP, IRREDUCIBLE = range(1, 5)


class Graph:
    """Blocks 1.., each with lists of successors and predecessors."""

    def __init__(self):
        self.succs = [None]
        self.preds = [None]
        self.size = 0

    def node(self, n):
        while self.size < n:
            self.size += 1
            self.succs.append([])
            self.preds.append([])
        return n

    def edge(self, source, target):
        self.node(source)
        self.node(target)
        self.succs[source].append(target)
        self.preds[target].append(source)

    def straight(self, start, n):
        for i in range(n):
            self.edge(start + i, start + i + 1)
        return start + n

    def diamond(self, start):
        self.edge(start, start + 1)
        self.edge(start, start + 2)
        self.edge(start + 1, start + 3)
        self.edge(start + 2, start + 3)
        return start + 3

    def base_loop(self, source):
        header = self.straight(source, 1)
        diamond1 = self.diamond(header)
        d11 = self.straight(diamond1, 1)
        diamond2 = self.diamond(d11)
        footer = self.straight(diamond2, 1)
        self.edge(diamond2, d11)
        self.edge(diamond1, header)
        self.edge(footer, source)
        return self.straight(footer, 1)


def build(groups):
    g = Graph()
    g.node(1)
    n = g.straight(1, 1)
    for _ in range(groups):
        top = n
        n = g.straight(n, 1)
        for _ in range(10):
            n = g.base_loop(n)
        bottom = g.straight(n, 1)
        g.edge(n, top)
        n = bottom
    g.edge(n, 1)
    return g


def find(parent, x):
    """Union-find over preorder numbers, with path compression."""
    root = x
    while parent[root] != root:
        root = parent[root]
    while parent[x] != root:
        up = parent[x]
        parent[x] = root
        x = up
    return root


def depth_first(g):
    """Answers number (block -> preorder) and block, last (preorder -> block, last descendant)."""
    number = [UNVISITED] * (g.size + 1)
    block = [0] * (g.size + 1)
    last = [0] * (g.size + 1)
    stack, positions, current = [1], [0], 1
    number[1], block[1] = 1, 1
    while stack:
        v = stack[-1]
        succs = g.succs[v]
        i = positions[-1]
        if i < len(succs):
            positions[-1] = i + 1
            w = succs[i]
            if number[w] == UNVISITED:
                current += 1
                number[w], block[current] = current, w
                stack.append(w)
                positions.append(0)
        else:
            last[number[v]] = current
            stack.pop()
            positions.pop()
    return number, block, last, current


class Loop:
    __slots__ = ('parent',)

    def __init__(self):
        self.parent = None


def find_loops(g):
    number, block, last, size = depth_first(g)
    back_preds, non_back_preds = [None] * (size + 1), [None] * (size + 1)
    kind = [NON_HEADER] * (size + 1)
    parent = list(range(size + 1))
    loop_of = [None] * (size + 1)
    pooled = [0] * (size + 1)
    for w in range(1, size + 1):
        back, non_back = [], []
        for p in g.preds[block[w]]:
            v = number[p]
            if v != UNVISITED:
                if w <= v <= last[w]:
                    back.append(v)
                else:
                    non_back.append(v)
        back_preds[w], non_back_preds[w] = back, non_back
    loops = []
    for w in range(size, 0, -1):
        pool = []
        for v in back_preds[w]:
            if v != w:
                x = find(parent, v)
                if pooled[x] != w:
                    pooled[x] = w
                    pool.append(x)
            else:
                kind[w] = SELF_LOOP
        if pool:
            kind[w] = REDUCIBLE
        head = 0
        while head < len(pool):
            x = pool[head]
            head += 1
            for y in non_back_preds[x]:
                ydash = find(parent, y)
                if not (w <= ydash <= last[w]):
                    kind[w] = IRREDUCIBLE
                    non_back_preds[w].append(ydash)
                elif ydash != w and pooled[ydash] != w:
                    pooled[ydash] = w
                    pool.append(ydash)
        if pool or kind[w] == SELF_LOOP:
            loop = Loop()
            loops.append(loop)
            for x in pool:
                parent[x] = w
                if loop_of[x] is not None:
                    loop_of[x].parent = loop
            loop_of[w] = loop
    depths = 0
    for loop in loops:
        up = loop.parent
        while up is not None:
            depths += 1
            up = up.parent
    return '%d/%d' % (len(loops), depths)


bench('loops', *args(1000, 3), lambda groups: find_loops(build(groups)))
