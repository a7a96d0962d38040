#include "parser/variables.h"

#include "parser/macro_store.h"
#include "parser/parser.h"
#include "parser/reader.h"
#include "platform/print.h"

namespace brivet {
namespace {

enum class Recognition { kIdle, kAfterBackslash, kAfterPercent };

// A value that refers to itself would expand for ever; this many nested expansions are
// taken as such a circle. Real values nest a few levels at most.
constexpr int kMaxExpansionNesting = 32;
constexpr int kReferenceLength = 3;

Recognition recognition = Recognition::kIdle;

ParserState& p = parser;

[[noreturn]] void exhausted_work_space() {
  drop_rest_of_source_line();
  print_line_break();
  ring_bell();
  print("?Exhausted work space! Circular definition?");
  recognition = Recognition::kIdle;
  restart_command();
}

// Steps the recognition with one character; true when it completed a reference.
bool completes_reference(char c) {
  switch (recognition) {
    case Recognition::kAfterPercent:
      recognition = Recognition::kIdle;
      return static_cast<unsigned char>(c) >= '0';
    case Recognition::kAfterBackslash:
      recognition = c == '%'    ? Recognition::kAfterPercent
                    : c == '\\' ? Recognition::kAfterBackslash
                                : Recognition::kIdle;
      return false;
    case Recognition::kIdle:
      if (c == '\\') recognition = Recognition::kAfterBackslash;
      return false;
  }
  return false;
}

void expand_reference(int nesting);

// Appends one byte of a value to the line, expanding a reference it completes.
void append_value_byte(char c, int nesting) {
  if (p.fill + 1 >= kLineCapacity) exhausted_work_space();
  p.line[p.fill++] = c;
  if (completes_reference(c)) expand_reference(nesting + 1);
}

// The reference is the last thing in the line: cut it off and append the value.
void expand_reference(int nesting) {
  if (nesting > kMaxExpansionNesting) exhausted_work_space();
  p.fill -= kReferenceLength;
  const std::string name(p.line.data() + p.fill, kReferenceLength);
  const KeywordMatch m = lookup_keyword(macro_table(), name);
  if (m.result != MatchResult::kFound) return;
  const std::uint16_t at = m.entry.value;
  const int length = macro_store()[at];
  for (int i = 0; i < length; ++i)
    append_value_byte(static_cast<char>(macro_store()[at + 1 + i]), nesting);
}

}  // namespace

bool expand_variables_at(char c) {
  if (!completes_reference(c)) return false;
  if (p.fill < kReferenceLength) return false;
  expand_reference(0);
  p.read = p.fill;
  if (p.echoed > p.fill) p.echoed = p.fill;
  return true;
}

void reset_variable_recognition() {
  recognition = Recognition::kIdle;
}

}  // namespace brivet
