-- Spectral norm: ten rounds of the power method on the infinite matrix
-- A(i,j) = 1 / ((i+j)(i+j+1)/2 + i + 1) cut to N by N; the answer is the
-- norm times 1e8, rounded down.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function a(i, j)
  local ij = i + j
  return 1.0 / (math.floor(ij * (ij + 1) / 2) + i + 1)
end

local function times(v, n, transposed)
  local out = {}
  for i = 0, n - 1 do
    local sum = 0.0
    for j = 0, n - 1 do
      if transposed then sum = sum + a(j, i) * v[j + 1] else sum = sum + a(i, j) * v[j + 1] end
    end
    out[i + 1] = sum
  end
  return out
end

local function timesTransposed(v, n)
  return times(times(v, n, false), n, true)
end

local function run(n)
  local u = {}
  for i = 1, n do u[i] = 1.0 end
  local v
  for _ = 1, 10 do
    v = timesTransposed(u, n)
    u = timesTransposed(v, n)
  end
  local vbv, vv = 0.0, 0.0
  for i = 1, n do
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
  end
  return math.floor(math.sqrt(vbv / vv) * 1e8)
end

local size, iterations = harness.args(400, 3)
harness.bench("spectralnorm", size, iterations, run)
