-- What every suite program shares: its size and iteration count from the
-- command line (SIZE ITERATIONS, both optional) and the best-of timing that
-- prints  bench NAME SIZE: ANSWER in MS ms.  Every iteration must give the
-- same answer. Loaded with dofile, so the file name starts with _ and the
-- bench script does not run it as a program.
local harness = {}

function harness.args(size, iterations)
  return tonumber(arg[1]) or size, tonumber(arg[2]) or iterations
end

function harness.bench(name, size, iterations, run)
  local best, answer
  for _ = 1, iterations do
    local start = os.clock()
    local got = run(size)
    local ms = math.floor((os.clock() - start) * 1000)
    if answer ~= nil and got ~= answer then
      error(string.format("%s: %s, then %s", name, tostring(answer), tostring(got)))
    end
    answer = got
    if best == nil or ms < best then best = ms end
  end
  print(string.format("bench %s %d: %s in %d ms", name, size, tostring(answer), best))
end

-- A linear congruential generator small enough for 31-bit integers.
function harness.random(seed)
  return function()
    seed = (seed * 1309 + 13849) % 65536
    return seed
  end
end

return harness
