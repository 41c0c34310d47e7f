/*
 * Wraps a raw RAR 2.0 stream into a one-file RAR4 archive and decodes it with unarr from memory.
 * Both handles sit in unique_ptr with the library's close functions, declared stream first, so the
 * archive is closed before the stream it reads.
 */
#include "unarr_reference.h"

#include <unarr.h>

#include <memory>

#include "rar4_test_container.h"

namespace orvelle::engine::decode_test {

std::vector<uint8_t> WrapRar20Stream(const std::vector<uint8_t>& packed, uint32_t unpacked_size, uint32_t crc) {
  return WriteRar4Archive(packed, unpacked_size, crc, 4, 20);  // a 1 MiB dictionary
}

std::optional<std::vector<uint8_t>> UnarrDecode(const std::vector<uint8_t>& archive) {
  std::unique_ptr<ar_stream, decltype(&ar_close)> stream(ar_open_memory(archive.data(), archive.size()), ar_close);
  if (!stream) return std::nullopt;
  std::unique_ptr<ar_archive, decltype(&ar_close_archive)> ar(ar_open_rar_archive(stream.get()), ar_close_archive);
  if (!ar || !ar_parse_entry(ar.get())) return std::nullopt;
  // An empty entry skips the uncompress call and comes back as an empty vector, not as a failure.
  std::vector<uint8_t> bytes(ar_entry_get_size(ar.get()));
  if (!bytes.empty() && !ar_entry_uncompress(ar.get(), bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

}  // namespace orvelle::engine::decode_test
