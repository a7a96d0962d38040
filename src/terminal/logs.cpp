#include "terminal/logs.h"

#include <cstdio>
#include <string>

#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr KeywordSpec kLogKeywords[] = {
    {"Packets", kPacketLogBit}, {"Session", kSessionLogBit}, {"Transaction", kTransactionLogBit}};
constexpr auto kLogTable = build_keyword_table<kLogKeywords>();

constexpr KeywordSpec kCloseKeywords[] = {{"All", kAllLogBits},
                                          {"Packets", kPacketLogBit},
                                          {"Session", kSessionLogBit},
                                          {"Transaction", kTransactionLogBit}};
constexpr auto kCloseTable = build_keyword_table<kCloseKeywords>();

constexpr const char* kLogHelp =
    "\n PACKET - during file transfers  (to default file PACKET.LOG)"
    "\n SESSION - during Connect mode   (to default file BRIVET.LOG)"
    "\n TRANSACTION - files transferred (to default file TRANSACT.LOG)"
    "\n  followed by an optional filename for the log.";
constexpr const char* kCloseHelp =
    "\n One of the following log files:\n ALL, Packets, Session, Transaction";

struct LogBuffer {
  char bytes[kLogBufferBytes] = {};
  int write_position = 0;
  int free_bytes = kLogBufferBytes;
};

struct Log {
  std::uint8_t bit;
  const char* default_name;
  const char* closing_text;
  std::string name;
  std::FILE* file = nullptr;
  LogBuffer buffer;
};

Log make_log(std::uint8_t bit, const char* default_name, const char* closing_text) {
  Log log{bit, default_name, closing_text, default_name, nullptr, LogBuffer{}};
  return log;
}

Log packet_log = make_log(kPacketLogBit, "PACKET.LOG", " Closing Packet log");
Log session_log = make_log(kSessionLogBit, "BRIVET.LOG", " Closing Session log");
Log transaction_log = make_log(kTransactionLogBit, "TRANSACT.LOG", " Closing Transaction log");

Log* log_of(std::uint8_t bit) {
  switch (bit) {
    case kPacketLogBit:
      return &packet_log;
    case kSessionLogBit:
      return &session_log;
    case kTransactionLogBit:
      return &transaction_log;
    default:
      return nullptr;
  }
}

void empty_buffer(LogBuffer& buffer) {
  buffer.write_position = 0;
  buffer.free_bytes = kLogBufferBytes;
}

// Gives false when the file took less than the buffer held; the buffer is emptied only
// after a write that succeeded.
bool write_out(Log& log) {
  if (log.file == nullptr || log.buffer.write_position == 0) return true;
  const std::size_t count = static_cast<std::size_t>(log.buffer.write_position);
  if (std::fwrite(log.buffer.bytes, 1, count, log.file) != count) return false;
  empty_buffer(log.buffer);
  return true;
}

void close_one(Log& log, bool write_buffer) {
  if (log.file != nullptr) {
    if (write_buffer) write_out(log);
    std::fclose(log.file);
    log.file = nullptr;
    print_on_new_line(log.closing_text);
  }
  empty_buffer(log.buffer);
  settings.log_files &= static_cast<std::uint8_t>(~log.bit);
}

// Stores one character; false when the buffer became full and could not be written.
bool buffer_char(Log& log, char ch) {
  LogBuffer& b = log.buffer;
  b.bytes[b.write_position++] = ch;
  --b.free_bytes;
  if (b.free_bytes > 0) return true;
  return write_out(log);
}

// The remembered name may be opened: a missing file is created, an ordinary writable
// one is appended to; anything else (a directory, a read-only or hidden file, a device)
// is refused.
std::FILE* open_for_append(const std::string& name) {
  const std::string path = to_system_path(name);
  if (sys().files != nullptr) {
    const FileInfo info = sys().files->file_info(path);
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (info.kind != FileKind::kNone &&
        (info.kind != FileKind::kRegular || info.is_read_only || is_hidden_name(base))) {
      return nullptr;
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "ab");
  // The log keeps its own buffer; the stream's would only delay the error of a full disk.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

void open_log(Log& log) {
  if (log.file != nullptr) {
    print_on_new_line("?Log file is already open");
    return;
  }
  log.file = open_for_append(log.name);
  if (log.file == nullptr) {
    print_on_new_line("?Unable to open that file");
    return;
  }
  empty_buffer(log.buffer);
  settings.log_files |= log.bit;
}

}  // namespace

CommandResult handle_log(Parser& p) {
  const std::optional<std::uint16_t> which = parse_keyword(p, KeywordTable(kLogTable), kLogHelp);
  if (!which) return CommandResult::kFailed;
  std::string name;
  if (!parse_word(p, name, " Output filename for the log")) return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  Log* log = log_of(static_cast<std::uint8_t>(*which));
  if (log == nullptr) return CommandResult::kUnchanged;
  if (!name.empty()) log->name = name;
  open_log(*log);
  return CommandResult::kUnchanged;
}

CommandResult handle_close(Parser& p) {
  const std::optional<std::uint16_t> which =
      parse_keyword(p, KeywordTable(kCloseTable), kCloseHelp);
  if (!which) return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (settings.log_files == 0) {
    print_on_new_line("?No open logging file");
    return CommandResult::kUnchanged;
  }
  close_logs(static_cast<std::uint8_t>(*which));
  return CommandResult::kUnchanged;
}

void close_logs(std::uint8_t bits) {
  for (Log* log : {&packet_log, &session_log, &transaction_log}) {
    if (bits & log->bit) close_one(*log, true);
  }
}

bool packet_log_is_open() {
  return packet_log.file != nullptr;
}

void packet_log_write(char ch) {
  if (packet_log.file == nullptr) return;
  if (buffer_char(packet_log, ch)) return;
  print_on_new_line("?Error writing Packet log");
  close_one(packet_log, false);
}

bool session_log_write(char ch) {
  if (session_log.file == nullptr) return true;
  if (buffer_char(session_log, ch)) return true;
  // What the full buffer held is lost, so it never grows past its size.
  empty_buffer(session_log.buffer);
  print_on_new_line("?Error writing session log, suspending capture.");
  print_line_break();
  return false;
}

bool transaction_log_is_open() {
  return transaction_log.file != nullptr;
}

void transaction_log_write(std::string_view text) {
  if (transaction_log.file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), transaction_log.file);
}

std::string_view remembered_log_name(std::uint8_t log_bit) {
  const Log* log = log_of(log_bit);
  return log != nullptr ? std::string_view(log->name) : std::string_view();
}

void reset_logs() {
  for (Log* log : {&packet_log, &session_log, &transaction_log}) {
    if (log->file != nullptr) std::fclose(log->file);
    log->file = nullptr;
    empty_buffer(log->buffer);
    log->name = log->default_name;
  }
  settings.log_files = 0;
}

}  // namespace brivet
