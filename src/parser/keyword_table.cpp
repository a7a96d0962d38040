#include "parser/keyword_table.h"

namespace brivet {

bool keyword_begins_with(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (fold_case(word[i]) != fold_case(text[i])) return false;
  return true;
}

KeywordMatch lookup_keyword(KeywordTable table, std::string_view word) {
  int matches = 0;
  KeywordEntry abbreviation;
  for (const KeywordEntry e : table) {
    if (!keyword_begins_with(e.text, word)) continue;
    if (e.text.size() == word.size()) return {MatchResult::kFound, e};
    if (++matches == 1) abbreviation = e;
  }
  if (matches == 1) return {MatchResult::kFound, abbreviation};
  return {matches == 0 ? MatchResult::kUnknown : MatchResult::kAmbiguous, {}};
}

}  // namespace brivet
