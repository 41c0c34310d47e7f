/*
 * Provides the readers for an entry's unpacked bytes. StoredStream returns bytes as they lie in a
 * ByteSource, while DecodedStream forwards reads to a StreamDecoder, which keeps one RawDecoder
 * across the entries of a solid stream. Begin drains the unread rest of the previous entry so the
 * decoder's state reaches the next entry's start. It also refuses a solid entry when no intact
 * decoder of the same codec exists. Any failed begin or read calls Break, after which solid
 * entries fail with ERAR_BAD_DATA until a non-solid entry builds a new decoder. ReadSmallEntry
 * reads a bounded entry whole into a string.
 */
#include "session/entry_stream.h"

#include <algorithm>
#include <new>

#include "check/crc32.h"

namespace orvelle::engine {
namespace {

class StoredStream final : public EntryStream {
 public:
  StoredStream(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> size)
      : packed_(std::move(packed)), size_(size.value_or(packed_->Size())), exact_(size.has_value()) {}

  Result<size_t> Read(unsigned char* buffer, size_t n) override {
    if (position_ >= size_ || n == 0) return size_t{0};
    // The read never passes size_. With size_ 10, position_ 8 and n 4096, 2 bytes are read.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(size_ - position_, n));
    Result<size_t> got = packed_->ReadAt(position_, buffer, take);
    if (!got.ok()) return got.status();
    // The volume ends inside the data it claims.
    if (*got == 0) return exact_ ? Status(ERAR_BAD_DATA) : Result<size_t>(size_t{0});
    position_ += *got;
    return *got;
  }

 private:
  std::shared_ptr<ByteSource> packed_;
  uint64_t size_;
  bool exact_;
  uint64_t position_ = 0;
};

class DecodedStream final : public EntryStream {
 public:
  explicit DecodedStream(StreamDecoder* decoder) : decoder_(decoder) {}
  // The decoder is not owned, so it must outlive every stream made by CurrentEntry.
  Result<size_t> Read(unsigned char* buffer, size_t n) override { return decoder_->Read(buffer, n); }

 private:
  StreamDecoder* decoder_;
};

std::optional<uint64_t> EntrySize(const ArchiveEntry& header) {
  return header.unknown_size ? std::nullopt : std::optional<uint64_t>(header.unpacked_size);
}

}  // namespace

std::unique_ptr<EntryStream> OpenStoredStream(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> size) {
  return std::make_unique<StoredStream>(std::move(packed), size);
}

StreamDecoder::StreamDecoder() = default;
StreamDecoder::~StreamDecoder() = default;

Status StreamDecoder::Begin(const ArchiveEntry& header, std::shared_ptr<ByteSource> packed,
                            std::optional<uint64_t> window_bytes) {
  if (entry_open_) {
    // A failed drain breaks the decoder without failing this call. Only a solid entry then fails,
    // on the check below.
    if (Status s = Drain(); !s.ok()) Break();
  }
  if (header.solid) {
    // The entry builds on the ones before it: without their state its bytes mean nothing.
    if (broken_ || !decoder_ || codec_ != header.codec) return ERAR_BAD_DATA;
  } else {
    decoder_.reset();
    broken_ = false;
    DecoderSettings settings;
    settings.codec = header.codec;
    settings.dictionary_bytes = header.dictionary_bytes;
    // A known total for the solid stream lets the decoder bound its window.
    settings.stream_unpacked_bytes = window_bytes;
    Result<std::unique_ptr<RawDecoder>> made = CreateRawDecoder(settings);
    if (!made.ok()) return made.status();
    decoder_ = std::move(made).value();
    codec_ = header.codec;
  }
  if (Status s = decoder_->BeginEntry(std::move(packed), EntrySize(header), header.solid); !s.ok()) {
    Break();
    return s;
  }
  entry_open_ = true;
  return kOk;
}

Result<size_t> StreamDecoder::Read(unsigned char* out, size_t n) {
  if (!entry_open_) return size_t{0};
  // Each read is capped at kMaxDecodeBlock whatever the caller asks for.
  Result<size_t> got = decoder_->Read(out, std::min(n, kMaxDecodeBlock));
  if (!got.ok()) {
    Break();
    return got;
  }
  // A zero-byte read ends the entry, so later reads return 0 until the next Begin.
  if (*got == 0) entry_open_ = false;
  return got;
}

Status StreamDecoder::Drain() {
  if (!entry_open_) return kOk;
  // The scratch buffer is allocated on the first drain and reused after that.
  if (scratch_.empty()) scratch_.resize(kMaxDecodeBlock);
  for (;;) {
    Result<size_t> got = Read(scratch_.data(), scratch_.size());
    if (!got.ok()) return got.status();
    if (*got == 0) return kOk;
  }
}

void StreamDecoder::Break() {
  decoder_.reset();
  entry_open_ = false;
  broken_ = true;
}

std::unique_ptr<EntryStream> StreamDecoder::CurrentEntry() { return std::make_unique<DecodedStream>(this); }

Result<std::string> ReadSmallEntry(const ArchiveEntry& header, std::shared_ptr<ByteSource> packed, size_t max_size,
                                   bool check_crc) {
  // An entry declaring more than max_size bytes is refused before any decoding.
  if (!header.unknown_size && header.unpacked_size > max_size) return Status(ERAR_BAD_DATA);
  if (header.unknown_compression) return Status(ERAR_UNKNOWN_FORMAT);
  StreamDecoder decoder;
  std::unique_ptr<EntryStream> stream;
  if (header.method == 0) {
    stream = OpenStoredStream(std::move(packed), EntrySize(header));
  } else {
    // The local decoder has no earlier state, so the copy is marked non-solid to make Begin build
    // a fresh decoder.
    ArchiveEntry alone = header;
    alone.solid = false;
    ORVELLE_RETURN_IF_ERROR(decoder.Begin(alone, std::move(packed), EntrySize(header)));
    stream = decoder.CurrentEntry();
  }
  // With an unknown size, one byte more than allowed is requested, so an over-long entry is caught
  // below. With max_size 64, 65 bytes are asked for, and reading all 65 gives ERAR_BAD_DATA.
  const size_t wanted = header.unknown_size ? max_size + 1 : static_cast<size_t>(header.unpacked_size);
  std::string out(wanted, '\0');
  size_t done = 0;
  while (done < wanted) {
    Result<size_t> got = stream->Read(reinterpret_cast<unsigned char*>(out.data()) + done, wanted - done);
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    done += *got;
  }
  out.resize(done);
  if (done > max_size || (!header.unknown_size && done != header.unpacked_size)) return Status(ERAR_BAD_DATA);
  if (check_crc) {
    const uint32_t crc = Crc32(out.data(), out.size());
    if (header.hash_kind == HashKind::Crc32 && crc != header.crc32) return Status(ERAR_BAD_DATA);
    // The CRC32 is compared whole when the header uses it, and its low 16 bits are compared when
    // the header carries a 16-bit checksum.
    if (header.has_crc16 && (crc & 0xFFFF) != header.crc16) return Status(ERAR_BAD_DATA);
  }
  return out;
}

}  // namespace orvelle::engine
