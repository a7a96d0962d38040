// Which server services are switched off (ENABLE and DISABLE, the `server_disabled` bits),
// and the confinement of file requests to the current directory. Used by the server's
// request handlers and wired into the command table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "settings/command_result.h"

namespace brivet {

struct Parser;

struct Engine;

inline constexpr std::uint16_t kDisableCwd = 1;
inline constexpr std::uint16_t kDisableDelete = 2;
inline constexpr std::uint16_t kDisableDirectory = 4;
inline constexpr std::uint16_t kDisableHost = 8;
inline constexpr std::uint16_t kDisableSpace = 16;
inline constexpr std::uint16_t kDisableFinish = 32;
inline constexpr std::uint16_t kDisableGet = 64;
inline constexpr std::uint16_t kDisableMessage = 128;
inline constexpr std::uint16_t kDisableType = 256;
inline constexpr std::uint16_t kDisableTek4010 = 512;
// Every server bit; Tek4010 is no server service and stays out.
inline constexpr std::uint16_t kDisableAll = 511;

[[nodiscard]] CommandResult handle_enable(Parser& p);
[[nodiscard]] CommandResult handle_disable(Parser& p);

bool service_disabled(const Engine& engine, std::uint16_t bit);

// The name part of a requested name, whole (with SET FILE-NAMES DOS cut to the 8.3 form, 8
// characters before its first dot and 3 after it): what a confined request looks for in
// the current directory.
std::string confine_to_current_directory(const Engine& engine, std::string_view wanted);

// An entry the server never hands out under confinement or deletes: hidden, or not an
// ordinary file.
bool is_protected_entry(const FileMatch& match);

// True when a match resolves (symbolic links and ".." followed) to a place outside the
// current directory.
bool leaves_current_directory(const FileMatch& match);
// A confined request that names one file (no wildcards) is refused when that file leads
// outside; a wildcard request instead skips every match that does (see the callers).
bool named_file_leaves_current_directory(const Engine& engine, const std::string& wanted);

}  // namespace brivet
