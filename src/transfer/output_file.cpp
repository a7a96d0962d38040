#include "transfer/output_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file_writer.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/printer.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
#include "transfer/packet_io.h"
#include "transfer/statistics.h"

namespace brivet {

namespace {

constexpr std::size_t kBaseChars = 8;
constexpr std::size_t kExtensionChars = 3;
constexpr std::uint8_t kControlZ = 26;
constexpr char kFormFeed = 12;
// The counter that numbers unique names is 16 bits wide; past it there is no free name.
constexpr std::uint32_t kLastUniqueNumber = 65535;
// Temporary names tried beside a file that is being replaced.
constexpr int kReplacementTries = 100;
constexpr std::string_view kLegalPunctuation = "$&#@!%'()-{}_^~`";
constexpr std::string_view kPrinterName = "PRN";
constexpr std::string_view kUnableToCreate = "?Unable to create file ";
constexpr std::string_view kUnableToMakeUnique = "?Unable to make unique name";
constexpr std::string_view kUnableToStore = "?Unable to store all data";

bool dos_file_names(const Engine& engine) {
  return engine.settings().file_names == kFileNamesDos;
}

bool is_separator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

bool is_legal_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '\\' || c == '/' ||
         kLegalPunctuation.find(c) != std::string_view::npos;
}

bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool is_bare_drive(std::string_view name) {
  return name.size() == 2 && is_drive_prefix(name);
}

// The one drive Linux has is C, the whole tree: "C:" is dropped; another drive letter
// cannot be reached (the look-up then fails the way an unavailable drive does).
std::optional<std::string> system_path_of(std::string_view name) {
  if (is_drive_prefix(name)) {
    if (name[0] != 'C' && name[0] != 'c') return std::nullopt;
    name.remove_prefix(2);
    if (name.empty()) return std::string(".");
  }
  return to_system_path(name);
}

// Everything after the last "\", "/" or ":": a peer cannot choose the directory or drive.
std::string_view peer_file_part(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// The peer's name as the local name will finally hold it: seven bits a byte, ended by a
// NUL. This comes before any separator is looked for, or 0xAF would become "/" afterwards.
std::string reduced_peer_name(std::string_view name) {
  std::string reduced;
  for (const char raw : name) {
    const char c = static_cast<char>(raw & 0x7F);
    if (c == 0) break;
    reduced += c;
  }
  return reduced;
}

// The last look before a file is made under a name that came from the peer: the DOS
// form holds only printable 7-bit characters, a Linux name may hold any byte but a
// separator or a control character.
bool is_plain_file_name(const Engine& engine, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  const bool eight_bit = !dos_file_names(engine);
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || (u > 127 && !eight_bit) || is_separator(c)) return false;
  }
  return true;
}

// A name part holds at most this many bytes on Linux file systems.
constexpr std::size_t kMaxNameBytes = 255;

// The length of the UTF-8 sequence that starts at `at`, 0 when it is not a valid one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past the last one are not UTF-8.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

