// Decoding speed of our RAR5 decoder against libarchive's (bsdtar) on the same stream: a mixed data
// set (text, structured binary records, incompressible runs, far repeats) compressed by the test
// archive writer into a one-file RAR5 archive. Prints both speeds and their ratio; the goal is a ratio of at
// most 0.5 (half bsdtar's time). Times are CPU seconds (user and system), best of the runs: on a machine
// shared with builds, wall time says more about the neighbours than about the decoder.
//   rar50_decode_bench [MiB, default 256] [runs, default 3] [path to keep the archive at, for profiling]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "decode/rar50/rar50_decoder.h"
#include "rar5_packed_entries.h"
#include "rar_fixture_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU seconds used so far by this process, or by its finished children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

// Chunks of 256 KiB, each one kind: text 40%, records 30%, incompressible 15%, a far repeat 15%.
std::vector<uint8_t> MixedData(size_t size) {
  Random random(20261217);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    const int length = 2 + static_cast<int>(random.Below(9));
    for (int k = 0; k < length; ++k) word += static_cast<char>('a' + random.Below(26));
    words.push_back(word);
  }
  std::vector<uint8_t> data;
  data.reserve(size);
  constexpr size_t kChunk = 256 * 1024;
  uint32_t record_id = 0;
  while (data.size() < size) {
    const size_t end = std::min(size, data.size() + kChunk);
    const uint32_t kind = random.Below(100);
    if (kind < 40) {
      while (data.size() < end) {
        // Zipf-like: the square of a uniform number favours the first words.
        const uint32_t u = random.Below(4000);
        const std::string& word = words[u * u / 4000];
        data.insert(data.end(), word.begin(), word.end());
        data.push_back(random.Below(12) == 0 ? '\n' : ' ');
      }
    } else if (kind < 70) {
      while (data.size() < end) {
        const uint32_t fields[4] = {record_id++, random.Below(16), 1000 + random.Below(50), 0xDEADBEEF};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(fields);
        data.insert(data.end(), bytes, bytes + sizeof(fields));
      }
    } else if (kind < 85 || data.size() < 8 * kChunk) {
      while (data.size() < end) data.push_back(static_cast<uint8_t>(random.Next()));
    } else {
      const size_t from = random.Below(static_cast<uint32_t>(data.size() - kChunk));
      for (size_t i = 0; data.size() < end; ++i) data.push_back(data[from + i]);
    }
    data.resize(std::min(data.size(), end));
  }
  return data;
}

class FileSource : public orvelle::engine::ByteSource {
 public:
  FileSource(int fd, uint64_t offset, uint64_t size) : fd_(fd), offset_(offset), size_(size) {}
  uint64_t Size() const override { return size_; }
  orvelle::engine::Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= size_) return size_t{0};
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    const ssize_t got = pread(fd_, buffer, n, static_cast<off_t>(offset_ + offset));
    if (got < 0) return orvelle::engine::Status(ERAR_EREAD);
    return static_cast<size_t>(got);
  }

 private:
  int fd_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 256;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  constexpr uint64_t kDictionary = uint64_t{32} << 20;  // the archiver's default

  Clock::time_point start = Clock::now();
  const std::vector<uint8_t> data = MixedData(mib << 20);
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp ? tmp : "/tmp") + "/rar50-bench-XXXXXX";
  const int reserved = mkstemp(path.data());
  if (reserved >= 0) close(reserved);
  rarfixture::ArchiveOptions options;
  options.format = rarfixture::Format::Rar5;
  options.method = 3;
  options.dictionary_size = kDictionary;
  options.filters = false;  // the LZ and Huffman paths alone, as the goal was set on
  const rarfixture::WriteResult written = rarfixture::WriteArchive(
      path, options, {rarfixture::FileEntry("mixed.bin", {reinterpret_cast<const char*>(data.data()), data.size()})});
  // Where the packed stream lies in the archive, found by the engine's own header parser.
  std::vector<orvelle::engine::decode_test::PackedEntry> entries;
  const int fd = written.ok ? open(path.c_str(), O_RDONLY) : -1;
  if (reserved < 0 || fd < 0 || !orvelle::engine::decode_test::ReadRar5PackedEntries({path}, &entries) ||
      entries.size() != 1) {
    std::fprintf(stderr, "cannot write the archive %s\n", written.error.c_str());
    return 1;
  }
  const orvelle::engine::ArchiveEntry header = entries[0].header;
  const uint64_t data_offset = static_cast<uint64_t>(header.data_offset);
  const uint64_t packed_size = header.packed_size;
  entries.clear();
  std::printf("data: %zu MiB mixed, packed to %.1f%% in %.1f s (wall)\n", mib, 100.0 * packed_size / data.size(),
              Seconds(start));

  double ours = 1e30;
  std::vector<unsigned char> block(orvelle::engine::kMaxDecodeBlock);
  for (int run = 0; run < runs; ++run) {
    const double cpu_start = CpuSeconds(RUSAGE_SELF);
    orvelle::engine::DecoderSettings settings;
    settings.codec = orvelle::engine::Codec::Rar50;
    settings.dictionary_bytes = header.dictionary_bytes;
    settings.stream_unpacked_bytes = data.size();
    auto decoder = orvelle::engine::CreateRar50Decoder(settings);
    if (!decoder.ok() ||
        !(*decoder)->BeginEntry(std::make_shared<FileSource>(fd, data_offset, packed_size), data.size(), false).ok()) {
      std::fprintf(stderr, "decoder refused the stream\n");
      return 1;
    }
    uLong got_crc = ::crc32(0, nullptr, 0);
    uint64_t total = 0;
    for (;;) {
      auto got = (*decoder)->Read(block.data(), block.size());
      if (!got.ok()) {
        std::fprintf(stderr, "decoding failed: %d\n", got.status().code());
        return 1;
      }
      if (*got == 0) break;
      got_crc = ::crc32(got_crc, block.data(), static_cast<uInt>(*got));
      total += *got;
    }
    ours = std::min(ours, CpuSeconds(RUSAGE_SELF) - cpu_start);
    if (total != data.size() || got_crc != crc) {
      std::fprintf(stderr, "decoded bytes differ\n");
      return 1;
    }
  }
  double theirs = 1e30;
  const std::string command = "bsdtar -xOf '" + path + "' > /dev/null";
  for (int run = 0; run < runs; ++run) {
    const double cpu_start = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "bsdtar failed on the archive\n");
      theirs = 0;
      break;
    }
    theirs = std::min(theirs, CpuSeconds(RUSAGE_CHILDREN) - cpu_start);
  }
  close(fd);
  if (argc > 3) {
    std::rename(path.c_str(), argv[3]);
  } else {
    unlink(path.c_str());
  }
  const double megabytes = data.size() / 1e6;
  std::printf("ours (decode + CRC32): %.3f CPU s, %.0f MB/s\n", ours, megabytes / ours);
  if (theirs > 0) {
    std::printf("bsdtar -xOf:           %.3f CPU s, %.0f MB/s\n", theirs, megabytes / theirs);
    std::printf("ratio ours/bsdtar: %.2f (goal <= 0.50) %s\n", ours / theirs, ours / theirs <= 0.5 ? "met" : "NOT MET");
  }
  return 0;
}
