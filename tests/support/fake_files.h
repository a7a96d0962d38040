// In-memory files and directories for unit tests: command files, logs, directory searches,
// directory changes and free space without touching the disk. Used by the parser, logs and
// local-command tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace brivet {

class FakeFiles : public Files {
 public:
  // Paths are kept exactly as given ("dir/name"); a directory is listed by its own path.
  void add_file(const std::string& path, std::string content, bool read_only = false);
  void add_directory(const std::string& path);
  // Reads of this file fail after the bytes already delivered.
  void fail_reads(const std::string& path) { failing_path_ = path; }
  // Opening this file fails as for a file the user may not read.
  void deny_opening(const std::string& path) { denied_path_ = path; }
  // Writes to this file fail as on a full disk that reports it.
  void fail_writes(const std::string& path) { failing_write_path_ = path; }
  // What a file holds now ("" when it does not exist).
  std::string content(const std::string& path) const;

  int open_handles() const;
  const std::string& current() const { return current_; }
  std::optional<std::uint64_t> free_space;  // nothing: the drive is not ready

  FileInfo file_info(const std::string& path) override;
  std::vector<DirectoryEntry> list_directory(const std::string& directory) override;
  int open_read(const std::string& path) override;
  int last_open_error() const override { return last_open_error_; }
  long read(int handle, std::uint8_t* buffer, std::size_t size) override;
  bool seek_start(int handle) override;
  int open_append(const std::string& path) override;
  long write(int handle, const std::uint8_t* bytes, std::size_t count) override;
  void close(int handle) override;
  bool change_directory(const std::string& path) override;
  std::string current_directory() override { return current_; }
  std::optional<std::uint64_t> free_bytes(const std::string&) override { return free_space; }

 private:
  struct Entry {
    std::string content;
    FileKind kind = FileKind::kRegular;
    bool read_only = false;
  };
  struct Open {
    std::string path;
    std::size_t position = 0;
    bool is_open = false;
  };

  std::map<std::string, Entry> entries_;
  std::vector<Open> handles_;
  std::string failing_path_;
  std::string denied_path_;
  std::string failing_write_path_;
  int last_open_error_ = 0;
  std::string current_ = "/home/user";
};

}  // namespace brivet
