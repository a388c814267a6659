// Methods the send path answers without a frame: the body is empty or only
// returns the receiver, true, false, nil, a small integer or a field. The
// bytecodes stay for whoever reads or steps through the method.
#include <algorithm>

#include "interpreter/quickreturns.h"
#include "tools/compiler/codegen.h"

namespace {

uint32_t quickPrimitiveForValue(const Node &value, const std::vector<std::string> &fields) {
  int32_t small;
  if (value.kind == Node::Literal)
    return smallIntegerLiteral(value.literal, small) && small >= QuickReturn::LeastConstant &&
                   small <= QuickReturn::GreatestConstant
               ? QuickReturn::forConstant(small)
               : 0;
  if (value.kind != Node::VariableRef) return 0;
  static const struct {
    const char *name;
    uint32_t primitive;
  } names[] = {{"self", QuickReturn::Self}, {"true", QuickReturn::True}, {"false", QuickReturn::False},
               {"nil", QuickReturn::Nil}};
  for (const auto &n : names)
    if (value.name == n.name) return n.primitive;
  if (value.variable) return 0;
  auto field = std::find(fields.begin(), fields.end(), value.name);
  uint32_t index = static_cast<uint32_t>(field - fields.begin());
  return field != fields.end() && QuickReturn::hasField(index) ? QuickReturn::forField(index) : 0;
}

}  // namespace

uint32_t quickPrimitiveFor(const MethodNode &method, const std::vector<std::string> &fields) {
  const auto &statements = method.body->statements;
  if (statements.empty()) return QuickReturn::Self;
  if (statements.size() != 1 || statements[0]->kind != Node::Return) return 0;
  return quickPrimitiveForValue(*statements[0]->value(), fields);
}
