#include "server/server_access.h"

#include <iterator>

#include "parser/keyword_table.h"
#include "parser/parser.h"
#include "platform/real_path.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "transfer/engine.h"

namespace brivet {
namespace {

constexpr KeywordSpec kServiceKeywords[] = {
    {"CD", kDisableCwd},        {"CWD", kDisableCwd},         {"Delete", kDisableDelete},
    {"Dir", kDisableDirectory}, {"Host", kDisableHost},       {"Space", kDisableSpace},
    {"Finish", kDisableFinish}, {"Get", kDisableGet},         {"Message", kDisableMessage},
    {"Type", kDisableType},     {"Tek4010", kDisableTek4010}, {"All", kDisableAll},
};
constexpr auto kServiceTable = build_keyword_table<kServiceKeywords>();

constexpr const char* kServiceHelp =
    "\r\nDISABLE or ENABLE access to selected Server commands:"
    "\r\n CD/CWD, DEL, DIR, FIN (incl BYE & LOGO), GET, HOST, MESSAGE, SPACE, TYPE,"
    "\r\n and ALL."
    "\r\nAlso TEK (automatic invokation of Tek4010 graphics); not a member of ALL.";

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtensionChars = 3;

std::optional<std::uint16_t> read_service_bits(Parser& p) {
  const std::optional<std::uint16_t> bits =
      parse_keyword(p, KeywordTable(kServiceTable), kServiceHelp);
  if (!bits || !parse_confirm(p)) return std::nullopt;
  return bits;
}

}  // namespace

CommandResult handle_enable(Parser& p) {
  const std::optional<std::uint16_t> bits = read_service_bits(p);
  if (!bits) return CommandResult::kFailed;
  settings.server_disabled = static_cast<std::uint16_t>(settings.server_disabled & ~*bits);
  return CommandResult::kUnchanged;
}

CommandResult handle_disable(Parser& p) {
  const std::optional<std::uint16_t> bits = read_service_bits(p);
  if (!bits) return CommandResult::kFailed;
  settings.server_disabled = static_cast<std::uint16_t>(settings.server_disabled | *bits);
  return CommandResult::kUnchanged;
}

bool service_disabled(const Engine& engine, std::uint16_t bit) {
  return (engine.settings().server_disabled & bit) != 0;
}

std::string confine_to_current_directory(const Engine& engine, std::string_view wanted) {
  const std::string path = to_system_path(wanted);
  const std::size_t cut = path.find_last_of("/:");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (engine.settings().file_names != kFileNamesDos) return name;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return name.substr(0, kNameChars);
  return name.substr(0, dot < kNameChars ? dot : kNameChars) + "." +
         name.substr(dot + 1, kExtensionChars);
}

bool is_protected_entry(const FileMatch& match) {
  return match.kind != FileKind::kRegular || is_hidden_name(match.name);
}

bool leaves_current_directory(const FileMatch& match) {
  return !resolves_inside(match.path, ".");
}

bool named_file_leaves_current_directory(const Engine& engine, const std::string& wanted) {
  if (wanted.empty() || has_wildcards(wanted) || engine.system().files == nullptr) return false;
  for (const FileMatch& m : find_files(*engine.system().files, wanted))
    if (leaves_current_directory(m)) return true;
  return false;
}

}  // namespace brivet
