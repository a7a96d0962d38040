#include "logs/logs.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/print.h"

namespace brivet {
namespace {

LogFile make_log(std::uint8_t bit, const char* default_name, const char* closing_text) {
  return LogFile{bit, default_name, closing_text, default_name, nullptr, -1, LogFile::Buffer{}};
}

void show_on_new_line(Console& console, std::string_view text) {
  console.write(kLineBreak);
  console.write(text);
}

void empty_buffer(LogFile::Buffer& buffer) {
  buffer.write_position = 0;
  buffer.free_bytes = kLogBufferBytes;
}

// Gives false when the file took less than the buffer held; the buffer is emptied only
// after a write that succeeded.
bool write_out(LogFile& log) {
  if (!log.is_open() || log.buffer.write_position == 0) return true;
  const std::size_t count = static_cast<std::size_t>(log.buffer.write_position);
  const long written =
      log.files->write(log.handle, reinterpret_cast<const std::uint8_t*>(log.buffer.bytes), count);
  if (written < 0 || static_cast<std::size_t>(written) != count) return false;
  empty_buffer(log.buffer);
  return true;
}

// Closes the file (without a message when there is no console to show it on).
void close_one(LogFile& log, bool write_buffer, Console* console, std::uint8_t& log_files) {
  if (log.is_open()) {
    if (write_buffer) write_out(log);
    log.files->close(log.handle);
    log.files = nullptr;
    log.handle = -1;
    if (console != nullptr) show_on_new_line(*console, log.closing_text);
  }
  empty_buffer(log.buffer);
  log_files &= static_cast<std::uint8_t>(~log.bit);
}

// Stores one character; false when the buffer became full and could not be written.
bool buffer_char(LogFile& log, char ch) {
  LogFile::Buffer& b = log.buffer;
  b.bytes[b.write_position++] = ch;
  --b.free_bytes;
  if (b.free_bytes > 0) return true;
  return write_out(log);
}

// A missing file may be created and an ordinary writable one appended to; anything else
// (a directory, a read-only or hidden file, a device) is refused.
bool may_append_to(Files& files, const std::string& path) {
  const FileInfo info = files.file_info(path);
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  return info.kind == FileKind::kNone ||
         (info.kind == FileKind::kRegular && !info.is_read_only && !is_hidden_name(base));
}

}  // namespace

Logs::Logs()
    : packet_(make_log(kPacketLogBit, "PACKET.LOG", " Closing Packet log")),
      session_(make_log(kSessionLogBit, "BRIVET.LOG", " Closing Session log")),
      transaction_(make_log(kTransactionLogBit, "TRANSACT.LOG", " Closing Transaction log")) {}

Logs::~Logs() {
  std::uint8_t ignored = 0;
  for (LogFile* log : {&packet_, &session_, &transaction_}) close_one(*log, true, nullptr, ignored);
}

LogFile* Logs::log_of(std::uint8_t bit) {
  switch (bit) {
    case kPacketLogBit:
      return &packet_;
    case kSessionLogBit:
      return &session_;
    case kTransactionLogBit:
      return &transaction_;
    default:
      return nullptr;
  }
}

const LogFile* Logs::log_of(std::uint8_t bit) const {
  return const_cast<Logs*>(this)->log_of(bit);
}

Logs::OpenOutcome Logs::open(std::uint8_t log_bit, std::string_view name, Files& files,
                             std::uint8_t& log_files) {
  LogFile* log = log_of(log_bit);
  if (log == nullptr) return OpenOutcome::kUnableToOpen;
  if (!name.empty()) log->name = name;
  if (log->is_open()) return OpenOutcome::kAlreadyOpen;
  const std::string path = to_system_path(log->name);
  if (!may_append_to(files, path)) return OpenOutcome::kUnableToOpen;
  // The log keeps its own buffer and writes it unbuffered, so a full disk shows at once.
  const int handle = files.open_append(path);
  if (handle < 0) return OpenOutcome::kUnableToOpen;
  log->files = &files;
  log->handle = handle;
  empty_buffer(log->buffer);
  log_files |= log->bit;
  return OpenOutcome::kOpened;
}

void Logs::close_logs(std::uint8_t bits, Console& console, std::uint8_t& log_files) {
  for (LogFile* log : {&packet_, &session_, &transaction_}) {
    if (bits & log->bit) close_one(*log, true, &console, log_files);
  }
}

bool Logs::is_open(std::uint8_t log_bit) const {
  const LogFile* log = log_of(log_bit);
  return log != nullptr && log->is_open();
}

void Logs::packet_log_write(char ch, Console& console, std::uint8_t& log_files) {
  if (!packet_.is_open()) return;
  if (buffer_char(packet_, ch)) return;
  show_on_new_line(console, "?Error writing Packet log");
  close_one(packet_, false, &console, log_files);
}

bool Logs::session_log_write(char ch, Console& console) {
  if (!session_.is_open()) return true;
  if (buffer_char(session_, ch)) return true;
  // What the full buffer held is lost, so it never grows past its size.
  empty_buffer(session_.buffer);
  show_on_new_line(console, "?Error writing session log, suspending capture.");
  console.write(kLineBreak);
  return false;
}

void Logs::transaction_log_write(std::string_view text) {
  if (!transaction_.is_open()) return;
  transaction_.files->write(transaction_.handle, reinterpret_cast<const std::uint8_t*>(text.data()),
                            text.size());
}

std::string_view Logs::remembered_name(std::uint8_t log_bit) const {
  const LogFile* log = log_of(log_bit);
  return log != nullptr ? std::string_view(log->name) : std::string_view();
}

void Logs::reset(std::uint8_t& log_files) {
  for (LogFile* log : {&packet_, &session_, &transaction_}) {
    if (log->is_open()) log->files->close(log->handle);
    log->files = nullptr;
    log->handle = -1;
    empty_buffer(log->buffer);
    log->name = log->default_name;
  }
  log_files = 0;
}

}  // namespace brivet
