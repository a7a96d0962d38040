#include "transfer/output_file.h"

#include <gtest/gtest.h>

#include "receive_fixture.h"

namespace brivet {
namespace {

struct NameCase {
  const char* peer_name;
  const char* stored_as;  // "" when no file may be made
  bool shows_as;          // "  as  " and the new name are shown
};

// Names from the other side: wherever they point, the file lands in the receiving
// directory under a legal 8.3 name.
const NameCase kNames[] = {
    {"x.y", "X.Y", false},
    {"read.me.txt", "READ.MEX", true},
    {".login", "X.LOG", true},
    {"a b", "AXB", true},
    {"PROGRAMMING.DOC", "PROGRAMM.DOC", true},
    {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT", true},
    {"../../etc/passwd", "PASSWD", true},
    {"/etc/passwd", "PASSWD", true},
    {"C:\\WINDOWS\\WIN.INI", "WIN.INI", true},
    {"D:evil.com", "EVIL.COM", true},
    {"\\\\server\\share\\x", "X", true},
    {"..", "X.X", true},
    {".", "X.", true},
    {"...", "X.XX", true},
    {"\x1b[2J\x07ring", "XX2JXRIN", true},
    {"tab\there", "TABXHERE", true},
    {"caf\xe9.txt", "CAFI.TXT", false},
    // Bytes that turn into separators only when their eighth bit is cleared.
    {"\xaftmp\xaf"
     "BRVTEST",
     "BRVTEST", true},
    {"\xafUP\xafPWN.TXT", "PWN.TXT", true},
    {"..\xdc..\xdcSYS.INI", "SYS.INI", true},
    {"C\xba"
     "EVIL",
     "EVIL", true},
    {"\xae\xae", "X.X", true},
    {"name\0hidden.txt", "NAME", true},
    {"$&#@!%'()-{}_^~`", "$&#@!%'(", true},
    {"dir/", "", false},
};

class OutputFileNames : public ReceiveFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputFileNames, PeerNameIsStoredInsideTheDirectory) {
  const NameCase& c = GetParam();
  std::string peer(c.peer_name);
  if (peer == "name") peer = std::string("name\0hidden.txt", 15);
  std::copy(peer.begin(), peer.end(), link.packet.data());
  link.transfer.data_length = static_cast<std::uint16_t>(peer.size());
  const bool opened = open_output_file(engine);
  ASSERT_EQ(opened, c.stored_as[0] != 0) << console_.output();
  if (!opened) {
    EXPECT_NE(console_.output().find("?Unable to create file "), std::string::npos);
    EXPECT_EQ(listing(), "");
    return;
  }
  EXPECT_EQ(engine.output.name, c.stored_as);
  EXPECT_EQ(engine.output.name.find('/'), std::string::npos);
  EXPECT_EQ(engine.output.name_changed, c.shows_as);
  EXPECT_EQ(console_.output().find(std::string("  as  ") + c.stored_as) != std::string::npos,
            c.shows_as);
  ASSERT_TRUE(finish_output_file(engine, true));
  EXPECT_EQ(listing(), c.stored_as);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFileNames, ::testing::ValuesIn(kNames));

TEST_F(OutputFileNames, VeryLongNameIsCutTo8Dot3) {
  const std::string peer = std::string(300, 'a') + ".text";
  std::copy(peer.begin(), peer.end(), link.packet.data());
  link.transfer.data_length = static_cast<std::uint16_t>(peer.size());
  ASSERT_TRUE(open_output_file(engine));
  EXPECT_EQ(engine.output.name, "AAAAAAAA");
  EXPECT_EQ(engine.output.other_name.size(), kMaxOutputName);
}

TEST_F(OutputFileNames, EachDataPacketIsDeliveredAsSoonAsItIsDecoded) {
  for (const bool to_screen : {true, false}) {
    SCOPED_TRACE(to_screen ? "screen" : "disk");
    settings.to_screen = to_screen ? 1 : 0;
    const std::string header = "late.txt";
    std::copy(header.begin(), header.end(), link.packet.data());
    link.transfer.data_length = static_cast<std::uint16_t>(header.size());
    ASSERT_TRUE(open_output_file(engine));
    console_.take_output();
    const std::string data = "the first packet's text";
    std::copy(data.begin(), data.end(), link.packet.data());
    link.transfer.data_length = static_cast<std::uint16_t>(data.size());
    OutputSink sink(engine);
    ASSERT_TRUE(decode_to_file(link, sink));
    if (to_screen) {
      EXPECT_EQ(console_.take_output(), data) << "text on the screen keeps up with the line";
    } else {
      EXPECT_EQ(file("LATE.TXT"), data) << "nothing is held back until 1000 bytes gather";
    }
    ASSERT_TRUE(finish_output_file(engine, true));
  }
}

TEST(SplitPath, DirectoryUpToLastSeparatorAndNameCut) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\TMP\\x.y", "C:\\TMP\\", "x.y"},
      {"a/b:c", "a/b:", "c"},
      {"averylongname.extension", "", "averylon.ext"},
      {"dir/", "dir/", ""},
      {"plain", "", "plain"},
      {".profile", "", ".pro"},
  };
  for (const auto& c : cases) {
    const SplitPath split = split_path(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

TEST(LegalFileName, ReplacesWhatTheFileSystemMustNotSee) {
  std::string name = "a*b?.t\x7f";
  EXPECT_TRUE(legal_file_name(name));
  EXPECT_EQ(name, "AXBX.TX");
  std::string legal = "GOOD.TXT";
  EXPECT_FALSE(legal_file_name(legal));
  std::string lower = "lower.txt";
  EXPECT_FALSE(legal_file_name(lower)) << "raising letters is no change of name";
  EXPECT_EQ(lower, "LOWER.TXT");
}

class UniqueName : public ReceiveFixture {};

TEST_F(UniqueName, CountsUpInTheLastPositionsOfTheBase) {
  const struct {
    const char* existing;
    const char* first_free;
  } cases[] = {{"FILE.TXT", "FILE0001.TXT"},
               {"REPORTAB.DOC", "REPORTA1.DOC"},
               {"README", "README01"},
               {".X", "X0000001.X"}};
  for (const auto& c : cases) {
    std::string path = c.existing;
    ASSERT_TRUE(make_unique_name(path));
    EXPECT_EQ(path, c.first_free);
  }
  write_file("DATA.TXT", "");
  write_file("DATA0001.TXT", "");
  std::string path = "DATA.TXT";
  ASSERT_TRUE(make_unique_name(path));
  EXPECT_EQ(path, "DATA0002.TXT");
  for (int i = 1; i <= 9; ++i) write_file("REPORTA" + std::to_string(i) + ".DOC", "");
  std::string report = "REPORTAB.DOC";
  ASSERT_TRUE(make_unique_name(report));
  EXPECT_EQ(report, "REPORT10.DOC");
}

TEST_F(UniqueName, WarningRenamesAndShowsTheNewName) {
  write_file("DATA.TXT", "old");
  write_file("DATA0001.TXT", "older");
  const std::string peer = "data.txt";
  std::copy(peer.begin(), peer.end(), link.packet.data());
  link.transfer.data_length = static_cast<std::uint16_t>(peer.size());
  ASSERT_TRUE(open_output_file(engine));
  EXPECT_EQ(engine.output.name, "DATA0002.TXT");
  EXPECT_NE(console_.output().find("Renaming file to DATA0002.TXT"), std::string::npos);
  ASSERT_TRUE(finish_output_file(engine, true));
  EXPECT_EQ(file("DATA.TXT"), "old");
}

TEST_F(UniqueName, ProtectedLocalNameIsRefused) {
  write_file("RO.TXT", "keep");
  std::filesystem::permissions(directory_ / "RO.TXT", std::filesystem::perms::owner_read);
  engine.output.local_name = "RO.TXT";
  const std::string peer = "x";
  std::copy(peer.begin(), peer.end(), link.packet.data());
  link.transfer.data_length = 1;
  EXPECT_FALSE(open_output_file(engine));
  EXPECT_EQ(file("RO.TXT"), "keep");
  EXPECT_NE(console_.output().find("?Unable to create file RO.TXT"), std::string::npos);
}

TEST_F(UniqueName, HiddenLocalNameIsRefused) {
  write_file(".profile", "keep");
  engine.output.local_name = ".profile";
  link.packet.data()[0] = 'x';
  link.transfer.data_length = 1;
  EXPECT_FALSE(open_output_file(engine));
  EXPECT_EQ(file(".profile"), "keep");
}

}  // namespace
}  // namespace brivet
