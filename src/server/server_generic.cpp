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
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "protocol/protocol_params.h"
#include "server/server.h"
#include "server/server_access.h"
#include "settings/settings.h"
#include "transfer/display.h"
#include "transfer/engine.h"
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

GenericArgument first_argument(Engine& engine) {
  Link& link = engine.link;
  GenericArgument arg;
  const int length = link.transfer.data_length;
  if (length < 2) return arg;
  arg.is_present = true;
  arg.declared_length = unchar(link.packet.data()[1]);
  const int available = length - 2;
  const int taken = arg.declared_length < 0           ? 0
                    : arg.declared_length < available ? arg.declared_length
                                                      : available;
  arg.text.assign(reinterpret_cast<const char*>(link.packet.data()) + 2,
                  static_cast<std::size_t>(taken));
  return arg;
}

// Sends with the type-1 check and puts the type in use back afterwards.
void send_type_one(Engine& engine, std::uint8_t type) {
  show_packet_length(engine, 1);
  // An answer that did not go out is asked for again by the client.
  static_cast<void>(transfer_send(engine, type, 1));
}

ServerNext refuse(Engine& engine) {
  answer_with_error(engine, kCommandDisabled);
  return ServerNext::kNextCycle;
}

ServerNext error_answer(Engine& engine, std::string_view text) {
  answer_with_error(engine, text);
  return ServerNext::kNextCycle;
}

ServerNext empty_answer(Engine& engine) {
  answer_with_text(engine, "");
  return ServerNext::kNextCycle;
}

