// Archives made to defeat the engine's bookkeeping rather than its decoders: more volumes than the
// process may hold open, sizes that overflow offsets, signatures planted in a stub, and compression the
// engine does not know.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "byte_cursor.h"
#include "check/crc32.h"
#include "handmade_blocks.h"
#include "rar_fixture_writer.h"
#include "unrar_api.h"
#include "volume/volume_file.h"

namespace {

using orvelle::engine::Crc32;
using orvelle::engine::PutLE;
using orvelle::engine::PutVint;
using rarfixture::ArchiveOptions;
using rarfixture::DataSource;
using rarfixture::Entry;
using rarfixture::EntryKind;
using rarfixture::Format;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/orvelle-hostile-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Entry File(const std::string& name, uint64_t size, uint32_t seed) {
  Entry entry;
  entry.name = name;
  entry.data = DataSource::Pattern(size, seed);
  return entry;
}

Entry RawBlock(std::string bytes) {
  Entry entry;
  entry.kind = EntryKind::Raw;
  entry.raw_bytes = std::move(bytes);
  return entry;
}

std::vector<std::string> Write(const std::string& path, const ArchiveOptions& options, const std::vector<Entry>& entries) {
  const rarfixture::WriteResult result = rarfixture::WriteArchive(path, options, entries);
  EXPECT_TRUE(result.ok) << result.error;
  return result.volumes;
}

// Opens the archive, reads every header and applies `operation` to each file. The open result when
// opening fails, else the first failing result (ERAR_END_ARCHIVE when all went well); *names gets the
// files seen.
int Walk(const std::string& path, UINT mode, int operation, std::vector<std::string>* names = nullptr) {
  RAROpenArchiveDataEx open{};
  open.ArcName = const_cast<char*>(path.c_str());
  open.OpenMode = mode;
  void* handle = RAROpenArchiveEx(&open);
  if (handle == nullptr) return static_cast<int>(open.OpenResult);
  RARHeaderDataEx header{};
  int r = 0;
  while ((r = RARReadHeaderEx(handle, &header)) == ERAR_SUCCESS) {
    if (names != nullptr) names->push_back(header.FileName);
    r = RARProcessFileW(handle, operation, nullptr, nullptr);
    if (r != ERAR_SUCCESS) break;
  }
  RARCloseArchive(handle);
  return r;
}

// A RAR 1.5-4.x file block of stored-size data: the header with its check, then the data.
std::string Rar4FileBlock(const std::string& name, const std::string& data, uint8_t method, uint16_t flags = 0x8000,
                          uint64_t packed_size_field = UINT64_MAX) {
  const uint64_t packed = packed_size_field == UINT64_MAX ? data.size() : packed_size_field;
  std::string body;
  PutLE(&body, packed & 0xFFFFFFFFu, 4);
  PutLE(&body, data.size(), 4);
  body.push_back(3);  // Unix
  PutLE(&body, Crc32(data.data(), data.size()), 4);
  PutLE(&body, 0x5A8E6A40, 4);
  body.push_back(29);
  body.push_back(static_cast<char>(method));
  PutLE(&body, name.size(), 2);
  PutLE(&body, 0100644, 4);
  if (flags & 0x100) {
    PutLE(&body, packed >> 32, 4);
    PutLE(&body, 0, 4);
  }
  body += name;
  return handmade::Rar4Header(0x74, flags, body) + data;
}

// A RAR5 file block with the given compression information, then the data.
std::string Rar5FileBlock(const std::string& name, const std::string& data, uint64_t compression) {
  std::string body;
  PutVint(&body, 2);     // file header
  PutVint(&body, 0x02);  // data area present
  PutVint(&body, data.size());
  PutVint(&body, 0x04);  // CRC-32 present
  PutVint(&body, data.size());
  PutVint(&body, 0644);
  PutLE(&body, Crc32(data.data(), data.size()), 4);
  PutVint(&body, compression);
  PutVint(&body, 1);  // Unix
  PutVint(&body, name.size());
  body += name;
  return handmade::Rar5Header(body) + data;
}

// The descriptor limit lowered for one test, restored after it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// A split file of more volumes than the process may have descriptors is listed and tested in full.
TEST(HostileArchives, SplitFileOverMoreVolumesThanDescriptors) {
  for (Format format : {Format::Rar4, Format::Rar5}) {
    SCOPED_TRACE(format == Format::Rar4 ? "rar4" : "rar5");
    TempDir dir;
    ArchiveOptions options;
    options.format = format;
    options.volume_size = 1024;
    options.volume_digits = 3;
    const std::vector<std::string> volumes = Write(dir.path() + "/many.rar", options, {File("long.bin", 200000, 7)});
    ASSERT_GE(volumes.size(), 200u);

    DescriptorLimit limit(64);
    ASSERT_TRUE(limit.set());
    std::vector<std::string> names;
    EXPECT_EQ(Walk(volumes[0], RAR_OM_LIST, RAR_SKIP, &names), ERAR_END_ARCHIVE);
    EXPECT_EQ(names, std::vector<std::string>{"long.bin"});
    EXPECT_EQ(Walk(volumes[0], RAR_OM_EXTRACT, RAR_TEST), ERAR_END_ARCHIVE);
    EXPECT_EQ(orvelle::engine::VolumeFile::OpenDescriptorCount(), 0u) << "closing the archive closes its volumes";
  }
}

// A 64-bit packed size near or beyond 2^63 is damage, found before it is added to any offset.
TEST(HostileArchives, PackedSizeNearTwoToTheSixtyThree) {
  for (const uint64_t packed : {uint64_t{INT64_MAX}, uint64_t{INT64_MAX} - 15, uint64_t{1} << 62, UINT64_MAX - 1}) {
    SCOPED_TRACE(packed);
    TempDir dir;
    ArchiveOptions options;
    options.format = Format::Rar4;
    const std::string archive = dir.path() + "/huge.rar";
    Write(archive, options, {RawBlock(Rar4FileBlock("huge", "data", 0x30, 0x8100, packed))});
    EXPECT_EQ(Walk(archive, RAR_OM_LIST, RAR_SKIP), ERAR_BAD_DATA);
  }
}

// Signature bytes inside an executable stub do not hide the archive behind it.
TEST(HostileArchives, SignatureInsideStubIsPassedOver) {
  const std::string rar4_signature("Rar!\x1A\x07\x00", 7);
  const std::string rar5_signature("Rar!\x1A\x07\x01\x00", 8);
  for (Format format : {Format::Rar4, Format::Rar5}) {
    for (const std::string& planted : {rar4_signature, rar5_signature}) {
      SCOPED_TRACE(std::string(format == Format::Rar4 ? "rar4" : "rar5") + " archive, planted " +
                   std::to_string(planted.size()));
      TempDir dir;
      ArchiveOptions options;
      options.format = format;
      options.stub = rarfixture::StubKind::Pe32;
      options.stub_size = 8192;
      const std::string archive = dir.path() + "/sfx.exe";
      Write(archive, options, {File("inside.txt", 100, 1)});
      std::string bytes = ReadAll(archive);
      const size_t real = bytes.find("Rar!\x1A\x07");
      ASSERT_GT(real, 4096u);
      bytes.replace(1000, planted.size(), planted);  // followed by stub bytes, not a main header
      WriteAll(archive, bytes);

      std::vector<std::string> names;
      EXPECT_EQ(Walk(archive, RAR_OM_EXTRACT, RAR_TEST, &names), ERAR_END_ARCHIVE);
      EXPECT_EQ(names, std::vector<std::string>{"inside.txt"});
    }
  }
}

// A file that starts with the signature is that archive: a damaged main header is reported, not
// passed over for an archive stored inside it.
TEST(HostileArchives, DamagedArchiveAtTheStartIsNotSkipped) {
  TempDir dir;
  ArchiveOptions options;
  options.format = Format::Rar4;
  const std::string inner = dir.path() + "/inner.rar";
  Write(inner, options, {File("inner.txt", 10, 1)});
  Entry stored;
  stored.name = "inner.rar";
  stored.data = DataSource::FromText(ReadAll(inner));
  const std::string outer = dir.path() + "/outer.rar";
  Write(outer, options, {stored});
  std::string bytes = ReadAll(outer);
  bytes[7] ^= 1;  // the main header's check
  WriteAll(outer, bytes);
  EXPECT_EQ(Walk(outer, RAR_OM_LIST, RAR_SKIP), ERAR_BAD_DATA);
}

// Methods and algorithm versions the engine does not know are an unknown format, not damaged data;
// the known ones beside them still work.
TEST(HostileArchives, UnknownCompressionIsUnknownFormat) {
  const std::string data = "some stored bytes";
  const struct {
    const char* what;
    Format format;
    std::string block;
    int result;
  } cases[] = {
      {"rar4 method 0x36", Format::Rar4, Rar4FileBlock("f", data, 0x36), ERAR_UNKNOWN_FORMAT},
      {"rar4 method 0x2F", Format::Rar4, Rar4FileBlock("f", data, 0x2F), ERAR_UNKNOWN_FORMAT},
      {"rar4 method 0x00", Format::Rar4, Rar4FileBlock("f", data, 0x00), ERAR_UNKNOWN_FORMAT},
      {"rar4 method 0x30", Format::Rar4, Rar4FileBlock("f", data, 0x30), ERAR_END_ARCHIVE},
      {"rar5 algorithm 2", Format::Rar5, Rar5FileBlock("f", data, 2 | (3u << 7)), ERAR_UNKNOWN_FORMAT},
      {"rar5 algorithm 63", Format::Rar5, Rar5FileBlock("f", data, 63 | (3u << 7)), ERAR_UNKNOWN_FORMAT},
      {"rar5 algorithm 2 stored", Format::Rar5, Rar5FileBlock("f", data, 2), ERAR_UNKNOWN_FORMAT},
      {"rar5 algorithm 0 stored", Format::Rar5, Rar5FileBlock("f", data, 0), ERAR_END_ARCHIVE},
      {"rar5 algorithm 1 stored", Format::Rar5, Rar5FileBlock("f", data, 1), ERAR_END_ARCHIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ArchiveOptions options;
    options.format = c.format;
    const std::string archive = dir.path() + "/method.rar";
    Write(archive, options, {RawBlock(c.block)});
    std::vector<std::string> names;
    EXPECT_EQ(Walk(archive, RAR_OM_EXTRACT, RAR_TEST, &names), c.result);
    EXPECT_EQ(names, std::vector<std::string>{"f"}) << "listed whatever its compression";
  }
}

}  // namespace
