// RFC 2217's COM-PORT-OPTION: the requests that set a remote serial line and what the
// server's answers say it really set. Fed subnegotiations, it does no I/O; used by the
// network serial port.
#pragma once

#include <cstdint>
#include <span>

namespace brivet {

namespace com_port {
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
// A server's answer carries the request's number plus this.
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kLastCommand = kPurgeData;

// SET-PARITY, SET-STOPSIZE and PURGE-DATA values; 0 asks for the current value.
inline constexpr std::uint8_t kRequestValue = 0;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopOne = 1;
inline constexpr std::uint8_t kStopTwo = 2;
inline constexpr std::uint8_t kPurgeReceived = 1;

// SET-CONTROL values.
inline constexpr std::uint8_t kFlowNone = 1;
inline constexpr std::uint8_t kFlowXonXoff = 2;
inline constexpr std::uint8_t kFlowHardware = 3;
inline constexpr std::uint8_t kBreakOn = 5;
inline constexpr std::uint8_t kBreakOff = 6;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;

// The modem lines of NOTIFY-MODEMSTATE that SET-MODEMSTATE-MASK asks for: carrier detect,
// ring indicator, data set ready and clear to send, and their changes. The state bits have
// the values the program reports modem lines with (serial_port.h).
inline constexpr std::uint8_t kModemMask = 0xFB;
inline constexpr std::uint8_t kModemStateLines = 0xF0;
}  // namespace com_port

// One request as the bytes of its subnegotiation after the option: the command, then the
// baud rate in four bytes (network order) or the one-byte value.
struct ComPortRequest {
  std::uint8_t bytes[5] = {};
  int size = 0;
  std::span<const std::uint8_t> span() const { return {bytes, static_cast<std::size_t>(size)}; }
};
ComPortRequest com_port_request(std::uint8_t command, std::uint32_t value);

// What the server said it has set, and the modem lines it last reported.
struct ComPortAnswers {
  std::uint32_t baud = 0;  // 0 until answered
  std::uint8_t data_size = 0;
  std::uint8_t parity = 0;
  std::uint8_t stop_size = 0;  // 1, 2, or 3 for 1.5; 0 until answered
  std::uint8_t flow = 0;       // kFlowNone, kFlowXonXoff or kFlowHardware; 0 until answered
  std::uint8_t modem_state = 0;
  std::uint8_t line_state = 0;
  // Bit n set: an answer to command n has come since it was last cleared.
  std::uint32_t answered = 0;

  bool has_answered(std::uint8_t command) const { return (answered >> command) & 1U; }
  void forget_answer(std::uint8_t command) { answered &= ~(1U << command); }
};

// Takes in one subnegotiation of the option (the bytes after the option code); false when
// it is not a server's answer or notification that this side reads.
bool read_com_port_answer(std::span<const std::uint8_t> bytes, ComPortAnswers& answers);

}  // namespace brivet
