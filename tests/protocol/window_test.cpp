#include "protocol/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace brivet {
namespace {

TEST(SequenceWindow, PlacesWrapAtSixtyThree) {
  struct Case {
    int next;
    int seq;
    int size;
    SeqPlace place;
  };
  const Case cases[] = {
      {5, 5, 8, SeqPlace::kNext},      {62, 1, 8, SeqPlace::kAhead},
      {62, 6, 8, SeqPlace::kOutside},  {1, 62, 8, SeqPlace::kStale},
      {1, 57, 8, SeqPlace::kStale},    {1, 56, 8, SeqPlace::kOutside},
      {0, 63, 1, SeqPlace::kStale},    {0, 1, 1, SeqPlace::kOutside},
      {0, 30, 31, SeqPlace::kAhead},   {0, 31, 31, SeqPlace::kOutside},
      {0, 32, 31, SeqPlace::kOutside}, {0, 33, 31, SeqPlace::kStale},
      {0, 64, 31, SeqPlace::kOutside}, {0, -1, 31, SeqPlace::kOutside},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_of(c.next, c.seq, c.size), c.place)
        << "next " << c.next << " seq " << c.seq << " size " << c.size;
  }
  EXPECT_EQ(seq_add(63, 1), 0);
  EXPECT_EQ(seq_add(0, -1), 63);
  EXPECT_EQ(seq_distance(62, 1), 3);
}

TEST(SendWindow, FillsAcrossTheWrapAndSlidesOnlyPastTheOldest) {
  SendWindow window;
  window.start(4, 62);
  std::vector<int> seqs;
  while (!window.is_full()) seqs.push_back(window.add().seq);
  EXPECT_EQ(seqs, (std::vector<int>{62, 63, 0, 1}));
  EXPECT_EQ(window.next_seq(), 2);

  EXPECT_EQ(window.acknowledge(0).newly_acked, 1) << "out of order: kept, nothing slides";
  EXPECT_EQ(window.base(), 62);
  EXPECT_TRUE(window.is_full());
  EXPECT_EQ(window.acknowledge(0).newly_acked, 0) << "a duplicate acknowledgement";
  EXPECT_EQ(window.acknowledge(5).newly_acked, 0) << "not in the table";
  EXPECT_EQ(window.oldest_unacked()->seq, 62);

  window.acknowledge(62);
  EXPECT_EQ(window.base(), 63);
  window.acknowledge(63);
  EXPECT_EQ(window.base(), 1) << "63 and the acknowledged 0 slide out together";
  EXPECT_EQ(window.count(), 1);
  EXPECT_EQ(window.add().seq, 2);
}

TEST(SendWindow, NakResendsThatPacketOnlyAndNakAfterTheTableAcknowledgesAll) {
  SendWindow window;
  window.start(8, 10);
  for (int i = 0; i < 5; ++i) window.add().data[0] = static_cast<std::uint8_t>('a' + i);
  window.acknowledge(10);

  AckFacts nak = window.negative(12);
  ASSERT_NE(nak.resend, nullptr);
  EXPECT_EQ(nak.resend->seq, 12);
  EXPECT_EQ(nak.resend->data[0], 'c') << "the slot keeps what it must resend";
  EXPECT_EQ(nak.newly_acked, 0);
  EXPECT_EQ(window.negative(10).resend, nullptr) << "already acknowledged";
  EXPECT_EQ(window.negative(40).resend, nullptr) << "outside the table";
  EXPECT_EQ(window.count(), 4);

  // The acknowledgements of 11 to 14 were lost; the receiver, waiting for 15, asks for it.
  const AckFacts lost_acks = window.negative(15);
  EXPECT_EQ(lost_acks.newly_acked, 4);
  EXPECT_EQ(lost_acks.resend, nullptr);
  EXPECT_TRUE(window.is_empty());
  EXPECT_EQ(window.base(), 15);
  EXPECT_EQ(window.negative(15).newly_acked, 0) << "nothing left to acknowledge";
}

