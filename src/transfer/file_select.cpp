#include "transfer/file_select.h"

#include "platform/system.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/statistics.h"

namespace brivet {

SendRequest send_request;
SendBatch send_batch;

namespace {

// Directories, devices, FIFOs, sockets and hidden files never take part in a send.
bool is_sendable(const FileMatch& match) {
  return match.kind == FileKind::kRegular && !is_hidden_name(match.name);
}

bool open_match(const FileMatch& match) {
  Files* files = sys().files;
  if (files == nullptr) return false;
  send_request.file_spec = send_batch.directory_part + match.name;
  const int handle = files->open_read(match.path);
  if (handle < 0) return false;
  send_batch.reader.handle = handle;
  const std::optional<FileStamp> stamp = file_stamp(match.path);
  send_batch.stamp = stamp ? *stamp : FileStamp{};
  transfer_display.file_bytes = 0;
  transfer_display.file_size = send_batch.stamp.size_bytes;
  display_reset_file_progress();
  stats_set_local_name(send_request.file_spec);
  return true;
}

}  // namespace

int SendFileReader::read(std::uint8_t* buffer, int max_bytes) {
  if (handle < 0 || sys().files == nullptr) return -1;
  const long got = sys().files->read(handle, buffer, static_cast<std::size_t>(max_bytes));
  if (got > 0) {
    transfer_display.file_bytes += static_cast<std::uint64_t>(got);
    show_file_progress();
  }
  return static_cast<int>(got);
}

std::string_view directory_part_of(std::string_view pattern) {
  const std::size_t slash = pattern.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
}

bool find_first_file() {
  send_batch.matches.clear();
  send_batch.next = 0;
  send_batch.directory_part = directory_part_of(send_request.file_spec);
  if (sys().files == nullptr || send_request.file_spec.empty()) return false;
  for (FileMatch& match : find_files(*sys().files, send_request.file_spec)) {
    if (is_sendable(match)) send_batch.matches.push_back(std::move(match));
  }
  return !send_batch.matches.empty();
}

bool open_first_file() {
  if (send_batch.matches.empty()) return false;
  send_batch.next = 1;
  return open_match(send_batch.matches[0]);
}

bool open_next_file() {
  if (command.interrupt_key == 'Z') return false;
  if (send_batch.next >= send_batch.matches.size()) return false;
  stats_end(StatsDirection::kSend);
  const FileMatch& match = send_batch.matches[send_batch.next++];
  if (!open_match(match)) return false;
  stats_start();
  return true;
}

bool send_file_is_open() {
  return send_batch.reader.handle >= 0;
}

void close_send_file() {
  if (send_batch.reader.handle >= 0 && sys().files != nullptr) {
    sys().files->close(send_batch.reader.handle);
  }
  send_batch.reader.handle = -1;
}

std::string_view header_name() {
  if (!send_request.as_name.empty() && !send_request.mail_mode) return send_request.as_name;
  const std::size_t index = send_batch.next == 0 ? 0 : send_batch.next - 1;
  if (index >= send_batch.matches.size()) return "";
  return send_batch.matches[index].name;
}

std::string displayed_name() {
  std::string shown = send_request.file_spec;
  if (send_request.as_name.empty()) return shown;
  shown += send_request.mail_mode ? " Address: " : "  as  ";
  shown += send_request.as_name;
  return shown;
}

void reset_send_batch() {
  close_send_file();
  send_request = SendRequest{};
  send_batch.matches.clear();
  send_batch.next = 0;
  send_batch.directory_part.clear();
  send_batch.stamp = FileStamp{};
}

}  // namespace brivet
