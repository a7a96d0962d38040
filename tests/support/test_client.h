// Scripted peers for the server and client-command tests: packets framed and read with
// the packet layer's block check, a client that sends requests to the server under test
// and takes its answers (acknowledging file transfers), and a server that answers the
// client commands from a list of replies.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_port.h"

namespace brivet {

struct WirePacket {
  char type = 0;
  int seq = 0;
  std::string data;  // as on the line (still encoded)
};

// A packet with the type-1 check and a carriage return after it.
std::string frame_packet(char type, int seq, std::string_view data);
// The control prefix "#" and the repeat prefix "~" as the default parameters use them.
std::string encode_text(std::string_view text);
std::string decode_text(std::string_view data);
// The well-formed packets in the bytes (a bad check drops the packet).
std::vector<WirePacket> parse_packets(std::string_view bytes);
// A plain Send-Init field: 94-character packets, no long packets, no attributes.
std::string basic_send_init();

// What the server answered one request.
struct ClientAnswer {
  char type = 0;          // the final reply: "Y", "E", or "B" for a completed transfer
  std::string data;       // decoded data of that reply
  std::string file_name;  // name in the file header of a transfer, decoded
  char header_type = 0;   // "F" or "X"
  std::string text;       // decoded data of the transfer
};

class TestClient {
 public:
  explicit TestClient(FakePort& port);
  ~TestClient();

  // A request of one packet (the data is encoded here).
  void request(char type, std::string_view data);
  // A generic request: the letter and the arguments, each with its length character.
  void generic(char letter, const std::vector<std::string>& arguments = {});
  // Sends a file: Send-Init, header, data, end of file and break.
  void send_file(const std::string& name, const std::string& contents);

  std::vector<ClientAnswer> answers;
  std::vector<WirePacket> seen;  // every packet the server sent
  // Runs whenever the script is done and the server waits for more (e.g. to type
  // Control-C).
  std::function<void()> when_idle;

 private:
  struct Item {
    std::vector<std::string> frames;
  };
  void on_line(FakePort& port);
  void handle(const WirePacket& p);
  void handle_transfer(const WirePacket& p);
  void start_next();
  void finish(char type, const std::string& data);
  void deliver(const std::string& frame);

  FakePort& port_;
  std::size_t read_ = 0;
  std::deque<Item> items_;
  bool active_ = false;
  bool receiving_ = false;
  std::size_t last_written_size_ = 0;
  Item current_;
  std::size_t next_frame_ = 0;
  std::string last_frame_;
  ClientAnswer answer_;
};

// Answers each packet the program sends with the next reply of the list (none: silence).
class ScriptedServer {
 public:
  explicit ScriptedServer(FakePort& port);
  ~ScriptedServer();

  std::deque<std::string> replies;
  std::vector<WirePacket> seen;  // every packet the program sent

 private:
  void on_line(FakePort& port);
  FakePort& port_;
  std::size_t read_ = 0;
};

}  // namespace brivet
