#include "transfer/file_select.h"

#include "platform/real_path.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/statistics.h"

namespace brivet {

namespace {

// Directories, devices, FIFOs, sockets and hidden files never take part in a send.
bool is_sendable(const FileMatch& match) {
  return match.kind == FileKind::kRegular && !is_hidden_name(match.name);
}

bool open_match(Engine& engine, const FileMatch& match) {
  Files* files = engine.system().files;
  if (files == nullptr) return false;
  engine.request.file_spec = engine.batch.directory_part + match.name;
  const int handle = files->open_read(match.path);
  if (handle < 0) return false;
  engine.batch.reader.handle = handle;
  engine.batch.reader.owner = &engine;
  engine.batch.stamp = file_stamp(match.path);
  engine.display.file_bytes = 0;
  engine.display.file_size = engine.batch.stamp ? engine.batch.stamp->size_bytes : 0;
  engine.display.batch_number = engine.batch.next;
  engine.display.batch_count = engine.batch.matches.size();
  display_reset_file_progress(engine);
  stats_set_local_name(engine, engine.request.file_spec);
  return true;
}

}  // namespace

int SendFileReader::read(std::uint8_t* buffer, int max_bytes) {
  if (handle < 0 || owner == nullptr || owner->system().files == nullptr) return -1;
  Engine& engine = *owner;
  const long got = engine.system().files->read(handle, buffer, static_cast<std::size_t>(max_bytes));
  if (got > 0) {
    engine.display.file_bytes += static_cast<std::uint64_t>(got);
    show_file_progress(engine);
  }
  return static_cast<int>(got);
}

std::string_view directory_part_of(std::string_view pattern) {
  const std::size_t slash = pattern.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
}

bool find_first_file(Engine& engine) {
  engine.batch.matches.clear();
  engine.batch.next = 0;
  engine.batch.directory_part = directory_part_of(engine.request.file_spec);
  if (engine.system().files == nullptr || engine.request.file_spec.empty()) return false;
  for (FileMatch& match : find_files(*engine.system().files, engine.request.file_spec)) {
    if (!is_sendable(match)) continue;
    if (engine.request.inside_current_directory_only && !resolves_inside(match.path, ".")) continue;
    engine.batch.matches.push_back(std::move(match));
  }
  return !engine.batch.matches.empty();
}

bool open_first_file(Engine& engine) {
  if (engine.batch.matches.empty()) return false;
  engine.batch.next = 1;
  return open_match(engine, engine.batch.matches[0]);
}

bool open_next_file(Engine& engine) {
  if (engine.link.interrupt_key == 'Z') return false;
  if (engine.batch.next >= engine.batch.matches.size()) return false;
  stats_end(engine, StatsDirection::kSend);
  const FileMatch& match = engine.batch.matches[engine.batch.next++];
  if (!open_match(engine, match)) return false;
  stats_start(engine);
  return true;
}

bool send_file_is_open(Engine& engine) {
  return engine.batch.reader.handle >= 0;
}

void close_send_file(Engine& engine) {
  if (engine.batch.reader.handle >= 0 && engine.system().files != nullptr) {
    engine.system().files->close(engine.batch.reader.handle);
  }
  engine.batch.reader.handle = -1;
}

std::string_view header_name(Engine& engine) {
  if (!engine.request.as_name.empty() && !engine.request.mail_mode) return engine.request.as_name;
  const std::size_t index = engine.batch.next == 0 ? 0 : engine.batch.next - 1;
  if (index >= engine.batch.matches.size()) return "";
  return engine.batch.matches[index].name;
}

std::string displayed_name(Engine& engine) {
  std::string shown = engine.request.file_spec;
  if (engine.request.as_name.empty()) return shown;
  shown += engine.request.mail_mode ? " Address: " : "  as  ";
  shown += engine.request.as_name;
  return shown;
}

}  // namespace brivet
