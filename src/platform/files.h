// Files and directories as the program needs them: command files read in blocks, logs
// appended to, the directory search with wildcards, directory changes and free space. Used
// by the parser (command files), the logs, the local commands and the file transfers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivet {

enum class FileKind { kNone, kRegular, kDirectory, kOther };

struct FileInfo {
  FileKind kind = FileKind::kNone;  // kNone: the name does not exist
  bool is_read_only = false;        // the user may not write it
};

// True when the user may not write the file: the system says no, or the file's mode lets
// nobody write it (root may write anything, but a file made read-only stays so for it).
bool is_read_only_file(const std::string& path);

struct DirectoryEntry {
  std::string name;
  FileKind kind = FileKind::kRegular;
};

class Files {
 public:
  virtual ~Files() = default;

  // What the name is (symbolic links followed).
  virtual FileInfo file_info(const std::string& path) = 0;
  // The names in a directory, without "." and "..", in no particular order; empty when
  // the directory cannot be read.
  virtual std::vector<DirectoryEntry> list_directory(const std::string& directory) = 0;

  // Opens a file for reading: a handle of 0 or more, or -1 when it cannot be opened. A FIFO
  // is waited on (asleep) until it has a writer; an interruption (Control-C, see
  // Console::watch_control_c) ends that wait and the open fails with EINTR.
  virtual int open_read(const std::string& path) = 0;
  // Why the last open_read failed: the system's error number, 0 when it gave none.
  virtual int last_open_error() const { return 0; }
  // Reads up to `size` bytes: the count read, 0 at the end of the file, -1 on an error.
  virtual long read(int handle, std::uint8_t* buffer, std::size_t size) = 0;
  // Puts the file position back to the first byte; false on an error.
  virtual bool seek_start(int handle) = 0;
  // Opens a file for writing at its end, creating it (a plain file) when it is missing:
  // a handle of 0 or more, or -1 when it cannot be opened or made.
  virtual int open_append(const std::string& path) = 0;
  // Writes the bytes: the count written, less than asked only when the system took no
  // more (a full disk), -1 on an error.
  virtual long write(int handle, const std::uint8_t* bytes, std::size_t count) = 0;
  virtual void close(int handle) = 0;
  // True when the name is the terminal the program reads its keys from (its standard
  // input, or /dev/tty), whose "contents" are keys typed rather than bytes of a file.
  virtual bool is_console_input(const std::string& /*path*/) { return false; }

  // False when the directory cannot be entered (the current one is then unchanged).
  virtual bool change_directory(const std::string& path) = 0;
  // The absolute path of the current directory ("" when it cannot be found out).
  virtual std::string current_directory() = 0;
  // Bytes available to the user on the file system that holds the path (64-bit, so that
  // today's disks are reported right); nothing when the system cannot tell.
  virtual std::optional<std::uint64_t> free_bytes(const std::string& path) = 0;
  // A new directory that only this user can enter, under $TMPDIR (else /tmp): its path,
  // or nothing when none can be made.
  virtual std::optional<std::string> make_private_directory() { return std::nullopt; }
  // Removes an empty directory; false when the system refuses.
  virtual bool remove_directory(const std::string& /*path*/) { return false; }
  // Why an open file that another user could have put there should not be run as
  // commands: it belongs to another user (root aside), or its group or others may write
  // it. Empty when nothing speaks against it (as ssh judges a key file). The open file is
  // judged, not its name, so the name cannot be switched to another file meanwhile.
  virtual std::string distrust_reason(int /*handle*/) { return {}; }
  // The same judged by the name before it is opened, so that a FIFO planted there is not
  // waited on (the open file is judged again afterwards).
  virtual std::string distrust_reason_of_name(const std::string& /*path*/) { return {}; }
};

// The files and directories of the real system.
class LinuxFiles : public Files {
 public:
  FileInfo file_info(const std::string& path) override;
  std::vector<DirectoryEntry> list_directory(const std::string& directory) override;
  int open_read(const std::string& path) override;
  int last_open_error() const override { return last_open_error_; }
  long read(int handle, std::uint8_t* buffer, std::size_t size) override;
  bool seek_start(int handle) override;
  int open_append(const std::string& path) override;
  long write(int handle, const std::uint8_t* bytes, std::size_t count) override;
  void close(int handle) override;
  bool is_console_input(const std::string& path) override;
  bool change_directory(const std::string& path) override;
  std::string current_directory() override;
  std::optional<std::uint64_t> free_bytes(const std::string& path) override;
  std::optional<std::string> make_private_directory() override;
  bool remove_directory(const std::string& path) override;
  std::string distrust_reason(int handle) override;
  std::string distrust_reason_of_name(const std::string& path) override;

 private:
  int last_open_error_ = 0;
};

// A name as the user types it, with "\" turned into "/" for the system.
std::string to_system_path(std::string_view name);

// CD's rule for a target typed by the user: an optional drive letter and colon (only drive
// C exists on this system), then a directory to enter. False when either cannot be used.
bool change_drive_and_directory(Files& files, std::string_view target);

bool has_wildcards(std::string_view name);
// "*" any run of characters, "?" one character, case-sensitive; a pattern that ends in
// ".*" also matches a name without a dot that matches the part before it (so "*.*"
// matches every name, as users of the DOS program expect).
bool wildcard_match(std::string_view pattern, std::string_view name);
// A hidden file is one whose name begins with ".".
bool is_hidden_name(std::string_view name);

struct FileMatch {
  std::string path;  // directory part as given (in system form) plus the name
  std::string name;  // the name part
  FileKind kind = FileKind::kRegular;
};

// The files a name stands for, in byte order of their names: wildcards match in the name
// part only; a name without wildcards stands for itself when it exists.
std::vector<FileMatch> find_files(Files& files, std::string_view pattern);

// The path under which an existing file (not a directory) can be opened: the name as
// given, else, for a bare name without "/" or "\", the first directory of `path_value`
// (elements separated by ":") that holds it.
std::optional<std::string> find_on_path(Files& files, std::string_view name,
                                        std::string_view path_value);

}  // namespace brivet
