// The display tables of SHOW's groups and of STATUS, in display order. Internal to
// SHOW and STATUS.
#pragma once

#include <span>

#include "commands/show_command.h"

namespace brivet {

std::span<const DisplayItem> communications_items();
std::span<const DisplayItem> file_items();
std::span<const DisplayItem> logging_items();
std::span<const DisplayItem> protocol_items();
std::span<const DisplayItem> scripts_items();
std::span<const DisplayItem> server_items_1();
std::span<const DisplayItem> server_items_2();
std::span<const DisplayItem> terminal_items();
std::span<const DisplayItem> status_items();

}  // namespace brivet