bool is_control_code(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Where the extension of a Linux name starts (its last dot, unless that is the first
// character); the name's end when it has none.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// The base cut to `room` bytes without splitting a UTF-8 character.
std::string_view cut_base(std::string_view base, std::size_t room) {
  if (base.size() <= room) return base;
  while (room > 0 && (static_cast<unsigned char>(base[room]) & 0xC0) == 0x80) --room;
  return base.substr(0, room);
}

// A name of at most 255 bytes: a longer one loses the end of its base and keeps its
// extension (unless the extension alone is most of it).
std::string fit_name(std::string_view name) {
  if (name.size() <= kMaxNameBytes) return std::string(name);
  std::size_t at = extension_start(name);
  if (name.size() - at > kMaxNameBytes / 4) at = name.size();
  const std::string_view extension = name.substr(at);
  return std::string(cut_base(name.substr(0, at), kMaxNameBytes - extension.size())) +
         std::string(extension);
}

// The name part a peer sent, as a Linux name: only what Linux cannot hold or would hide
// changes. A byte that is not part of UTF-8 and a control character become "_", so the
// name shows as it was sent and never holds a terminal's escape sequence; a leading "."
// gets a "_" before it, so the file is not hidden. "." and ".." alone give nothing.
std::string linux_name_from_peer(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return "";
  std::string name;
  for (std::size_t at = 0; at < part.size();) {
    std::uint32_t code = 0;
    const std::size_t length = utf8_sequence_length(part, at, code);
    if (length == 0 || is_control_code(code)) {
      name += '_';
      at += length == 0 ? 1 : length;
    } else {
      name.append(part.substr(at, length));
      at += length;
    }
  }
  if (name[0] == '.') name.insert(0, "_");
  return fit_name(name);
}

// The peer's name without its directory or drive part, to the NUL that ends it.
std::string_view linux_peer_part(std::string_view name) {
  return peer_file_part(name.substr(0, name.find('\0')));
}

std::string_view packet_text(Engine& engine) {
  Link& link = engine.link;
  return std::string_view(reinterpret_cast<const char*>(link.packet.data()),
                          link.transfer.data_length);
}

bool fail_to_create(Engine& engine, std::string_view name) {
  if (!display_is_quiet(engine)) {
    show_error_label(engine);
    show_field_text(engine, kUnableToCreate);
    show_field_text(engine, name);
  }
  transfer_send_error(engine, kUnableToCreate);
  return false;
}

bool fail_unique_name(Engine& engine) {
  show_error(engine, kUnableToMakeUnique);
  transfer_send_error(engine, kUnableToMakeUnique);
  return false;
}

void close_handle(Engine& engine) {
  if (engine.output.target == OutputTarget::kPrinter) {
    if (Printer* printer = engine.system().printer) printer->close();
  } else if (engine.output.handle >= 0) {
    engine.file_writer().close(engine.output.handle);
  }
  engine.output.handle = -1;
  engine.output.open = false;
}

bool is_replacing(Engine& engine) {
  return !engine.output.temporary_path.empty();
}

void forget_replacement(Engine& engine) {
  engine.output.replaced_path.clear();
  engine.output.temporary_path.clear();
}

// An incomplete replacement is dropped and the original stays as it was.
void delete_file(Engine& engine) {
  if (is_replacing(engine)) {
    engine.file_writer().remove(engine.output.temporary_path);
    forget_replacement(engine);
    return;
  }
  if (engine.output.target == OutputTarget::kDisk) {
    if (const std::optional<std::string> path = system_path_of(engine.output.name))
      engine.file_writer().remove(*path);
  }
}

// A closed replacement takes the original's place; false (and the data dropped, the
// original kept) when the system refuses.
bool put_replacement_in_place(Engine& engine) {
  if (!is_replacing(engine)) return true;
  const bool moved =
      engine.file_writer().rename(engine.output.temporary_path, engine.output.replaced_path);
  if (!moved) engine.file_writer().remove(engine.output.temporary_path);
  forget_replacement(engine);
  return moved;
}

// A file to write the replacement of `path` into, beside it; -1 when none can be made.
int create_replacement(Engine& engine, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (int n = 1; n <= kReplacementTries; ++n) {
    const std::string candidate = directory + ".brivet-" + std::to_string(n) + ".part";
    const int handle = engine.file_writer().create(candidate);
    if (handle >= 0) {
      engine.output.replaced_path = path;
      engine.output.temporary_path = candidate;
      return handle;
    }
    if (engine.file_writer().look_up(candidate).kind == EntryKind::kNone) return -1;
  }
  return -1;
}

void replace_control_z(std::uint8_t* bytes, int count) {
  std::replace(bytes, bytes + count, kControlZ, static_cast<std::uint8_t>(' '));
}

bool write_to_printer(Printer* printer, const std::uint8_t* bytes, int count) {
  if (printer == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    if (!printer->write_char(static_cast<char>(bytes[i]))) return false;
  }
  return true;
}

// The message for a failed delivery, or empty on success.
std::string_view deliver(Engine& engine, int count) {
  if (engine.output.target == OutputTarget::kPrinter) {
    return write_to_printer(engine.system().printer, engine.output.buffer, count)
               ? ""
               : "?Printer not ready";
  }
  const long written = engine.file_writer().write(engine.output.handle, engine.output.buffer,
                                                  static_cast<std::size_t>(count));
  if (written < 0) return "?Error writing file";
  if (written < count) return "?Disk full";
  return "";
}

// With incomplete files kept, a partial replacement takes the original's place.
void close_incomplete(Engine& engine) {
  close_handle(engine);
  if (engine.settings().incomplete_discard) {
    delete_file(engine);
  } else {
    put_replacement_in_place(engine);
  }
}

bool fail_write(Engine& engine, std::string_view message) {
  show_error(engine, message);
  close_incomplete(engine);
  engine.output.count = 0;
  transfer_send_error(engine, kUnableToStore);
  return false;
}

void write_to_screen(Engine& engine, int count) {
  if (!engine.settings().eof_ctrl_z) replace_control_z(engine.output.buffer, count);
  print(engine.console(), std::string_view(reinterpret_cast<const char*>(engine.output.buffer),
                                           static_cast<std::size_t>(count)));
  engine.output.bytes_written += static_cast<std::uint64_t>(count);
  stats_set_file_bytes(engine, engine.output.bytes_written);
  engine.output.count = 0;
}

bool open_to_screen(Engine& engine, std::string_view received) {
  engine.output.target = OutputTarget::kScreen;
  engine.output.handle = -1;
  engine.output.name = received.empty() ? std::string("Screen") : std::string(received);
  engine.output.other_name = engine.output.name;
  if (!received.empty()) {
    print_line_break(engine.console());
    print_line_break(engine.console());
    print(engine.console(), received);
    print_line_break(engine.console());
  }
  return true;
}

// A disk file or device: the name is looked up and opened.
bool open_disk_file(Engine& engine, const std::string& name) {
  const std::optional<std::string> path = system_path_of(name);
  if (!path || name.empty()) return fail_to_create(engine, name);
  FileWriter& writer = engine.file_writer();
  const PathStatus status = path_exists(writer, *path);
  if (status.lookup_failed || status.is_protected || status.is_directory)
    return fail_to_create(engine, name);
  int handle = -1;
  forget_replacement(engine);
  if (!status.exists) {
    handle = writer.create(*path);
    if (handle < 0) handle = writer.open_write(*path, false);
  } else if (!status.is_device) {
    // The old contents stay until the new ones are complete; only where no file can be
    // made beside it (a directory this user may not write) is it overwritten in place.
    handle = create_replacement(engine, *path);
    if (handle < 0) handle = writer.open_write(*path, true);
  } else {
    handle = writer.open_write(*path, true);
  }
  if (handle < 0) return fail_to_create(engine, name);
  engine.output.handle = handle;
  engine.output.target =
      writer.is_char_device(handle) ? OutputTarget::kDevice : OutputTarget::kDisk;
  return true;
}

bool open_printer(Engine& engine) {
  Printer* printer = engine.system().printer;
  if (printer == nullptr || !printer->ready()) return fail_to_create(engine, kPrinterName);
  engine.output.target = OutputTarget::kPrinter;
  engine.output.handle = -1;
  return true;
}

// With SET WARNING on, a name that is taken is renamed, unless it is a device. False when
// no free name was found.
bool rename_if_taken(const Engine& engine, std::string& name, bool& renamed) {
  renamed = false;
  if (!engine.settings().warning) return true;
  const std::optional<std::string> path = system_path_of(name);
  if (!path || !path_exists(engine.file_writer(), *path).exists) return true;
  if (path_exists(engine.file_writer(), *path).is_device) return true;
  if (!make_unique_name(engine, name)) return false;
  renamed = true;
  return true;
}

std::size_t directory_length(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

// A disk file (or device) under the local name for the peer's; "  as  " shows the name
// actually written whenever it is not the one received.
bool open_named_file(Engine& engine, std::string_view peer_name) {
  std::string name = local_path_for(engine, peer_name);
  const std::string& local = engine.output.local_name;
  if (name.empty()) return fail_to_create(engine, local.empty() ? engine.output.other_name : local);
  const std::string directory = name.substr(0, directory_length(name));
  bool renamed = false;
  if (!rename_if_taken(engine, name, renamed)) return fail_unique_name(engine);
  engine.output.name_changed = !local.empty() || name != engine.output.other_name;
  if (engine.output.name_changed) show_local_name(engine, name);
  if (renamed) {
    show_message(engine, "Renaming file to ");
    if (!display_is_quiet(engine)) show_field_text(engine, name);
  }
  // Whatever the renaming did, the file stays in the directory decided and under a plain name.
  if (name.substr(0, directory_length(name)) != directory ||
      !is_plain_file_name(engine, std::string_view(name).substr(directory.size())))
    return fail_to_create(engine, name);
  engine.output.name = name;
  return open_disk_file(engine, name);
}

void start_file_progress(Engine& engine) {
  engine.output.size = 0;
  engine.output.bytes_written = 0;
  engine.output.count = 0;
  display_reset_file_progress(engine);
}

// Buffers the bytes, delivering the buffer whenever it is full and once at the end.
bool buffer_output(Engine& engine, const std::uint8_t* bytes, int count) {
  while (count > 0) {
    const int room = kOutputBufferBytes - engine.output.count;
    const int take = count < room ? count : room;
    std::memcpy(engine.output.buffer + engine.output.count, bytes, static_cast<std::size_t>(take));
    engine.output.count += take;
    bytes += take;
    count -= take;
    if (engine.output.count == kOutputBufferBytes && !write_output(engine)) return false;
  }
  // A file waits to be written while more has arrived from the line, so that on a fast
  // line the data of many packets goes in one write; on a slow one each packet's data is
  // written (and shown as progress) as soon as it came. The screen shows it at once.
  if (engine.settings().to_screen == 0 && engine.link.port.waiting > 0) return true;
  return write_output(engine);
}

}  // namespace

void reset_output_file(Engine& engine) {
  if (engine.output.handle >= 0) engine.file_writer().close(engine.output.handle);
  if (!engine.output.temporary_path.empty())
    engine.file_writer().remove(engine.output.temporary_path);
  forget_replacement(engine);
  engine.output.handle = -1;
  engine.output.target = OutputTarget::kNone;
  engine.output.name.clear();
  engine.output.open = false;
  engine.output.other_name.clear();
  engine.output.count = 0;
  engine.output.size = 0;
  engine.output.size_announced = AnnouncedSize::kNone;
  engine.output.check_promised = false;
  engine.output.received_crc.reset();
  engine.output.received_bytes = 0;
  engine.output.bytes_written = 0;
  engine.output.date = 0;
  engine.output.time = 0;
  engine.output.local_name.clear();
  engine.output.name_changed = false;
}

SplitPath split_path(std::string_view path) {
  SplitPath result;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i])) start = i + 1;
  }
  result.directory = std::string(path.substr(0, start));
  std::string_view name = path.substr(start);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    result.name = std::string(name.substr(0, kBaseChars));
  } else {
    result.name = std::string(name.substr(0, std::min(dot, kBaseChars)));
    result.name += name.substr(dot, 1 + kExtensionChars);
  }
  return result;
}

