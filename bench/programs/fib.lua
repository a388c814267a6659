-- Recursive fib: calls and integer arithmetic. Prints one line:
--   bench fib N: ANSWER in MS ms
local N = 32

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function fibByLoop(n)
  local a, b = 0, 1
  for _ = 1, n do a, b = b, a + b end
  return a
end

local start = os.clock()
local answer = fib(N)
local ms = math.floor((os.clock() - start) * 1000)
if answer ~= fibByLoop(N) then error("fib: " .. answer .. " is wrong") end
print(string.format("bench fib %d: %d in %d ms", N, answer, ms))
