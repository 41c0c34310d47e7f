// Decoding speed of the RAR 2.0 codec: an LZ stream with every match form and a two-channel
// multimedia stream, each 16 MiB unpacked, decoded whole in 1 MiB reads. The goal is at most half of
// unar's time for the same archive.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "rar20/rar20_decoder.h"
#include "rar20_sample_streams.h"
#include "rar4_test_container.h"

namespace {

using orvelle::engine::Codec;
using orvelle::engine::CreateRar20Decoder;
using orvelle::engine::kMaxDecodeBlock;
using namespace orvelle::engine::decode_test;

// 16 MiB unpacked in each stream.
constexpr size_t kBytes = 16 << 20;

struct Stream {
  std::vector<uint8_t> packed;
  size_t size = 0;
};

// Built once on first use and reused by every iteration, so compressing is never timed.
const Stream& LzStream() {
  static const Stream kStream = [] {
    const std::vector<uint8_t> data = SampleData(kBytes, 1);
    Rar20StreamWriter writer;
    writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
    LzEncoder(writer).Encode(data, 0, data.size(), 50000);
    return Stream{writer.Finish(), data.size()};
  }();
  return kStream;
}

const Stream& AudioStream() {
  static const Stream kStream = [] {
    std::mt19937 random(2);
    Rar20StreamWriter writer;
    writer.Tables(true, Rar20StreamWriter::CompleteAudioLengths(2), false);
    // Alternates channels 0 and 1 byte by byte; each code is 252 to 260 masked to 8 bits, which
    // gives 252 to 255 or 0 to 4.
    for (size_t i = 0; i < kBytes; ++i) writer.AudioCode(i % 2, (random() % 9 + 252) & 0xFF);
    return Stream{writer.Finish(), kBytes};
  }();
  return kStream;
}

void Decode(benchmark::State& state, const Stream& stream) {
  std::vector<unsigned char> out(kMaxDecodeBlock);
  for (auto _ : state) {
    // A fresh decoder in each iteration, so creating it is part of the timed work.
    auto decoder = CreateRar20Decoder({Codec::Rar20, 1 << 20, stream.size}).value();
    if (!decoder->BeginEntry(MemorySource(stream.packed), stream.size, false).ok()) {
      state.SkipWithError("begin failed");
      return;
    }
    size_t total = 0;
    for (;;) {
      auto got = decoder->Read(out.data(), out.size());
      if (!got.ok()) {
        state.SkipWithError("decode failed");
        return;
      }
      // A read of 0 bytes ends the entry.
      if (*got == 0) break;
      total += *got;
    }
    benchmark::DoNotOptimize(total);
  }
  // Counts unpacked bytes, so the reported rate is output throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size));
}

void BmRar20Lz(benchmark::State& state) { Decode(state, LzStream()); }
void BmRar20Multimedia(benchmark::State& state) { Decode(state, AudioStream()); }

BENCHMARK(BmRar20Lz)->Unit(benchmark::kMillisecond);
BENCHMARK(BmRar20Multimedia)->Unit(benchmark::kMillisecond);

}  // namespace