bool legal_file_name(std::string& name) {
  bool changed = false;
  bool dot_seen = false;
  std::size_t after_dot = 0;
  std::string legal;
  for (char raw : name) {
    char c = static_cast<char>(raw & 0x7F);
    if (c == 0) {
      changed = true;
      break;
    }
    if (dot_seen && ++after_dot > kExtensionChars) {
      changed = true;
      break;
    }
    if (c == '.' && !dot_seen) {
      dot_seen = true;
      legal += c;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!is_legal_char(c)) {
      c = 'X';
      changed = true;
    }
    legal += c;
  }
  name = legal;
  return changed;
}

// A taken Linux name gets a number before its extension: report.txt, report.1.txt,
// report.2.txt; README, README.1.
bool make_numbered_name(FileWriter& writer, std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string_view name = std::string_view(path).substr(directory.size());
  const std::size_t at = extension_start(name);
  for (std::uint32_t counter = 1; counter <= kLastUniqueNumber; ++counter) {
    const std::string suffix = "." + std::to_string(counter) + std::string(name.substr(at));
    const std::string candidate =
        directory + std::string(cut_base(name.substr(0, at), kMaxNameBytes - suffix.size())) +
        suffix;
    const std::optional<std::string> system = system_path_of(candidate);
    if (!system) return false;
    const PathStatus status = path_exists(writer, *system);
    if (!status.exists && !status.lookup_failed) {
      path = candidate;
      return true;
    }
  }
  return false;
}

