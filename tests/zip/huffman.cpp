/*
 * Turns symbol frequencies into length-limited Huffman codes, and code lengths into bit-reversed
 * codes and decoding tables. codeLengths rebuilds the tree from flattened frequencies until its
 * deepest leaf fits. decodingTable checks the lengths, takes the codes from reversedCodes, sorts
 * the leaves by length and symbol, and has LevelBuilder lay them out as nested lookup levels. The
 * words stored at the leaves come from a function the caller passes, such as literalLengthValue or
 * distanceValue. reversedCodes itself checks nothing and needs lengths of at most 15.
 */
#include "tests/zip/huffman.h"

#include <algorithm>
#include <queue>

#include "plugins/DivOdizod/zipcodes.h"

namespace zipmodel {

namespace {

// Repeatedly joins the two lightest nodes; equal weights go by node index, so the result is
// repeatable. Frequencies {1, 1, 2} give lengths {2, 2, 1}. At least two symbols must be used: a
// lone one would get depth 0, which reads as unused, and with none there is no root.
std::vector<uint32_t> unlimitedLengths(const std::vector<uint32_t> &frequencies) {
  // A negative left marks a leaf, whose right then holds the symbol instead of a child index.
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
  // Unused symbols are filled in from the lowest up until two are in use: {0, 0, 5} becomes {1, 0,
  // 5}.
  for (size_t s = 0; used < 2 && s < frequencies.size(); s++)
    if (!frequencies[s]) frequencies[s] = 1, used++;
  // Halving with the low bit set keeps used symbols above zero and ends with every frequency at 1.
  // The limit must have room for that balanced tree, or the loop would not end.
  for (;;) {
    std::vector<uint32_t> lengths = unlimitedLengths(frequencies);
    if (*std::max_element(lengths.begin(), lengths.end()) <= limit) return lengths;
    // Flatten the distribution until the deepest leaf fits.
    for (uint32_t &f : frequencies)
      if (f) f = (f >> 1) | 1;
  }
}

// Codes of one length are consecutive in symbol order. Lengths {2, 1, 2} give the codes 10, 0 and
// 11, stored reversed as 1, 0 and 3.
std::vector<uint32_t> reversedCodes(const std::vector<uint32_t> &lengths) {
  uint32_t counts[16] = {}, next[16] = {};
  for (uint32_t l : lengths) counts[l]++;
  // Unused symbols must not count, or they would shift the first code of each length.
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

// Levels over leaves in canonical order (by length, then symbol): the
// leaves under one prefix are a contiguous run, the shortest first.
class LevelBuilder {
 public:
  LevelBuilder(const std::vector<Leaf> &leaves, std::vector<uint32_t> *table) : leaves_(leaves), table_(*table) {}

  // One level for leaves [first, end), whose first `consumed` bits are
  // read; it reads exactly the bits up to the shortest remaining code.
  // Answers the level's one-based start; the levels below it follow it in
  // the order of their prefixes.
  uint32_t build(size_t first, size_t end, uint32_t consumed, uint32_t *width) {
    uint32_t shortest = leaves_[first].length, mask;
    *width = shortest - consumed;
    mask = (1u << *width) - 1;
    // The start is kept as an index because the recursive calls resize the table and may move its
    // storage.
    size_t start = table_.size();
    table_.resize(start + (size_t(1) << *width), InvalidEntry);
    struct Group {
      uint32_t prefix;
      size_t first, end;
    };
    std::vector<Group> deeper;
    for (size_t a = first, b; a < end; a = b) {
      uint32_t prefix = (leaves_[a].reversed >> consumed) & mask;
      for (b = a + 1; b < end && ((leaves_[b].reversed >> consumed) & mask) == prefix; b++) {
      }
      // A code of the shortest length is used up by this level's index, so it has its prefix to
      // itself; longer codes need a further level.
      if (leaves_[a].length == shortest) {
        table_[start + prefix] = leaves_[a].value;
      } else {
        deeper.push_back({prefix, a, b});
      }
    }
    // Prefixes are bit-reversed, so their numeric order differs from the canonical order of the
    // leaves.
    std::sort(deeper.begin(), deeper.end(), [](const Group &x, const Group &y) { return x.prefix < y.prefix; });
    for (const Group &g : deeper) {
      uint32_t subWidth;
      uint32_t subStart = build(g.first, g.end, shortest, &subWidth);
      table_[start + g.prefix] = subWidth << 24 | subStart;
    }
    return static_cast<uint32_t>(start + 1);
  }

 private:
  const std::vector<Leaf> &leaves_;
  std::vector<uint32_t> &table_;
};

}  // namespace

bool decodingTable(const std::vector<uint32_t> &lengths, uint32_t (*valueOf)(uint32_t), std::vector<uint32_t> *table) {
  uint64_t kraft = 0;
  uint32_t counts[MaxCodeBits + 1] = {};
  for (uint32_t l : lengths) {
    if (l > MaxCodeBits) return false;
    if (l) counts[l]++, kraft += uint64_t(1) << (MaxCodeBits - l);
  }
  // A sum equal to the full space is a complete code and a smaller one is incomplete; both are
  // accepted.
  if (kraft > (uint64_t(1) << MaxCodeBits)) return false;
  uint32_t next[MaxCodeBits + 1] = {}, leafCount = 0;
  // next[l] becomes the index of the first leaf of length l, which sorts the leaves without
  // comparing them.
  for (uint32_t l = 1; l <= MaxCodeBits; l++) next[l] = leafCount, leafCount += counts[l];
  std::vector<uint32_t> codes = reversedCodes(lengths);
  std::vector<Leaf> leaves(leafCount);
  for (uint32_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) leaves[next[lengths[s]]++] = {codes[s], lengths[s], valueOf(s)};
  table->assign(1, InvalidEntry);
  if (leaves.empty()) return true;
  uint32_t width;
  // Word 0 holds only the width of the first level. For lengths {1, 2, 2} the table has five
  // words: the root in 0, the first level in 1 and 2, and a second level in 3 and 4, which word 2
  // names by its one-based start, 4.
  LevelBuilder(leaves, table).build(0, leaves.size(), 0, &width);
  (*table)[0] = width << 24;
  return true;
}

uint32_t literalLengthValue(uint32_t symbol) {
  if (symbol <= 256) return symbol;
  if (symbol == 285) return MaxMatch | 1u << 16;
  if (symbol > 285) return InvalidEntry;
  const CodeRange &r = LengthRanges[symbol - FirstLengthCode];
  // The extra-bit count is stored plus one, so a length without extra bits still differs from a
  // literal: symbol 257 gives 3 with 1 above bit 16.
  return r.base | (r.extraBits + 1u) << 16;
}

uint32_t distanceValue(uint32_t symbol) {
  if (symbol >= DistanceCodeCount) return InvalidEntry;
  const CodeRange &r = DistanceRanges[symbol];
  // Distances carry the plain extra-bit count: symbol 4 gives 5 with 1 above bit 16, for distances
  // 5 and 6.
  return (r.base + 1u) | uint32_t(r.extraBits) << 16;
}

}  // namespace zipmodel
