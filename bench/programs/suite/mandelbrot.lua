-- Mandelbrot: an N by N grid over [-1.5, 0.5] x [-1, 1], at most 50
-- iterations a point; the answer is the number of points that stay bounded.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function run(n)
  local inside = 0
  for y = 0, n - 1 do
    local ci = 2.0 * y / n - 1.0
    for x = 0, n - 1 do
      local cr = 2.0 * x / n - 1.5
      local zr, zi, escaped = 0.0, 0.0, false
      for _ = 1, 50 do
        local tr = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = tr
        if zr * zr + zi * zi > 4.0 then escaped = true break end
      end
      if not escaped then inside = inside + 1 end
    end
  end
  return inside
end

local size, iterations = harness.args(700, 3)
harness.bench("mandelbrot", size, iterations, run)
