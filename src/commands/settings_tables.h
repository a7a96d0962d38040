// Keyword tables that SET reads and SHOW names values with (a value shown is the first
// entry of its table that carries it). Used by set_command and show_command.
#pragma once

#include <cstdint>

#include "parser/keyword_table.h"
#include "settings/port_info.h"
#include "settings/script_settings.h"

namespace brivet {

inline constexpr KeywordSpec kOnOffSpecs[] = {{"off", 0}, {"on", 1}};
inline constexpr auto kOnOffTable = build_keyword_table<kOnOffSpecs>();

inline constexpr KeywordSpec kPortSpecs[] = {{"1", 1}, {"2", 2}, {"COM1", 1}, {"COM2", 2}};
inline constexpr auto kPortTable = build_keyword_table<kPortSpecs>();

inline constexpr KeywordSpec kParitySpecs[] = {{"none", kParityNone},
                                               {"even", kParityEven},
                                               {"odd", kParityOdd},
                                               {"mark", kParityMark},
                                               {"space", kParitySpace}};
inline constexpr auto kParityTable = build_keyword_table<kParitySpecs>();

inline constexpr KeywordSpec kBlockCheckSpecs[] = {
    {"1-character-checksum", 1}, {"2-character-checksum", 2}, {"3-character-CRC-CCITT", 3}};
inline constexpr auto kBlockCheckTable = build_keyword_table<kBlockCheckSpecs>();

inline constexpr KeywordSpec kControlPrefixingSpecs[] = {{"All", 0}, {"Minimal", 1}};
inline constexpr auto kControlPrefixingTable = build_keyword_table<kControlPrefixingSpecs>();

inline constexpr KeywordSpec kDestinationSpecs[] = {{"Disk", 1}, {"Printer", 0}, {"Screen", 2}};
inline constexpr auto kDestinationTable = build_keyword_table<kDestinationSpecs>();

inline constexpr KeywordSpec kEofSpecs[] = {{"Ctrl-Z", 1}, {"NoCtrl-Z", 0}};
inline constexpr auto kEofTable = build_keyword_table<kEofSpecs>();

inline constexpr KeywordSpec kCaseSpecs[] = {{"Ignore", kCaseIgnore}, {"Observe", kCaseObserve}};
inline constexpr auto kCaseTable = build_keyword_table<kCaseSpecs>();

inline constexpr KeywordSpec kTimeoutActionSpecs[] = {{"Proceed", 0}, {"Quit", 1}};
inline constexpr auto kTimeoutActionTable = build_keyword_table<kTimeoutActionSpecs>();

// The classic part of the speed table in SET's keyword form (the names SET SPEED takes
// abbreviated); its values are the speed indexes.
inline constexpr KeywordSpec kSpeedSpecs[] = {
    {"45.5", 0},  {"50", 1},    {"75", 2},     {"110", 3},    {"134.5", 4},  {"150", 5},
    {"300", 6},   {"600", 7},   {"1200", 8},   {"1800", 9},   {"2000", 10},  {"2400", 11},
    {"4800", 12}, {"9600", 13}, {"19200", 14}, {"38400", 15}, {"57600", 16}, {"115200", 17}};
inline constexpr auto kSpeedKeywordTable = build_keyword_table<kSpeedSpecs>();

constexpr bool speed_keywords_match_speed_table() {
  if (std::size(kSpeedSpecs) != kClassicSpeedCount) return false;
  for (std::size_t i = 0; i < std::size(kSpeedSpecs); ++i)
    if (kSpeedSpecs[i].text != kSpeedTable[i].text || kSpeedSpecs[i].value != kSpeedTable[i].index)
      return false;
  return true;
}
static_assert(speed_keywords_match_speed_table(), "one speed table for SET and SHOW");

}  // namespace brivet
