-- Tasks: an operating-system scheduler simulation with one idle task, one
-- worker, two handlers and two devices passing packets; every run must queue
-- 23246 packets and hold a task 9297 times. Prints one line:
--   bench tasks ITERATIONS: qpkt 23246 hold 9297 in MS ms
-- Runs under Lua 5.4 and LuaJIT: the bit operations come from whichever the
-- interpreter has.
local Iterations = 10
local IdleCount = 10000
local ExpectedQpkt, ExpectedHold = 23246, 9297

local IIdle, IWork, IHandlerA, IHandlerB, IDevA, IDevB = 1, 2, 3, 4, 5, 6
local KDev, KWork = 1000, 1001
local BufSize = 4
local OrdA = string.byte("A")

local band, bxor, rshift
if bit then
  band, bxor, rshift = bit.band, bit.bxor, bit.rshift
else
  band, bxor, rshift = load("return function(a, b) return a & b end, " ..
    "function(a, b) return a ~ b end, function(a, n) return a >> n end")()
end

local Packet = {}
Packet.__index = Packet

function Packet.new(link, ident, kind)
  local data = {}
  for i = 1, BufSize do data[i] = 0 end
  return setmetatable({ link = link, ident = ident, kind = kind, datum = 0, data = data }, Packet)
end

function Packet:appendTo(queue)
  self.link = nil
  if queue == nil then return self end
  local p = queue
  while p.link ~= nil do p = p.link end
  p.link = self
  return queue
end

local Task = {}
Task.__index = Task

local function newTask(class, s, ident, priority, queue, pending, waiting)
  local t = setmetatable({ s = s, link = s.list, ident = ident, priority = priority, input = queue,
    packetPending = pending, taskWaiting = waiting, taskHolding = false }, class)
  s.list = t
  s.table[ident] = t
  return t
end

function Task:isHoldingOrWaiting()
  return self.taskHolding or (not self.packetPending and self.taskWaiting)
end

function Task:addPacket(p, old)
  if self.input == nil then
    self.input = p
    self.packetPending = true
    if self.priority > old.priority then return self end
  else
    p:appendTo(self.input)
  end
  return old
end

function Task:runTask()
  local msg = nil
  if self.packetPending and self.taskWaiting and not self.taskHolding then
    msg = self.input
    self.input = msg.link
    self.taskWaiting = false
    self.packetPending = self.input ~= nil
  end
  return self:fn(msg)
end

function Task:waitTask()
  self.taskWaiting = true
  return self
end

function Task:hold()
  self.s.holdCount = self.s.holdCount + 1
  self.taskHolding = true
  return self.link
end

function Task:release(ident)
  local t = self.s.table[ident]
  t.taskHolding = false
  if t.priority > self.priority then return t end
  return self
end

function Task:qpkt(pkt)
  local t = self.s.table[pkt.ident]
  self.s.qpktCount = self.s.qpktCount + 1
  pkt.link = nil
  pkt.ident = self.ident
  return t:addPacket(pkt, self)
end

local function subclass()
  local class = setmetatable({}, Task)
  class.__index = class
  return class
end

local DeviceTask, HandlerTask, IdleTask, WorkTask = subclass(), subclass(), subclass(), subclass()

function DeviceTask:fn(pkt)
  if pkt == nil then
    pkt = self.pending
    if pkt == nil then return self:waitTask() end
    self.pending = nil
    return self:qpkt(pkt)
  end
  self.pending = pkt
  return self:hold()
end

function HandlerTask:fn(pkt)
  if pkt ~= nil then
    if pkt.kind == KWork then
      self.workIn = pkt:appendTo(self.workIn)
    else
      self.deviceIn = pkt:appendTo(self.deviceIn)
    end
  end
  local work = self.workIn
  if work == nil then return self:waitTask() end
  local count = work.datum
  if count >= BufSize then
    self.workIn = work.link
    return self:qpkt(work)
  end
  local dev = self.deviceIn
  if dev == nil then return self:waitTask() end
  self.deviceIn = dev.link
  dev.datum = work.data[count + 1]
  work.datum = count + 1
  return self:qpkt(dev)
end

function IdleTask:fn(pkt)
  self.count = self.count - 1
  if self.count == 0 then return self:hold() end
  if band(self.control, 1) == 0 then
    self.control = rshift(self.control, 1)
    return self:release(IDevA)
  end
  self.control = bxor(rshift(self.control, 1), 0xD008)
  return self:release(IDevB)
end

function WorkTask:fn(pkt)
  if pkt == nil then return self:waitTask() end
  if self.destination == IHandlerA then self.destination = IHandlerB else self.destination = IHandlerA end
  pkt.ident = self.destination
  pkt.datum = 0
  for i = 1, BufSize do
    self.count = self.count + 1
    if self.count > 26 then self.count = 1 end
    pkt.data[i] = OrdA + self.count - 1
  end
  return self:qpkt(pkt)
end

local function packets(ident, kind, n)
  local queue = nil
  for _ = 1, n do queue = Packet.new(queue, ident, kind) end
  return queue
end

local function tasks()
  local s = { table = {}, list = nil, qpktCount = 0, holdCount = 0 }
  local idle = newTask(IdleTask, s, IIdle, 1, nil, false, false)
  idle.control, idle.count = 1, IdleCount
  local work = newTask(WorkTask, s, IWork, 1000, packets(0, KWork, 2), true, true)
  work.destination, work.count = IHandlerA, 0
  newTask(HandlerTask, s, IHandlerA, 2000, packets(IDevA, KDev, 3), true, true)
  newTask(HandlerTask, s, IHandlerB, 3000, packets(IDevB, KDev, 3), true, true)
  newTask(DeviceTask, s, IDevA, 4000, nil, false, true)
  newTask(DeviceTask, s, IDevB, 5000, nil, false, true)
  local t = s.list
  while t ~= nil do
    if t:isHoldingOrWaiting() then t = t.link else t = t:runTask() end
  end
  return s.qpktCount, s.holdCount
end

local start = os.clock()
local qpkt, hold
for _ = 1, Iterations do
  qpkt, hold = tasks()
  if qpkt ~= ExpectedQpkt or hold ~= ExpectedHold then
    error(string.format("tasks: qpkt %d hold %d, not %d and %d", qpkt, hold, ExpectedQpkt, ExpectedHold))
  end
end
local ms = math.floor((os.clock() - start) * 1000)
print(string.format("bench tasks %d: qpkt %d hold %d in %d ms", Iterations, qpkt, hold, ms))
