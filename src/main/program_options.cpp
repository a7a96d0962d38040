#include "main/program_options.h"

#include "settings/port_info.h"

namespace brivet {
namespace {

using Action = CommandLineOptions::Action;

CommandLineOptions usage_error(std::string error) {
  CommandLineOptions options;
  options.action = Action::kUsageError;
  options.error = std::move(error);
  return options;
}

// A name of the speed table, or any whole number of bits per second from 50 up.
bool is_speed_name(std::string_view text) {
  for (const SpeedEntry& entry : kSpeedTable) {
    if (entry.text == text) return true;
  }
  if (text.empty() || text.size() > 9 || text[0] == '0') return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return text.size() > 2 || (text.size() == 2 && text >= "50");
}

// The device path becomes a word of a SET PORT command: a blank, a comma or a control
// character would split that command, and a backslash would be read as notation.
bool is_usable_device_path(std::string_view path) {
  if (path.empty()) return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '\\' || c == 127) return false;
  }
  return true;
}

// The value of an option that takes one: "--line=X", or the next word.
bool take_value(std::span<const std::string> words, std::size_t& i, std::string_view long_name,
                std::string& value) {
  const std::string& word = words[i];
  if (word.size() > long_name.size() && word.compare(0, long_name.size(), long_name) == 0 &&
      word[long_name.size()] == '=') {
    value = word.substr(long_name.size() + 1);
    return true;
  }
  if (i + 1 >= words.size()) return false;
  value = words[++i];
  return true;
}

bool names_option(const std::string& word, std::string_view short_name,
                  std::string_view long_name) {
  if (word == short_name || word == long_name) return true;
  return word.size() > long_name.size() && word.compare(0, long_name.size(), long_name) == 0 &&
         word[long_name.size()] == '=';
}

std::string join_words(std::span<const std::string> words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace

CommandLineOptions read_command_line_options(std::span<const std::string> words) {
  CommandLineOptions options;
  std::string file_option;  // "-f NAME", handed on with the commands
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "-h" || word == "--help") return {Action::kHelp, {}, {}, {}, {}};
    if (word == "--version") return {Action::kVersion, {}, {}, {}, {}};
    if (word == "--list") return {Action::kList, {}, {}, {}, {}};
    if (names_option(word, "-l", "--line")) {
      if (!take_value(words, i, "--line", options.line_device))
        return usage_error("option " + word + " needs a device");
      if (!is_usable_device_path(options.line_device))
        return usage_error("device path \"" + options.line_device +
                           "\" cannot hold blanks, commas or backslashes");
      continue;
    }
    if (names_option(word, "-b", "--speed")) {
      if (!take_value(words, i, "--speed", options.speed))
        return usage_error("option " + word + " needs a speed");
      if (!is_speed_name(options.speed)) return usage_error("unknown speed " + options.speed);
      continue;
    }
    if (word == "-f" || word == "-F") {
      file_option += (file_option.empty() ? "" : " ") + word;
      if (i + 1 < words.size()) file_option += " " + words[++i];
      continue;
    }
    const bool is_long = word.size() > 2 && word.compare(0, 2, "--") == 0;
    const bool is_letter = word.size() == 2 && word[0] == '-';
    if (is_long || is_letter) return usage_error("unknown option " + word);
    break;
  }
  const std::string rest = join_words(words, i);
  options.commands = file_option.empty() ? rest
                     : rest.empty()      ? file_option
                                         : file_option + " " + rest;
  return options;
}

std::string option_commands(const CommandLineOptions& options) {
  std::string text;
  if (!options.line_device.empty()) text += "set port 1 " + options.line_device + "\r";
  if (!options.speed.empty()) text += "set speed " + options.speed + "\r";
  return text;
}

std::string usage_text() {
  return "Usage: brivet [OPTION]... [COMMAND[, COMMAND]...]\n"
         "Serial communications: file transfer, terminal mode and a command language.\n"
         "\n"
         "Options (only at the front of the line; \"--\" ends them):\n"
         "  -h, --help           show this summary and exit\n"
         "      --version        show the version line and exit\n"
         "      --list           list the serial devices present and exit\n"
         "  -l, --line DEVICE    use DEVICE as port 1 (as SET PORT 1 DEVICE)\n"
         "  -b, --speed SPEED    set the line speed (as SET SPEED SPEED)\n"
         "  -f FILE              take FILE at start-up instead of DUVARIRE.INI\n"
         "\n"
         "The rest of the line is read as commands, separated by commas. They run after\n"
         "the start-up file and the options, then the program exits, unless one of them\n"
         "is STAY. Without commands the program reads the commands typed at its prompt.\n"
         "\n"
         "Examples:\n"
         "  brivet -l /dev/ttyUSB0 -b 115200 connect\n"
         "  brivet -l /dev/ttyS1 \"set block-check-type 3, send *.zip, stay\"\n";
}

}  // namespace brivet
