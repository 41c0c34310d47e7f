// Decoding speed of the RAR 2.9 codec against unar on the same archives. Without the RAR archiver we
// make the archives ourselves: text compressed in the PPMd mode (with the tests' encoder on our model)
// and in the LZ mode (a greedy matcher writing through the tests' stream writer). Archives named on the
// command line are measured too. Our side checks each entry's CRC with zlib's (the engine has a sliced
// CRC of its own). Goal: at most half of unar's time. Exit 3 when it is missed.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksums.h"
#include "ppmd_model_encoder.h"
#include "rar29/rar29_decoder.h"
#include "rar29_stream_writer.h"
#include "rar4_test_container.h"

namespace {

using namespace orvelle::engine;
using namespace orvelle::engine::decode_test;

// The largest accepted ratio of our decode time to unar's.
constexpr double kGoal = 0.5;

// Makes deterministic text: words from a fixed list, with a digit before roughly one word in 64,
// from a generator seeded with 1, so every run makes the same archives. The last word is cut off
// at size.
std::vector<uint8_t> MakeText(size_t size) {
  static const char* const kWords[] = {"archive ", "volume ",  "header ", "the ",    "of ", "window ", "filter ", "\n",
                                       "model ",   "context ", "escape ", "symbol ", ", ",  ". ",      "data "};
  std::mt19937 random(1);
  std::vector<uint8_t> text;
  while (text.size() < size) {
    if (random() % 64 == 0) text.push_back(static_cast<uint8_t>('0' + random() % 10));
    const std::string word = kWords[random() % 15];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(size);
  return text;
}

// Builds a PPMd-mode stream: header bits from the stream writer, then the encoder's output over a
// model started with the same 16 MiB and order 8 that the header announces.
std::vector<uint8_t> CompressPpmd(const std::vector<uint8_t>& text) {
  Rar29StreamWriter header;
  header.Bit(1);
  header.Bits(0x20 | 7, 7);  // a new model of order 8
  header.Bits(15, 8);        // 16 MB
  std::vector<uint8_t> out = header.bytes();
  rar29::PpmdModel model;
  model.Start(16u << 20, 8);
  rar29::PpmdModelEncoder encoder(model, &out);
  for (uint8_t byte : text) {
    encoder.Encode(byte);
    // Each data byte 2 is sent as 2 followed by 1, which keeps the 2, 2 written after the text
    // distinct from any data.
    if (byte == 2) encoder.Encode(1);
  }
  encoder.Encode(2);
  encoder.Encode(2);
  encoder.Flush();
  return out;
}

// Greedy LZ: at each position, a hash of the next three bytes finds the last position with the
// same hash. A match there, within 0x2000 bytes and 3 to 257 bytes long, is written as one match;
// otherwise one literal is written.
std::vector<uint8_t> CompressLz(const std::vector<uint8_t>& text) {
  Rar29StreamWriter w;
  w.WriteTables();
  constexpr size_t kHashSize = 1 << 16;
  std::vector<int64_t> last(kHashSize, -1);
  size_t i = 0;
  while (i < text.size()) {
    size_t best_length = 0;
    size_t best_distance = 0;
    if (i + 3 <= text.size()) {
      // A hash collision is caught by the byte comparison below, which gives a length under 3 and
      // so rejects the candidate.
      const uint32_t hash = (text[i] * 2654435761u ^ text[i + 1] * 40503u ^ text[i + 2]) & (kHashSize - 1);
      const int64_t candidate = last[hash];
      // The table keeps only the newest position per hash, so older candidates are lost.
      last[hash] = static_cast<int64_t>(i);
      if (candidate >= 0 && i - static_cast<size_t>(candidate) < 0x2000) {
        size_t length = 0;
        while (length < 257 && i + length < text.size() &&
               text[static_cast<size_t>(candidate) + length] == text[i + length]) {
          ++length;
        }
        if (length >= 3) {
          best_length = length;
          best_distance = i - static_cast<size_t>(candidate);
        }
      }
    }
    if (best_length >= 3) {
      w.Match(static_cast<uint32_t>(best_length), static_cast<uint32_t>(best_distance));
      // Positions inside a match are skipped without entering the hash table.
      i += best_length;
    } else {
      w.Literal(text[i++]);
    }
  }
  w.EndOfFile(false);
  return w.bytes();
}

// Decodes every RAR 2.9 entry of the volumes and checks their CRCs; seconds, or < 0 on a mismatch.
double DecodeOurs(const std::string& path) {
  std::vector<Rar4TestEntry> entries;
  std::string error;
  // Entries are read and their sizes summed before the clock starts, so only decoding is timed.
  if (!ReadRar4Entries({path}, &entries, &error)) return -1;
  uint64_t total = 0;
  for (const Rar4TestEntry& e : entries) total += e.unpacked_size;
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<RawDecoder> decoder;
  std::vector<uint8_t> buffer(kMaxDecodeBlock);
  for (const Rar4TestEntry& e : entries) {
    // Only entries of versions 29 and 36 are decoded and CRC-checked; directories and entries of
    // method 0x30 are skipped.
    if (e.directory || e.method == 0x30 || (e.version != 29 && e.version != 36)) continue;
    // A solid entry continues with the previous decoder and its state; the first entry, or a
    // non-solid one, gets a fresh decoder.
    if (!decoder || !e.solid) {
      DecoderSettings settings;
      settings.dictionary_bytes = e.dictionary_bytes;
      settings.stream_unpacked_bytes = total;
      auto created = CreateRar29Decoder(settings);
      if (!created.ok()) return -1;
      decoder = std::move(created).value();
    }
    if (!decoder->BeginEntry(MemorySource(e.packed), e.unpacked_size, e.solid).ok()) return -1;
    uint32_t crc_state = 0;
    for (;;) {
      Result<size_t> got = decoder->Read(buffer.data(), buffer.size());
      if (!got.ok()) return -1;
      if (*got == 0) break;
      // zlib's crc32, chained from 0 over each read, gives the entry's CRC-32 to compare with the
      // header's.
      crc_state = static_cast<uint32_t>(crc32(crc_state, buffer.data(), static_cast<uInt>(*got)));
    }
    if (crc_state != e.crc) return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The output folder is cleared inside the timed shell command, so unar's time includes the removal
// and the shell start; a nonzero status gives -1.
double RunUnar(const std::string& path, const std::string& scratch) {
  const std::string command = "rm -rf '" + scratch + "' && mkdir -p '" + scratch + "' && unar -q -f -o '" + scratch +
                              "' '" + path + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

// The smallest of the runs' times; the first negative result stops the loop and is passed on as
// the failure.
template <class F>
double Best(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double t = f();
    if (t < 0) return t;
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const char* tmp = std::getenv("TMPDIR");
  // A folder named after the process id, so two runs at once do not share archives.
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/rar29-bench-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  std::vector<std::string> archives;
  // 2 MiB of text with --quick, 32 MiB otherwise; both archives hold the same text and CRC.
  const std::vector<uint8_t> text = MakeText(quick ? (2u << 20) : (32u << 20));
  const uint32_t crc = orvelle::test_support::Crc32Of(text);
  for (const auto& [name, packed] : {std::pair<std::string, std::vector<uint8_t>>{"ppmd", CompressPpmd(text)},
                                     std::pair<std::string, std::vector<uint8_t>>{"lz", CompressLz(text)}}) {
    const std::string path = dir + "/" + name + ".rar";
    const std::vector<uint8_t> archive = WriteRar4Archive(packed, static_cast<uint32_t>(text.size()), crc, 6);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    archives.push_back(path);
  }
  // Archives named after the flag; when --quick is given, it is argv[1] and is skipped.
  for (int i = quick ? 2 : 1; i < argc; ++i) archives.push_back(argv[i]);

  int status = 0;
  for (const std::string& path : archives) {
    const double ours = Best(3, [&] { return DecodeOurs(path); });
    const double unar = Best(3, [&] { return RunUnar(path, dir + "/out"); });
    if (ours < 0 || unar < 0) {
      std::printf("%s: %s failed\n", path.c_str(), ours < 0 ? "our decoder" : "unar");
      status = 1;
      continue;
    }
    const double ratio = ours / unar;
    std::printf("%-60s ours %.3f s  unar %.3f s  ratio %.2f (goal <= %.2f)%s\n", path.c_str(), ours, unar, ratio, kGoal,
                ratio <= kGoal ? "" : "  MISSED");
    // A failure's status 1 is kept over a missed goal.
    if (ratio > kGoal && status == 0) status = 3;
  }
  // RAR29_BENCH_KEEP set leaves the made archives for profiling.
  if (std::getenv("RAR29_BENCH_KEEP") == nullptr) std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