// The work file of one request, in a directory of its own that only this user may enter:
// the listing of the current directory never shows it, nobody else can plant a link under
// its name, and a user's own file of that name is left alone. The file and its directory
// go when the request is done, whatever became of it.
class WorkFile {
 public:
  WorkFile(Files& files, FileWriter& writer) : files_(files), writer_(writer) {
    if (const std::optional<std::string> made = files_.make_private_directory()) {
      directory_ = *made;
      path_ = directory_ + "/" + std::string(kWorkFileName);
    }
  }
  ~WorkFile() {
    if (directory_.empty()) return;
    writer_.remove(path_);
    files_.remove_directory(directory_);
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Empty when no private directory could be made.
  const std::string& path() const { return path_; }
  bool holds_output() const {
    return !path_.empty() && files_.file_info(path_).kind == FileKind::kRegular;
  }

 private:
  Files& files_;
  FileWriter& writer_;
  std::string directory_;
  std::string path_;
};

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
std::vector<std::string> listing_names(const Engine& engine, const std::string& wanted,
                                       bool confined) {
  std::vector<std::string> names;
  if (wanted.empty()) return names;
  if (!has_wildcards(wanted)) {
    names.push_back(to_system_path(wanted));
    return names;
  }
  const bool hidden_too = pattern_names_hidden(wanted) && !confined;
  for (const FileMatch& m : find_files(*engine.system().files, wanted)) {
    if (is_hidden_name(m.name) && !hidden_too) continue;
    if (confined && (is_protected_entry(m) || leaves_current_directory(m))) continue;
    names.push_back(m.path);
  }
  if (names.empty()) names.push_back(to_system_path(wanted));
  return names;
}

ServerNext serve_type(Engine& engine) {
  const GenericArgument arg = first_argument(engine);
  if (!arg.is_present) return error_answer(engine, kNoSuchFiles);
  std::string wanted = arg.text;
  const bool confined = service_disabled(engine, kDisableType);
  if (confined) wanted = confine_to_current_directory(engine, wanted);
  const std::vector<FileMatch> matches = find_files(*engine.system().files, wanted);
  if (matches.empty()) return error_answer(engine, kNoSuchFiles);
  if (confined && named_file_leaves_current_directory(engine, wanted))
    return error_answer(engine, kProtected);
  send_text_reply(engine, wanted, confined);
  return ServerNext::kNextCycle;
}

ServerNext serve_directory(Engine& engine) {
  std::string wanted = first_argument(engine).text;
  const bool confined = service_disabled(engine, kDisableDirectory);
  if (confined) {
    wanted = confine_to_current_directory(engine, wanted);
    const std::vector<FileMatch> matches =
        wanted.empty() ? std::vector<FileMatch>{} : find_files(*engine.system().files, wanted);
    if (!matches.empty() && is_protected_entry(matches.front()))
      return error_answer(engine, kProtected);
    if (named_file_leaves_current_directory(engine, wanted))
      return error_answer(engine, kProtected);
  }
  ChildRequest request = names_request({"ls", "-l"}, listing_names(engine, wanted, confined));
  const WorkFile work(*engine.system().files, engine.file_writer());
  request.output_path = work.path();
  if (work.path().empty() || !run_server_child(engine, request) || !work.holds_output())
    return error_answer(engine, kNoListing);
  send_text_reply(engine, work.path());
  return ServerNext::kNextCycle;
}

ServerNext serve_delete(Engine& engine) {
  if (service_disabled(engine, kDisableDelete)) return refuse(engine);
  const GenericArgument arg = first_argument(engine);
  if (!arg.is_present) return error_answer(engine, kProtected);
  if (arg.declared_length <= 0) return empty_answer(engine);
  const std::vector<FileMatch> matches = find_files(*engine.system().files, arg.text);
  if (matches.empty() || is_protected_entry(matches.front()))
    return error_answer(engine, kProtected);
  std::vector<std::string> paths;
  for (const FileMatch& m : matches)
    if (!is_protected_entry(m)) paths.push_back(m.path);
  run_server_child(engine, names_request({"rm"}, paths));
  return empty_answer(engine);
}

bool select_drive(char letter) {
  return letter == 'c' || letter == 'C';
}

ServerNext serve_cwd(Engine& engine) {
  if (service_disabled(engine, kDisableCwd)) return refuse(engine);
  const GenericArgument arg = first_argument(engine);
  if (!arg.is_present || arg.declared_length <= 0 || arg.text.empty())
    return error_answer(engine, kUnableToChange);
  std::string_view directory = arg.text;
  if (directory.size() >= 2 && directory[1] == ':') {
    // Only drive C exists; any other drive fails like an unavailable one.
    if (!select_drive(directory[0])) return error_answer(engine, kUnableToChange);
    directory.remove_prefix(2);
  }
  if (!directory.empty() && !engine.system().files->change_directory(to_system_path(directory)))
    return error_answer(engine, kUnableToChange);
  return empty_answer(engine);
}

ServerNext serve_space(Engine& engine) {
  if (service_disabled(engine, kDisableSpace)) return refuse(engine);
  const std::optional<std::uint64_t> free = engine.system().files->free_bytes(".");
  if (!free) {
    answer_with_text(engine, " Drive not ready\r\n");
  } else {
    answer_with_text(engine, "\n\r  " + std::to_string(*free) + " bytes available on disk\r\n");
  }
  return ServerNext::kNextCycle;
}

ServerNext serve_finish(Engine& engine, bool log_out) {
  if (service_disabled(engine, kDisableFinish)) return refuse(engine);
  answer_with_text(engine, kGoodbye);
  busy_wait_ms(engine.system(), kFinishPauseMs);
  if (log_out) engine.command().exit_requested = true;
  return ServerNext::kEndServer;
}

void show_message_text(Engine& engine, const std::uint8_t* text, int count) {
  clear_line(engine.console());
  std::string shown(reinterpret_cast<const char*>(text), static_cast<std::size_t>(count));
  if (engine.settings().eof_ctrl_z == 0)
    for (char& c : shown)
      if (c == static_cast<char>(kControlZ)) c = ' ';
  print(engine.console(), shown);
}

ServerNext serve_message(Engine& engine) {
  Link& link = engine.link;
  if (!service_disabled(engine, kDisableMessage) && link.transfer.data_length > 1)
    show_message_text(engine, link.packet.data() + 2,
                      link.transfer.data_length > 2 ? link.transfer.data_length - 2 : 0);
  return empty_answer(engine);
}

bool write_help_file(FileWriter& writer, const std::string& path) {
  if (path.empty()) return false;
  const int handle = writer.create(path);
  if (handle < 0) return false;
  const long written = writer.write(handle, reinterpret_cast<const std::uint8_t*>(kHelpText.data()),
                                    kHelpText.size());
  const bool closed = writer.close(handle);
  return closed && written == static_cast<long>(kHelpText.size());
}

ServerNext serve_help(Engine& engine) {
  const WorkFile work(*engine.system().files, engine.file_writer());
  if (!write_help_file(engine.file_writer(), work.path())) return error_answer(engine, kNoHelpFile);
  send_text_reply(engine, work.path());
  return ServerNext::kNextCycle;
}

}  // namespace