bool make_unique_name(const Engine& engine, std::string& path) {
  FileWriter& writer = engine.file_writer();
  if (!dos_file_names(engine)) return make_numbered_name(writer, path);
  const SplitPath split = split_path(path);
  const std::size_t dot = split.name.find('.');
  std::string base = split.name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : split.name.substr(dot);
  if (base.empty()) base = "X";
  base.resize(kBaseChars, '0');
  for (std::uint32_t counter = 1; counter <= kLastUniqueNumber; ++counter) {
    std::string numbered = base;
    std::uint32_t value = counter;
    for (std::size_t pos = kBaseChars; value != 0 && pos > 1; value /= 10)
      numbered[--pos] = static_cast<char>('0' + value % 10);
    const std::string candidate = split.directory + numbered + extension;
    const std::optional<std::string> system = system_path_of(candidate);
    if (!system) return false;
    const PathStatus status = path_exists(writer, *system);
    if (!status.exists && !status.lookup_failed) {
      path = candidate;
      return true;
    }
  }
  return false;
}

PathStatus path_exists(FileWriter& writer, const std::string& path) {
  const EntryLookup entry = writer.look_up(path);
  PathStatus status;
  status.lookup_failed = entry.lookup_failed;
  status.exists = entry.kind != EntryKind::kNone;
  status.is_directory = entry.kind == EntryKind::kDirectory;
  status.is_device = entry.kind == EntryKind::kCharDevice;
  status.is_protected =
      status.exists && (entry.is_read_only || entry.is_hidden || entry.kind == EntryKind::kOther);
  return status;
}

