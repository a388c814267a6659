-- A constraint planner: variables tied by stay, edit, equality and scale
-- constraints of seven strengths, satisfied incrementally (each new
-- constraint walks the graph to find what it overrides) and run through
-- extracted plans. A chain of N equalities driven from its head 100 times,
-- then N scale constraints edited at both ends. The answer sums the values
-- seen and the plan lengths.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

-- Strengths: a smaller number is stronger.
local Required, StrongPreferred, Preferred, StrongDefault, Normal, WeakDefault, Weakest = 0, 1, 2, 3, 4, 5, 6
local None, Forward, Backward = 0, 1, 2

local planner -- the one in use: its mark counter

local Variable = {}
Variable.__index = Variable

function Variable.new(value)
  return setmetatable({ value = value, constraints = {}, determinedBy = nil, walkStrength = Weakest,
                        stay = true, mark = 0 }, Variable)
end

function Variable:removeConstraint(c)
  local cs = self.constraints
  for i = #cs, 1, -1 do if cs[i] == c then table.remove(cs, i) end end
  if self.determinedBy == c then self.determinedBy = nil end
end

local function newMark() planner.mark = planner.mark + 1 return planner.mark end

-- Appends to the queue the satisfied constraints that read v.
local function addConstraintsConsumingTo(v, queue)
  local determining = v.determinedBy
  for _, c in ipairs(v.constraints) do
    if c ~= determining and c:isSatisfied() then queue[#queue + 1] = c end
  end
end

local incrementalRemove

-- Recalculates everything downstream of c; fails on a cycle.
local function addPropagate(c, mark)
  local todo, head = { c }, 1
  while head <= #todo do
    local d = todo[head]
    head = head + 1
    if d:output().mark == mark then
      incrementalRemove(c)
      return false
    end
    d:recalculate()
    addConstraintsConsumingTo(d:output(), todo)
  end
  return true
end

local function incrementalAdd(c)
  local mark = newMark()
  local overridden = c:satisfy(mark)
  while overridden do overridden = overridden:satisfy(mark) end
end

-- Answers the constraints left unsatisfied once out is determined by none.
local function removePropagateFrom(out)
  out.determinedBy = nil
  out.walkStrength = Weakest
  out.stay = true
  local unsatisfied, todo, head = {}, { out }, 1
  while head <= #todo do
    local v = todo[head]
    head = head + 1
    for _, c in ipairs(v.constraints) do
      if not c:isSatisfied() then unsatisfied[#unsatisfied + 1] = c end
    end
    local determining = v.determinedBy
    for _, next in ipairs(v.constraints) do
      if next ~= determining and next:isSatisfied() then
        next:recalculate()
        todo[#todo + 1] = next:output()
      end
    end
  end
  return unsatisfied
end

incrementalRemove = function(c)
  local out = c:output()
  c:markUnsatisfied()
  c:removeFromGraph()
  local unsatisfied = removePropagateFrom(out)
  for strength = Required, Weakest do
    for _, u in ipairs(unsatisfied) do
      if u.strength == strength then incrementalAdd(u) end
    end
  end
end

local function makePlan(sources)
  local mark = newMark()
  local plan, todo, head = {}, sources, 1
  while head <= #todo do
    local c = todo[head]
    head = head + 1
    local out = c:output()
    if out.mark ~= mark and c:inputsKnown(mark) then
      plan[#plan + 1] = c
      out.mark = mark
      addConstraintsConsumingTo(out, todo)
    end
  end
  return plan
end

local function extractPlan(constraints)
  local sources = {}
  for _, c in ipairs(constraints) do
    if c.isInput and c:isSatisfied() then sources[#sources + 1] = c end
  end
  return makePlan(sources)
end

local function executePlan(plan)
  for i = 1, #plan do plan[i]:execute() end
end

-- Behaviour common to all constraints.
local function addConstraint(c)
  c:addToGraph()
  incrementalAdd(c)
end

-- Answers the constraint it overrides, if any.
local function satisfy(c, mark)
  c:chooseMethod(mark)
  if not c:isSatisfied() then
    if c.strength == Required then error("a required constraint cannot be satisfied") end
    return nil
  end
  c:markInputs(mark)
  local out = c:output()
  local overridden = out.determinedBy
  if overridden then overridden:markUnsatisfied() end
  out.determinedBy = c
  if not addPropagate(c, mark) then error("a cycle") end
  out.mark = mark
  return overridden
end

local function destroyConstraint(c)
  if c:isSatisfied() then incrementalRemove(c) end
  c:removeFromGraph()
end

local Unary = {}
Unary.__index = Unary
Unary.satisfy = satisfy

function Unary.new(v, strength, isInput)
  local c = setmetatable({ myOutput = v, strength = strength, satisfied = false, isInput = isInput }, Unary)
  addConstraint(c)
  return c
end

function Unary:addToGraph()
  local cs = self.myOutput.constraints
  cs[#cs + 1] = self
  self.satisfied = false
end

function Unary:chooseMethod(mark)
  self.satisfied = self.myOutput.mark ~= mark and self.strength < self.myOutput.walkStrength
end

function Unary:isSatisfied() return self.satisfied end
function Unary:markInputs() end
function Unary:output() return self.myOutput end
function Unary:recalculate()
  self.myOutput.walkStrength = self.strength
  self.myOutput.stay = not self.isInput
end
function Unary:markUnsatisfied() self.satisfied = false end
function Unary:inputsKnown() return true end
function Unary:execute() end
function Unary:removeFromGraph()
  self.myOutput:removeConstraint(self)
  self.satisfied = false
end

local function stayConstraint(v, strength) return Unary.new(v, strength, false) end
local function editConstraint(v, strength) return Unary.new(v, strength, true) end

-- v2 = v1 * scale + offset, kept either way; an equality has scale 1, offset 0.
local Binary = {}
Binary.__index = Binary
Binary.satisfy = satisfy

function Binary.new(v1, v2, strength, scale, offset)
  local c = setmetatable({ v1 = v1, v2 = v2, strength = strength, direction = None, isInput = false,
                           scale = scale, offset = offset }, Binary)
  addConstraint(c)
  return c
end

function Binary:addToGraph()
  self.v1.constraints[#self.v1.constraints + 1] = self
  self.v2.constraints[#self.v2.constraints + 1] = self
  self.direction = None
end

function Binary:chooseMethod(mark)
  local v1, v2, s = self.v1, self.v2, self.strength
  if v1.mark == mark then
    self.direction = (v2.mark ~= mark and s < v2.walkStrength) and Forward or None
  elseif v2.mark == mark then
    self.direction = (v1.mark ~= mark and s < v1.walkStrength) and Backward or None
  elseif v1.walkStrength > v2.walkStrength then
    self.direction = s < v1.walkStrength and Backward or None
  else
    self.direction = s < v2.walkStrength and Forward or Backward
  end
end

function Binary:isSatisfied() return self.direction ~= None end
function Binary:markInputs(mark) self:input().mark = mark end
function Binary:input() if self.direction == Forward then return self.v1 end return self.v2 end
function Binary:output() if self.direction == Forward then return self.v2 end return self.v1 end

function Binary:recalculate()
  local ihn, out = self:input(), self:output()
  out.walkStrength = self.strength > ihn.walkStrength and self.strength or ihn.walkStrength
  out.stay = ihn.stay
  if out.stay then self:execute() end
end

function Binary:markUnsatisfied() self.direction = None end

function Binary:inputsKnown(mark)
  local i = self:input()
  return i.mark == mark or i.stay or i.determinedBy == nil
end

function Binary:execute()
  if self.direction == Forward then
    self.v2.value = self.v1.value * self.scale + self.offset
  else
    self.v1.value = math.floor((self.v2.value - self.offset) / self.scale)
  end
end

function Binary:removeFromGraph()
  self.v1:removeConstraint(self)
  self.v2:removeConstraint(self)
  self.direction = None
end

local function equalityConstraint(v1, v2, strength) return Binary.new(v1, v2, strength, 1, 0) end
local function scaleConstraint(v1, v2, strength, scale, offset) return Binary.new(v1, v2, strength, scale, offset) end

-- Drives the chain from its head; answers the sum of the values at its end.
local function chainTest(n)
  planner = { mark = 0 }
  local vars = {}
  for i = 0, n do vars[i] = Variable.new(0) end
  for i = 0, n - 1 do equalityConstraint(vars[i], vars[i + 1], Required) end
  stayConstraint(vars[n], StrongDefault)
  local edit = editConstraint(vars[0], Preferred)
  local plan = extractPlan({ edit })
  local sum = #plan
  for i = 1, 100 do
    vars[0].value = i
    executePlan(plan)
    if vars[n].value ~= i then error("the chain lost the value") end
    sum = sum + vars[n].value
  end
  destroyConstraint(edit)
  return sum
end

-- Sets v to value through an edit constraint; answers the plan's length.
local function change(v, value)
  local edit = editConstraint(v, Preferred)
  local plan = extractPlan({ edit })
  for _ = 1, 10 do
    v.value = value
    executePlan(plan)
  end
  destroyConstraint(edit)
  return #plan
end

local function projectionTest(n)
  planner = { mark = 0 }
  local sources, dests = {}, {}
  for i = 1, n do
    sources[i] = Variable.new(i)
    dests[i] = Variable.new(0)
    stayConstraint(sources[i], Normal)
    scaleConstraint(sources[i], dests[i], Required, 10, 1000)
  end
  local sum = change(sources[n], 17)
  if dests[n].value ~= 1170 then error("projection 1 failed") end
  sum = sum + change(dests[n], 1050)
  if sources[n].value ~= 5 then error("projection 2 failed") end
  for i = 1, n do sum = (sum + dests[i].value + sources[i].value) % 1000000 end
  return sum
end

local function run(n)
  return chainTest(n) + projectionTest(n)
end

local size, iterations = harness.args(15000, 3)
harness.bench("planner", size, iterations, run)
