#include "platform/network_port_name.h"

#include <array>

namespace brivet {

namespace {

struct Scheme {
  std::string_view prefix;
  NetworkPortKind kind;
  std::string_view description;
};

constexpr std::array<Scheme, 3> kSchemes = {{
    {"tcp://", NetworkPortKind::kRawTcp, "raw TCP"},
    {"telnet://", NetworkPortKind::kTelnet, "telnet"},
    {"rfc2217://", NetworkPortKind::kRfc2217, "RFC 2217 (telnet COM-PORT-OPTION)"},
}};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

const Scheme* scheme_of(std::string_view name) {
  for (const Scheme& scheme : kSchemes) {
    if (starts_with_folded(name, scheme.prefix)) return &scheme;
  }
  return nullptr;
}

std::optional<std::uint16_t> parse_tcp_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A host name or an IPv4 address: letters, digits, dots, hyphens and underscores (names in
// local networks carry them), nothing a resolver could take for something else.
bool is_plain_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!fits) return false;
  }
  return true;
}

// Hex digits, colons, dots (an IPv4 tail) and a "%" zone.
bool is_ipv6_text(std::string_view host) {
  if (host.size() < 2 || host.size() > 64 || host.find(':') == std::string_view::npos) return false;
  for (const char c : host) {
    const bool fits = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == ':' || c == '.' || c == '%' || (c >= 'g' && c <= 'z');
    if (!fits) return false;
  }
  return true;
}

}  // namespace

bool is_network_port_name(std::string_view name) {
  return scheme_of(name) != nullptr;
}

std::optional<NetworkPortName> parse_network_port_name(std::string_view name) {
  const Scheme* scheme = scheme_of(name);
  if (scheme == nullptr) return std::nullopt;
  std::string_view rest = name.substr(scheme->prefix.size());
  // A trailing "/" as in a URL is allowed.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return std::nullopt;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    if (!is_ipv6_text(host)) return std::nullopt;
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (!is_plain_host(host)) return std::nullopt;
  }
  const std::optional<std::uint16_t> tcp_port = parse_tcp_port(port);
  if (!tcp_port) return std::nullopt;
  return NetworkPortName{scheme->kind, std::string(host), *tcp_port};
}

std::string describe_network_port(const NetworkPortName& name) {
  std::string_view kind;
  for (const Scheme& scheme : kSchemes) {
    if (scheme.kind == name.kind) kind = scheme.description;
  }
  std::string text(kind);
  text += " to ";
  text += name.host;
  text += " port ";
  text += std::to_string(name.tcp_port);
  return text;
}

}  // namespace brivet
