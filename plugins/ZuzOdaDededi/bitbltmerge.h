// The merge step of the loops, chosen once per transfer: the word rules as
// inline operations, so that a loop instantiated for one of them has no call
// per word, and the rule table's function for every other rule. A loop is
// written once as a template over the operation; withMerge picks the
// instance for the loaded rule.
#ifndef PLOVEX_BITBLTMERGE_H
#define PLOVEX_BITBLTMERGE_H

#include "plugins/ZuzOdaDededi/bitblt.h"

// All ones in every pixel field of the given depth that is not 0.
inline uint32_t nonZeroFieldsAt(uint32_t s, int32_t depth) {
  if (depth == 32) return s ? 0xFFFFFFFFu : 0;
  static const uint32_t lowBits[17] = {0, 0xFFFFFFFFu, 0x55555555u, 0, 0x11111111u, 0, 0, 0, 0x01010101u,
                                       0, 0, 0, 0, 0, 0, 0, 0x00010001u};
  uint32_t t = s;
  for (int32_t k = 1; k < depth; k <<= 1) t |= t >> k;
  return (t & lowBits[depth]) * ((1u << depth) - 1);
}

namespace merge {

#define PLOVEX_WORD_RULE(Name, expression)                                                 \
  struct Name {                                                                            \
    uint32_t operator()(uint32_t s, uint32_t d) const { return (void)s, (void)d, (expression); } \
  };
PLOVEX_WORD_RULE(Clear, 0u)
PLOVEX_WORD_RULE(And, s & d)
PLOVEX_WORD_RULE(AndNotDest, s & ~d)
PLOVEX_WORD_RULE(Source, s)
PLOVEX_WORD_RULE(NotSourceAnd, ~s & d)
PLOVEX_WORD_RULE(Dest, d)
PLOVEX_WORD_RULE(Xor, s ^ d)
PLOVEX_WORD_RULE(Or, s | d)
PLOVEX_WORD_RULE(Nor, ~(s | d))
PLOVEX_WORD_RULE(NotXor, ~s ^ d)
PLOVEX_WORD_RULE(NotDest, ~d)
PLOVEX_WORD_RULE(OrNotDest, s | ~d)
PLOVEX_WORD_RULE(NotSource, ~s)
PLOVEX_WORD_RULE(NotSourceOr, ~s | d)
PLOVEX_WORD_RULE(Nand, ~(s & d))
PLOVEX_WORD_RULE(Sum, s + d)
PLOVEX_WORD_RULE(Difference, s - d)
// Paint with one pixel per word: the source wherever it is not 0.
PLOVEX_WORD_RULE(Paint32, s ? s : d)
#undef PLOVEX_WORD_RULE

struct Paint {
  int32_t depth;
  uint32_t operator()(uint32_t s, uint32_t d) const { return s ? s | (d & ~nonZeroFieldsAt(s, depth)) : d; }
};

// Any rule, through the table; rules that read the edge mask find it in
// the state.
struct ByTable {
  MergeFunction function;
  uint32_t operator()(uint32_t s, uint32_t d) const { return function(s, d); }
};

}  // namespace merge

template <typename Body>
void withMerge(int32_t rule, int32_t depth, Body &&body) {
  switch (rule) {
    case 0: return body(merge::Clear{});
    case 1: return body(merge::And{});
    case 2: return body(merge::AndNotDest{});
    case 3: return body(merge::Source{});
    case 4: return body(merge::NotSourceAnd{});
    case 5: case 15: return body(merge::Dest{});
    case 6: return body(merge::Xor{});
    case 7: return body(merge::Or{});
    case 8: return body(merge::Nor{});
    case 9: return body(merge::NotXor{});
    case 10: return body(merge::NotDest{});
    case 11: return body(merge::OrNotDest{});
    case 12: return body(merge::NotSource{});
    case 13: return body(merge::NotSourceOr{});
    case 14: return body(merge::Nand{});
    case 18: return body(merge::Sum{});
    case 19: return body(merge::Difference{});
    case 25: return depth == 32 ? body(merge::Paint32{}) : body(merge::Paint{depth});
    default: return body(merge::ByTable{mergeTable[rule]});
  }
}

#endif
