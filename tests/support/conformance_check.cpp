#include "conformance_check.h"

#include <algorithm>

namespace brivet {
namespace {

int unchar_of(char c) {
  return static_cast<unsigned char>(c) - 32;
}

bool all_of(std::string_view text, std::string_view allowed) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

constexpr std::string_view kDigits = "0123456789";

}  // namespace

void ConformanceCheck::violation(std::string what) {
  violations_.push_back(std::move(what));
}

std::string ConformanceCheck::report() const {
  std::string all;
  for (const std::string& v : violations_) all += v + "\n";
  return all;
}

// Each attribute is a letter, a length character and that many characters, to the end of
// the field; the described ones hold what their description says. A letter the
// description does not use is allowed: a receiver skips it by its length.
void ConformanceCheck::attributes(std::string_view data) {
  std::size_t i = 0;
  while (i < data.size()) {
    if (i + 1 >= data.size()) {
      violation("attribute " + std::string(1, data[i]) + " without a length");
      return;
    }
    const char letter = data[i];
    const int n = unchar_of(data[i + 1]);
    if (n < 0 || i + 2 + static_cast<std::size_t>(n) > data.size()) {
      violation("attribute " + std::string(1, letter) + " runs past the field");
      return;
    }
    const std::string_view value = data.substr(i + 2, static_cast<std::size_t>(n));
    i += 2 + static_cast<std::size_t>(n);
    const bool bad =
        ((letter == '1' || letter == '!') && (value.empty() || !all_of(value, kDigits))) ||
        (letter == '#' && !all_of(value, "0123456789 :")) || (letter == '+' && value.empty());
    if (bad) violation("attribute " + std::string(1, letter) + " holds " + std::string(value));
  }
}

// The described order of a batch: S, then for each file F (or X), at most one A, D..., Z,
// and B at the end.
bool ConformanceCheck::follows(char type) const {
  switch (type) {
    case 'S':
      return last_type_ == 0;
    case 'F':
    case 'X':
    case 'B':
      return last_type_ == 'S' || last_type_ == 'Z';
    case 'A':
      return last_type_ == 'F' || last_type_ == 'X';
    case 'D':
    case 'Z':
      return last_type_ == 'F' || last_type_ == 'X' || last_type_ == 'A' || last_type_ == 'D';
    case 'E':
      return true;
    default:
      return false;
  }
}

void ConformanceCheck::sender_packet(char type, int seq, std::string_view data) {
  const std::string which = std::string(1, type) + std::to_string(seq);
  if (type == last_type_ && seq == last_seq_) return;  // a repetition
  if (!follows(type)) violation(which + " after " + std::string(1, last_type_ ? last_type_ : '-'));
  if (last_seq_ >= 0 && type != 'E' && seq != (last_seq_ + 1) % 64)
    violation(which + " after sequence number " + std::to_string(last_seq_));
  switch (type) {
    case 'A':
      attributes(data);
      break;
    case 'Z':
      if (!data.empty() && data != "D") violation(which + " carries " + std::string(data));
      break;
    case 'B':
      if (!data.empty()) violation(which + " carries " + std::string(data));
      break;
    case 'F':
    case 'X':
    case 'D':
      if (type != 'X' && data.empty()) violation(which + " is empty");
      break;
    default:
      break;
  }
  last_type_ = type;
  last_seq_ = seq;
}

void ConformanceCheck::receiver_answer(char answered, char type, std::string_view data) {
  const std::string which = std::string(1, type) + " to " + std::string(1, answered) + " with \"" +
                            std::string(data) + "\"";
  if (type == 'E') return;
  if (type == 'N') {
    if (!data.empty()) violation(which);
    return;
  }
  if (type != 'Y') {
    violation(which);
    return;
  }
  switch (answered) {
    case 'S':
      return;  // the receiver's own Send-Init field
    case 'A':
      if (!data.empty() && !(data.size() == 2 && data[0] == 'N')) violation(which);
      return;
    case 'D':
      if (!data.empty() && data != "X" && data != "Z") violation(which);
      return;
    default:
      if (!data.empty()) violation(which);
      return;
  }
}

}  // namespace brivet
