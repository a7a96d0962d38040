#include "parser/input_stack.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "parser/macro_store.h"
#include "parser/parser.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr std::uint8_t kCtrlZ = 26;
// The command-line text shares its buffer's count byte with the store's compaction, so
// it can be no longer than a count byte can hold.
constexpr std::size_t kMaxCommandLineText = 255;

void print_too_many_sources(Parser& p) {
  print_on_new_line(p.console(), "?Too many active Take files and Macros");
  print_line_break(p.console());
  ring_bell(p.console());
}

// Reserves a buffer of `buffer_bytes` after a count byte of `count_byte` under the hidden
// name of the next depth, and makes it the new top entry (of the in-memory kind).
bool push_buffer(Parser& p, std::size_t buffer_bytes, std::uint8_t count_byte) {
  if (free_definition_space(p) <= buffer_bytes + 1) {
    print_no_store_room(p);
    return false;
  }
  if (p.input.depth == kMaxInputDepth) {
    print_too_many_sources(p);
    return false;
  }
  const std::string name = hidden_buffer_name(p.input.depth + 1);
  delete_macro(p, name);
  const auto at = reserve_store_bytes(p, name, buffer_bytes + 1);
  if (!at) {
    print_on_new_line(p.console(), "?Too many macro names");
    return false;
  }
  macro_store(p)[*at] = count_byte;
  InputSource& s = p.input.stack[p.input.depth++];
  s = InputSource{};
  s.storage = *at;
  s.read_position = static_cast<std::uint16_t>(*at + 1);
  p.input.end_just_read = false;
  return true;
}

Files* files(Parser& p) {
  return p.system.files;
}

}  // namespace

int input_depth(Parser& p) {
  return p.input.depth;
}
bool source_active(Parser& p) {
  return p.input.depth > 0;
}
InputSource& top_source(Parser& p) {
  return p.input.stack[p.input.depth - 1];
}

std::string hidden_buffer_name(int at_depth) {
  return std::string{'\0', 'T', static_cast<char>('0' + at_depth)};
}

int input_source_next(Parser& p) {
  if (p.input.depth == 0) return kSourceEnd;
  InputSource& top = p.input.stack[p.input.depth - 1];
  if (top.remaining == 0) refill_take_buffer(p);
  if (top.remaining == 0) {
    p.input.end_just_read = true;
    return kSourceEnd;
  }
  --top.remaining;
  const std::uint8_t b = macro_store(p)[top.read_position++];
  p.input.end_just_read = b == kCtrlZ;
  return b;
}

bool source_end_just_read(Parser& p) {
  return p.input.end_just_read;
}

void refill_take_buffer(Parser& p) {
  if (p.input.depth == 0) return;
  InputSource& top = p.input.stack[p.input.depth - 1];
  if (top.kind != kTakeFileSource || files(p) == nullptr) {
    top.remaining = 0;
    return;
  }
  std::uint8_t* buffer = macro_store(p) + top.storage + 1;
  std::memset(buffer, ' ', kTakeBufferBytes);
  const long got = files(p)->read(top.handle, buffer, kTakeBufferBytes);
  top.remaining = static_cast<std::uint16_t>(got > 0 ? got : 0);
  top.read_position = static_cast<std::uint16_t>(top.storage + 1);
}

void pop_input_source(Parser& p) {
  if (p.input.depth == 0) return;
  InputSource& top = p.input.stack[p.input.depth - 1];
  if (top.kind == kTakeFileSource) {
    const int handle = top.handle;
    top.kind = kMemoryTextSource;
    top.handle = -1;
    if (files(p) != nullptr) files(p)->close(handle);
    delete_macro(p, hidden_buffer_name(p.input.depth));
  }
  --p.input.depth;
  p.last_read_depth = p.input.depth;
}

void pop_all_input_sources(Parser& p) {
  while (p.input.depth > 0) pop_input_source(p);
}

bool push_take_buffer(Parser& p) {
  return push_buffer(p, kTakeBufferBytes, static_cast<std::uint8_t>(kTakeBufferBytes));
}

bool push_macro_source(Parser& p, std::uint16_t definition) {
  if (p.input.depth == kMaxInputDepth) {
    print_too_many_sources(p);
    return false;
  }
  InputSource& s = p.input.stack[p.input.depth++];
  s = InputSource{};
  s.storage = definition;
  s.read_position = static_cast<std::uint16_t>(definition + 1);
  s.remaining = s.length = macro_store(p)[definition];
  p.input.end_just_read = false;
  return true;
}

