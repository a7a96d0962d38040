// The manual page: it renders without warnings, its COMMANDS section lists the command
// table and its SETTINGS section the SET and SHOW tables, every keyword in table order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/set_command.h"
#include "commands/show_command.h"
#include "test_program_state.h"

namespace brivet {
namespace {

const std::string kManPage = std::string(BRIVET_SOURCE_DIR) + "/doc/brivet.1";

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(cannot run)";
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

TEST(ManPage, RendersWithoutWarnings) {
  if (run("command -v man").empty())
    GTEST_SKIP() << "man is not installed; the page is not rendered";
  const std::string page = "'" + kManPage + "'";
  const std::string warnings =
      run("MANWIDTH=80 man --warnings -E UTF-8 -l " + page + " 2>&1 >/dev/null");
  EXPECT_EQ(warnings, "");
  const std::string shown = run("MANWIDTH=80 man -E UTF-8 -l " + page + " 2>/dev/null");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "FILES",
                              "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(shown.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

TEST(ManPage, CommandsSectionFollowsTheCommandTable) {
  std::ifstream in(kManPage);
  ASSERT_TRUE(in) << kManPage;
  std::vector<std::string> listed;
  std::string line;
  bool in_commands = false;
  bool after_tp = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) in_commands = line == ".SH COMMANDS";
    if (in_commands && after_tp && line.rfind(".B ", 0) == 0) listed.push_back(line.substr(3));
    after_tp = line.rfind(".TP", 0) == 0;
  }
  std::vector<std::string> table;
  for (const KeywordEntry& e : main_command_table()) table.emplace_back(e.text);
  EXPECT_EQ(listed, table);
}

// The first word of each entry (.TP, then .B/.BI/.BR) of a subsection, as the page shows it.
std::vector<std::string> entries_of_subsection(const std::string& subsection) {
  std::ifstream in(kManPage);
  std::vector<std::string> listed;
  std::string line;
  bool inside = false;
  bool after_tp = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0)
      inside = line == ".SS " + subsection;
    if (inside && after_tp && line.rfind(".B", 0) == 0) {
      // "\\-" is the page's hyphen.
      for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
      std::string shown = line.substr(line.find(' ') + 1);
      if (!shown.empty() && shown[0] == '"') shown = shown.substr(1);
      listed.push_back(shown.substr(0, shown.find_first_of(" \"")));
    }
    after_tp = line.rfind(".TP", 0) == 0;
  }
  return listed;
}

std::vector<std::string> keywords_of(KeywordTable table) {
  std::vector<std::string> words;
  for (const KeywordEntry& e : table) words.emplace_back(e.text);
  return words;
}

TEST(ManPage, SettingsSectionNamesEverySetKeywordAndShowGroup) {
  EXPECT_EQ(entries_of_subsection("SET keywords"), keywords_of(set_keyword_table()));
  EXPECT_EQ(entries_of_subsection("SHOW groups"), keywords_of(show_keyword_table()));
}

}  // namespace
}  // namespace brivet
