// Known answers from real archives made by the RAR archiver (password "password").
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "corpus.h"
#include "corpus_reader.h"
#include "crypto/rar_crypto.h"
#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::ReadRar5Files;
using testing::Rar5File;

constexpr std::string_view kPassword = "password";

// Skips on a machine without the corpus; a corpus without the archive fails.
#define LOAD_OR_SKIP(var, name)                                                                 \
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";          \
  const auto var##_loaded = test_support::ReadCorpusArchive(name);                             \
  ASSERT_TRUE(var##_loaded.has_value()) << "corpus archive " << name << " not found";           \
  const std::vector<uint8_t>& var = *var##_loaded

size_t PaddedToBlock(size_t size) { return (size + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize; }

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
  EXPECT_LE(at + size, bytes.size());
  if (at + size > bytes.size()) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// RAR 3.x with encrypted headers: after the main header every block is a salt and an AES-128
// header. Every header must decrypt to one whose CRC checks, with one derivation per distinct salt.
TEST(CorpusCrypto, Rar3EncryptedHeadersDecryptToValidBlocks) {
  LOAD_OR_SKIP(archive, "rar3-comment-hpsw.rar");
  constexpr size_t kMarkerSize = 7, kMainHeaderSize = 13;
  size_t pos = kMarkerSize + kMainHeaderSize;
  KeyCache cache;
  std::set<std::vector<uint8_t>> salts;
  int blocks = 0;
  bool reached_end = false;
  while (pos + kRar3SaltSize + kAesBlockSize <= archive.size() && !reached_end) {
    Rar3Salt salt{};
    std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(pos), salt.size(), salt.begin());
    salts.insert({salt.begin(), salt.end()});
    pos += kRar3SaltSize;
    const Rar3Key key = cache.Rar3(kPassword, salt);
    AesCbcDecryptor decryptor(key.key, key.iv);

    std::vector<uint8_t> header = Slice(archive, pos, kAesBlockSize);
    ASSERT_TRUE(decryptor.Process(header));
    const uint16_t stored_crc = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint8_t type = header[2];
    const uint16_t flags = static_cast<uint16_t>(header[3] | header[4] << 8);
    const size_t size = static_cast<size_t>(header[5] | header[6] << 8);
    ASSERT_GE(size, 7u) << "block " << blocks << ": decrypted to garbage";
    std::vector<uint8_t> rest = Slice(archive, pos + kAesBlockSize, PaddedToBlock(size) - kAesBlockSize);
    ASSERT_TRUE(decryptor.Process(rest));
    header.insert(header.end(), rest.begin(), rest.end());
    EXPECT_EQ(Crc32(header.data() + 2, size - 2) & 0xFFFF, stored_crc) << "block " << blocks;

    uint64_t data_size = 0;
    if ((flags & 0x8000) || type == 0x74 || type == 0x7A) {
      data_size = uint32_t{header[7]} | uint32_t{header[8]} << 8 | uint32_t{header[9]} << 16 |
                  uint32_t{header[10]} << 24;
    }
    pos += PaddedToBlock(size) + data_size;
    reached_end = type == 0x7B;
    ++blocks;
  }
  EXPECT_TRUE(reached_end);
  EXPECT_GE(blocks, 4);
  EXPECT_EQ(cache.derivations(), salts.size());
}

// RAR 3.x encrypted file data: the files are empty, so each holds one AES block with a compressed
// stream of a few bytes, which the archiver fills up with zeros. The right key shows those zeros; a
// wrong one gives noise.
TEST(CorpusCrypto, Rar3EncryptedDataOfEmptyFileShowsZeroPadding) {
  LOAD_OR_SKIP(archive, "rar3-comment-psw.rar");
  constexpr size_t kFileHeader = 0x4d;
  constexpr size_t kSaltInHeader = 41;  // common fields 32, name "file1.txt" 9
  ASSERT_EQ(archive.at(kFileHeader + 2), 0x74);
  const size_t header_size = static_cast<size_t>(archive[kFileHeader + 5] | archive[kFileHeader + 6] << 8);
  Rar3Salt salt{};
  std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(kFileHeader + kSaltInHeader), salt.size(), salt.begin());
  const std::vector<uint8_t> zeros(8, 0);
  for (std::string_view password : {kPassword, std::string_view("Password")}) {
    const Rar3Key key = DeriveRar3Key(password, salt);
    std::vector<uint8_t> data = Slice(archive, kFileHeader + header_size, kAesBlockSize);
    ASSERT_TRUE(AesCbcDecryptor(key.key, key.iv).Process(data));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.end()) == zeros, password == kPassword)
        << password << ": " << testing::ToHex(data);
  }
}

