// Our RAR5 decoder against libarchive's on damaged copies of the corpus: bytes of an entry's packed
// data are changed (the headers stay intact), both decoders read the damaged archive, and wherever
// libarchive still produces the entry's stored CRC32, ours must produce the same bytes. Ours must never
// crash on any of them (run under the sanitizers).
#include <archive.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "corpus_reference.h"
#include "decode/rar50/rar50_decoder.h"
#include "rar5_packed_entries.h"

namespace orvelle::engine::decode_test {
namespace {

constexpr int kMutationsPerArchive = 40;

struct Output {
  bool ok = false;
  std::vector<unsigned char> bytes;
};

// Every entry's data as libarchive reads it from the archive image, in archive order.
std::vector<Output> LibarchiveOutputs(const std::vector<unsigned char>& image) {
  std::vector<Output> outputs;
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  archive_read_support_format_rar5(reader.get());
  if (archive_read_open_memory(reader.get(), image.data(), image.size()) != ARCHIVE_OK) return outputs;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    Output output;
    std::vector<unsigned char> block(64 * 1024);
    la_ssize_t got;
    while ((got = archive_read_data(reader.get(), block.data(), block.size())) > 0) {
      output.bytes.insert(output.bytes.end(), block.begin(), block.begin() + got);
    }
    output.ok = got == 0;
    outputs.push_back(std::move(output));
  }
  return outputs;
}

// Ours over the same entries, a solid archive as one stream; directories and links as empty entries.
std::vector<Output> OurOutputs(const std::vector<PackedEntry>& entries) {
  std::vector<Output> outputs;
  std::unique_ptr<RawDecoder> decoder;
  uint64_t stream_bytes = 0;
  for (const PackedEntry& entry : entries) stream_bytes += entry.header.unpacked_size;
  for (const PackedEntry& entry : entries) {
    const ArchiveEntry& header = entry.header;
    Output output;
    if (header.directory || header.redirect_type != 0) {
      output.ok = true;
      outputs.push_back(std::move(output));
      continue;
    }
    if (header.method == 0) {
      output.ok = true;
      output.bytes = entry.packed;
      outputs.push_back(std::move(output));
      continue;
    }
    const bool solid = header.solid && decoder != nullptr;
    if (!solid) {
      DecoderSettings settings;
      settings.codec = header.codec;
      settings.dictionary_bytes = header.dictionary_bytes;
      settings.stream_unpacked_bytes = stream_bytes;
      Result<std::unique_ptr<RawDecoder>> made = CreateRar50Decoder(settings);
      if (!made.ok()) {
        outputs.push_back(std::move(output));
        continue;
      }
      decoder = std::move(*made);
    }
    if (decoder->BeginEntry(SourceOf(entry.packed), header.unpacked_size, solid).ok()) {
      std::vector<unsigned char> block(64 * 1024);
      for (;;) {
        Result<size_t> got = decoder->Read(block.data(), block.size());
        if (!got.ok()) break;
        if (*got == 0) {
          output.ok = true;
          break;
        }
        output.bytes.insert(output.bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
      }
    }
    outputs.push_back(std::move(output));
  }
  return outputs;
}

// The CRC32 each entry stores, 0 for one that has none or is not compressed data of ours to check.
std::vector<uint32_t> StoredCrcs(const std::vector<PackedEntry>& entries) {
  std::vector<uint32_t> crcs;
  for (const PackedEntry& entry : entries) {
    const ArchiveEntry& header = entry.header;
    const bool ours = !header.directory && header.redirect_type == 0 && header.method != 0;
    crcs.push_back(ours && header.hash_kind == HashKind::Crc32 ? header.crc32 : 0);
  }
  return crcs;
}

TEST(Rar50DifferentialTest, DamagedStreamsDecodeAsLibarchiveDecodesThemOrFail) {
  const std::string dir = test_support::CorpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus beside the checkout";
  uint64_t seed = 0x5EED;
  auto next = [&seed](uint32_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33) % below;
  };
  int compared = 0;
  int mutations = 0;
  for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(dir) / "rar")) {
    const std::string path = item.path().string();
    const std::string name = item.path().filename().string();
    if (name.rfind("rar5-", 0) != 0 || item.path().extension() != ".rar" || name.find(".part") != std::string::npos) {
      continue;
    }
    std::vector<PackedEntry> entries;
    ASSERT_TRUE(ReadRar5PackedEntries({path}, &entries)) << name;
    // Where each compressed, unencrypted entry's data lies in the archive.
    std::vector<std::pair<size_t, size_t>> targets;  // entry index, data offset
    bool usable = !entries.empty();
    for (size_t i = 0; i < entries.size(); ++i) {
      usable = usable && !entries[i].header.encrypted;
      if (entries[i].header.method != 0 && !entries[i].packed.empty()) {
        targets.emplace_back(i, static_cast<size_t>(entries[i].header.data_offset));
      }
    }
    if (!usable || targets.empty()) continue;
    const std::vector<unsigned char> original = test_support::ReadCorpusArchive(name).value_or(std::vector<uint8_t>{});
    const std::vector<uint32_t> crcs = StoredCrcs(entries);
    for (int m = 0; m < kMutationsPerArchive; ++m) {
      std::vector<unsigned char> image = original;
      std::vector<PackedEntry> damaged = entries;
      const int changes = 1 + static_cast<int>(next(3));
      for (int c = 0; c < changes; ++c) {
        const auto [index, offset] = targets[next(static_cast<uint32_t>(targets.size()))];
        std::vector<unsigned char>& packed = damaged[index].packed;
        const size_t at = next(static_cast<uint32_t>(packed.size()));
        const unsigned char value = next(2) == 0 ? static_cast<unsigned char>(packed[at] ^ (1u << next(8)))
                                                 : static_cast<unsigned char>(next(256));
        packed[at] = value;
        image[offset + at] = value;
      }
      ++mutations;
      const std::vector<Output> theirs = LibarchiveOutputs(image);
      const std::vector<Output> ours = OurOutputs(damaged);
      for (size_t e = 0; e < theirs.size() && e < ours.size() && e < crcs.size(); ++e) {
        if (!theirs[e].ok || crcs[e] == 0 || test_support::Crc32Of(theirs[e].bytes) != crcs[e]) continue;
        ++compared;
        EXPECT_TRUE(ours[e].ok && ours[e].bytes == theirs[e].bytes) << name << " mutation " << m << " entry " << e;
      }
    }
  }
  EXPECT_GT(mutations, 0);
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace orvelle::engine::decode_test
