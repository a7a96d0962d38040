// A fresh packet layer with a fake line, console and clock installed, for the tests of
// the port operations, framing, reception and the parameter exchange.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "line_state.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "test_program_state.h"
#include "test_session.h"

namespace brivet {

class ProtocolFixture : public ::testing::Test {
 protected:
  static inline Link& link = program_link();
  void SetUp() override {
    saved_ = sys();
    sys().console = &console_;
    sys().clock = &clock_;
    program_link().port.device = &port_;
    reset_line_state();
    use_plain_exchange(link);
    link.packet_layer.trace = &trace_;
    port_.closes = 0;
  }
  void TearDown() override {
    port_.peer = nullptr;
    link.packet_layer.trace = nullptr;
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // Puts text into the data field as the packet's data.
  static void set_data(std::string_view text) {
    std::copy(text.begin(), text.end(), link.packet.data());
    link.transfer.data_length = static_cast<std::uint16_t>(text.size());
  }
  static std::string data_text() {
    return std::string(reinterpret_cast<const char*>(link.packet.data()),
                       link.transfer.data_length);
  }
  // The bytes of a packet as send_packet frames it with the current parameters.
  std::string frame(std::uint8_t type, int seq, std::string_view data) {
    set_data(data);
    link.transfer.packet_seq = static_cast<std::uint16_t>(seq);
    EXPECT_TRUE(send_packet(link, type, link.params.block_check));
    // A frame made for the line to deliver is not one this side sent: no echo to ignore.
    link.packet_layer.last_sent_type = 0;
    return port_.take_written();
  }

  // The text of packets on the console while debug is on, as the program shows it
  // outside the transfer display.
  class ConsoleTrace : public PacketTrace {
   public:
    bool begin(TraceDirection) override { return settings.debug != 0; }
    void write(std::string_view text) override { print(*sys().console, text); }
  };

  ConsoleTrace trace_;
  FakeClock clock_;
  FakeConsole console_;
  FakePort port_{&clock_};

 private:
  System saved_;
};

}  // namespace brivet
