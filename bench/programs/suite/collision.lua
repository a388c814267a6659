-- A collision detector: 1000 aircraft fly straight in a 1000 by 1000 plane,
-- turning at its edges, for N frames. Each frame hashes every aircraft's
-- motion into the 20 by 20 voxels its path (widened by the radius) touches,
-- then tests the motions that share a voxel for an approach closer than the
-- radius. The answer is the distinct colliding pairs over all frames.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")
local floor = math.floor
local Aircraft, Side, Voxel, Radius = 1000, 1000.0, 20.0, 2.0

local function fly(a)
  a.ox, a.oy = a.x, a.y
  local x, y = a.x + a.vx, a.y + a.vy
  if x < 0.0 then x, a.vx = 0.0 - x, 0.0 - a.vx end
  if x > Side then x, a.vx = Side + Side - x, 0.0 - a.vx end
  if y < 0.0 then y, a.vy = 0.0 - y, 0.0 - a.vy end
  if y > Side then y, a.vy = Side + Side - y, 0.0 - a.vy end
  a.x, a.y = x, y
end

-- Adds a's index to every voxel its motion touches.
local function hash(voxels, a, index)
  local x0, x1 = a.ox, a.x
  if x1 < x0 then x0, x1 = x1, x0 end
  local y0, y1 = a.oy, a.y
  if y1 < y0 then y0, y1 = y1, y0 end
  for i = floor((x0 - Radius) / Voxel), floor((x1 + Radius) / Voxel) do
    for j = floor((y0 - Radius) / Voxel), floor((y1 + Radius) / Voxel) do
      local key = (i + 1) * 1024 + j + 1
      local cell = voxels[key]
      if cell == nil then cell = {} voxels[key] = cell end
      cell[#cell + 1] = index
    end
  end
end

-- Whether the two motions, over the same frame, come closer than the radius.
local function collide(a, b)
  local dx, dy = a.ox - b.ox, a.oy - b.oy
  local vx, vy = (a.x - a.ox) - (b.x - b.ox), (a.y - a.oy) - (b.y - b.oy)
  local vv = vx * vx + vy * vy
  local t = 0.0
  if vv > 0.0 then
    t = 0.0 - (dx * vx + dy * vy) / vv
    if t < 0.0 then t = 0.0 end
    if t > 1.0 then t = 1.0 end
  end
  local cx, cy = dx + t * vx, dy + t * vy
  return cx * cx + cy * cy < Radius * Radius
end

local function run(frames)
  local random = harness.random(74755)
  local planes = {}
  for i = 1, Aircraft do
    planes[i] = { x = (random() % 1000) * 1.0, y = (random() % 1000) * 1.0,
                  vx = (random() % 200 - 100) / 16.0, vy = (random() % 200 - 100) / 16.0 }
  end
  local collisions = 0
  for _ = 1, frames do
    local voxels = {}
    for i = 1, Aircraft do
      fly(planes[i])
      hash(voxels, planes[i], i)
    end
    local seen = {}
    for _, cell in pairs(voxels) do
      for m = 1, #cell do
        for n = m + 1, #cell do
          local i, j = cell[m], cell[n]
          local pair = i * 4096 + j
          if not seen[pair] and collide(planes[i], planes[j]) then
            seen[pair] = true
            collisions = collisions + 1
          end
        end
      end
    end
  end
  return collisions
end

local size, iterations = harness.args(400, 3)
harness.bench("collision", size, iterations, run)
