// Inside a window the next file's header follows the end of file without waiting for its
// answer. Against a receiver that keeps strictly to the receiving rules, every file must
// arrive whole whichever of the two packets (or their answers) is lost or damaged, and
// the break must never go ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send_fixture.h"
#include "strict_receiver.h"
#include "test_program_state.h"

namespace brivet {
namespace {

constexpr KeyCode kControlZ = 26;

// Text without characters that need a prefix or a repeat count: the data fields hold it
// as it is.
std::string letters(int size, int shift) {
  std::string s;
  for (int i = 0; i < size; ++i) s += static_cast<char>('a' + (i + shift) % 26);
  return s;
}

class SendHeaderAhead : public SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    names_.clear();
    contents_.clear();
    for (int i = 0; i < 3; ++i) {
      names_.push_back(std::string(1, static_cast<char>('a' + i)) + ".txt");
      contents_.push_back(letters(300 + 700 * i, i));
      files_.add_file(names_.back(), contents_.back());
    }
  }

  void run(StrictReceiver& receiver, int window) {
    link.params.window_setting = static_cast<std::uint8_t>(window);
    receiver.attach(port_);
    engine.request.file_spec = "*.txt";
    store_result(finish_transfer_command(engine, command, send_result(send_files(engine))));
    port_.peer = nullptr;
  }

  void expect_every_file_whole(const StrictReceiver& r) {
    EXPECT_EQ(command.command_status, 0) << console_.output();
    EXPECT_EQ(r.abandoned(), "");
    EXPECT_EQ(r.state(), 'C') << "the break was taken";
    ASSERT_EQ(r.files().size(), names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const StrictFile& f = r.files()[i];
      EXPECT_EQ(f.name, names_[i]);
      EXPECT_EQ(f.data, contents_[i]) << names_[i];
      EXPECT_TRUE(f.ended && !f.discarded) << names_[i];
    }
    EXPECT_EQ(r.breaks_ahead(), 0) << "a break ahead is abandoned by a receiver still in D";
  }

  std::vector<std::string> names_;
  std::vector<std::string> contents_;
};

struct AheadCase {
  const char* name;
  std::vector<StrictFault> faults;
  int headers_ahead;  // of the two, -1: not looked at
};

TEST_F(SendHeaderAhead, StrictReceiverTakesEveryFileWhateverOfTheTwoIsLost) {
  using enum PacketFault;
  const AheadCase cases[] = {
      {"clean line", {}, 2},
      {"end of file lost", {{'Z', 1, kLost}}, -1},
      {"end of file's answer lost", {{'Z', 1, kAnswerLost}}, -1},
      {"end of file damaged", {{'Z', 1, kDamaged}}, -1},
      {"end of file and its header lost", {{'Z', 1, kLost}, {'F', 2, kLost}}, -1},
      {"header damaged", {{'F', 2, kDamaged}}, -1},
      // No answer at all may be a receiver that drops what came while it answered: the
      // next header waits for the end of file's answer.
      {"header lost", {{'F', 2, kLost}}, 0},
      {"header's answer lost", {{'F', 2, kAnswerLost}}, 1},
      {"both answers lost", {{'Z', 1, kAnswerLost}, {'F', 2, kAnswerLost}}, -1},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    StrictReceiver receiver(8, c.faults);
    run(receiver, 31);
    SCOPED_TRACE(receiver.log());
    EXPECT_EQ(link.params.window_size, 8);
    expect_every_file_whole(receiver);
    if (c.headers_ahead >= 0) {
      EXPECT_EQ(receiver.headers_ahead(), c.headers_ahead);
    }
  }
}

TEST_F(SendHeaderAhead, WithoutAWindowEveryHeaderWaitsForTheEndOfFilesAnswer) {
  StrictReceiver receiver(0);
  run(receiver, 31);
  EXPECT_EQ(link.params.window_size, 0);
  expect_every_file_whole(receiver);
  EXPECT_EQ(receiver.headers_ahead(), 0);
}

// Control-Z while the end of file is answered: the header of the next file went already,
// so that file is ended as discarded before the break, which the receiver would refuse
// while reading it.
TEST_F(SendHeaderAhead, BatchCancelledAfterTheHeaderWentEndsThatFileBeforeTheBreak) {
  StrictReceiver receiver(8);
  receiver.on_arrival = [&](const ReceivedPacket& p) {
    if (p.type == 'Z' && receiver.files().size() == 1) console_.type_key(kControlZ);
  };
  run(receiver, 31);
  SCOPED_TRACE(receiver.log());
  EXPECT_EQ(receiver.abandoned(), "");
  EXPECT_EQ(receiver.state(), 'C');
  ASSERT_EQ(receiver.files().size(), 2u);
  EXPECT_EQ(receiver.files()[0].data, contents_[0]);
  EXPECT_FALSE(receiver.files()[0].discarded);
  EXPECT_TRUE(receiver.files()[1].ended);
  EXPECT_TRUE(receiver.files()[1].discarded);
  EXPECT_EQ(command.command_status, 0x81);
}

}  // namespace
}  // namespace brivet