namespace {

// What `local_name` stands for: a directory (ending in a separator) the file goes into,
// or a path to write. False when it names a protected entry or cannot be looked up.
bool local_name_form(FileWriter& writer, const std::string& local, std::string& form,
                     bool& names_directory) {
  const std::optional<std::string> system = system_path_of(local);
  const PathStatus status =
      system ? path_exists(writer, *system) : PathStatus{false, false, false, false, true};
  if (status.lookup_failed || (status.exists && status.is_protected)) return false;
  form = local;
  names_directory = local == "." || local == ".." || is_bare_drive(local) ||
                    (is_drive_prefix(local) && local.size() == 3 && is_separator(local[2])) ||
                    status.is_directory;
  if (names_directory && !is_bare_drive(local) && !is_separator(local.back())) form += '/';
  return true;
}

std::string dos_local_path(Engine& engine, std::string_view peer_name) {
  std::string name;
  const std::string& local = engine.output.local_name;
  const std::string peer = reduced_peer_name(peer_name);
  if (local.empty()) {
    name = std::string(peer_file_part(peer));
  } else {
    std::string form;
    bool names_directory = false;
    if (!local_name_form(engine.file_writer(), local, form, names_directory)) return "";
    const SplitPath split = split_path(form);
    name = split.directory + (split.name.empty() ? std::string(peer_file_part(peer)) : split.name);
  }
  SplitPath split = split_path(name);
  legal_file_name(split.name);
  if (!split.name.empty() && split.name[0] == '.') split.name.insert(0, "X");
  if (split.name.empty()) return "";
  return split.directory + split.name;
}

// A name typed by the user is used as typed; a directory typed gets the peer's name.
std::string linux_local_path(Engine& engine, std::string_view peer_name) {
  const std::string& local = engine.output.local_name;
  if (local.empty()) return linux_name_from_peer(linux_peer_part(peer_name));
  std::string form;
  bool names_directory = false;
  if (!local_name_form(engine.file_writer(), local, form, names_directory)) return "";
  const std::size_t cut = form.find_last_of("\\/:");
  const std::string directory = cut == std::string::npos ? "" : form.substr(0, cut + 1);
  const std::string typed = form.substr(directory.size());
  const std::string name = typed.empty() ? linux_name_from_peer(linux_peer_part(peer_name)) : typed;
  return name.empty() ? "" : directory + name;
}

}  // namespace

std::string local_path_for(Engine& engine, std::string_view peer_name) {
  return dos_file_names(engine) ? dos_local_path(engine, peer_name)
                                : linux_local_path(engine, peer_name);
}

