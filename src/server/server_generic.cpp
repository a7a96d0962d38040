#include "server/server_generic.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/file_writer.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "server/server.h"
#include "server/server_access.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/file_select.h"
#include "transfer/packet_io.h"
#include "transfer/send.h"

namespace brivet {
namespace {

constexpr std::string_view kNoSuchFiles = "Brivet-MS Server: No such file(s)";
constexpr std::string_view kProtected = "Brivet-MS Server: Protected or no such file(s)";
constexpr std::string_view kUnableToChange = "Brivet-MS Server: Unable to change directories";
constexpr std::string_view kNoListing = "Brivet-MS Server: Could not create directory listing";
constexpr std::string_view kNoWorkFile = "Brivet-MS Server: Could not create work file";
constexpr std::string_view kNoHelpFile = "Brivet-MS Server: Could not create help file";
constexpr std::string_view kGoodbye = "Brivet-MS Server:  Goodbye!";
constexpr std::string_view kWho = "Brivet-MS Server: Just this Server";
constexpr std::uint16_t kFinishPauseMs = 100;
constexpr std::uint8_t kControlZ = 26;

constexpr std::string_view kHelpText =
    "\r\n"
    "Brivet-MS Server commands:\n\r\n"
    "GET filespec             REMOTE DELETE filespec    REMOTE MESSAGE message\r\n"
    "SEND filespec            REMOTE DIRECTORY filespec REMOTE SPACE\r\n"
    "FIN, LOGO, and BYE       REMOTE HELP               REMOTE TYPE filespec\r\n"
    "REMOTE CD/CWD directory  REMOTE HOST command       REMOTE WHO";

// The first argument of a generic request: its length from the second character, its
// text from the third, never beyond the decoded field.
struct GenericArgument {
  bool is_present = false;  // the field holds more than the letter
  int declared_length = 0;
  std::string text;
};

GenericArgument first_argument() {
  GenericArgument arg;
  const int length = transfer.data_length;
  if (length < 2) return arg;
  arg.is_present = true;
  arg.declared_length = unchar(packet.data()[1]);
  const int available = length - 2;
  const int taken = arg.declared_length < 0           ? 0
                    : arg.declared_length < available ? arg.declared_length
                                                      : available;
  arg.text.assign(reinterpret_cast<const char*>(packet.data()) + 2,
                  static_cast<std::size_t>(taken));
  return arg;
}

// Sends with the type-1 check and puts the type in use back afterwards.
void send_type_one(std::uint8_t type) {
  const std::uint8_t kept = working_params.block_check;
  working_params.block_check = 1;
  show_packet_length();
  // An answer that did not go out is asked for again by the client.
  static_cast<void>(transfer_send(type));
  working_params.block_check = kept;
}

ServerNext refuse() {
  answer_with_error(kCommandDisabled);
  return ServerNext::kNextCycle;
}

ServerNext error_answer(std::string_view text) {
  answer_with_error(text);
  return ServerNext::kNextCycle;
}

ServerNext empty_answer() {
  answer_with_text("");
  return ServerNext::kNextCycle;
}

bool work_file_exists() {
  return sys().files->file_info(std::string(kWorkFileName)).kind == FileKind::kRegular;
}

// A name that begins with "-" would be taken for an option without the "--" before it.
ChildRequest names_request(std::vector<std::string> argv, const std::vector<std::string>& names) {
  argv.emplace_back("--");
  argv.insert(argv.end(), names.begin(), names.end());
  ChildRequest request;
  request.argv = std::move(argv);
  return request;
}

bool pattern_names_hidden(const std::string& pattern) {
  const std::string path = to_system_path(pattern);
  const std::size_t slash = path.rfind('/');
  return is_hidden_name(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The names the listing shows: the pattern's matches, expanded here so that no shell
// ever reads the text; a pattern that matches nothing is passed on for the lister to
// report. Under confinement protected entries are left out.
std::vector<std::string> listing_names(const std::string& wanted, bool confined) {
  std::vector<std::string> names;
  if (wanted.empty()) return names;
  if (!has_wildcards(wanted)) {
    names.push_back(to_system_path(wanted));
    return names;
  }
  const bool hidden_too = pattern_names_hidden(wanted) && !confined;
  for (const FileMatch& m : find_files(*sys().files, wanted)) {
    if (is_hidden_name(m.name) && !hidden_too) continue;
    if (confined && is_protected_entry(m)) continue;
    names.push_back(m.path);
  }
  if (names.empty()) names.push_back(to_system_path(wanted));
  return names;
}

ServerNext serve_type() {
  const GenericArgument arg = first_argument();
  if (!arg.is_present) return error_answer(kNoSuchFiles);
  std::string wanted = arg.text;
  const bool confined = service_disabled(kDisableType);
  if (confined) wanted = confine_to_current_directory(wanted);
  const std::vector<FileMatch> matches = find_files(*sys().files, wanted);
  if (matches.empty()) return error_answer(kNoSuchFiles);
  if (confined && any_match_leaves_current_directory(matches)) return error_answer(kProtected);
  send_text_reply(wanted);
  return ServerNext::kNextCycle;
}

ServerNext serve_directory() {
  std::string wanted = first_argument().text;
  const bool confined = service_disabled(kDisableDirectory);
  if (confined) {
    wanted = confine_to_current_directory(wanted);
    const std::vector<FileMatch> matches =
        wanted.empty() ? std::vector<FileMatch>{} : find_files(*sys().files, wanted);
    if (!matches.empty() && is_protected_entry(matches.front())) return error_answer(kProtected);
    if (any_match_leaves_current_directory(matches)) return error_answer(kProtected);
  }
  ChildRequest request = names_request({"ls", "-l"}, listing_names(wanted, confined));
  request.output_path = std::string(kWorkFileName);
  remove_work_file();
  if (!run_server_child(request) || !work_file_exists()) {
    remove_work_file();
    return error_answer(kNoListing);
  }
  send_work_file_reply();
  return ServerNext::kNextCycle;
}

ServerNext serve_delete() {
  if (service_disabled(kDisableDelete)) return refuse();
  const GenericArgument arg = first_argument();
  if (!arg.is_present) return error_answer(kProtected);
  if (arg.declared_length <= 0) return empty_answer();
  const std::vector<FileMatch> matches = find_files(*sys().files, arg.text);
  if (matches.empty() || is_protected_entry(matches.front())) return error_answer(kProtected);
  std::vector<std::string> paths;
  for (const FileMatch& m : matches)
    if (!is_protected_entry(m)) paths.push_back(m.path);
  run_server_child(names_request({"rm"}, paths));
  return empty_answer();
}

bool select_drive(char letter) {
  return letter == 'c' || letter == 'C';
}

ServerNext serve_cwd() {
  if (service_disabled(kDisableCwd)) return refuse();
  const GenericArgument arg = first_argument();
  if (!arg.is_present || arg.declared_length <= 0 || arg.text.empty())
    return error_answer(kUnableToChange);
  std::string_view directory = arg.text;
  if (directory.size() >= 2 && directory[1] == ':') {
    // Only drive C exists; any other drive fails like an unavailable one.
    if (!select_drive(directory[0])) return error_answer(kUnableToChange);
    directory.remove_prefix(2);
  }
  if (!directory.empty() && !sys().files->change_directory(to_system_path(directory)))
    return error_answer(kUnableToChange);
  return empty_answer();
}

ServerNext serve_space() {
  if (service_disabled(kDisableSpace)) return refuse();
  const std::optional<std::uint64_t> free = sys().files->free_bytes(".");
  if (!free) {
    answer_with_text(" Drive not ready\r\n");
  } else {
    answer_with_text("\n\r  " + std::to_string(*free) + " bytes available on disk\r\n");
  }
  return ServerNext::kNextCycle;
}

ServerNext serve_finish(bool log_out) {
  if (service_disabled(kDisableFinish)) return refuse();
  answer_with_text(kGoodbye);
  busy_wait_ms(kFinishPauseMs);
  if (log_out) command.exit_requested = true;
  return ServerNext::kEndServer;
}

void show_message_text(const std::uint8_t* text, int count) {
  clear_line(*sys().console);
  std::string shown(reinterpret_cast<const char*>(text), static_cast<std::size_t>(count));
  if (settings.eof_ctrl_z == 0)
    for (char& c : shown)
      if (c == static_cast<char>(kControlZ)) c = ' ';
  print(shown);
}

ServerNext serve_message() {
  if (!service_disabled(kDisableMessage) && transfer.data_length > 1)
    show_message_text(packet.data() + 2, transfer.data_length > 2 ? transfer.data_length - 2 : 0);
  return empty_answer();
}

bool write_help_file() {
  FileWriter& writer = file_writer();
  const std::string path(kWorkFileName);
  remove_work_file();
  const int handle = writer.create(path);
  if (handle < 0) return false;
  const long written = writer.write(handle, reinterpret_cast<const std::uint8_t*>(kHelpText.data()),
                                    kHelpText.size());
  const bool closed = writer.close(handle);
  return closed && written == static_cast<long>(kHelpText.size());
}

ServerNext serve_help() {
  if (!write_help_file()) {
    remove_work_file();
    return error_answer(kNoHelpFile);
  }
  send_work_file_reply();
  return ServerNext::kNextCycle;
}

}  // namespace

ServerNext serve_generic() {
  const std::uint8_t letter = transfer.data_length > 0 ? packet.data()[0] : 0;
  switch (letter) {
    case 'T':
      return serve_type();
    case 'D':
      return serve_directory();
    case 'E':
      return serve_delete();
    case 'C':
      return serve_cwd();
    case 'U':
      return serve_space();
    case 'F':
      return serve_finish(false);
    case 'L':
      return serve_finish(true);
    case 'M':
      return serve_message();
    case 'W':
      answer_with_text(kWho);
      return ServerNext::kNextCycle;
    case 'H':
      return serve_help();
    default:
      return error_answer(kUnknownServerCommand);
  }
}

// The command line goes to the command processor as one argument of "-c"; its output
// and errors are sent to the work file by this program, not by redirection in the text.
ServerNext serve_host_command() {
  if (service_disabled(kDisableHost)) return refuse();
  ChildRequest request;
  request.argv = {server_command_processor(), "-c",
                  std::string(reinterpret_cast<const char*>(packet.data()), transfer.data_length)};
  request.output_path = std::string(kWorkFileName);
  remove_work_file();
  if (!run_server_child(request) || !work_file_exists()) {
    remove_work_file();
    return error_answer(kNoWorkFile);
  }
  send_work_file_reply();
  return ServerNext::kNextCycle;
}

void answer_with_text(std::string_view text) {
  encode_string(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
  send_type_one('Y');
}

void answer_with_error(std::string_view text) {
  const std::uint8_t kept = working_params.block_check;
  working_params.block_check = 1;
  show_packet_length();
  transfer_send_error(text);
  working_params.block_check = kept;
}

void send_text_reply(const std::string& path) {
  settings.to_screen = 1;
  transfer.state = 'R';
  send_request.file_spec = path;
  send_request.as_name.clear();
  send_request.mail_mode = false;
  server_state.last_transfer = send_result(send_files());
  settings.to_screen = 0;
}

void send_work_file_reply() {
  send_text_reply(std::string(kWorkFileName));
  remove_work_file();
}

void remove_work_file() {
  file_writer().remove(std::string(kWorkFileName));
}

bool run_server_child(ChildRequest request) {
  request.detach_input = true;
  Console& console = *sys().console;
  // A Control-C typed while the child runs is the child's, not a request to leave.
  const std::uint8_t interrupt_before = command.interrupt_key;
  console.flush();
  console.suspend();
  const ChildResult result =
      sys().children != nullptr ? sys().children->run(request) : ChildResult{};
  console.resume();
  command.interrupt_key = interrupt_before;
  return result.is_started;
}

std::string server_command_processor() {
  return command_processor_from_environment();
}

}  // namespace brivet
