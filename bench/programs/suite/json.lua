-- JSON: generates and parses a text of N records (numbers, strings with escapes,
-- arrays, objects, true, false, null) into tables and walks the result. The
-- answer is the walk's sum: a number counts its value, a string its length,
-- true 1, an array or an object 1 plus its elements (and an object's keys).
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")
local byte, sub = string.byte, string.sub

local function generate(n)
  local parts = { "[" }
  for k = 1, n do
    if k > 1 then parts[#parts + 1] = "," end
    parts[#parts + 1] = '{"id":' .. k .. ',"name":"item \\"' .. k .. '\\"","tags":["t' .. (k % 7) ..
      '","x\\\\y"],"nested":{"a":[' .. (k % 10) .. ',-' .. k .. ',[]],"b":{}},"flag":' ..
      (k % 2 == 0 and "true" or "false") .. ',"none":null}'
  end
  parts[#parts + 1] = "]"
  return table.concat(parts)
end

local Null = {}
local Quote, Backslash, Minus = byte('"'), byte("\\"), byte("-")
local Zero, Nine = byte("0"), byte("9")
local Escapes = { [byte('"')] = '"', [byte("\\")] = "\\", [byte("/")] = "/", [byte("n")] = "\n", [byte("t")] = "\t" }

local Parser = {}
Parser.__index = Parser

function Parser.new(text) return setmetatable({ text = text, pos = 1 }, Parser) end

function Parser:skipSpace()
  local c = byte(self.text, self.pos)
  while c == 32 or c == 10 or c == 13 or c == 9 do
    self.pos = self.pos + 1
    c = byte(self.text, self.pos)
  end
end

function Parser:expect(c)
  if byte(self.text, self.pos) ~= byte(c) then error("expected " .. c .. " at " .. self.pos) end
  self.pos = self.pos + 1
end

function Parser:value()
  self:skipSpace()
  local c = byte(self.text, self.pos)
  if c == Quote then return self:string() end
  if c == byte("[") then return self:array() end
  if c == byte("{") then return self:object() end
  if c == Minus or (c >= Zero and c <= Nine) then return self:number() end
  if sub(self.text, self.pos, self.pos + 3) == "true" then self.pos = self.pos + 4 return true end
  if sub(self.text, self.pos, self.pos + 4) == "false" then self.pos = self.pos + 5 return false end
  if sub(self.text, self.pos, self.pos + 3) == "null" then self.pos = self.pos + 4 return Null end
  error("unexpected character at " .. self.pos)
end

function Parser:number()
  local negative = byte(self.text, self.pos) == Minus
  if negative then self.pos = self.pos + 1 end
  local value = 0
  local c = byte(self.text, self.pos)
  while c and c >= Zero and c <= Nine do
    value = value * 10 + (c - Zero)
    self.pos = self.pos + 1
    c = byte(self.text, self.pos)
  end
  if negative then return -value end
  return value
end

function Parser:string()
  self.pos = self.pos + 1
  local chars = {}
  while true do
    local c = byte(self.text, self.pos)
    if c == Quote then break end
    if c == Backslash then
      self.pos = self.pos + 1
      chars[#chars + 1] = Escapes[byte(self.text, self.pos)]
    else
      chars[#chars + 1] = sub(self.text, self.pos, self.pos)
    end
    self.pos = self.pos + 1
  end
  self.pos = self.pos + 1
  return table.concat(chars)
end

function Parser:array()
  self.pos = self.pos + 1
  local elements = {}
  self:skipSpace()
  if byte(self.text, self.pos) == byte("]") then self.pos = self.pos + 1 return elements end
  while true do
    elements[#elements + 1] = self:value()
    self:skipSpace()
    if byte(self.text, self.pos) == byte("]") then self.pos = self.pos + 1 return elements end
    self:expect(",")
  end
end

function Parser:object()
  self.pos = self.pos + 1
  local members = { [Null] = true }
  self:skipSpace()
  if byte(self.text, self.pos) == byte("}") then self.pos = self.pos + 1 return members end
  while true do
    self:skipSpace()
    local key = self:string()
    self:skipSpace()
    self:expect(":")
    members[key] = self:value()
    self:skipSpace()
    if byte(self.text, self.pos) == byte("}") then self.pos = self.pos + 1 return members end
    self:expect(",")
  end
end

-- An object is a table with the key Null; an array is any other table.
local function walk(v)
  local t = type(v)
  if t == "number" then return v end
  if t == "string" then return #v end
  if t == "boolean" then return v and 1 or 0 end
  if v == Null then return 0 end
  local sum = 1
  if v[Null] then
    for key, member in pairs(v) do
      if key ~= Null then sum = sum + #key + walk(member) end
    end
  else
    for i = 1, #v do sum = sum + walk(v[i]) end
  end
  return sum
end

local size, iterations = harness.args(15000, 3)
harness.bench("json", size, iterations, function(n) return walk(Parser.new(generate(n)):value()) end)