ServerNext serve_generic(Engine& engine) {
  Link& link = engine.link;
  const std::uint8_t letter = link.transfer.data_length > 0 ? link.packet.data()[0] : 0;
  switch (letter) {
    case 'T':
      return serve_type(engine);
    case 'D':
      return serve_directory(engine);
    case 'E':
      return serve_delete(engine);
    case 'C':
      return serve_cwd(engine);
    case 'U':
      return serve_space(engine);
    case 'F':
      return serve_finish(engine, false);
    case 'L':
      return serve_finish(engine, true);
    case 'M':
      return serve_message(engine);
    case 'W':
      answer_with_text(engine, kWho);
      return ServerNext::kNextCycle;
    case 'H':
      return serve_help(engine);
    default:
      return error_answer(engine, kUnknownServerCommand);
  }
}

// The command line goes to the command processor as one argument of "-c"; its output
// and errors are sent to the work file by this program, not by redirection in the text.
ServerNext serve_host_command(Engine& engine) {
  Link& link = engine.link;
  if (service_disabled(engine, kDisableHost)) return refuse(engine);
  ChildRequest request;
  request.argv = {
      server_command_processor(), "-c",
      std::string(reinterpret_cast<const char*>(link.packet.data()), link.transfer.data_length)};
  const WorkFile work(*engine.system().files, engine.file_writer());
  request.output_path = work.path();
  if (work.path().empty() || !run_server_child(engine, request) || !work.holds_output())
    return error_answer(engine, kNoWorkFile);
  send_text_reply(engine, work.path());
  return ServerNext::kNextCycle;
}

void answer_with_text(Engine& engine, std::string_view text) {
  Link& link = engine.link;
  encode_string(link, reinterpret_cast<const std::uint8_t*>(text.data()),
                static_cast<int>(text.size()));
  send_type_one(engine, 'Y');
}

void answer_with_error(Engine& engine, std::string_view text) {
  show_packet_length(engine, 1);
  transfer_send_error(engine, text, 1);
}

void send_text_reply(Engine& engine, const std::string& path, bool inside_only) {
  Link& link = engine.link;
  engine.settings().to_screen = 1;
  link.transfer.state = 'R';
  engine.request.file_spec = path;
  engine.request.as_name.clear();
  engine.request.mail_mode = false;
  engine.request.inside_current_directory_only = inside_only;
  engine.server.last_transfer = send_result(send_files(engine));
  engine.settings().to_screen = 0;
}

bool run_server_child(Engine& engine, ChildRequest request) {
  request.detach_input = true;
  Console& console = engine.console();
  Children* const children = engine.system().children;
  // A Control-C typed while the child runs is the child's, not a request to leave.
  const std::uint8_t interrupt_before = engine.link.interrupt_key;
  console.flush();
  console.suspend();
  const ChildResult result = children != nullptr ? children->run(request) : ChildResult{};
  console.resume();
  clear_interruption(engine.link);
  engine.link.interrupt_key = interrupt_before;
  return result.is_started;
}

std::string server_command_processor() {
  return command_processor_from_environment();
}

}  // namespace brivet
