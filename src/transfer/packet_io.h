// The transfers' packets as the user sees them: each send and reception goes through the
// packet layer and what it reports (8-bit data, an interruption, a failed port) is shown;
// the packet trace writes every packet to the debug display and the packet log. Used by
// both transfer directions, the server and the client commands; the trace by start-up.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/packet.h"
#include "protocol/packet_trace.h"
#include "protocol/protocol_params.h"
#include "protocol/receive_packet.h"

namespace brivet {

struct Engine;

// `block_check` is kWorkingCheck or the type an exchange always uses.
SendResult transfer_send(Engine& engine, std::uint8_t type,
                         std::uint8_t block_check = kWorkingCheck);
// Inside a sliding window (data and its answers, with the working check): what has
// arrived is kept; `more_follow` as for send_packet_keeping_input.
SendResult transfer_send_keeping_input(Engine& engine, std::uint8_t type, bool more_follow = false);
// Error packets are sent for the other side's sake: whether one went out changes nothing here.
void transfer_send_error(Engine& engine, std::string_view message,
                         std::uint8_t block_check = kWorkingCheck);
ReceiveResult transfer_receive(Engine& engine, std::uint8_t block_check = kWorkingCheck);
// Shows what a send through the packet layer met.
void show_send_facts(Engine& engine, const SendResult& result);
// Prepares the engine's port (opening the device if need be) and says at once what the open
// met: a warning, or why the device cannot be opened (then false).
bool prepare_port(Engine& engine);

// The text of one engine's packets on its console while debug is on (on rows 13 and 15 of its
// form with the Packets debug bit) and in the packet log while it is open. Each engine has its
// own, which its line traces to.
class EngineTrace : public PacketTrace {
 public:
  explicit EngineTrace(const Engine& engine) : engine_(engine) {}
  bool begin(TraceDirection direction) override;
  void write(std::string_view text) override;

 private:
  const Engine& engine_;
  bool to_screen_ = false;
  bool to_log_ = false;
};

}  // namespace brivet
