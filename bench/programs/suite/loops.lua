-- Loop recognition: builds a control-flow graph of N groups of ten nested
-- diamond loops each, numbers it depth first and finds every loop and its
-- nesting with union-find over the reverse preorder. The answer is the loops
-- found and the sum of their depths.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")
local Unvisited = -1
local NonHeader, Reducible, SelfLoop, Irreducible = 1, 2, 3, 4

-- The graph: blocks 1.., each with lists of successors and predecessors.
local Graph = {}
Graph.__index = Graph

function Graph.new() return setmetatable({ succs = {}, preds = {}, size = 0 }, Graph) end

function Graph:node(n)
  while self.size < n do
    self.size = self.size + 1
    self.succs[self.size] = {}
    self.preds[self.size] = {}
  end
  return n
end

function Graph:edge(from, to)
  self:node(from)
  self:node(to)
  local s, p = self.succs[from], self.preds[to]
  s[#s + 1] = to
  p[#p + 1] = from
end

function Graph:straight(start, n)
  for i = 0, n - 1 do self:edge(start + i, start + i + 1) end
  return start + n
end

function Graph:diamond(start)
  self:edge(start, start + 1)
  self:edge(start, start + 2)
  self:edge(start + 1, start + 3)
  self:edge(start + 2, start + 3)
  return start + 3
end

function Graph:baseLoop(from)
  local header = self:straight(from, 1)
  local diamond1 = self:diamond(header)
  local d11 = self:straight(diamond1, 1)
  local diamond2 = self:diamond(d11)
  local footer = self:straight(diamond2, 1)
  self:edge(diamond2, d11)
  self:edge(diamond1, header)
  self:edge(footer, from)
  return self:straight(footer, 1)
end

local function build(groups)
  local g = Graph.new()
  g:node(1)
  local n = g:straight(1, 1)
  for _ = 1, groups do
    local top = n
    n = g:straight(n, 1)
    for _ = 1, 10 do n = g:baseLoop(n) end
    local bottom = g:straight(n, 1)
    g:edge(n, top)
    n = bottom
  end
  g:edge(n, 1)
  return g
end

-- Union-find over preorder numbers, with path compression.
local function find(parent, x)
  local root = x
  while parent[root] ~= root do root = parent[root] end
  while parent[x] ~= root do
    local up = parent[x]
    parent[x] = root
    x = up
  end
  return root
end

-- Answers number (block -> preorder) and block, last (preorder -> block, last descendant).
local function depthFirst(g)
  local number, block, last = {}, {}, {}
  for b = 1, g.size do number[b] = Unvisited end
  local stack, positions, top, current = { 1 }, { 1 }, 1, 1
  number[1], block[1] = 1, 1
  while top > 0 do
    local v = stack[top]
    local succs = g.succs[v]
    local i = positions[top]
    if i <= #succs then
      positions[top] = i + 1
      local w = succs[i]
      if number[w] == Unvisited then
        current = current + 1
        number[w], block[current] = current, w
        top = top + 1
        stack[top], positions[top] = w, 1
      end
    else
      last[number[v]] = current
      top = top - 1
    end
  end
  return number, block, last, current
end

local function findLoops(g)
  local number, block, last, size = depthFirst(g)
  local backPreds, nonBackPreds, kind, parent, loopOf, pooled = {}, {}, {}, {}, {}, {}
  for w = 1, size do
    local back, nonBack = {}, {}
    for _, p in ipairs(g.preds[block[w]]) do
      local v = number[p]
      if v ~= Unvisited then
        if w <= v and v <= last[w] then back[#back + 1] = v else nonBack[#nonBack + 1] = v end
      end
    end
    backPreds[w], nonBackPreds[w], kind[w], parent[w], pooled[w] = back, nonBack, NonHeader, w, 0
  end
  local loops = {} -- each {parent = loop or nil}
  for w = size, 1, -1 do
    local pool = {}
    for _, v in ipairs(backPreds[w]) do
      if v ~= w then
        local x = find(parent, v)
        if pooled[x] ~= w then pooled[x] = w pool[#pool + 1] = x end
      else
        kind[w] = SelfLoop
      end
    end
    if #pool > 0 then kind[w] = Reducible end
    local head = 1
    while head <= #pool do
      local x = pool[head]
      head = head + 1
      for _, y in ipairs(nonBackPreds[x]) do
        local ydash = find(parent, y)
        if not (w <= ydash and ydash <= last[w]) then
          kind[w] = Irreducible
          local nb = nonBackPreds[w]
          nb[#nb + 1] = ydash
        elseif ydash ~= w and pooled[ydash] ~= w then
          pooled[ydash] = w
          pool[#pool + 1] = ydash
        end
      end
    end
    if #pool > 0 or kind[w] == SelfLoop then
      local loop = { parent = nil }
      loops[#loops + 1] = loop
      for _, x in ipairs(pool) do
        parent[x] = w
        if loopOf[x] then loopOf[x].parent = loop end
      end
      loopOf[w] = loop
    end
  end
  local depths = 0
  for _, loop in ipairs(loops) do
    local l = loop.parent
    while l do depths = depths + 1 l = l.parent end
  end
  return #loops .. "/" .. depths
end

local function run(groups) return findLoops(build(groups)) end

local size, iterations = harness.args(1000, 3)
harness.bench("loops", size, iterations, run)
