#include "main/startup.h"

#include <cstdlib>
#include <filesystem>

#include "commands/program_commands.h"
#include "commands/session.h"
#include "main/command_loop.h"
#include "parser/input_stack.h"
#include "platform/children.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/port.h"
#include "settings/settings.h"
#include "terminal/key_table.h"
#include "transfer/engine.h"
#include "transfer/packet_io.h"

namespace brivet {

namespace {

bool is_blank_or_control(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
bool ends_name(char c) {
  return is_blank_or_control(c) || c == ',';
}

// "stay" as a word of its own (between blanks, controls, commas or the ends), in any case.
bool contains_stay(std::string_view text) {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (i > 0 && !ends_name(text[i - 1])) continue;
    if (i + 4 < text.size() && !ends_name(text[i + 4])) continue;
    std::string word(text.substr(i, 4));
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (word == "stay") return true;
  }
  return false;
}

bool is_file_option(std::string_view text, std::size_t i) {
  if (text[i] != '-' || i + 1 >= text.size()) return false;
  if (text[i + 1] != 'f' && text[i + 1] != 'F') return false;
  if (i > 0 && !ends_name(text[i - 1])) return false;
  return i + 2 >= text.size() || is_blank_or_control(text[i + 2]);
}

}  // namespace

CommandLineText convert_command_line(std::string_view line) {
  CommandLineText result;
  std::size_t i = 0;
  while (i < line.size() && is_blank_or_control(line[i])) ++i;
  std::string copied;
  while (i < line.size()) {
    if (is_file_option(line, i)) {
      i += 2;
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < line.size() && !ends_name(line[i])) ++i;
      result.file_name = std::string(line.substr(start, i - start));
      while (i < line.size() && line[i] == ' ') ++i;
      if (i < line.size() && line[i] == ',') ++i;
      continue;
    }
    copied += line[i] == ',' ? '\r' : line[i];
    ++i;
  }
  bool anything = false;
  for (char c : copied) anything = anything || !is_blank_or_control(c);
  if (!anything) return result;
  copied += '\r';
  if (!contains_stay(copied)) copied += "\rexit\r";
  result.text = std::move(copied);
  return result;
}

std::optional<std::string> find_on_path(const Session& s, std::string_view name) {
  if (s.system.files == nullptr) return std::nullopt;
  return find_on_path(*s.system.files, name, s.startup.path_value);
}

void restore_startup_directory(const Session& s) {
  std::error_code ec;
  if (!s.startup.startup_directory.empty())
    std::filesystem::current_path(s.startup.startup_directory, ec);
}

namespace {

// The start-up file is taken as TAKE takes a file, and one that cannot be read leaves the
// status TAKE would leave.
void take_startup_file(Session& s, std::string_view name, bool report_missing) {
  Parser& p = s.parser;
  if (take_open_file(p, name, report_missing) == TakeOpen::kReported)
    store_command_result(s, CommandResult::kError);
}

// A start-up file found by searching runs only when no other user could have put it
// there: the search passes through directories others may write (a shared current
// directory, PATH). One named with -f is the user's own choice and is not judged.
void take_found_startup_file(Session& s, const std::string& path) {
  Parser& p = s.parser;
  std::string why;
  const TakeOpen opened = take_open_trusted_file(p, path, why);
  if (!why.empty()) {
    print_on_new_line(*s.system.console, "?Start-up file " + path + " not taken: " + why);
    print_line_break(*s.system.console);
  } else if (opened == TakeOpen::kReported) {
    store_command_result(s, CommandResult::kError);
  }
}

// DUVARIRE.INI in the current directory or on PATH, else in the user's home directory.
void take_default_startup_file(Session& s) {
  constexpr const char* kStartupFile = "DUVARIRE.INI";
  if (s.system.files == nullptr) return;
  if (const std::optional<std::string> found = find_on_path(s, kStartupFile)) {
    take_found_startup_file(s, *found);
    return;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return;
  std::string in_home = home;
  if (in_home.back() != '/') in_home += '/';
  in_home += kStartupFile;
  if (s.system.files->file_info(in_home).kind != FileKind::kNone)
    take_found_startup_file(s, in_home);
}

}  // namespace

void start_up(Session& s, const std::string& command_line, const std::string& option_commands) {
  Parser& p = s.parser;
  Link& link = s.link;
  print(*s.system.console, kMachineName);
  print(*s.system.console, kVersionText);
  print_line_break(*s.system.console);
  std::error_code ec;
  s.startup.startup_directory = std::filesystem::current_path(ec).string();
  const char* path = std::getenv("PATH");
  s.startup.path_value = path ? path : "";
  set_take_search_path(p, s.startup.path_value);
  s.startup.command_processor_path = command_processor_from_environment();
  system_init(link.port);
  s.keys.load_initial();
  data_room(link);
  s.settings.init_retry_limit = derive_init_retry_limit(s.settings.retry_limit);
  const CommandLineText converted = convert_command_line(command_line);
  s.startup.startup_file_name = converted.file_name;
  // The option commands share the command line's source, ahead of its commands; they do
  // not count as commands given, so they bring no automatic exit.
  const std::string source_text = option_commands + converted.text;
  if (!source_text.empty()) push_text_source(p, source_text);
  if (converted.text.empty() || !source_active(p)) {
    print(*s.system.console, "Type ? or HELP for help");
    print_line_break(*s.system.console);
  }
  port_close(link.port);
  if (!s.startup.startup_file_name.empty())
    take_startup_file(s, s.startup.startup_file_name, true);
  else
    take_default_startup_file(s);
}

}  // namespace brivet
