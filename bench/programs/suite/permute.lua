-- Permutations: every ordering of N elements, made by swapping in place; the
-- answer is their number and the sum of the first element of each, modulo 1000.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function permute(state, n)
  if n == 1 then
    state.count = state.count + 1
    state.sum = (state.sum + state.v[1]) % 1000
    return
  end
  local v = state.v
  permute(state, n - 1)
  for i = 1, n - 1 do
    v[i], v[n] = v[n], v[i]
    permute(state, n - 1)
    v[i], v[n] = v[n], v[i]
  end
end

local function run(n)
  local state = { v = {}, count = 0, sum = 0 }
  for i = 1, n do state.v[i] = i end
  permute(state, n)
  return state.count .. "/" .. state.sum
end

local size, iterations = harness.args(10, 3)
harness.bench("permute", size, iterations, run)
