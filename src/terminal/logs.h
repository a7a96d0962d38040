// The three log files (packet, session, transaction): their remembered names, open files
// and the buffered writers. Used by LOG and CLOSE, the packet layer, connect mode and the
// script commands, the statistics (transaction entries), SHOW LOGGING and the exit.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/command_result.h"

namespace brivet {

struct Parser;

// The bits of `log_files` (settings) and the values of the LOG and CLOSE keywords.
inline constexpr std::uint8_t kPacketLogBit = 2;
inline constexpr std::uint8_t kSessionLogBit = 4;
inline constexpr std::uint8_t kTransactionLogBit = 8;
inline constexpr std::uint8_t kAllLogBits = 14;

// The packet and session logs are written through buffers of this size.
inline constexpr int kLogBufferBytes = 256;

// LOG log-keyword [file name] and CLOSE log-keyword.
[[nodiscard]] CommandResult handle_log(Parser& p);
[[nodiscard]] CommandResult handle_close(Parser& p);

// Closes the logs whose bits are given, in the order packet, session, transaction, with a
// " Closing ... log" line for each that was open; clears their bits in `log_files`.
void close_logs(std::uint8_t bits);

bool packet_log_is_open();
// One character into the packet log's buffer; a failed write closes the log.
void packet_log_write(char ch);
// One character into the session log's buffer. False when writing the buffer out failed:
// the message has been shown and connect mode should suspend its capture.
bool session_log_write(char ch);

bool transaction_log_is_open();
// Writes straight to the open transaction log; errors are not checked (a full disk
// loses the entry). Nothing happens while the log is closed.
void transaction_log_write(std::string_view text);

// The remembered name of a log (one of the bits above), for SHOW LOGGING.
std::string_view remembered_log_name(std::uint8_t log_bit);

// Closes every log without messages and forgets the remembered names (tests).
void reset_logs();

}  // namespace brivet
