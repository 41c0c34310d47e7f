#include "rar4_test_container.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "checksums.h"
#include "corpus.h"
#include "decode/byte_sources.h"

namespace orvelle::engine::decode_test {
namespace {

constexpr uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

uint64_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t from, size_t to) {
  return std::vector<uint8_t>(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(to));
}

// A comment record (a 0x75 block) at `at`, no further than `end`.
std::optional<Rar4TestComment> ReadComment(const std::vector<uint8_t>& b, size_t at, size_t end) {
  if (at + 13 > end || b[at + 2] != 0x75) return std::nullopt;
  const size_t size = Le(b, at + 5, 2);
  if (size < 13 || at + size > end) return std::nullopt;
  Rar4TestComment c;
  c.unpacked_size = static_cast<uint16_t>(Le(b, at + 7, 2));
  c.version = b[at + 9];
  c.method = b[at + 10];
  c.crc16 = static_cast<uint16_t>(Le(b, at + 11, 2));
  c.offset = at + 13;
  c.packed = Slice(b, at + 13, at + size);
  return c;
}

// Walks the blocks of one volume into `archive`; a part of a split file joins the entry before when
// `continuing` (the previous part said more follows). False when no signature is found or a header
// does not fit the bytes; what was read until then stays.
bool WalkVolume(const std::vector<uint8_t>& b, bool with_services, Rar4TestArchive* archive, bool* continuing) {
  const auto found = std::search(b.begin(), b.end(), std::begin(kSignature), std::end(kSignature));
  if (found == b.end()) return false;
  std::vector<Rar4TestEntry>& entries = archive->entries;
  size_t pos = static_cast<size_t>(found - b.begin()) + sizeof(kSignature);
  while (pos + 7 <= b.size()) {
    const uint8_t type = b[pos + 2];
    const uint16_t flags = static_cast<uint16_t>(Le(b, pos + 3, 2));
    const size_t header_size = Le(b, pos + 5, 2);
    if (header_size < 7 || pos + header_size > b.size()) return false;
    const size_t header_end = pos + header_size;
    uint64_t data_size = 0;
    if ((flags & 0x8000) != 0) {
      if (header_size < 11) return false;
      data_size = Le(b, pos + 7, 4);
    }
    if (type == 0x73) {
      archive->main_flags = flags;
      // RAR 3.x keeps the flag but moves the comment to a service block: no record inside then.
      if ((flags & 0x02) != 0 && header_size > 13) {
        archive->comment = ReadComment(b, pos + 13, header_end);
        if (!archive->comment) return false;
      }
    } else if (type == 0x74 || (type == 0x7A && with_services)) {
      if (header_size < 32) return false;
      uint64_t unpacked = Le(b, pos + 11, 4);
      const size_t name_size = Le(b, pos + 26, 2);
      size_t at = pos + 32;
      if ((flags & 0x100) != 0) {
        data_size |= Le(b, at, 4) << 32;
        unpacked |= Le(b, at + 4, 4) << 32;
        at += 8;
      }
      if (at + name_size > header_end || header_end + data_size > b.size()) return false;
      const bool split_before = (flags & 0x01) != 0;
      if (!split_before || !*continuing || entries.empty()) {
        Rar4TestEntry& entry = entries.emplace_back();
        entry.name.assign(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + name_size));
        entry.name = entry.name.c_str();  // drop the Unicode form after a NUL
        entry.service = type == 0x7A;
        entry.solid = (flags & 0x10) != 0;
        entry.directory = (flags & 0xE0) == 0xE0;
        entry.dictionary_bytes = entry.directory ? 0 : uint64_t{64 * 1024} << ((flags >> 5) & 7);
        entry.offset = header_end;
        if ((flags & 0x08) != 0 && at + name_size < header_end) {
          entry.comment = ReadComment(b, at + name_size, header_end);
          if (!entry.comment) return false;
        }
      }
      Rar4TestEntry& entry = entries.back();
      entry.flags = flags;
      entry.version = b[pos + 24];
      entry.method = b[pos + 25];
      entry.encrypted = (flags & 0x04) != 0;
      entry.unpacked_size = unpacked;
      entry.crc = static_cast<uint32_t>(Le(b, pos + 16, 4));
      const std::vector<uint8_t> part = Slice(b, header_end, header_end + data_size);
      entry.packed.insert(entry.packed.end(), part.begin(), part.end());
      *continuing = (flags & 0x02) != 0;
    }
    if (type == 0x7B) break;
    pos = header_end + data_size;
  }
  return true;
}

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Closes a header whose bytes start at `start` (its CRC field still zero): the low half of the CRC-32
// of everything after the CRC field.
void SealHeader(std::vector<uint8_t>& out, size_t start) {
  const uint32_t crc = test_support::Crc32Of(std::span<const uint8_t>(out).subspan(start + 2));
  out[start] = static_cast<uint8_t>(crc);
  out[start + 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

std::optional<Rar4TestArchive> ReadRar4Archive(const std::vector<uint8_t>& bytes, bool with_services) {
  Rar4TestArchive archive;
  bool continuing = false;
  if (!WalkVolume(bytes, with_services, &archive, &continuing)) return std::nullopt;
  return archive;
}

std::optional<Rar4TestArchive> ReadCorpusRar4Archive(const std::string& file_name) {
  const std::optional<std::vector<uint8_t>> bytes = test_support::ReadCorpusArchive(file_name);
  if (!bytes) return std::nullopt;
  return ReadRar4Archive(*bytes);
}

bool ReadRar4Entries(const std::vector<std::string>& volume_paths, std::vector<Rar4TestEntry>* entries,
                     std::string* error, bool with_services) {
  Rar4TestArchive archive;
  bool continuing = false;
  for (const std::string& path : volume_paths) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      *error = "cannot open " + path;
      return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (std::search(bytes.begin(), bytes.end(), std::begin(kSignature), std::end(kSignature)) == bytes.end()) {
      *error = path + " has no RAR 1.5-4.x signature";
      return false;
    }
    // A damaged tail (a recovery record, a cut volume) ends the walk of that volume, as it would an
    // archiver's listing; the entries before it are what the codec tests need.
    WalkVolume(bytes, with_services, &archive, &continuing);
  }
  *entries = std::move(archive.entries);
  return true;
}

std::vector<uint8_t> WriteRar4Archive(const std::vector<uint8_t>& packed, uint32_t size, uint32_t crc,
                                      unsigned dictionary_shift, uint8_t version) {
  std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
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
  out.push_back(version);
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

std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes) {
  return std::make_shared<MemoryByteSource>(std::move(bytes));
}

Result<std::vector<uint8_t>> DecodeEntry(RawDecoder& decoder, std::vector<uint8_t> packed,
                                         std::optional<uint64_t> unpacked_size, bool solid, size_t block) {
  ORVELLE_RETURN_IF_ERROR(decoder.BeginEntry(MemorySource(std::move(packed)), unpacked_size, solid));
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(block);
  // A bound on the output, so that a decoder that never ends cannot hang a test.
  const uint64_t limit = unpacked_size ? *unpacked_size + block : uint64_t{1} << 28;
  while (out.size() <= limit) {
    Result<size_t> got = decoder.Read(buffer.data(), buffer.size());
    if (!got.ok()) return got.status();
    if (*got == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(*got));
  }
  return Status(ERAR_UNKNOWN);
}

}  // namespace orvelle::engine::decode_test
