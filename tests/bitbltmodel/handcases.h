// Transfers worked out by hand, with the destination words and the answer
// they must give. The model is checked against them, and so is the engine.
#ifndef PLOVEX_TESTS_BITBLTMODEL_HANDCASES_H
#define PLOVEX_TESTS_BITBLTMODEL_HANDCASES_H

#include <cstdint>
#include <vector>

#include "tests/bitbltmodel/pixelmodel.h"

namespace bitbltmodel {

struct HandCase {
  const char *name;
  Case c;
  bool ok;                           // false: the primitive must fail
  std::vector<uint32_t> dstWords;    // the destination afterwards
  int64_t count = -1;                // rules 22 and 32: the answer
  std::vector<uint32_t> table = {};  // when not empty: the colour table afterwards
};

std::vector<HandCase> handCases();

// Helpers for building cases.
Form makeForm(int32_t width, int32_t height, int32_t depthField, std::vector<uint32_t> words);
Case copyCase(int32_t rule, Form dst, Form src);

}  // namespace bitbltmodel

#endif
