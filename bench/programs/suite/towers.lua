-- Towers of Hanoi: N disks as linked piles of disk objects moved between
-- three pegs; a move onto a smaller disk fails. The answer is the moves made.
local harness = dofile((arg[0]:match("^(.*/)") or "") .. "_harness.lua")

local function push(piles, pile, disk)
  local top = piles[pile]
  if top and disk.size >= top.size then error("a disk on a smaller one") end
  disk.next = top
  piles[pile] = disk
end

local function pop(piles, pile)
  local top = piles[pile]
  if top == nil then error("an empty pile") end
  piles[pile] = top.next
  top.next = nil
  return top
end

local function move(state, from, to, disks)
  if disks == 1 then
    push(state.piles, to, pop(state.piles, from))
    state.moves = state.moves + 1
    return
  end
  local other = 6 - from - to
  move(state, from, other, disks - 1)
  move(state, from, to, 1)
  move(state, other, to, disks - 1)
end

local function run(disks)
  local state = { piles = {}, moves = 0 }
  for size = disks, 1, -1 do push(state.piles, 1, { size = size }) end
  move(state, 1, 2, disks)
  return state.moves
end

local size, iterations = harness.args(21, 3)
harness.bench("towers", size, iterations, run)