// RAR5 with encrypted headers: the archive encryption header's check value accepts "password" and
// refuses another, and the header after it decrypts to one whose CRC-32 checks.
TEST(CorpusCrypto, Rar5EncryptedHeadersCheckValueAndFirstHeader) {
  LOAD_OR_SKIP(archive, "rar5-hpsw.rar");
  size_t pos = 8 + 4;  // signature, header CRC
  const uint64_t header_size = testing::ReadVint(archive, pos).value();
  const size_t header_end = pos + header_size;
  ASSERT_EQ(testing::ReadVint(archive, pos), 4u);  // archive encryption header
  testing::ReadVint(archive, pos);                  // block flags
  ASSERT_EQ(testing::ReadVint(archive, pos), 0u);  // AES-256
  ASSERT_EQ(testing::ReadVint(archive, pos).value() & 0x01, 1u);
  const unsigned log2_count = archive.at(pos++);
  Rar5Salt salt{};
  std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(pos), salt.size(), salt.begin());
  pos += salt.size();
  Rar5CheckValue check{};
  std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(pos), check.size(), check.begin());
  ASSERT_EQ(pos + check.size(), header_end);

  EXPECT_TRUE(Rar5CheckValueIntact(check));
  const auto keys = DeriveRar5Keys(kPassword, salt, log2_count);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(Rar5PasswordMatches(*keys, check));
  const auto wrong = DeriveRar5Keys("Password", salt, log2_count);
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(Rar5PasswordMatches(*wrong, check));

  const std::vector<uint8_t> iv = Slice(archive, header_end, kAesBlockSize);
  AesCbcDecryptor decryptor(keys->key, iv);
  std::vector<uint8_t> header = Slice(archive, header_end + kAesBlockSize, kAesBlockSize);
  ASSERT_TRUE(decryptor.Process(header));
  size_t field = 4;
  const uint64_t size = testing::ReadVint(header, field).value();
  const size_t total = field + size;
  ASSERT_LT(total, 4096u) << "decrypted to garbage";
  std::vector<uint8_t> rest = Slice(archive, header_end + 2 * kAesBlockSize, PaddedToBlock(total) - kAesBlockSize);
  ASSERT_TRUE(decryptor.Process(rest));
  header.insert(header.end(), rest.begin(), rest.end());
  const uint32_t stored_crc = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                              uint32_t{header[3]} << 24;
  EXPECT_EQ(Crc32(header.data() + 4, total - 4), stored_crc);
}

// The stored (uncompressed) file "stest2.txt" of an encrypted RAR5 archive: decrypt it and compare
// its checksum, converted when the MAC flag is set, with what the header stores.
struct StoredFileCase {
  const char* archive;
  bool mac_converted;
};

class CorpusRar5Data : public ::testing::TestWithParam<StoredFileCase> {};

TEST_P(CorpusRar5Data, DecryptedStoredFileMatchesItsChecksum) {
  const StoredFileCase& c = GetParam();
  LOAD_OR_SKIP(archive, c.archive);
  const std::vector<Rar5File> files = ReadRar5Files(archive);
  const auto file = std::find_if(files.begin(), files.end(), [](const Rar5File& f) { return f.name == "stest2.txt"; });
  ASSERT_NE(file, files.end());
  ASSERT_TRUE(file->encryption);
  const testing::Rar5Encryption& enc = *file->encryption;
  EXPECT_EQ((enc.flags & 0x02) != 0, c.mac_converted);

  const auto keys = DeriveRar5Keys(kPassword, enc.salt, enc.log2_count);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(Rar5PasswordMatches(*keys, enc.check_value));
  std::vector<uint8_t> data = Slice(archive, file->data_offset, file->data_size);
  ASSERT_EQ(data.size() % kAesBlockSize, 0u);
  ASSERT_TRUE(AesCbcDecryptor(keys->key, enc.iv).Process(data));
  data.resize(2048);  // the unpacked size; the rest is padding

  if (file->crc32) {
    const uint32_t crc = Crc32(data);
    EXPECT_EQ(c.mac_converted ? Rar5ConvertCrc32(keys->hash_key, crc) : crc, *file->crc32);
  }
  if (file->blake2sp) {
    const Blake2spDigest digest = Blake2sp(data);
    EXPECT_EQ(c.mac_converted ? Rar5ConvertBlake2(keys->hash_key, digest) : digest, *file->blake2sp);
  }
  EXPECT_TRUE(file->crc32 || file->blake2sp);
}

INSTANTIATE_TEST_SUITE_P(Archives, CorpusRar5Data,
                         ::testing::Values(StoredFileCase{"rar5-psw.rar", true},
                                           StoredFileCase{"rar5-psw-blake.rar", true}),
                         [](const auto& info) { return std::string(info.param.archive).find("blake") != std::string::npos ? "Blake2sp" : "Crc32"; });

// BLAKE2sp against the archiver's own: the plain stored "stest2.txt" of rar5-blake.rar.
TEST(CorpusCrypto, Blake2spOfStoredFileMatchesArchive) {
  LOAD_OR_SKIP(archive, "rar5-blake.rar");
  const std::vector<Rar5File> files = ReadRar5Files(archive);
  const auto file = std::find_if(files.begin(), files.end(), [](const Rar5File& f) { return f.name == "stest2.txt"; });
  ASSERT_NE(file, files.end());
  ASSERT_TRUE(file->blake2sp);
  EXPECT_EQ(Blake2sp(Slice(archive, file->data_offset, file->data_size)), *file->blake2sp);
}

}  // namespace
}  // namespace orvelle::crypto
