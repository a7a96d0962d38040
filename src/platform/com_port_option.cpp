#include "platform/com_port_option.h"

namespace brivet {

using namespace com_port;

ComPortRequest com_port_request(std::uint8_t command, std::uint32_t value) {
  ComPortRequest request;
  request.bytes[0] = command;
  if (command == kSetBaudRate) {
    for (int i = 0; i < 4; ++i)
      request.bytes[1 + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    request.size = 5;
  } else {
    request.bytes[1] = static_cast<std::uint8_t>(value);
    request.size = 2;
  }
  return request;
}

namespace {

// SET-CONTROL answers say which setting they are about by their value.
void read_control_answer(std::uint8_t value, ComPortAnswers& answers) {
  if (value == kFlowNone || value == kFlowXonXoff || value == kFlowHardware) answers.flow = value;
}

}  // namespace

bool read_com_port_answer(std::span<const std::uint8_t> bytes, ComPortAnswers& answers) {
  if (bytes.size() < 2 || bytes[0] < kServerOffset) return false;
  const std::uint8_t command = static_cast<std::uint8_t>(bytes[0] - kServerOffset);
  const std::uint8_t value = bytes[1];
  switch (command) {
    case kSetBaudRate:
      if (bytes.size() < 5) return false;
      answers.baud = (std::uint32_t{bytes[1]} << 24) | (std::uint32_t{bytes[2]} << 16) |
                     (std::uint32_t{bytes[3]} << 8) | bytes[4];
      break;
    case kSetDataSize:
      answers.data_size = value;
      break;
    case kSetParity:
      answers.parity = value;
      break;
    case kSetStopSize:
      answers.stop_size = value;
      break;
    case kSetControl:
      read_control_answer(value, answers);
      break;
    case kNotifyLineState:
      answers.line_state = value;
      break;
    case kNotifyModemState:
      answers.modem_state = value;
      break;
    case kSetModemStateMask:
    case kPurgeData:
      break;
    default:
      return false;
  }
  answers.answered |= 1U << command;
  return true;
}

}  // namespace brivet
