// The common description of archive blocks that both container formats are parsed into.
#ifndef ORVELLE_ENGINE_ARCHIVE_ENTRY_H
#define ORVELLE_ENGINE_ARCHIVE_ENTRY_H

#include <array>
#include <cstdint>
#include <string>

#include "decode/raw_decoder.h"

namespace orvelle::engine {

enum class ArchiveFormat { Rar4, Rar5 };

// Archive-level facts from the main header (flags use the interface's ROADF_* bits).
struct ArchiveInfo {
  ArchiveFormat format = ArchiveFormat::Rar4;
  uint32_t flags = 0;
  bool first_volume_known = false;  // RAR 1.5-4.x before 3.0 leave the first-volume bit out
  bool encrypted_headers = false;
  // RAR 2.x archive comment embedded in the main header (raw record: version, method, sizes, data).
  bool has_embedded_comment = false;
  uint32_t embedded_comment_size = 0;
  uint8_t embedded_comment_version = 0;
  uint8_t embedded_comment_method = 0;
  uint16_t embedded_comment_crc16 = 0;
  std::string embedded_comment_data;
  // RAR5 archive encryption header: the key material every encrypted header is decrypted with.
  std::array<uint8_t, 16> header_salt{};
  uint8_t header_kdf_log2 = 0;
  bool header_has_check_value = false;
  std::array<uint8_t, 12> header_check_value{};
};

// A volume's main header and where the first block after it starts.
struct MainHeader {
  ArchiveInfo info;
  int64_t next_offset = 0;
};

// How one file's data is encrypted, as its header says.
struct EntryEncryption {
  enum class Scheme { None, Rar15, Rar20, Rar3, Rar5, Unknown };
  Scheme scheme = Scheme::None;
  bool has_salt = false;               // RAR 3.x-4.x: without a salt there is nothing to key from
  std::array<uint8_t, 8> rar3_salt{};
  std::array<uint8_t, 16> rar5_salt{};
  std::array<uint8_t, 16> rar5_iv{};
  uint8_t rar5_kdf_log2 = 0;
  bool rar5_has_check_value = false;
  std::array<uint8_t, 12> rar5_check_value{};
  bool rar5_mac_checksums = false;     // stored CRC32 / BLAKE2sp are converted with the hash key
};

enum class HashKind { None, Crc32, Blake2sp };

// One file or service header, format-neutral. Sizes are those of this part when the file is split.
struct ArchiveEntry {
  std::string name;  // UTF-8, "/" separated
  bool is_service = false;
  bool split_before = false;
  bool split_after = false;
  bool encrypted = false;
  bool solid = false;
  bool directory = false;
  bool unknown_size = false;
  uint64_t packed_size = 0;
  uint64_t unpacked_size = 0;
  uint32_t host_os = 0;       // as reported: 0 DOS ... 3 Unix
  uint32_t attributes = 0;
  uint32_t dos_time = 0;      // local MS-DOS time
  uint64_t mtime_filetime = 0;  // 100 ns since 1601, UTC; 0 when absent
  uint64_t ctime_filetime = 0;
  uint64_t atime_filetime = 0;
  uint32_t unpack_version = 0;  // as reported (50/70 for RAR5)
  uint32_t method = 0;          // 0 stored ... 5 best
  // A compression method or algorithm version this engine does not know: its data is refused as an
  // unknown format rather than handed to a decoder that would call it damaged.
  bool unknown_compression = false;
  uint32_t dictionary_code = 0;  // flag bits 5-7 value (0-6)
  uint64_t dictionary_bytes = 0;
  Codec codec = Codec::Rar29;
  HashKind hash_kind = HashKind::None;
  uint32_t crc32 = 0;
  std::array<uint8_t, 32> blake2{};
  uint32_t redirect_type = 0;  // RAR_REDIR_*
  bool redirect_to_directory = false;
  std::string redirect_target;  // UTF-8 as stored
  bool is_unix_symlink = false;  // RAR 1.5-4.x: link target is the data
  bool has_crc16 = false;        // RAR 1.5-2.x comment records check only the low 16 bits of CRC-32
  uint16_t crc16 = 0;
  std::string file_comment;      // RAR 1.5-2.x embedded file comment, raw record data
  bool file_comment_stored = true;
  uint32_t file_comment_size = 0;
  uint8_t file_comment_version = 0;
  uint8_t file_comment_method = 0;
  uint16_t file_comment_crc16 = 0;

  // Where the bytes lie, for the plain-archive builder.
  int64_t header_offset = 0;
  int64_t data_offset = 0;
  std::string raw_name;      // the stored name field
  std::string raw_ext_time;  // RAR 1.5-4.x extended time field, as stored
  std::string raw_rar5_extra;  // RAR5 extra records kept for decoding (hash, time)
  uint64_t rar5_file_flags = 0;
  uint64_t rar5_compression = 0;
  uint32_t stored_host_os = 0;
  uint32_t stored_flags = 0;  // RAR 1.5-4.x header flags
  EntryEncryption encryption;  // when encrypted is set
};

// What the next block of a volume is.
struct Block {
  enum class Kind { File, Service, End, Main, Other };
  Kind kind = Kind::Other;
  int64_t offset = 0;
  int64_t header_size = 0;  // bytes of the header itself as parsed (decrypted), without its data
  int64_t next_offset = 0;  // first byte after the header and its data
  ArchiveEntry entry;       // File and Service
  bool more_volumes = false;  // End: another volume follows
  uint32_t archive_flags = 0;  // Main (a RAR5 main header read after the encryption header): ROADF_*
};

}  // namespace orvelle::engine

#endif
