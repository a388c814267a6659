// What both hosts answer for the image's attribute queries: the host's own
// fixed attributes, the image options from 2 on and, at negative indexes,
// the words the virtual machine itself was given.
#ifndef PLOVEX_HOST_ATTRIBUTES_H
#define PLOVEX_HOST_ATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/hosttext.h"

struct FixedAttribute {
  int32_t index;
  std::string (*text)();
};

struct AttributeSource {
  const FixedAttribute *fixed;
  size_t fixedCount;
  const std::vector<std::string> *vmArguments;
  const std::vector<std::string> *imageOptions;
};

// "" for an index nothing answers.
std::string attributeText(const AttributeSource &source, int32_t index);

// Defined by each host: its fixed attributes and its argument lists, for
// hostAttributeLength and hostAttributeRead (attributes.cpp).
AttributeSource hostAttributeSource();

#endif
