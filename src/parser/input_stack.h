// The stack of input sources (command files, macros, the command-line text) that feed the
// parser before the keyboard. Used by the character reader, TAKE, DO, ASK, GOTO, SET COUNT,
// IF COUNT and SHOW; the buffers live in the macro store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

inline constexpr int kMaxInputDepth = 25;
inline constexpr int kSourceEnd = -1;
inline constexpr std::uint8_t kTakeFileSource = 0xFE;
inline constexpr std::uint8_t kMemoryTextSource = 0xFF;
inline constexpr std::size_t kTakeBufferBytes = 128;

// One stack entry. Storage and read position are offsets into the macro store, so that
// compaction of the store can move them.
struct InputSource {
  std::uint8_t kind = kMemoryTextSource;
  int handle = -1;                  // the open file of a command file
  std::uint16_t storage = 0;        // the count byte in front of the stored bytes
  std::uint16_t read_position = 0;  // the next byte to deliver
  std::uint16_t remaining = 0;      // bytes left to deliver from the storage
  std::uint16_t length = 0;         // the whole text of an in-memory source, for rewinding
  std::uint16_t count = 0;          // the loop counter of SET COUNT and IF COUNT
};

struct Parser;

// The stack itself and the search path of command files.
struct InputStack {
  std::array<InputSource, kMaxInputDepth> stack{};
  int depth = 0;
  int hidden_depth = 0;  // the depth ASK has hidden, 0 when nothing is hidden
  bool end_just_read = false;
  std::string search_path;
};

int input_depth(Parser& p);
bool source_active(Parser& p);
// The innermost source; only while source_active(p).
InputSource& top_source(Parser& p);

// The next byte of the top source (refilling a command file's buffer when it is used up),
// or kSourceEnd when it has nothing more.
int input_source_next(Parser& p);
// True right after the top source delivered its end (or a Control-Z) and nothing has been
// read since: the reader has already ended that source.
bool source_end_just_read(Parser& p);

// Ends the top entry (frees a command file's buffer and closes the file). Nothing when the
// stack is empty.
void pop_input_source(Parser& p);
void pop_all_input_sources(Parser& p);

// Reserves a 128-byte buffer in the macro store for a new top entry and pushes it. False,
// after printing the reason, when the store or the stack is full.
[[nodiscard]] bool push_take_buffer(Parser& p);
// Reads the next block of the top entry's file; an in-memory text just ends.
void refill_take_buffer(Parser& p);
// Pushes a macro's definition (its count byte at `definition`), read in place. False,
// after printing the reason, when the stack is full.
bool push_macro_source(Parser& p, std::uint16_t definition);
// Pushes the command-line text in a buffer of its own under the hidden name of its depth
// (at least a take buffer's size, so that the appended EXIT always fits). False, after
// printing the reason, when it does not fit.
bool push_text_source(Parser& p, std::string_view text);
// Back to the first byte of the top source (for a label search). False when a command
// file could not be repositioned.
[[nodiscard]] bool rewind_top_source(Parser& p);

// ASK reads its answer from the keyboard with the whole stack out of sight.
int hide_input_stack(Parser& p);
void restore_input_stack(Parser& p, int depth);

// The store has moved everything after `removed_at` down by `size` bytes.
void adjust_source_references(Parser& p, std::uint16_t removed_at, std::uint16_t size);

// The directories searched for command files given without a directory.
void set_take_search_path(Parser& p, std::string path_value);
const std::string& take_search_path(Parser& p);

enum class TakeOpen {
  kOpened,
  // Not found or not readable, and said so: the command that asked ends with an error.
  kReported,
  // Not found with `report_missing` off, or no room on the stack (which says so itself).
  kPassedOver,
};

// Finds, opens and pushes a command file as TAKE does. A file that is there but cannot be
// read is reported with the reason; with `report_missing` off a file that cannot be found
// is passed over silently.
[[nodiscard]] TakeOpen take_open_file(Parser& p, std::string_view name, bool report_missing = true);
// The same for a file that is taken only when no other user could have put it there: one
// that Files::distrust_reason speaks against is closed again, and its reason is given.
[[nodiscard]] TakeOpen take_open_trusted_file(Parser& p, std::string_view name,
                                              std::string& distrust);

// The hidden name of a buffer at a depth: NUL, "T", "0" + depth.
std::string hidden_buffer_name(int depth);

}  // namespace brivet
