#include "support/fake_console.h"

namespace brivet {

void FakeConsole::type_text(std::string_view text) {
  for (char c : text) keys_.push_back({static_cast<unsigned char>(c), std::string(1, c)});
}

void FakeConsole::type_key(KeyCode key) {
  keys_.push_back({key, key < kExtendedKey ? std::string(1, static_cast<char>(key)) : ""});
}

void FakeConsole::type_key(KeyCode key, std::string_view bytes) {
  keys_.push_back({key, std::string(bytes)});
}

std::string FakeConsole::take_output() {
  std::string fresh = output_.substr(taken_);
  taken_ = output_.size();
  return fresh;
}

std::optional<KeyCode> FakeConsole::read_key() {
  if (keys_.empty()) return std::nullopt;
  const KeyCode key = keys_.front().key;
  last_bytes_ = keys_.front().bytes;
  keys_.pop_front();
  return key;
}

std::optional<KeyCode> FakeConsole::wait_key() {
  ++flushes_;
  if (keys_.empty() && device) ++empty_waits_;
  return read_key();
}

}  // namespace brivet
