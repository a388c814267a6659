-- The collection benchmarks of the kernel image, on the same data. Prints
-- one line per benchmark:
--   bench NAME SIZE: ANSWER in MS ms
local N = 200000
local TEXT_BYTES = 10000000
local SORT_SIZE = 1000000

local function nextSeed(seed) return (seed * 1021 + 12345) % 1048576 end

local function dictionaryOfStrings(n)
  local d = {}
  for i = 1, n do d["key" .. i] = i end
  local found = 0
  for i = 1, n do if d["key" .. i] == i then found = found + 1 end end
  return found
end

local function dictionaryOfIntegers(n)
  local d = {}
  for i = 1, n do d[i * 7] = i end
  local found = 0
  for i = 1, n do if d[i * 7] == i then found = found + 1 end end
  return found
end

local function setOfStrings(n)
  local half = math.max(math.floor(n / 2), 1)
  local set, size = {}, 0
  for i = 1, n do
    local item = "item" .. (i % half)
    if not set[item] then set[item] = true; size = size + 1 end
  end
  return size
end

local function queue(n)
  local q, first, last = {}, 1, 0
  for i = 1, n do last = last + 1; q[last] = i end
  local inOrder = 0
  while first <= last do
    if q[first] == inOrder + 1 then inOrder = inOrder + 1 end
    q[first] = nil
    first = first + 1
  end
  return inOrder
end

local function concatenation(n)
  local parts = {}
  for i = 1, n do parts[i] = tostring(i) end
  return #table.concat(parts)
end

local function textOfSize(size)
  local parts, seed, words, position = {}, 1, 0, 0
  while position < size do
    seed = nextSeed(seed)
    local word = "w" .. (math.floor(seed / 64) % 1000)
    words = words + 1
    parts[#parts + 1] = word .. (words % 12 == 0 and "\n" or " ")
    position = position + #word + 1
  end
  return table.concat(parts)
end

local function wordFrequencies(text)
  local counts, distinct, top = {}, 0, 0
  for word in text:gmatch("%S+") do
    local c = (counts[word] or 0) + 1
    if c == 1 then distinct = distinct + 1 end
    counts[word] = c
    if c > top then top = c end
  end
  return string.format("distinct %d top %d", distinct, top)
end

local function integersToSort(n)
  local result, seed = {}, 1
  for i = 1, n do seed = nextSeed(seed); result[i] = seed end
  return result
end

local function middleOfSorted(data)
  table.sort(data)
  return data[math.floor((#data + 1) / 2)]
end

local function bench(name, size, fn, argument, check)
  local start = os.clock()
  local answer = fn(argument)
  local ms = math.floor((os.clock() - start) * 1000)
  if check and not check(answer) then error(name .. ": " .. tostring(answer) .. " is wrong") end
  print(string.format("bench %s %d: %s in %d ms", name, size, tostring(answer), ms))
end

local function equals(expected) return function(answer) return answer == expected end end

bench("dictstring", N, dictionaryOfStrings, N, equals(N))
bench("dictint", N, dictionaryOfIntegers, N, equals(N))
bench("setstring", N, setOfStrings, N, equals(math.floor(N / 2)))
bench("queue", N * 5, queue, N * 5, equals(N * 5))
bench("concat", N * 5, concatenation, N * 5, nil)
bench("wordfreq", TEXT_BYTES, wordFrequencies, textOfSize(TEXT_BYTES), nil)
bench("sort", SORT_SIZE, middleOfSorted, integersToSort(SORT_SIZE), nil)
