// The three log files (packet, session, transaction): their remembered names, open files
// and buffered writers. Used by LOG and CLOSE, the packet trace, connect mode and the
// script commands, the statistics (transaction entries), SHOW LOGGING and the exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivet {

class Console;
class Files;

// The bits of `log_files` (settings) and the values of the LOG and CLOSE keywords.
inline constexpr std::uint8_t kPacketLogBit = 2;
inline constexpr std::uint8_t kSessionLogBit = 4;
inline constexpr std::uint8_t kTransactionLogBit = 8;
inline constexpr std::uint8_t kAllLogBits = 14;

// The packet and session logs are written through buffers of this size.
inline constexpr int kLogBufferBytes = 256;

// One log: its remembered name, its open file and (packet and session logs) its buffer.
struct LogFile {
  struct Buffer {
    char bytes[kLogBufferBytes] = {};
    int write_position = 0;
    int free_bytes = kLogBufferBytes;
  };
  std::uint8_t bit;
  const char* default_name;
  const char* closing_text;
  std::string name;
  Files* files = nullptr;  // while open: what the handle belongs to
  int handle = -1;
  Buffer buffer;

  bool is_open() const { return handle >= 0; }
};

// The functions that open or close a log keep the bits of `log_files` (passed in) in step
// with the open files. An open log writes through the Files it was opened with, which must
// outlive its being open.
class Logs {
 public:
  enum class OpenOutcome { kOpened, kAlreadyOpen, kUnableToOpen };

  Logs();
  // Closes what is still open without messages.
  ~Logs();
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  // Opens the log of `log_bit` (one of the bits above) for appending. A name that is not
  // empty becomes the log's remembered name first, even when the log turns out to be open
  // already; the remembered name is then opened: a missing file is created, an ordinary
  // writable one is appended to, anything else (a directory, a read-only or hidden file,
  // a device) is refused. An opened log's bit is set in `log_files`.
  OpenOutcome open(std::uint8_t log_bit, std::string_view name, Files& files,
                   std::uint8_t& log_files);

  // Closes the logs whose bits are given, in the order packet, session, transaction, with a
  // " Closing ... log" line on the console for each that was open; clears their bits.
  void close_logs(std::uint8_t bits, Console& console, std::uint8_t& log_files);

  bool is_open(std::uint8_t log_bit) const;

  // One character into the packet log's buffer; a failed write of the buffer is reported
  // on the console and closes the log (clearing its bit). Nothing happens while it is closed.
  void packet_log_write(char ch, Console& console, std::uint8_t& log_files);
  // One character into the session log's buffer. False when writing the buffer out failed:
  // the message has been shown and connect mode should suspend its capture (the log stays
  // open).
  bool session_log_write(char ch, Console& console);
  // Writes straight to the open transaction log; errors are not checked (a full disk
  // loses the entry). Nothing happens while the log is closed.
  void transaction_log_write(std::string_view text);

  // The remembered name of a log (one of the bits above), for SHOW LOGGING.
  std::string_view remembered_name(std::uint8_t log_bit) const;

  // Closes every log without messages, forgets the remembered names and clears
  // `log_files` (tests).
  void reset(std::uint8_t& log_files);

 private:
  LogFile* log_of(std::uint8_t bit);
  const LogFile* log_of(std::uint8_t bit) const;

  LogFile packet_;
  LogFile session_;
  LogFile transaction_;
};

}  // namespace brivet
