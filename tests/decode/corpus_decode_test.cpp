// Every single, unencrypted corpus volume is already a plain archive: the library ChooseDecoder picks
// must reproduce each of its files exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "decode/byte_sources.h"
#include "corpus_reference.h"
#include "unrar_api.h"

namespace orvelle::engine::decode_test {
namespace {

std::optional<DecoderLibrary> Choice(const ReferenceArchive& archive, const ReferenceEntry& entry) {
  DecoderLibrary library{};
  if (!ChooseDecoder(archive.RequestFor(entry), &library)) {
    return std::nullopt;
  }
  return library;
}

// Decodes archive with library and checks every regular entry ChooseDecoder gives that library.
// Returns the kinds ("2.9 solid" ...) of the compressed entries it verified.
std::set<std::string> CheckArchive(const ReferenceArchive& archive, std::shared_ptr<ByteSource> source,
                                   DecoderLibrary library, size_t block_bytes) {
  std::set<std::string> verified;
  int result = -1;
  auto decoder = OpenDecoder(library, std::move(source), &result);
  EXPECT_NE(decoder, nullptr) << "open gave " << result;
  if (!decoder) {
    return verified;
  }
  std::vector<DecodedEntry> decoded;
  EXPECT_EQ(DecodeAll(*decoder, &decoded, block_bytes), ERAR_END_ARCHIVE);
  const auto matches = MatchEntries(archive, decoded);
  for (const ReferenceEntry& entry : archive.entries) {
    if (!entry.regular || Choice(archive, entry) != library) {
      continue;
    }
    SCOPED_TRACE(entry.name);
    auto at = std::find(matches.begin(), matches.end(), &entry);
    EXPECT_NE(at, matches.end()) << "the library did not report this entry";
    if (at == matches.end()) {
      continue;
    }
    const DecodedEntry* found = &decoded[static_cast<size_t>(at - matches.begin())];
    EXPECT_EQ(found->result, 0);
    EXPECT_TRUE(MatchesReference(entry, found->bytes))
        << "decoded " << found->bytes.size() << " bytes, SHA-256 " << Sha256Hex(found->bytes);
    if (!entry.stored) {
      verified.insert(std::to_string(static_cast<int>(entry.codec)) + (archive.solid ? " solid" : ""));
    }
  }
  return verified;
}

std::set<DecoderLibrary> LibrariesFor(const ReferenceArchive& archive) {
  std::set<DecoderLibrary> libraries;
  for (const ReferenceEntry& entry : archive.entries) {
    if (auto library = Choice(archive, entry); entry.regular && library) {
      libraries.insert(*library);
    }
  }
  return libraries;
}

TEST(CorpusDecode, ChosenLibraryReproducesEveryFileOfEveryPlainArchive) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  std::set<std::string> verified;
  for (const ReferenceArchive& archive : LoadCorpusArchives()) {
    if (!archive.plain) {
      continue;
    }
    SCOPED_TRACE(archive.file_name);
    for (DecoderLibrary library : LibrariesFor(archive)) {
      int result = -1;
      std::shared_ptr<ByteSource> source = FileByteSource::Open(archive.path, &result);
      ASSERT_NE(source, nullptr);
      // An odd block size makes every read end somewhere inside the libraries' own blocks.
      verified.merge(CheckArchive(archive, source, library, 777));
    }
  }
  // The corpus holds compressed files of these kinds; a reference parse that lost them would
  // otherwise let this test pass by checking nothing.
  for (const char* kind : {"1", "2", "2 solid", "3", "3 solid"}) {
    EXPECT_TRUE(verified.count(kind)) << "no compressed entry of kind " << kind << " was checked";
  }
}

// A self-extracting archive is a plain archive after its stub: as a byte range of the file it goes
// through unarr's temporary copy and libarchive's callbacks rather than a direct open.
TEST(CorpusDecode, ByteRangeOfAFileDecodesLikeTheWholeArchive) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  const struct {
    const char* sfx;
    const char* same_content;
  } cases[] = {{"rar3-seektest.sfx", "seektest.rar"}, {"rar5-crc.sfx", "rar5-crc.rar"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sfx);
    const std::string path = CorpusDir() + "/rar/" + c.sfx;
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    static const unsigned char kSignature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    auto start = std::search(bytes.begin(), bytes.end(), std::begin(kSignature), std::end(kSignature));
    ASSERT_NE(start, bytes.end());
    const int64_t offset = start - bytes.begin();
    auto archive = LoadCorpusArchive(c.same_content);
    ASSERT_TRUE(archive);
    for (DecoderLibrary library : LibrariesFor(*archive)) {
      int result = -1;
      std::shared_ptr<ByteSource> source =
          FileByteSource::OpenRange(path, offset, static_cast<int64_t>(bytes.size()) - offset, &result);
      ASSERT_NE(source, nullptr);
      CheckArchive(*archive, source, library, 64 * 1024);
    }
  }
}

