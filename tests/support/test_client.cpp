#include "support/test_client.h"

#include <cstdint>

#include "protocol/packet.h"

namespace brivet {
namespace {

constexpr char kMark = 1;
constexpr int kSpace = 32;

char printable(int n) {
  return static_cast<char>(n + kSpace);
}
int value_of(char c) {
  return static_cast<unsigned char>(c) - kSpace;
}

bool is_control_form(unsigned char c) {
  const unsigned char low = c & 0x7F;
  return low >= 0x3F && low <= 0x5F;
}

}  // namespace

std::string frame_packet(char type, int seq, std::string_view data) {
  std::string body;
  body += printable(static_cast<int>(data.size()) + 3);
  body += printable(seq);
  body += type;
  body.append(data);
  const std::uint32_t sum =
      sum_bytes(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<int>(body.size()));
  return std::string(1, kMark) + body + printable(checksum1(sum)) + "\r";
}

std::string encode_text(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      out += '#';
      out += static_cast<char>(c ^ 64);
    } else if (c == '#' || c == '~') {
      out += '#';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string decode_text(std::string_view data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    int times = 1;
    if (data[i] == '~' && i + 2 < data.size()) {
      times = value_of(data[i + 1]);
      i += 2;
    }
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '#' && i + 1 < data.size()) {
      c = static_cast<unsigned char>(data[++i]);
      if (is_control_form(c)) c ^= 64;
    }
    out.append(static_cast<std::size_t>(times), static_cast<char>(c));
  }
  return out;
}

std::vector<WirePacket> parse_packets(std::string_view bytes) {
  std::vector<WirePacket> packets;
  std::size_t at = 0;
  while ((at = bytes.find(kMark, at)) != std::string_view::npos) {
    if (at + 5 > bytes.size()) break;
    const int length = value_of(bytes[at + 1]);
    if (length < 3 || at + 2 + static_cast<std::size_t>(length) > bytes.size()) {
      ++at;
      continue;
    }
    const std::string_view body = bytes.substr(at + 1, static_cast<std::size_t>(length));
    const std::uint32_t sum = sum_bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                        static_cast<int>(body.size()));
    if (printable(checksum1(sum)) == bytes[at + 1 + static_cast<std::size_t>(length)]) {
      packets.push_back({body[2], value_of(body[1]), std::string(body.substr(3))});
      at += 2 + static_cast<std::size_t>(length);
    } else {
      ++at;
    }
  }
  return packets;
}

std::string basic_send_init() {
  return "~* @-#Y1~";
}

TestClient::TestClient(FakePort& port) : port_(port) {
  port_.peer = [this](FakePort& p) { on_line(p); };
}

TestClient::~TestClient() {
  port_.peer = nullptr;
}

void TestClient::request(char type, std::string_view data) {
  items_.push_back({{frame_packet(type, 0, encode_text(data))}});
}

void TestClient::generic(char letter, const std::vector<std::string>& arguments) {
  std::string data(1, letter);
  for (const std::string& a : arguments) {
    data += printable(static_cast<int>(a.size()));
    data += a;
  }
  request('G', data);
}

void TestClient::send_file(const std::string& name, const std::string& contents) {
  Item item;
  item.frames.push_back(frame_packet('S', 0, basic_send_init()));
  item.frames.push_back(frame_packet('F', 1, encode_text(name)));
  int seq = 2;
  for (std::size_t at = 0; at < contents.size(); at += 40)
    item.frames.push_back(frame_packet('D', seq++, encode_text(contents.substr(at, 40))));
  item.frames.push_back(frame_packet('Z', seq++ % 64, ""));
  item.frames.push_back(frame_packet('B', seq % 64, ""));
  items_.push_back(item);
}

void TestClient::deliver(const std::string& frame) {
  last_frame_ = frame;
  port_.deliver(frame);
}

void TestClient::start_next() {
  if (items_.empty()) return;
  current_ = items_.front();
  items_.pop_front();
  active_ = true;
  receiving_ = false;
  answer_ = ClientAnswer{};
  next_frame_ = 1;
  deliver(current_.frames.front());
}

void TestClient::finish(char type, const std::string& data) {
  answer_.type = type;
  answer_.data = data;
  answers.push_back(answer_);
  active_ = false;
  receiving_ = false;
}

void TestClient::on_line(FakePort& port) {
  const std::string& written = port.written();
  // Whole packets only: an unfinished one is read again next time.
  const std::size_t end = written.rfind('\r');
  if (end != std::string::npos && end + 1 > read_) {
    const std::vector<WirePacket> packets =
        parse_packets(std::string_view(written).substr(read_, end + 1 - read_));
    read_ = end + 1;
    for (const WirePacket& p : packets) {
      seen.push_back(p);
      handle(p);
    }
  }
  const bool is_waiting = written.size() == last_written_size_;
  last_written_size_ = written.size();
  if (active_ || port.incoming_left() != 0) return;
  if (!items_.empty()) {
    start_next();
  } else if (is_waiting && when_idle) {
    when_idle();
  }
}

void TestClient::handle_transfer(const WirePacket& p) {
  switch (p.type) {
    case 'S':
      deliver(frame_packet('Y', p.seq, basic_send_init()));
      return;
    case 'F':
    case 'X':
      answer_.file_name = decode_text(p.data);
      answer_.header_type = p.type;
      break;
    case 'D':
      answer_.text += decode_text(p.data);
      break;
    case 'E':
      finish('E', p.data);
      return;
    case 'B':
      deliver(frame_packet('Y', p.seq, ""));
      finish('B', "");
      return;
    default:
      break;
  }
  deliver(frame_packet('Y', p.seq, ""));
}

void TestClient::handle(const WirePacket& p) {
  if (!active_) return;
  if (receiving_ || p.type == 'S') {
    receiving_ = true;
    handle_transfer(p);
    return;
  }
  switch (p.type) {
    case 'Y':
      if (next_frame_ < current_.frames.size()) {
        deliver(current_.frames[next_frame_++]);
      } else {
        finish('Y', decode_text(p.data));
      }
      return;
    case 'E':
      finish('E', p.data);
      return;
    case 'N':
      deliver(last_frame_);
      return;
    default:
      return;
  }
}

ScriptedServer::ScriptedServer(FakePort& port) : port_(port) {
  port_.peer = [this](FakePort& p) { on_line(p); };
}

ScriptedServer::~ScriptedServer() {
  port_.peer = nullptr;
}

void ScriptedServer::on_line(FakePort& port) {
  const std::string& written = port.written();
  const std::size_t end = written.rfind('\r');
  if (end == std::string::npos || end + 1 <= read_) return;
  const std::vector<WirePacket> packets =
      parse_packets(std::string_view(written).substr(read_, end + 1 - read_));
  read_ = end + 1;
  for (const WirePacket& p : packets) {
    seen.push_back(p);
    if (replies.empty()) continue;
    port.deliver(replies.front());
    replies.pop_front();
  }
}

}  // namespace brivet
