-- Sieve: the primes up to N by crossing out the multiples of each prime in a
-- table of flags. The answer is how many there are.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function run(n)
  local flags = {}
  for i = 1, n do flags[i] = true end
  local count = 0
  for i = 2, n do
    if flags[i] then
      count = count + 1
      for k = i + i, n, i do flags[k] = false end
    end
  end
  return count
end

local size, iterations = harness.args(2500000, 3)
harness.bench("sieve", size, iterations, run)
