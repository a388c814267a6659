-- Bouncing balls: 100 balls at pseudo-random places and speeds move N steps
-- in a 500 by 500 box, turning at its walls. The answer is the bounces.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")
local Balls, Limit = 100, 500

local Ball = {}
Ball.__index = Ball

function Ball.new(random)
  return setmetatable({ x = random() % Limit, y = random() % Limit,
                        dx = random() % 300 - 150, dy = random() % 300 - 150 }, Ball)
end

-- Answers whether the ball hit a wall.
function Ball:bounce()
  local bounced = false
  self.x = self.x + self.dx
  self.y = self.y + self.dy
  if self.x > Limit then self.x = Limit self.dx = 0 - math.abs(self.dx) bounced = true end
  if self.x < 0 then self.x = 0 self.dx = math.abs(self.dx) bounced = true end
  if self.y > Limit then self.y = Limit self.dy = 0 - math.abs(self.dy) bounced = true end
  if self.y < 0 then self.y = 0 self.dy = math.abs(self.dy) bounced = true end
  return bounced
end

local function run(steps)
  local random = harness.random(74755)
  local balls = {}
  for i = 1, Balls do balls[i] = Ball.new(random) end
  local bounces = 0
  for _ = 1, steps do
    for i = 1, Balls do
      if balls[i]:bounce() then bounces = bounces + 1 end
    end
  end
  return bounces
end

local size, iterations = harness.args(30000, 3)
harness.bench("bounce", size, iterations, run)
