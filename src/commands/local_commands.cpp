#include "commands/local_commands.h"

#include <string>
#include <vector>

#include "commands/command_messages.h"
#include "commands/command_table.h"
#include "commands/session.h"
#include "commands/startup_state.h"
#include "commands/take_commands.h"
#include "parser/parser.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/link.h"
#include "protocol/port.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr const char* kFilenameHelp = " Filename";
// DELETE, DIRECTORY and TYPE build " del ", " dir " and " type " plus the name in a
// 128-byte work buffer; the names keep the room they have there.
constexpr std::size_t kDeletePrefixLength = 5;
constexpr std::size_t kDirectoryPrefixLength = 5;
constexpr std::size_t kTypePrefixLength = 6;

std::size_t room_after(std::size_t prefix_length) {
  return kWorkBufferBytes - 1 - prefix_length;
}

// Reads the rest of the line as text into the room the work buffer leaves for it.
std::optional<std::size_t> read_text_field(Session& s, std::string& text, const char* help,
                                           std::size_t room) {
  Parser& p = s.parser;
  p.options.text_limit = static_cast<int>(room);
  return parse_text(p, text, help);
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// A pattern names hidden files only when its name part itself begins with ".".
bool pattern_shows_hidden(std::string_view pattern) {
  const std::string path = to_system_path(pattern);
  const std::size_t slash = path.rfind('/');
  return is_hidden_name(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The matches of a pattern in byte order. As in a Linux shell, wildcards pass over hidden
// files unless the pattern itself begins with "." (otherwise every "*" would find the
// hidden files first, as they sort before letters).
std::vector<FileMatch> visible_matches(Files& files, std::string_view pattern) {
  std::vector<FileMatch> matches = find_files(files, pattern);
  if (!has_wildcards(pattern) || pattern_shows_hidden(pattern)) return matches;
  std::erase_if(matches, [](const FileMatch& m) { return is_hidden_name(m.name); });
  return matches;
}

// The names the user gave, wildcards expanded by the program itself, as arguments for a
// child. A pattern that matches nothing is passed on, so the child reports it.
std::vector<std::string> expand_names(Files& files, std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& word : split_words(text)) {
    if (!has_wildcards(word)) {
      names.push_back(to_system_path(word));
      continue;
    }
    const std::vector<FileMatch> matches = visible_matches(files, word);
    for (const FileMatch& m : matches) names.push_back(m.path);
    if (matches.empty()) names.push_back(to_system_path(word));
  }
  return names;
}

// "--" ends the options, so a name that begins with "-" stays a name.
ChildRequest request_with_names(std::vector<std::string> argv,
                                const std::vector<std::string>& names) {
  argv.emplace_back("--");
  argv.insert(argv.end(), names.begin(), names.end());
  return {std::move(argv), ""};
}

bool is_protected(const FileMatch& m) {
  return m.kind != FileKind::kRegular || is_hidden_name(m.name);
}

bool name_fits(Console& console, const std::string& name, std::size_t room) {
  if (name.size() <= room) return true;
  print_name_too_long(console, room);
  return false;
}

// A child that could not be started has been reported; the command ends with an error.
CommandResult child_result(bool started, CommandResult otherwise) {
  return started ? otherwise : CommandResult::kError;
}

}  // namespace

bool run_child_program(Session& s, const ChildRequest& request) {
  Link& link = s.link;
  Console& console = *s.system.console;
  print_line_break(console);
  // The child may use the line itself; it is handed over without a hang-up.
  port_release(link.port);
  // A Control-C typed while the child runs ends the child, and its signal reaches this
  // program too: interrupt_key then says so, and the command loop abandons the command
  // files and macros that ran this command once the child has ended.
  console.suspend();
  const ChildResult result =
      s.system.children != nullptr ? s.system.children->run(request) : ChildResult{};
  console.resume();
  port_take_back(link.port);
  if (!result.is_started) print_on_new_line(console, "?Unable to execute program");
  return result.is_started;
}

bool run_program(Session& s, std::string_view text) {
  ChildRequest request;
  request.argv.push_back(s.startup.command_processor_path);
  if (!text.empty()) {
    request.argv.emplace_back("-c");
    request.argv.emplace_back(text);
  }
  return run_child_program(s, request);
}

CommandResult handle_cd(Session& s) {
  Parser& p = s.parser;
  std::string word;
  if (!parse_word(p, word, " Name of new working directory and/or disk"))
    return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (word.empty()) {
    more_parameters_needed(*s.system.console);
    return CommandResult::kSuccess;
  }
  if (!name_fits(*s.system.console, word, kWorkBufferBytes - 1)) return CommandResult::kError;
  if (!change_drive_and_directory(*s.system.files, word)) {
    print_on_new_line(*s.system.console, "?Unable to change directory");
    return CommandResult::kError;
  }
  return CommandResult::kSuccess;
}

CommandResult handle_delete(Session& s) {
  Parser& p = s.parser;
  std::string name;
  if (!parse_word(p, name, kFilenameHelp)) return CommandResult::kFailed;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  if (name.empty()) {
    more_parameters_needed(*s.system.console);
    return CommandResult::kSuccess;
  }
  if (!name_fits(*s.system.console, name, room_after(kDeletePrefixLength)))
    return CommandResult::kError;
  const std::vector<FileMatch> matches = visible_matches(*s.system.files, name);
  if (matches.empty() || is_protected(matches.front())) {
    print_on_new_line(*s.system.console, "?Protected or no such file(s)");
    return CommandResult::kError;
  }
  // Like the DOS delete command, only ordinary files are deleted.
  std::vector<std::string> paths;
  for (const FileMatch& m : matches)
    if (!is_protected(m)) paths.push_back(m.path);
  return child_result(run_child_program(s, request_with_names({"rm"}, paths)),
                      CommandResult::kSuccess);
}

CommandResult handle_directory(Session& s) {
  std::string text;
  if (!read_text_field(s, text, kFilenameHelp, room_after(kDirectoryPrefixLength)))
    return CommandResult::kFailed;
  return child_result(
      run_child_program(s, request_with_names({"ls", "-l"}, expand_names(*s.system.files, text))),
      CommandResult::kSuccess);
}

CommandResult handle_type(Session& s) {
  std::string text;
  if (!read_text_field(s, text, kFilenameHelp, room_after(kTypePrefixLength)))
    return CommandResult::kFailed;
  if (text.empty()) {
    more_parameters_needed(*s.system.console);
    return CommandResult::kSuccess;
  }
  return child_result(
      run_child_program(s, request_with_names({"cat"}, expand_names(*s.system.files, text))),
      CommandResult::kSuccess);
}

CommandResult handle_space(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  Console& console = *s.system.console;
  print_line_break(console);
  const std::optional<std::uint64_t> free = s.system.files->free_bytes(".");
  if (!free) {
    print(console, " Drive not ready");
    print_line_break(console);
    return CommandResult::kError;
  }
  print(console, "  ");
  print(console, std::to_string(*free));
  print(console, " bytes available on disk");
  print_line_break(console);
  return CommandResult::kSuccess;
}

// RUN and PUSH store a status only when the program cannot be started.
CommandResult handle_run(Session& s) {
  Parser& p = s.parser;
  std::string text;
  if (!parse_text(p, text, " program name and command line")) return CommandResult::kFailed;
  if (text.empty()) {
    more_parameters_needed(*s.system.console);
    return CommandResult::kUnchanged;
  }
  return child_result(run_program(s, text), CommandResult::kUnchanged);
}

CommandResult handle_push(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  return child_result(run_program(s, ""), CommandResult::kUnchanged);
}

std::string help_introduction(char e) {
  const std::string esc(1, e);
  const std::string lines[] = {
      "",
      std::string(26, ' ') + "Introduction to Brivet",
      "o Brivet-MS commands are lines of words ending with a carriage return, for",
      "  example SET SPEED 2400 followed by the Return key.",
      "o Most words can be abbreviated and can be completed by pressing the Esc key.",
      "  For example SET SPE 24 is the same as SET SPEED 2400.",
      "o Typing SET SPE, then Esc, then 24, then Esc shows the completed words as",
      "  they are understood.",
      "o Help is had by pressing \"?\" where a word would appear: it lists the words",
      "  that may be typed there or tells what is expected.",
      "o Edit lines using the BackSpace key to delete characters, Control-W to delete",
      "  words, and Control-U to delete the line.  Control-C cancels the command.",
      "o Frequently used Brivet-MS commands:",
      "  EXIT      leave Brivet-MS",
      "  SET       change settings such as SPEED, PARITY and PORT",
      "  SHOW or STATUS  display the settings",
      "",
      "  CONNECT   become a terminal of the remote computer",
      "  Control-" + esc + " C    (Control " + esc + "  followed by \"C\")  Exit CONNECT mode.",
      "",
      "  SEND      files to the remote Brivet",
      "  GET       files from a remote Brivet server",
      "  RECEIVE   files that the remote Brivet sends",
      "  FINISH    end the remote Brivet server",
      "  BYE       end the remote Brivet server and log out",
      "o Common startup sequence: SET SPEED 9600, CONNECT, login, start remote Brivet,",
      "  put it into Server mode, escape back with Control-" + esc + " C, transfer files with",
      "  SEND x.txt, GET b.txt, BYE. Read more about it in the Brivet-MS Users Manual.",
  };
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += kLineBreak;
  }
  return text + "Press the \"?\" key for a summary of Brivet commands: ";
}

CommandResult handle_help(Session& s) {
  Parser& p = s.parser;
  if (!parse_confirm(p)) return CommandResult::kFailed;
  Console& console = *s.system.console;
  print(console, help_introduction(static_cast<char>(s.settings.escape_char + 64)));
  const std::optional<KeyCode> key = console.wait_key();
  if (key && *key == '?') {
    for (int i = 0; i < 3; ++i) print_line_break(console);
    print(console, command_summary());
  }
  return CommandResult::kSuccess;
}

}  // namespace brivet