// Entries not read, or read only in part, are decoded and dropped so that later entries of a solid
// stream still come out right.
TEST(CorpusDecode, EntriesLeftUnreadDoNotDisturbTheOnesAfter) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  const char* archives[] = {"rar3-solid.rar", "unicode.rar",          "rar5-solid.rar",
                            "rar5-solid-qo.rar", "rar3-comment-plain.rar", "rar5-crc.rar"};
  for (size_t unread_prefix : {size_t{0}, size_t{1}, size_t{1000}}) {
    for (const char* name : archives) {
      SCOPED_TRACE(::testing::Message() << name << ", reading " << unread_prefix << " bytes of skipped entries");
      auto archive = LoadCorpusArchive(name);
      ASSERT_TRUE(archive);
      for (DecoderLibrary library : LibrariesFor(*archive)) {
        int result = -1;
        auto decoder = OpenDecoder(library, FileByteSource::Open(archive->path, &result), &result);
        ASSERT_NE(decoder, nullptr) << result;
        std::vector<DecodedEntry> entries;
        std::vector<unsigned char> block(64 * 1024);
        for (size_t index = 0; decoder->NextEntry() == 0; ++index) {
          DecodedEntry& entry = entries.emplace_back();
          entry.name = decoder->CurrentName();
          if (index % 2 == 0) {
            entry.result = -1;  // left (partly) unread
            if (unread_prefix > 0) {
              ASSERT_GE(decoder->Read(block.data(), unread_prefix), 0);
            }
            continue;
          }
          for (int64_t got; (got = decoder->Read(block.data(), block.size())) != 0;) {
            ASSERT_GT(got, 0) << "entry " << index << " failed";
            entry.bytes.insert(entry.bytes.end(), block.begin(), block.begin() + got);
          }
        }
        const auto matches = MatchEntries(*archive, entries);
        int checked = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
          if (entries[i].result == 0 && matches[i] != nullptr && matches[i]->regular) {
            EXPECT_TRUE(MatchesReference(*matches[i], entries[i].bytes)) << matches[i]->name;
            ++checked;
          }
        }
        EXPECT_GT(checked, 0);
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::engine::decode_test

namespace orvelle::engine::decode_test {
namespace {

// A symbolic link's content is its target, whichever library decodes it: libarchive keeps the target
// apart from the data, and the adapter must hand it out as the data.
TEST(CorpusDecode, SymbolicLinkContentIsItsTarget) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  const struct {
    const char* archive;
    DecoderLibrary library;
  } cases[] = {{"rar3-symlink-unix.rar", DecoderLibrary::Unarr},
               {"rar3-symlink-unix.rar", DecoderLibrary::Libarchive},
               {"rar5-symlink-unix.rar", DecoderLibrary::Libarchive}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.archive << " / library " << static_cast<int>(c.library));
    int result = -1;
    auto decoder = OpenDecoder(c.library, FileByteSource::Open(CorpusDir() + "/rar/" + c.archive, &result), &result);
    ASSERT_NE(decoder, nullptr) << result;
    std::vector<DecodedEntry> entries;
    EXPECT_EQ(DecodeAll(*decoder, &entries), ERAR_END_ARCHIVE);
    std::map<std::string, std::string> content;
    for (const DecodedEntry& entry : entries) {
      EXPECT_EQ(entry.result, 0) << entry.name;
      content[entry.name] = std::string(entry.bytes.begin(), entry.bytes.end());
    }
    EXPECT_EQ(content["data_link"], "data.txt");
    EXPECT_EQ(content["random_link"], "../random123");
  }
}

}  // namespace
}  // namespace orvelle::engine::decode_test
