#include "parser/variables.h"

#include "parser/macro_store.h"
#include "parser/parser.h"
#include "parser/reader.h"
#include "platform/print.h"

namespace brivet {
namespace {

// A value that refers to itself would expand for ever; this many nested expansions are
// taken as such a circle. Real values nest a few levels at most.
constexpr int kMaxExpansionNesting = 32;
constexpr int kReferenceLength = 3;

[[noreturn]] void exhausted_work_space(Parser& p) {
  drop_rest_of_source_line(p);
  print_line_break(p.console());
  ring_bell(p.console());
  print(p.console(), "?Exhausted work space! Circular definition?");
  p.recognition = VariableRecognition::kIdle;
  restart_command(p);
}

// Steps the p.recognition with one character; true when it completed a reference.
bool completes_reference(Parser& p, char c) {
  switch (p.recognition) {
    case VariableRecognition::kAfterPercent:
      p.recognition = VariableRecognition::kIdle;
      return static_cast<unsigned char>(c) >= '0';
    case VariableRecognition::kAfterBackslash:
      p.recognition = c == '%'    ? VariableRecognition::kAfterPercent
                      : c == '\\' ? VariableRecognition::kAfterBackslash
                                  : VariableRecognition::kIdle;
      return false;
    case VariableRecognition::kIdle:
      if (c == '\\') p.recognition = VariableRecognition::kAfterBackslash;
      return false;
  }
  return false;
}

void expand_reference(Parser& p, int nesting);

// Appends one byte of a value to the line, expanding a reference it completes.
void append_value_byte(Parser& p, char c, int nesting) {
  if (p.fill + 1 >= kLineCapacity) exhausted_work_space(p);
  p.line[p.fill++] = c;
  if (completes_reference(p, c)) expand_reference(p, nesting + 1);
}

// The reference is the last thing in the line: cut it off and append the value.
void expand_reference(Parser& p, int nesting) {
  if (nesting > kMaxExpansionNesting) exhausted_work_space(p);
  p.fill -= kReferenceLength;
  const std::string name(p.line.data() + p.fill, kReferenceLength);
  const KeywordMatch m = lookup_keyword(macro_table(p), name);
  if (m.result != MatchResult::kFound) return;
  const std::uint16_t at = m.entry.value;
  const int length = macro_store(p)[at];
  for (int i = 0; i < length; ++i)
    append_value_byte(p, static_cast<char>(macro_store(p)[at + 1 + i]), nesting);
}

}  // namespace

bool expand_variables_at(Parser& p, char c) {
  if (!completes_reference(p, c)) return false;
  if (p.fill < kReferenceLength) return false;
  expand_reference(p, 0);
  p.read = p.fill;
  if (p.echoed > p.fill) p.echoed = p.fill;
  return true;
}

void reset_variable_recognition(Parser& p) {
  p.recognition = VariableRecognition::kIdle;
}

}  // namespace brivet
