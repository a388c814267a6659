-- Tree walks: N pseudo-random keys into an unbalanced binary search tree,
-- then in-order, depth and lookup walks. The answer is the distinct keys plus
-- the height plus the keys found again, checked to come out in order.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function insert(tree, key)
  if tree == nil then return { key = key } end
  local node = tree
  while true do
    if key == node.key then return tree end
    local side = key < node.key and "left" or "right"
    local child = node[side]
    if child == nil then node[side] = { key = key } return tree end
    node = child
  end
end

local function height(node)
  if node == nil then return 0 end
  local l, r = height(node.left), height(node.right)
  return 1 + (l > r and l or r)
end

-- Counts the keys in order into state; fails if one is not above the last.
local function inOrder(node, state)
  if node == nil then return end
  inOrder(node.left, state)
  if node.key <= state.last then error("out of order") end
  state.last = node.key
  state.count = state.count + 1
  inOrder(node.right, state)
end

local function includes(node, key)
  while node do
    if key == node.key then return true end
    node = key < node.key and node.left or node.right
  end
  return false
end

local function run(n)
  local random = harness.random(74755)
  local tree = nil
  for _ = 1, n do tree = insert(tree, random() * 8192 + random()) end
  local state = { last = -1, count = 0 }
  inOrder(tree, state)
  local found = 0
  local probe = harness.random(74755)
  for _ = 1, n do
    if includes(tree, probe() * 8192 + probe()) then found = found + 1 end
    if includes(tree, probe()) then found = found + 1 end
  end
  return state.count + height(tree) + found
end

local size, iterations = harness.args(100000, 3)
harness.bench("treesort", size, iterations, run)