TEST(ReceiveWindow, StoresAheadNaksEachMissingOnceAndWritesInOrder) {
  ReceiveWindow window;
  window.start(8, 60);
  std::uint8_t missing[kMaxWindowSize];
  const std::uint8_t data[] = {'x', 'y'};

  EXPECT_TRUE(window.ask_for_next()) << "a damaged packet asks for the next one";
  EXPECT_FALSE(window.ask_for_next()) << "once";
  ASSERT_EQ(window.place(62), SeqPlace::kAhead);
  ASSERT_EQ(window.missing_before(62, missing), 1) << "60 was asked for already";
  EXPECT_EQ(missing[0], 61);
  window.start(8, 60);
  ASSERT_EQ(window.missing_before(62, missing), 2);
  EXPECT_EQ(missing[0], 60);
  EXPECT_EQ(missing[1], 61);
  window.store(62, data, 2);
  EXPECT_EQ(window.missing_before(63, missing), 0) << "60 and 61 were asked for already";
  window.store(63, data, 1);
  EXPECT_TRUE(window.is_stored(62)) << "a duplicate of 62 is known as such";
  EXPECT_FALSE(window.is_stored(61));

  EXPECT_EQ(window.place(60), SeqPlace::kNext);
  EXPECT_EQ(window.stored_next(), nullptr);
  window.advance();  // 60 written
  EXPECT_EQ(window.stored_next(), nullptr) << "61 still missing: nothing more is written";
  window.advance();  // 61 written
  std::vector<int> written_lengths;
  while (const ReceiveSlot* slot = window.stored_next()) {
    written_lengths.push_back(slot->length);
    window.advance();
  }
  EXPECT_EQ(written_lengths, (std::vector<int>{2, 1}));
  EXPECT_EQ(window.next(), 0);
  EXPECT_TRUE(window.is_empty());
  EXPECT_EQ(window.place(62), SeqPlace::kStale) << "written already: acknowledged again";
  EXPECT_EQ(window.place(8), SeqPlace::kOutside);

  window.store(5, data, 2);
  EXPECT_EQ(window.missing_before(5, missing), 5)
      << "after the wrap every missing one is asked for";
}

TEST(RoundTrip, AdaptsBetweenOneSecondAndTheAgreedTimeout) {
  RoundTrip timer;
  timer.start(800);
  EXPECT_EQ(timer.timeout_cs(), 800) << "nothing measured yet";
  for (int i = 0; i < 20; ++i) timer.sample(5);
  EXPECT_EQ(timer.timeout_cs(), kMinWindowTimeoutCs);
  for (int i = 0; i < 40; ++i) timer.sample(250);
  EXPECT_GE(timer.timeout_cs(), 250);
  EXPECT_LT(timer.timeout_cs(), 400);
  for (int i = 0; i < 40; ++i) timer.sample(2000);
  EXPECT_EQ(timer.timeout_cs(), 800);

  timer.start(800);
  timer.sample(5);
  timer.back_off();
  EXPECT_EQ(timer.timeout_cs(), 2 * kMinWindowTimeoutCs) << "a time-out doubles it";
  timer.back_off();
  EXPECT_EQ(timer.timeout_cs(), 4 * kMinWindowTimeoutCs);
  for (int i = 0; i < 10; ++i) timer.back_off();
  EXPECT_EQ(timer.timeout_cs(), 800) << "never above the agreed time-out";
  timer.sample(5);
  EXPECT_EQ(timer.timeout_cs(), kMinWindowTimeoutCs) << "an answer measured again";
}

// A missing packet is asked for again only once its new copy could have come.
TEST(ReceiveWindow, MissingPacketIsAskedForAgainAfterTheGivenTime) {
  ReceiveWindow window;
  window.start(8, 10);
  std::uint8_t missing[kMaxWindowSize];
  const std::uint8_t data[1] = {'x'};
  window.store(12, data, 1);
  ASSERT_EQ(window.missing_before(12, missing, 1000, 30), 2);
  EXPECT_EQ(window.missing_before(13, missing, 1029, 30), 0) << "too soon";
  ASSERT_EQ(window.missing_before(13, missing, 1030, 30), 2);
  EXPECT_EQ(missing[0], 10);
  EXPECT_EQ(window.slot_of(10)->naks, 2);
  EXPECT_FALSE(window.ask_for_next(1040, 30));
  EXPECT_TRUE(window.ask_for_next(1060, 30));
  EXPECT_EQ(window.missing_before(13, missing, 5000), 0) << "without a time, never again";
}

TEST(PacketSizer, HalvesOnADamagingLineAndGrowsBackOnACleanOne) {
  PacketSizer sizer;
  sizer.start(990);
  auto round = [&](int damaged) {
    for (int i = 0; i < damaged; ++i) sizer.damaged();
    for (int i = 0; i < PacketSizer::kRoundPackets; ++i) sizer.sent();
  };
  round(8);
  EXPECT_EQ(sizer.room(), 495);
  round(5);
  EXPECT_EQ(sizer.room(), 247);
  round(3);
  EXPECT_EQ(sizer.room(), 247) << "a few damaged packets keep the size";
  for (int i = 0; i < 10; ++i) round(16);
  EXPECT_EQ(sizer.room(), PacketSizer::kMinRoom);
  for (int i = 0; i < 10; ++i) round(0);
  EXPECT_EQ(sizer.room(), 990) << "back to the agreed room, never above it";
}

}  // namespace
}  // namespace brivet
