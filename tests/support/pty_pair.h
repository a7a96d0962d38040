// A pseudo-terminal pair that stands for the serial line in tests: the program under test
// opens the slave side (or a symbolic link to it), the test talks on the master side.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivet {

class PtyPair {
 public:
  PtyPair() = default;
  // Closes both sides and removes the link.
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Opens the pair in raw mode; with a link path, also makes that path a symbolic link to
  // the slave's name (replacing an earlier link there).
  bool open(const std::string& link_path = "");
  // The test keeps the slave side open, so the master does not see a hang-up each time
  // the program closes its port; this lets a test see one.
  void close_slave();

  int master_fd() const { return master_fd_; }
  int slave_fd() const { return slave_fd_; }
  const std::string& slave_name() const { return slave_name_; }

  bool write_master(std::string_view bytes, int timeout_ms = 2000);
  // What arrives: waits up to timeout_ms for the first byte, then takes all that is there.
  std::string read_master(int timeout_ms = 1000);
  // Exactly count bytes, or false (what did arrive stays readable).
  bool read_master_exactly(std::size_t count, std::string& out, int timeout_ms = 2000);
  // Everything up to and including the text, or false (what did arrive stays readable).
  bool read_master_until(std::string_view text, std::string& out, int timeout_ms = 2000);

  // The same on the slave side, for tests of the pair itself or of a peer.
  bool write_slave(std::string_view bytes, int timeout_ms = 2000);
  std::string read_slave(int timeout_ms = 1000);

 private:
  static bool write_side(int fd, std::string_view bytes, int timeout_ms);
  // Appends what arrives within timeout_ms to pending; false when nothing came.
  static bool read_more(int fd, std::string& pending, int timeout_ms);
  static std::string take_all(int fd, std::string& pending, int timeout_ms);

  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string slave_name_;
  std::string link_path_;
  std::string master_pending_;
  std::string slave_pending_;
};

}  // namespace brivet
