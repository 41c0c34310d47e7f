// The RAR 2.9 codec against libarchive's RAR reader, a test-only reference: mutated corpus streams never
// crash ours, and whenever libarchive decodes a mutation to data that matches the entry's checksum,
// ours gives the same bytes.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "rar29/rar29_decoder.h"
#include "rar4_test_container.h"

namespace orvelle::engine::decode_test {
namespace {

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Closes a header whose bytes start at `start` (its CRC field still zero): the low half of the CRC-32
// of everything after the CRC field.
void SealHeader(std::vector<uint8_t>& out, size_t start) {
  const uint32_t crc = TestCrc32(out.data() + start + 2, out.size() - start - 2);
  out[start] = static_cast<uint8_t>(crc);
  out[start + 1] = static_cast<uint8_t>(crc >> 8);
}

// A one-file RAR 4 archive around `packed`, declared as `size` bytes with checksum `crc`.
std::vector<uint8_t> WrapInArchive(const std::vector<uint8_t>& packed, uint32_t size, uint32_t crc,
                                   unsigned dictionary_shift) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  size_t start = out.size();
  out.insert(out.end(), {0, 0, 0x73, 0x00, 0x00, 13, 0});
  PutLe(out, 0, 6);
  SealHeader(out, start);
  start = out.size();
  const std::string name = "data.bin";
  out.insert(out.end(), {0, 0, 0x74});
  PutLe(out, 0x8000 | (dictionary_shift << 5), 2);
  PutLe(out, 32 + name.size(), 2);
  PutLe(out, packed.size(), 4);
  PutLe(out, size, 4);
  out.push_back(3);  // Unix
  PutLe(out, crc, 4);
  PutLe(out, 0x5A000000, 4);  // a DOS time
  out.push_back(29);
  out.push_back(0x33);
  PutLe(out, name.size(), 2);
  PutLe(out, 0x81A4, 4);  // a regular file, rw-r--r--
  out.insert(out.end(), name.begin(), name.end());
  SealHeader(out, start);
  out.insert(out.end(), packed.begin(), packed.end());
  start = out.size();
  out.insert(out.end(), {0, 0, 0x7B, 0x00, 0x40, 7, 0});
  SealHeader(out, start);
  return out;
}

struct ReferenceResult {
  std::vector<uint8_t> bytes;
  bool complete = false;  // every byte came and the reference found nothing wrong
};

ReferenceResult DecodeWithReference(const std::vector<uint8_t>& archive_bytes) {
  ReferenceResult result;
  archive* reader = archive_read_new();
  archive_read_support_format_rar(reader);
  if (archive_read_open_memory(reader, archive_bytes.data(), archive_bytes.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      std::vector<uint8_t> buffer(64 * 1024);
      for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
        if (got < 0) break;
        if (got == 0) {
          result.complete = true;
          break;
        }
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + got);
      }
    }
  }
  archive_read_free(reader);
  return result;
}

struct OurResult {
  std::vector<uint8_t> bytes;
  int code = 0;
};

OurResult DecodeWithOurs(const std::vector<uint8_t>& packed, uint64_t size, uint64_t dictionary) {
  OurResult result;
  DecoderSettings settings;
  settings.codec = Codec::Rar29;
  settings.dictionary_bytes = dictionary;
  settings.stream_unpacked_bytes = size;
  auto decoder = CreateRar29Decoder(settings);
  if (!decoder.ok()) {
    result.code = decoder.status().code();
    return result;
  }
  Status begun = (*decoder)->BeginEntry(MemorySource(packed), size, false);
  if (!begun.ok()) {
    result.code = begun.code();
    return result;
  }
  std::vector<uint8_t> buffer(kMaxDecodeBlock);
  for (;;) {
    Result<size_t> got = (*decoder)->Read(buffer.data(), buffer.size());
    if (!got.ok()) {
      result.code = got.status().code();
      return result;
    }
    if (*got == 0) return result;
    result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(*got));
  }
}

std::string CorpusRarDir() {
  for (const char* candidate : {ORVELLE_CORPUS_DIR, "../shared/corpus"}) {
    if (candidate[0] != '\0' && std::filesystem::exists(std::string(candidate) + "/rar")) {
      return std::string(candidate) + "/rar";
    }
  }
  return {};
}

TEST(Rar29Differential, MutatedCorpusStreams) {
  const std::string dir = CorpusRarDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus beside the checkout";
  std::vector<Rar4TestEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadRar4Entries({dir + "/rar3-solid.rar"}, &entries, &error)) << error;
  ASSERT_FALSE(entries.empty());
  const Rar4TestEntry& entry = entries[0];  // the reference reads no solid continuation
  std::mt19937 random(36);
  int agreed = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> packed = entry.packed;
    switch (round % 4) {
      case 0:
        packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 1:
        packed[random() % packed.size()] = static_cast<uint8_t>(random());
        break;
      case 2:
        packed.resize(random() % packed.size());
        break;
      default:
        for (int i = 0; i < 3; ++i) packed[random() % packed.size()] = static_cast<uint8_t>(random());
        break;
    }
    const OurResult ours = DecodeWithOurs(packed, entry.unpacked_size, entry.dictionary_bytes);
    const ReferenceResult reference =
        DecodeWithReference(WrapInArchive(packed, static_cast<uint32_t>(entry.unpacked_size), entry.crc, 4));
    if (reference.complete && reference.bytes.size() == entry.unpacked_size &&
        TestCrc32(reference.bytes.data(), reference.bytes.size()) == entry.crc) {
      EXPECT_EQ(ours.code, 0) << "round " << round;
      EXPECT_EQ(ours.bytes, reference.bytes) << "round " << round;
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 0);
}

}  // namespace
}  // namespace orvelle::engine::decode_test
