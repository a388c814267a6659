-- Linked lists: a list of 1..1000 in nodes of a value and a next link; each
-- of N rounds reverses it in place and walks it for the sum of its values at
-- odd positions. The answer is the sum over the rounds, modulo 1000000.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")
local Length = 1000

local function make(n)
  local list = nil
  for v = n, 1, -1 do list = { value = v, next = list } end
  return list
end

local function reverse(list)
  local reversed = nil
  while list do
    local following = list.next
    list.next = reversed
    reversed = list
    list = following
  end
  return reversed
end

local function oddSum(list)
  local sum, odd = 0, true
  while list do
    if odd then sum = sum + list.value end
    odd = not odd
    list = list.next
  end
  return sum
end

local function run(rounds)
  local list = make(Length)
  local total = 0
  for _ = 1, rounds do
    list = reverse(list)
    total = (total + oddSum(list)) % 1000000
  end
  return total
end

local size, iterations = harness.args(10000, 3)
harness.bench("list", size, iterations, run)
