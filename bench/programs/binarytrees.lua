-- Binary trees: allocates and walks complete trees of depth 4, 6, .. MaxDepth
-- while one tree of MaxDepth lives throughout. Every check must equal the
-- node count of the trees it walked. Prints a line per check, then
--   bench binarytrees MaxDepth: SUM_OF_CHECKS in MS ms
local MaxDepth = 16
local MinDepth = 4

local function make(depth)
  if depth == 0 then return {} end
  return { make(depth - 1), make(depth - 1) }
end

local function check(node)
  if node[1] == nil then return 1 end
  return 1 + check(node[1]) + check(node[2])
end

local function nodes(depth) return 2 ^ (depth + 1) - 1 end

-- Answers {description, check, expected} for every check, in order.
local function binaryTrees(maxDepth)
  local checks = {}
  local stretch = maxDepth + 1
  checks[#checks + 1] = { "stretch tree of depth " .. stretch, check(make(stretch)), nodes(stretch) }
  local longLived = make(maxDepth)
  for depth = MinDepth, maxDepth, 2 do
    local iterations = 2 ^ (maxDepth - depth + MinDepth)
    local total = 0
    for _ = 1, iterations do total = total + check(make(depth)) end
    checks[#checks + 1] = { string.format("%d trees of depth %d", iterations, depth), total, iterations * nodes(depth) }
  end
  checks[#checks + 1] = { "long lived tree of depth " .. maxDepth, check(longLived), nodes(maxDepth) }
  return checks
end

local start = os.clock()
local checks = binaryTrees(MaxDepth)
local ms = math.floor((os.clock() - start) * 1000)
local sum = 0
for _, c in ipairs(checks) do
  print(string.format("%s check: %d", c[1], c[2]))
  if c[2] ~= c[3] then error(string.format("binarytrees: %s checked %d, not %d", c[1], c[2], c[3])) end
  sum = sum + c[2]
end
print(string.format("bench binarytrees %d: %d in %d ms", MaxDepth, sum, ms))
