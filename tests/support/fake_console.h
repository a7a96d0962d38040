// An in-memory console for unit tests: keys queued by the test, output collected.
// Used by every unit test that reads keys or draws on the screen.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace brivet {

class FakeConsole : public Console {
 public:
  // Terminal (true) or redirected input (false, where the queue is the file and its end is
  // the end of input).
  bool device = true;
  int rows = 25;
  int columns = 80;
  bool output_terminal = true;

  void type_text(std::string_view text);
  void type_key(KeyCode key);
  // A key with the bytes a terminal sent for it.
  void type_key(KeyCode key, std::string_view bytes);
  std::size_t keys_left() const { return keys_.size(); }

  const std::string& output() const { return output_; }
  // Everything written since the last call.
  std::string take_output();

  // wait_key() found no key on a terminal, where a real console would wait forever; a
  // test that gets here typed too few keys.
  int empty_waits() const { return empty_waits_; }
  int flushes() const { return flushes_; }
  int writes() const { return writes_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }

  bool is_device() override { return device; }
  bool output_is_terminal() override { return output_terminal; }
  bool input_ready() override { return device || !keys_.empty(); }
  std::optional<KeyCode> read_key() override;
  std::optional<KeyCode> wait_key() override;
  std::string_view last_key_bytes() override { return last_bytes_; }
  void write(std::string_view text) override {
    ++writes_;
    output_.append(text);
  }
  bool ended_with_return() override { return !output_.empty() && output_.back() == '\r'; }
  void flush() override { ++flushes_; }
  int screen_rows() override { return rows; }
  int screen_columns() override { return columns; }
  int input_fd() override { return -1; }
  bool key_pending() override { return !keys_.empty(); }
  void suspend() override { ++suspends_; }
  void resume() override { ++resumes_; }

 private:
  struct TypedKey {
    KeyCode key;
    std::string bytes;
  };
  std::deque<TypedKey> keys_;
  std::string last_bytes_;
  std::string output_;
  std::size_t taken_ = 0;
  int empty_waits_ = 0;
  int flushes_ = 0;
  int writes_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
};

}  // namespace brivet
