// The attribute lookup shared by the hosts.
#include "host/common/attributes.h"

#include "host/hostinterface.h"

namespace {

// Attributes 2 up to this one are image options.
constexpr int32_t LastImageArgument = 1000;

std::string listEntry(const std::vector<std::string> &list, int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(index)] : "";
}

}  // namespace

std::string attributeText(const AttributeSource &source, int32_t index) {
  for (size_t i = 0; i < source.fixedCount; i++)
    if (source.fixed[i].index == index) return source.fixed[i].text();
  // Attribute 2 is the first word after the image word.
  if (index > 1 && index <= LastImageArgument) return listEntry(*source.imageOptions, index - 2);
  if (index < 0) return listEntry(*source.vmArguments, -static_cast<int64_t>(index) - 1);
  return "";
}

int32_t hostAttributeLength(int32_t index) { return hostTextLength(attributeText(hostAttributeSource(), index)); }

int32_t hostAttributeRead(int32_t index, char *buffer, int32_t maxLength) {
  return copyHostText(attributeText(hostAttributeSource(), index), buffer, maxLength);
}
