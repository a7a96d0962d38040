#include "transfer/output_file.h"

#include <gtest/gtest.h>

#include "receive_fixture.h"
#include "test_program_state.h"

namespace brivet {
namespace {

struct NameCase {
  std::string_view peer_name;
  const char* stored_as;  // "" when no file may be made
  bool shows_as;          // "  as  " and the name written are shown
};

// Names from the other side as Linux keeps them: case, length, dots and blanks stay; the
// directory part is dropped; only what Linux cannot hold or would hide is changed.
const NameCase kLinuxNames[] = {
    {"big.bin", "big.bin", false},
    {"my report 2024.final.txt", "my report 2024.final.txt", false},
    {"long_filename_here.tar.gz", "long_filename_here.tar.gz", false},
    {"caf\xc3\xa9 \xc3\x9c"
     "ber.txt",
     "caf\xc3\xa9 \xc3\x9c"
     "ber.txt",
     false},
    {"D:evil.com", "evil.com", true},
    {"$&#@!%'()-{}_^~`", "$&#@!%'()-{}_^~`", false},
    {".login", "_.login", true},
    {"...", "_...", true},
    {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT", true},
    {"../../etc/passwd", "passwd", true},
    {"/etc/passwd", "passwd", true},
    {"C:\\WINDOWS\\WIN.INI", "WIN.INI", true},
    {"\\\\server\\share\\x", "x", true},
    {"sub/.hidden", "_.hidden", true},
    {"\x1b[2J\x07ring", "_[2J_ring", true},
    {"tab\there\x7f", "tab_here_", true},
    // A byte that is not UTF-8, and a control character of the 8-bit range.
    {"caf\xe9.txt", "caf_.txt", true},
    {"csi\xc2\x9b"
     "2J",
     "csi_2J", true},
    {"\xaftmp\xaf"
     "BRVTEST",
     "_tmp_BRVTEST", true},
    {std::string_view("name\0hidden.txt", 15), "name", false},
    {"..", "", false},
    {".", "", false},
    {"dir/", "", false},
    {"a/..", "", false},
};

// SET FILE-NAMES DOS: the upper-case 8.3 form of the DOS file system.
const NameCase kDosNames[] = {
    {"x.y", "X.Y", true},
    {"read.me.txt", "READ.MEX", true},
    {".login", "X.LOG", true},
    {"a b", "AXB", true},
    {"PROGRAMMING.DOC", "PROGRAMM.DOC", true},
    {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT", true},
    {"../../etc/passwd", "PASSWD", true},
    {"C:\\WINDOWS\\WIN.INI", "WIN.INI", true},
    {"D:evil.com", "EVIL.COM", true},
    {"..", "X.X", true},
    {".", "X.", true},
    {"\x1b[2J\x07ring", "XX2JXRIN", true},
    {"caf\xe9.txt", "CAFI.TXT", true},
    // Bytes that turn into separators only when their eighth bit is cleared.
    {"\xafUP\xafPWN.TXT", "PWN.TXT", true},
    {"..\xdc..\xdcSYS.INI", "SYS.INI", true},
    {"\xae\xae", "X.X", true},
    {std::string_view("name\0hidden.txt", 15), "NAME", true},
    {"GOOD.TXT", "GOOD.TXT", false},
    {"dir/", "", false},
};

class OutputFileNames : public ReceiveFixture {
 protected:
  void receive_header(std::string_view peer) {
    std::copy(peer.begin(), peer.end(), link.packet.data());
    link.transfer.data_length = static_cast<std::uint16_t>(peer.size());
  }
  // Opens the file for the peer's name and keeps it; the directory then holds only it.
  void check_stored(const NameCase& c) {
    SCOPED_TRACE(std::string(c.peer_name));
    TearDown();
    SetUp();
    if (&c >= std::begin(kDosNames) && &c < std::end(kDosNames))
      settings.file_names = kFileNamesDos;
    receive_header(c.peer_name);
    const bool opened = open_output_file(engine);
    ASSERT_EQ(opened, c.stored_as[0] != 0) << console_.output();
    if (!opened) {
      EXPECT_NE(console_.output().find("?Unable to create file "), std::string::npos);
      EXPECT_EQ(listing(), "");
      return;
    }
    EXPECT_EQ(engine.output.name, c.stored_as);
    EXPECT_EQ(engine.output.name_changed, c.shows_as);
    EXPECT_EQ(console_.output().find(std::string("  as  ") + c.stored_as) != std::string::npos,
              c.shows_as);
    ASSERT_TRUE(finish_output_file(engine, true));
    EXPECT_EQ(listing(), c.stored_as);
  }
};

TEST_F(OutputFileNames, PeerNameIsKeptAsLinuxCanHoldIt) {
  for (const NameCase& c : kLinuxNames) check_stored(c);
}

TEST_F(OutputFileNames, DosFormGivesTheUpperCaseEightDotThreeName) {
  for (const NameCase& c : kDosNames) check_stored(c);
}

// A Linux name part holds 255 bytes: a longer one loses the end of its base, keeps its
// extension and never splits a UTF-8 character.
TEST_F(OutputFileNames, LongNameIsCutTo255BytesKeepingItsExtension) {
  const std::string e_acute = "\xc3\xa9";
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += e_acute;
  const struct {
    std::string peer;
    std::string stored;
  } cases[] = {
      {std::string(300, 'a') + ".text", std::string(250, 'a') + ".text"},
      {accents + ".txt", accents.substr(0, 250) + ".txt"},
      {std::string(255, 'b'), std::string(255, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.size());
    receive_header(c.peer);
    ASSERT_TRUE(open_output_file(engine));
    EXPECT_EQ(engine.output.name, c.stored);
    EXPECT_EQ(engine.output.other_name, c.peer);
    ASSERT_TRUE(finish_output_file(engine, true));
    EXPECT_EQ(file(c.stored), "");
  }
}

TEST_F(OutputFileNames, DosFormCutsALongNameTo8Dot3) {
  settings.file_names = kFileNamesDos;
  receive_header(std::string(300, 'a') + ".text");
  ASSERT_TRUE(open_output_file(engine));
  EXPECT_EQ(engine.output.name, "AAAAAAAA");
  EXPECT_EQ(engine.output.other_name.size(), kMaxOutputName);
}

// A name typed for RECEIVE or GET is the user's: used as typed, in either form.
TEST_F(OutputFileNames, TypedLocalNameIsUsedAsTyped) {
  std::filesystem::create_directory(directory_ / "In Box");
  const struct {
    const char* typed;
    const char* peer;
    const char* stored;
  } cases[] = {
      {"my_long_name.tar", "x", "my_long_name.tar"},
      {"Mixed Case.Final.txt", "x", "Mixed Case.Final.txt"},
      {"In Box", "peer's name.txt", "In Box/peer's name.txt"},
      {"In Box/", ".profile", "In Box/_.profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    engine.output.local_name = c.typed;
    receive_header(c.peer);
    ASSERT_TRUE(open_output_file(engine)) << console_.output();
    EXPECT_EQ(engine.output.name, c.stored);
    EXPECT_NE(console_.output().find(std::string("  as  ") + c.stored), std::string::npos);
    ASSERT_TRUE(finish_output_file(engine, true));
    EXPECT_EQ(file(c.stored), "");
  }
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
      EXPECT_EQ(file("late.txt"), data) << "nothing is held back until 1000 bytes gather";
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

// A taken name gets a number before its extension.
TEST_F(UniqueName, NumberGoesBeforeTheExtension) {
  const struct {
    const char* existing;
    const char* first_free;
  } cases[] = {{"report.txt", "report.1.txt"},
               {"README", "README.1"},
               {"_.login", "_.1.login"},
               {"archive.tar.gz", "archive.tar.1.gz"},
               {"dir/My File.txt", "dir/My File.1.txt"}};
  for (const auto& c : cases) {
    std::string path = c.existing;
    ASSERT_TRUE(make_unique_name(engine, path));
    EXPECT_EQ(path, c.first_free);
  }
  write_file("report.txt", "");
  write_file("report.1.txt", "");
  std::string path = "report.txt";
  ASSERT_TRUE(make_unique_name(engine, path));
  EXPECT_EQ(path, "report.2.txt");
  const std::string longest = std::string(251, 'l') + ".txt";
  std::string numbered = longest;
  ASSERT_TRUE(make_unique_name(engine, numbered));
  EXPECT_EQ(numbered, std::string(249, 'l') + ".1.txt") << "the base gives way to the number";
}

TEST_F(UniqueName, DosFormCountsUpInTheLastPositionsOfTheBase) {
  settings.file_names = kFileNamesDos;
  const struct {
    const char* existing;
    const char* first_free;
  } cases[] = {{"FILE.TXT", "FILE0001.TXT"},
               {"REPORTAB.DOC", "REPORTA1.DOC"},
               {"README", "README01"},
               {".X", "X0000001.X"}};
  for (const auto& c : cases) {
    std::string path = c.existing;
    ASSERT_TRUE(make_unique_name(engine, path));
    EXPECT_EQ(path, c.first_free);
  }
  write_file("DATA.TXT", "");
  write_file("DATA0001.TXT", "");
  std::string path = "DATA.TXT";
  ASSERT_TRUE(make_unique_name(engine, path));
  EXPECT_EQ(path, "DATA0002.TXT");
  for (int i = 1; i <= 9; ++i) write_file("REPORTA" + std::to_string(i) + ".DOC", "");
  std::string report = "REPORTAB.DOC";
  ASSERT_TRUE(make_unique_name(engine, report));
  EXPECT_EQ(report, "REPORT10.DOC");
}

// "  as  " shows the name the data goes to, after the renaming.
TEST_F(UniqueName, WarningRenamesAndShowsTheNameWritten) {
  for (const bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "DOS" : "Linux");
    TearDown();
    SetUp();
    settings.file_names = dos ? kFileNamesDos : kFileNamesLinux;
    const std::string taken = dos ? "DATA.TXT" : "data.txt";
    const std::string written = dos ? "DATA0002.TXT" : "data.2.txt";
    write_file(taken, "old");
    write_file(dos ? "DATA0001.TXT" : "data.1.txt", "older");
    const std::string peer = "data.txt";
    std::copy(peer.begin(), peer.end(), link.packet.data());
    link.transfer.data_length = static_cast<std::uint16_t>(peer.size());
    ASSERT_TRUE(open_output_file(engine));
    EXPECT_EQ(engine.output.name, written);
    EXPECT_NE(console_.output().find("  as  " + written), std::string::npos) << console_.output();
    EXPECT_NE(console_.output().find("Renaming file to " + written), std::string::npos);
    ASSERT_TRUE(finish_output_file(engine, true));
    EXPECT_EQ(file(taken), "old");
  }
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
