// A fresh sending side with a fake console, clock, line and files, and the scripted
// receiver attached to the line. Used by the send state-machine and SEND command tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "command_status.h"
#include "fake_clock.h"
#include "fake_console.h"
#include "fake_files.h"
#include "fake_port.h"
#include "logs/logs.h"
#include "parser/input_stack.h"
#include "parser/parser.h"
#include "platform/system.h"
#include "program_state.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "settings/port_info.h"
#include "settings/settings.h"
#include "test_program_state.h"
#include "test_receiver.h"
#include "test_system.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/file_select.h"
#include "transfer/send.h"
#include "transfer/statistics.h"

namespace brivet {

class SendFixture : public ::testing::Test {
 protected:
  static inline Link& link = program_link();
  static inline Engine& engine = program_engine();
  void SetUp() override {
    saved_ = sys();
    sys().console = &console_;
    sys().clock = &clock_;
    program_link().port.device = &port_;
    sys().files = &files_;
    reset_program_state();
    settings.display = kDisplaySerial;
  }
  void TearDown() override {
    port_.peer = nullptr;
    sys() = saved_;
    program_link().port.device = nullptr;
  }

  // Runs a send of the file pattern against the receiver.
  void send(TestReceiver& receiver, const std::string& pattern, const std::string& as_name = "",
            bool mail = false) {
    receiver.attach(port_);
    engine.request.file_spec = pattern;
    engine.request.as_name = as_name;
    engine.request.mail_mode = mail;
    store_result(finish_transfer_command(engine, command, send_result(send_files(engine))));
    port_.peer = nullptr;
  }

  // Packets of a type that repeat the one before them (same type and sequence number).
  static int resent(const TestReceiver& r, char type) {
    int count = 0;
    const auto& p = r.packets();
    for (std::size_t i = 1; i < p.size(); ++i) {
      if (p[i].type == type && p[i - 1].type == type && p[i].seq == p[i - 1].seq) ++count;
    }
    return count;
  }

  static int count_of(const TestReceiver& r, char type) {
    int count = 0;
    for (const ReceivedPacket& p : r.packets()) count += p.type == type;
    return count;
  }

  FakeClock clock_;
  FakeConsole console_;
  FakePort port_{&clock_};
  FakeFiles files_;

 private:
  System saved_;
};

}  // namespace brivet
