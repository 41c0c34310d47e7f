#include "session/entry_stream.h"

#include <algorithm>

#include "check/crc32.h"
#include "unrar_api.h"

namespace orvelle::engine {
namespace {

class StoredStream : public EntryStream {
 public:
  explicit StoredStream(std::vector<DataPart> parts) : parts_(std::move(parts)) {}

  int64_t Read(void* buffer, size_t n) override {
    while (index_ < parts_.size() && used_ >= parts_[index_].size) {
      ++index_;
      used_ = 0;
    }
    if (index_ >= parts_.size() || n == 0) return 0;
    const DataPart& part = parts_[index_];
    const size_t take = static_cast<size_t>(std::min<int64_t>(part.size - used_, static_cast<int64_t>(n)));
    int64_t got = 0;
    if (part.file) {
      got = part.file->ReadAt(part.offset + used_, buffer, take);
      if (got < 0) return -ERAR_EREAD;
      if (got == 0) return -ERAR_BAD_DATA;  // the volume ends inside the data
    } else if (part.source) {
      Result<size_t> read = part.source->ReadAt(static_cast<uint64_t>(part.offset + used_), buffer, take);
      if (!read.ok()) return -read.status().code();
      got = static_cast<int64_t>(*read);
      if (got == 0) return -ERAR_BAD_DATA;  // the volume ends inside the data
    } else {
      std::copy_n(part.bytes.data() + used_, take, static_cast<char*>(buffer));
      got = static_cast<int64_t>(take);
    }
    used_ += got;
    return got;
  }

 private:
  std::vector<DataPart> parts_;
  size_t index_ = 0;
  int64_t used_ = 0;
};

class BorrowedDecoderStream : public EntryStream {
 public:
  explicit BorrowedDecoderStream(EntryDecoder* decoder) : decoder_(decoder) {}
  int64_t Read(void* buffer, size_t n) override { return decoder_->Read(buffer, n); }

 private:
  EntryDecoder* decoder_;
};

class OwnedDecoderStream : public EntryStream {
 public:
  explicit OwnedDecoderStream(std::unique_ptr<EntryDecoder> decoder) : decoder_(std::move(decoder)) {}
  int64_t Read(void* buffer, size_t n) override { return decoder_->Read(buffer, n); }

 private:
  std::unique_ptr<EntryDecoder> decoder_;
};

}  // namespace

std::unique_ptr<EntryStream> OpenStoredStream(std::vector<DataPart> parts) {
  return std::make_unique<StoredStream>(std::move(parts));
}

std::unique_ptr<EntryStream> BorrowDecoderStream(EntryDecoder* decoder) {
  return std::make_unique<BorrowedDecoderStream>(decoder);
}

int OpenDecodedStream(ArchiveFormat format, const PlainEntry& entry, std::unique_ptr<EntryStream>* stream) {
  DecodeRequest request;
  request.codec = entry.header.codec;
  request.solid = false;
  request.dictionary_bytes = entry.header.dictionary_bytes;
  DecoderLibrary library = DecoderLibrary::Libarchive;
  if (!ChooseDecoder(request, &library)) return ERAR_UNKNOWN_FORMAT;
  int result = ERAR_SUCCESS;
  std::unique_ptr<EntryDecoder> decoder = OpenDecoder(library, BuildPlainArchive(format, false, {entry}), &result);
  if (!decoder) return result != ERAR_SUCCESS ? result : ERAR_UNKNOWN_FORMAT;
  if (int r = decoder->NextEntry(); r != ERAR_SUCCESS) return r == ERAR_END_ARCHIVE ? ERAR_BAD_DATA : r;
  *stream = std::make_unique<OwnedDecoderStream>(std::move(decoder));
  return ERAR_SUCCESS;
}

int ReadSmallEntry(ArchiveFormat format, const PlainEntry& entry, size_t max_size, bool check_crc, std::string* data) {
  const ArchiveEntry& header = entry.header;
  if (header.encrypted) return ERAR_MISSING_PASSWORD;
  if (!header.unknown_size && header.unpacked_size > max_size) return ERAR_BAD_DATA;
  if (header.unknown_compression) return ERAR_UNKNOWN_FORMAT;
  std::unique_ptr<EntryStream> stream;
  if (header.method == 0) {
    stream = OpenStoredStream(entry.parts);
  } else if (int r = OpenDecodedStream(format, entry, &stream); r != ERAR_SUCCESS) {
    return r;
  }
  const size_t wanted = header.unknown_size ? max_size + 1 : static_cast<size_t>(header.unpacked_size);
  std::string out(wanted, '\0');
  size_t done = 0;
  // Old comment records keep only 16 bits of the CRC, so the plain archive cannot carry the right
  // CRC-32 and the decoder refuses the last bytes it produces. Read all but the last byte first; the
  // last one, when refused, is the one value that makes the 16-bit check match.
  const size_t first_run = header.has_crc16 && header.method != 0 && wanted > 0 ? wanted - 1 : wanted;
  while (done < first_run) {
    const int64_t got = stream->Read(out.data() + done, first_run - done);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (first_run < wanted && done == first_run) {
    if (stream->Read(out.data() + done, 1) == 1) {
      ++done;
    } else {
      const uint32_t partial = Crc32(out.data(), done);
      int matches = 0;
      for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        if ((Crc32Update(partial, &byte, 1) & 0xFFFF) == header.crc16) {
          out[done] = byte;
          ++matches;
        }
      }
      if (matches != 1) return ERAR_BAD_DATA;
      ++done;
    }
  }
  out.resize(done);
  if (done > max_size || (!header.unknown_size && done != header.unpacked_size)) return ERAR_BAD_DATA;
  if (check_crc && header.hash_kind == HashKind::Crc32 && Crc32(out.data(), out.size()) != header.crc32) {
    return ERAR_BAD_DATA;
  }
  if (check_crc && header.has_crc16 && (Crc32(out.data(), out.size()) & 0xFFFF) != header.crc16) return ERAR_BAD_DATA;
  *data = std::move(out);
  return ERAR_SUCCESS;
}

}  // namespace orvelle::engine
