"""Queens: every placement of N queens on an N by N board, found by
backtracking over free rows and diagonals. The answer is their number."""
from _harness import args, bench


def place(column, n, rows, up, down):
    if column > n:
        return 1
    solutions = 0
    for row in range(1, n + 1):
        u, d = column + row, column - row + n
        if rows[row] and up[u] and down[d]:
            rows[row] = up[u] = down[d] = False
            solutions += place(column + 1, n, rows, up, down)
            rows[row] = up[u] = down[d] = True
    return solutions


def run(n):
    return place(1, n, [True] * (n + 1), [True] * (2 * n + 1), [True] * (2 * n + 1))


bench('queens', *args(12, 3), run)
