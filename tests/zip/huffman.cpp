#include "tests/zip/huffman.h"

#include <algorithm>
#include <queue>

#include "plugins/DivOdizod/zipcodes.h"

namespace zipmodel {

namespace {

std::vector<uint32_t> unlimitedLengths(const std::vector<uint32_t> &frequencies) {
  struct Node {
    uint64_t weight;
    int32_t left, right;
  };
  std::vector<Node> nodes;
  using Item = std::pair<uint64_t, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (size_t s = 0; s < frequencies.size(); s++) {
    if (!frequencies[s]) continue;
    nodes.push_back({frequencies[s], -1, static_cast<int32_t>(s)});
    queue.push({frequencies[s], static_cast<int32_t>(nodes.size() - 1)});
  }
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    nodes.push_back({a.first + b.first, a.second, b.second});
    queue.push({a.first + b.first, static_cast<int32_t>(nodes.size() - 1)});
  }
  std::vector<uint32_t> lengths(frequencies.size(), 0);
  std::vector<std::pair<int32_t, uint32_t>> stack = {{static_cast<int32_t>(nodes.size() - 1), 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (nodes[n].left < 0) {
      lengths[nodes[n].right] = depth;
    } else {
      stack.push_back({nodes[n].left, depth + 1});
      stack.push_back({nodes[n].right, depth + 1});
    }
  }
  return lengths;
}

}  // namespace

std::vector<uint32_t> codeLengths(std::vector<uint32_t> frequencies, uint32_t limit) {
  size_t used = std::count_if(frequencies.begin(), frequencies.end(), [](uint32_t f) { return f != 0; });
  for (size_t s = 0; used < 2 && s < frequencies.size(); s++)
    if (!frequencies[s]) frequencies[s] = 1, used++;
  for (;;) {
    std::vector<uint32_t> lengths = unlimitedLengths(frequencies);
    if (*std::max_element(lengths.begin(), lengths.end()) <= limit) return lengths;
    // Flatten the distribution until the deepest leaf fits.
    for (uint32_t &f : frequencies)
      if (f) f = (f >> 1) | 1;
  }
}

std::vector<uint32_t> reversedCodes(const std::vector<uint32_t> &lengths) {
  uint32_t counts[16] = {}, next[16] = {};
  for (uint32_t l : lengths) counts[l]++;
  counts[0] = 0;
  for (uint32_t bits = 1, code = 0; bits < 16; bits++) next[bits] = code = (code + counts[bits - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); s++) {
    uint32_t l = lengths[s];
    if (!l) continue;
    uint32_t c = next[l]++, r = 0;
    for (uint32_t i = 0; i < l; i++) r |= ((c >> i) & 1) << (l - 1 - i);
    codes[s] = r;
  }
  return codes;
}

namespace {

struct Leaf {
  uint32_t reversed, length, value;
};

// One level: `consumed` bits of every leaf's code are already read; the
// level reads exactly the bits up to the shortest remaining code. Answers
// the level's one-based start.
uint32_t buildLevel(const std::vector<Leaf> &leaves, uint32_t consumed, std::vector<uint32_t> *table,
                    uint32_t *width) {
  uint32_t shortest = 99;
  for (const Leaf &l : leaves) shortest = std::min(shortest, l.length);
  *width = shortest - consumed;
  size_t start = table->size();
  table->resize(start + (size_t(1) << *width), InvalidEntry);
  std::vector<std::vector<Leaf>> groups(size_t(1) << *width);
  for (const Leaf &l : leaves) groups[(l.reversed >> consumed) & ((1u << *width) - 1)].push_back(l);
  for (size_t p = 0; p < groups.size(); p++) {
    if (groups[p].empty()) continue;
    if (groups[p][0].length == shortest) {
      (*table)[start + p] = groups[p][0].value;
      continue;
    }
    uint32_t subWidth;
    uint32_t subStart = buildLevel(groups[p], shortest, table, &subWidth);
    (*table)[start + p] = subWidth << 24 | subStart;
  }
  return static_cast<uint32_t>(start + 1);
}

}  // namespace

bool decodingTable(const std::vector<uint32_t> &lengths, const std::function<uint32_t(uint32_t)> &valueOf,
                   std::vector<uint32_t> *table) {
  uint64_t kraft = 0;
  std::vector<Leaf> leaves;
  std::vector<uint32_t> codes = reversedCodes(lengths);
  for (uint32_t s = 0; s < lengths.size(); s++) {
    if (!lengths[s]) continue;
    if (lengths[s] > MaxCodeBits) return false;
    kraft += uint64_t(1) << (MaxCodeBits - lengths[s]);
    leaves.push_back({codes[s], lengths[s], valueOf(s)});
  }
  if (kraft > (uint64_t(1) << MaxCodeBits)) return false;
  table->assign(1, InvalidEntry);
  if (leaves.empty()) return true;
  uint32_t width;
  buildLevel(leaves, 0, table, &width);
  (*table)[0] = width << 24;
  return true;
}

uint32_t literalLengthValue(uint32_t symbol) {
  if (symbol <= 256) return symbol;
  if (symbol == 285) return MaxMatch | 1u << 16;
  if (symbol > 285) return InvalidEntry;
  const CodeRange &r = LengthRanges[symbol - FirstLengthCode];
  return r.base | (r.extraBits + 1u) << 16;
}

uint32_t distanceValue(uint32_t symbol) {
  if (symbol >= DistanceCodeCount) return InvalidEntry;
  const CodeRange &r = DistanceRanges[symbol];
  return (r.base + 1u) | uint32_t(r.extraBits) << 16;
}

}  // namespace zipmodel
