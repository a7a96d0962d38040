// Reading one packet from the line into the packet buffer, with its time-out and the
// interruption keys. Used by both transfer directions, the server and the client commands.
#pragma once

#include <cstdint>

#include "protocol/packet_decoder.h"

namespace brivet {

struct Link;

// The type letter a time-out reports.
inline constexpr std::uint8_t kTimeoutType = 'T';

struct ReceiveResult {
  bool ok = false;
  // The packet's type letter; "T" on a time-out; the previous reception's letter when
  // this one failed before its type was read.
  std::uint8_t type = 0;
  std::uint8_t status = 0;
  // "C" or "E" when a key typed during this reception (or an interrupt signal, "C") asks to
  // end the transfer: the machine decides what that means (its state, an error packet for
  // "E", the notice). Reported once, by the reception that met it.
  std::uint8_t ended_by_key = 0;
  // The port failed: the transfer state is "A" and the failure is still to be shown.
  bool port_failed = false;
  // The block-check type this packet was read with (1 for S and I, a NAK's own for N, else
  // the one asked for); 0 when the reception failed before the type was known.
  std::uint8_t check_type = 0;
};

// Awaits one packet, reading packets other than S, I and N with the block check of type
// `block_check`. Sequence number and data length are left in `transfer`, the data in the
// packet buffer's data field (never beyond it, whatever the line sent).
ReceiveResult receive_packet(Link& link, std::uint8_t block_check);

// Reads the waiting interruption keys from the line's console (only from a keyboard, never
// waiting) into link.interrupt_key, and an interrupt signal that came since the line last
// looked as "C". False ("stop") after Return, Control-C or Control-E, or while a Control-C
// is pending.
bool poll_keyboard(Link& link, std::uint8_t& status);
bool poll_keyboard(Link& link);

// When the port has failed, the transfer can only end: its state becomes "A". True when
// it failed (the layer above shows the failure). Checked after every reception and failed
// send.
bool note_port_failure(Link& link);

}  // namespace brivet
