// The names of serial ports across the network: tcp://, telnet:// and rfc2217:// with a
// host and a TCP port. Used by the network serial port, the port chooser and SHOW.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivet {

enum class NetworkPortKind {
  kRawTcp,   // the bytes as they are
  kTelnet,   // telnet in binary mode both ways
  kRfc2217,  // telnet with the COM-PORT-OPTION: the remote line's settings from here
};

struct NetworkPortName {
  NetworkPortKind kind = NetworkPortKind::kRawTcp;
  std::string host;  // a name, an IPv4 address or an IPv6 address (without its brackets)
  std::uint16_t tcp_port = 0;
};

// True when the name starts like a network port name (a scheme this program knows), so it
// is never taken for a device path, even when the rest of it is wrong.
bool is_network_port_name(std::string_view name);
// The parts of "tcp://HOST:PORT", "telnet://HOST:PORT" or "rfc2217://HOST:PORT" (the scheme
// in any case; HOST a name, an IPv4 address or "[IPv6]"; PORT 1 to 65535); nothing when the
// name is not one of those.
std::optional<NetworkPortName> parse_network_port_name(std::string_view name);
// What SHOW says of a network port: "RFC 2217 (telnet COM-PORT-OPTION) to HOST port PORT".
std::string describe_network_port(const NetworkPortName& name);

}  // namespace brivet
