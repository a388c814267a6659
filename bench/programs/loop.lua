-- A counting loop on a local variable. Prints one line:
--   bench loop N: ANSWER in MS ms
local N = 10000000

local function countTo(n)
  local i = 0
  while i < n do i = i + 1 end
  return i
end

local start = os.clock()
local answer = countTo(N)
local ms = math.floor((os.clock() - start) * 1000)
if answer ~= N then error("loop: " .. answer .. " is wrong") end
print(string.format("bench loop %d: %d in %d ms", N, answer, ms))
