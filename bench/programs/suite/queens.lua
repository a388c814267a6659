-- Queens: every placement of N queens on an N by N board, found by
-- backtracking over free rows and diagonals. The answer is their number.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function place(column, n, rows, up, down)
  if column > n then return 1 end
  local solutions = 0
  for row = 1, n do
    local u, d = column + row, column - row + n
    if rows[row] and up[u] and down[d] then
      rows[row], up[u], down[d] = false, false, false
      solutions = solutions + place(column + 1, n, rows, up, down)
      rows[row], up[u], down[d] = true, true, true
    end
  end
  return solutions
end

local function run(n)
  local rows, up, down = {}, {}, {}
  for i = 1, n do rows[i] = true end
  for i = 1, 2 * n do up[i], down[i] = true, true end
  return place(1, n, rows, up, down)
end

local size, iterations = harness.args(12, 3)
harness.bench("queens", size, iterations, run)