bool push_text_source(Parser& p, std::string_view text) {
  if (text.size() > kMaxCommandLineText) {
    print_on_new_line(p.console(), "?Command line too long: at most 255 characters of commands");
    print_line_break(p.console());
    return false;
  }
  const std::size_t bytes = std::max(kTakeBufferBytes, text.size());
  if (!push_buffer(p, bytes, static_cast<std::uint8_t>(bytes))) return false;
  InputSource& s = top_source(p);
  std::memcpy(macro_store(p) + s.storage + 1, text.data(), text.size());
  s.remaining = s.length = static_cast<std::uint16_t>(text.size());
  return true;
}

bool rewind_top_source(Parser& p) {
  if (p.input.depth == 0) return false;
  InputSource& top = p.input.stack[p.input.depth - 1];
  if (top.kind == kTakeFileSource) {
    if (files(p) == nullptr || !files(p)->seek_start(top.handle)) return false;
    refill_take_buffer(p);
    return true;
  }
  top.read_position = static_cast<std::uint16_t>(top.storage + 1);
  top.remaining = top.length;
  return true;
}

int hide_input_stack(Parser& p) {
  const int saved = p.input.depth;
  p.input.hidden_depth = p.input.depth;
  p.input.depth = 0;
  return saved;
}

void restore_input_stack(Parser& p, int saved_depth) {
  p.input.depth = saved_depth;
  p.input.hidden_depth = 0;
}

void adjust_source_references(Parser& p, std::uint16_t removed_at, std::uint16_t size) {
  const int active = std::max(p.input.depth, p.input.hidden_depth);
  for (int i = 0; i < active; ++i) {
    InputSource& s = p.input.stack[i];
    if (s.storage > removed_at) {
      s.storage = static_cast<std::uint16_t>(s.storage - size);
      s.read_position = static_cast<std::uint16_t>(s.read_position - size);
    } else if (s.storage == removed_at) {
      // The source's own text is gone (a macro that redefined itself while running): it
      // ends instead of reading whatever moved into its place.
      if (s.kind == kTakeFileSource && files(p) != nullptr) files(p)->close(s.handle);
      s.kind = kMemoryTextSource;
      s.handle = -1;
      s.remaining = s.length = 0;
      s.read_position = s.storage;
    }
  }
}

void set_take_search_path(Parser& p, std::string path_value) {
  p.input.search_path = std::move(path_value);
}
const std::string& take_search_path(Parser& p) {
  return p.input.search_path;
}

namespace {

TakeOpen open_take_file(Parser& p, std::string_view name, bool report_missing,
                        std::string* distrust) {
  Files* f = files(p);
  const auto found = f != nullptr ? find_on_path(*f, name, p.input.search_path) : std::nullopt;
  if (found && distrust != nullptr) {
    *distrust = f->distrust_reason_of_name(*found);
    if (!distrust->empty()) return TakeOpen::kPassedOver;
  }
  // A FIFO is waited on until it has a writer: Control-C must be able to end that wait.
  if (found && p.system.console != nullptr) p.system.console->watch_control_c();
  const int handle = found ? f->open_read(*found) : -1;
  if (handle < 0 && p.command.interrupt_key == kInterruptCancel) return TakeOpen::kReported;
  if (handle >= 0 && distrust != nullptr) {
    *distrust = f->distrust_reason(handle);
    if (!distrust->empty()) {
      f->close(handle);
      return TakeOpen::kPassedOver;
    }
  }
  if (handle < 0 && found && f->last_open_error() != 0) {
    // The file is there: saying it is missing would send the user looking elsewhere.
    print_on_new_line(p.console(), "?Cannot read Take-file: ");
    print(p.console(), *found);
    print(p.console(), ": ");
    print(p.console(), std::strerror(f->last_open_error()));
    return TakeOpen::kReported;
  }
  if (handle < 0) {
    if (!report_missing) return TakeOpen::kPassedOver;
    print_on_new_line(p.console(), "?Cannot find Take-file: ");
    print(p.console(), found ? std::string_view(*found) : name);
    return TakeOpen::kReported;
  }
  if (!push_take_buffer(p)) {
    f->close(handle);
    return TakeOpen::kPassedOver;
  }
  InputSource& top = top_source(p);
  top.kind = kTakeFileSource;
  top.handle = handle;
  if (p.settings.take_echo != 0) print_line_break(p.console());
  refill_take_buffer(p);
  return TakeOpen::kOpened;
}

}  // namespace

TakeOpen take_open_file(Parser& p, std::string_view name, bool report_missing) {
  return open_take_file(p, name, report_missing, nullptr);
}

TakeOpen take_open_trusted_file(Parser& p, std::string_view name, std::string& distrust) {
  distrust.clear();
  return open_take_file(p, name, false, &distrust);
}

}  // namespace brivet
