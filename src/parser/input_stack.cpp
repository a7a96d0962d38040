#include "parser/input_stack.h"

#include <array>

#include "parser/parser.h"

namespace brivet {
namespace {

struct InputSource {
  std::string text;
  std::size_t position = 0;
};

std::array<InputSource, kMaxInputDepth> stack;
int depth = 0;

}  // namespace

int input_depth() { return depth; }
bool source_active() { return depth > 0; }

int input_source_next() {
  if (depth == 0) return kSourceEnd;
  InputSource& top = stack[depth - 1];
  if (top.position >= top.text.size()) return kSourceEnd;
  return static_cast<unsigned char>(top.text[top.position++]);
}

void pop_input_source() {
  if (depth == 0) return;
  stack[--depth] = InputSource{};
  parser.last_read_depth = depth;
}

void pop_all_input_sources() {
  while (depth > 0) pop_input_source();
}

bool push_text_source(std::string_view text) {
  if (depth == kMaxInputDepth) return false;
  stack[depth++] = InputSource{std::string(text), 0};
  return true;
}

}  // namespace brivet