bool open_output_file(Engine& engine) {
  std::string_view received = packet_text(engine);
  // The DOS form keeps what its 64-character name field holds; a Linux name may be longer.
  const std::string_view whole = dos_file_names(engine)
                                     ? received.substr(0, std::min(received.size(), kMaxOutputName))
                                     : received;
  received = whole.substr(0, whole.find('\0'));
  engine.output.count = 0;
  engine.output.date = 0;
  engine.output.time = 0;
  engine.output.size_announced = AnnouncedSize::kNone;
  engine.output.check_promised = false;
  engine.output.received_crc.reset();
  engine.output.received_bytes = 0;
  engine.output.bytes_written = 0;
  if (engine.settings().to_screen) return open_to_screen(engine, received);
  engine.output.other_name = std::string(received);
  show_file_name(engine, engine.output.other_name);
  start_file_progress(engine);
  if (engine.settings().destination == kDestinationPrinter) {
    engine.output.name = std::string(kPrinterName);
    if (!open_printer(engine)) return false;
  } else if (!open_named_file(engine, whole)) {
    return false;
  }
  engine.output.open = true;
  stats_start(engine);
  stats_set_other_name(engine, engine.output.other_name);
  stats_set_local_name(engine, engine.output.name);
  return true;
}

bool write_output(Engine& engine) {
  const int count = engine.output.count;
  if (count == 0) return true;
  if (engine.settings().to_screen) {
    write_to_screen(engine, count);
    return true;
  }
  if (!engine.output.open) {
    engine.output.count = 0;
    return false;
  }
  if (engine.output.target == OutputTarget::kPrinter && !engine.settings().eof_ctrl_z)
    replace_control_z(engine.output.buffer, count);
  const std::string_view failure = deliver(engine, count);
  if (!failure.empty()) return fail_write(engine, failure);
  engine.output.bytes_written += static_cast<std::uint64_t>(count);
  stats_set_file_bytes(engine, engine.output.bytes_written);
  engine.output.count = 0;
  show_progress(engine, engine.output.bytes_written, engine.output.size);
  return true;
}

bool OutputSink::write(const std::uint8_t* bytes, int count) {
  if (count > 0) {
    engine_.output.received_crc.add(bytes, static_cast<std::size_t>(count));
    engine_.output.received_bytes += static_cast<std::uint64_t>(count);
  }
  return buffer_output(engine_, bytes, count);
}

bool finish_output_file(Engine& engine, bool keep) {
  const bool to_screen = engine.settings().to_screen != 0;
  if (keep) {
    if (engine.settings().eof_ctrl_z && !to_screen) {
      const std::uint8_t control_z = kControlZ;
      if (!buffer_output(engine, &control_z, 1)) return false;
    }
    if (!write_output(engine)) return false;
    if (!to_screen && engine.output.open) {
      if (engine.output.target == OutputTarget::kDisk &&
          (engine.output.date != 0 || engine.output.time != 0)) {
        const std::uint16_t time = engine.output.time == 0 ? 1 : engine.output.time;
        engine.file_writer().set_packed_time(engine.output.handle, engine.output.date, time);
        engine.output.date = 0;
        engine.output.time = 0;
      }
      close_handle(engine);
      if (!put_replacement_in_place(engine)) {
        fail_to_create(engine, engine.output.name);
        return false;
      }
    }
  } else if (!to_screen && engine.output.open) {
    engine.output.count = 0;
    close_handle(engine);
    delete_file(engine);
  }
  if (engine.settings().destination == kDestinationPrinter && !to_screen) {
    if (Printer* printer = engine.system().printer) {
      printer->write_char(kFormFeed);
      printer->close();
    }
  }
  return true;
}

void abort_output_file(Engine& engine) {
  if (!engine.output.open || engine.settings().to_screen) return;
  write_output(engine);
  if (!engine.output.open) return;
  close_incomplete(engine);
}

bool check_disk_space(Engine& engine) {
  if (engine.settings().to_screen || engine.output.target != OutputTarget::kDisk) return true;
  const std::optional<std::string> path = system_path_of(split_path(engine.output.name).directory);
  const std::uint64_t size = engine.output.size;
  const std::uint64_t needed = size + size / 16;
  const std::optional<std::uint64_t> free =
      path ? engine.file_writer().free_bytes(path->empty() ? "." : *path) : std::nullopt;
  if (free && *free >= needed) return true;
  show_error(engine, "Not enough disk space for file");
  return false;
}

}  // namespace brivet
