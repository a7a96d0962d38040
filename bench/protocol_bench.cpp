// Throughput of the data-field encoder and decoder and of the three block checks, in
// bytes of input per second, on text, binary and repetitive data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/system.h"
#include "protocol/encoding.h"
#include "protocol/link.h"
#include "protocol/packet.h"
#include "protocol/protocol_params.h"
#include "settings/settings.h"

namespace brivet {
namespace {

constexpr std::size_t kInputBytes = 1 << 20;

enum Kind { kText, kBinary, kRepetitive };

std::vector<std::uint8_t> make_input(Kind kind) {
  std::mt19937 random(42);
  std::vector<std::uint8_t> bytes(kInputBytes);
  const std::string words = "the quick brown fox jumps over the lazy dog\r\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    switch (kind) {
      case kText:
        bytes[i] = static_cast<std::uint8_t>(words[(i * 7 + random() % 3) % words.size()]);
        break;
      case kBinary:
        bytes[i] = static_cast<std::uint8_t>(random());
        break;
      case kRepetitive:
        bytes[i] = static_cast<std::uint8_t>((i / 200) % 2 == 0 ? 0 : 'a' + (i / 400) % 26);
        break;
    }
  }
  return bytes;
}

class VectorSource : public ByteSource {
 public:
  explicit VectorSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  int read(std::uint8_t* buffer, int max_bytes) override {
    const std::size_t left = bytes_.size() - position_;
    const std::size_t n = left < static_cast<std::size_t>(max_bytes) ? left : max_bytes;
    std::copy_n(bytes_.data() + position_, n, buffer);
    position_ += n;
    return static_cast<int>(n);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
};

class NullSink : public ByteSink {
 public:
  bool write(const std::uint8_t*, int count) override {
    total += static_cast<std::size_t>(count);
    return true;
  }
  std::size_t total = 0;
};

// The line the benchmarks encode and frame for.
Link& bench_link() {
  static ProgramState state;
  static System platform;
  static Link link(state, platform);
  return link;
}

// Long packets with repeat counts and 8-bit prefixing, as after a typical exchange.
void set_up_parameters() {
  Link& link = bench_link();
  reset_protocol_params(link);
  link.params.eight_bit_prefix = '&';
  link.params.send_packet_size = 94;
  link.params.send_long_size = 1000;
  data_room(link);
}

std::vector<std::uint8_t> encode_all(const std::vector<std::uint8_t>& input,
                                     std::vector<int>* field_lengths) {
  Link& link = bench_link();
  VectorSource source(input);
  encode_start_file(link.encoder, &source);
  std::vector<std::uint8_t> encoded;
  while (const std::optional<int> n = encode_data(link)) {
    encoded.insert(encoded.end(), link.encoder.staging, link.encoder.staging + *n);
    if (field_lengths) field_lengths->push_back(*n);
  }
  return encoded;
}

void BM_Encode(benchmark::State& state) {
  Link& link = bench_link();
  set_up_parameters();
  const std::vector<std::uint8_t> input = make_input(static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    VectorSource source(input);
    encode_start_file(link.encoder, &source);
    std::size_t total = 0;
    while (const std::optional<int> n = encode_data(link)) total += static_cast<std::size_t>(*n);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_Decode(benchmark::State& state) {
  Link& link = bench_link();
  set_up_parameters();
  const std::vector<std::uint8_t> input = make_input(static_cast<Kind>(state.range(0)));
  std::vector<int> lengths;
  const std::vector<std::uint8_t> encoded = encode_all(input, &lengths);
  DecodeBuffer out;
  for (auto _ : state) {
    NullSink sink;
    const std::uint8_t* field = encoded.data();
    for (int n : lengths) {
      decode_data(link, field, n, out, sink);
      field += n;
    }
    benchmark::DoNotOptimize(sink.total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_BlockCheck(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> input = make_input(kText);
  constexpr int kField = 1000;
  std::uint8_t check[3];
  for (auto _ : state) {
    for (std::size_t at = 0; at + kField <= input.size(); at += kField) {
      make_block_check(type, input.data() + at, kField, check);
      benchmark::DoNotOptimize(check);
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (input.size() / kField) * kField));
}

BENCHMARK(BM_Encode)->ArgName("text0_binary1_repetitive2")->DenseRange(0, 2);
BENCHMARK(BM_Decode)->ArgName("text0_binary1_repetitive2")->DenseRange(0, 2);
BENCHMARK(BM_BlockCheck)->ArgName("type")->DenseRange(1, 3);

}  // namespace
}  // namespace brivet

BENCHMARK_MAIN();
