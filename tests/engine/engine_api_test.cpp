// The exported functions on small archives made by the test archive writer: open modes over volume
// sets, volume and data callbacks, extraction targets, aborts and damaged data.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rar_fixture_writer.h"
#include "scratch_folder.h"
#include "unrar_api.h"

namespace {

using rarfixture::ArchiveOptions;
using rarfixture::DataSource;
using rarfixture::Entry;
using rarfixture::Format;

using orvelle::test_support::ScratchFolder;

// lstat does not follow a final symlink, so a link counts as existing even if its target does not.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A missing file yields an empty string, so content checks fail with a mismatch instead of
// stopping the test.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The size and seed fix the pattern, so PatternBytes or another File call with the same pair
// reproduces the same bytes.
Entry File(const std::string& name, uint64_t size, uint32_t seed) {
  Entry entry;
  entry.name = name;
  entry.data = DataSource::Pattern(size, seed);
  return entry;
}

// A write failure is recorded with EXPECT, not ASSERT, so the calling test keeps running. The
// returned list names the written volume files.
std::vector<std::string> Write(const std::string& path, const ArchiveOptions& options, const std::vector<Entry>& entries) {
  const rarfixture::WriteResult result = rarfixture::WriteArchive(path, options, entries);
  EXPECT_TRUE(result.ok) << result.error;
  return result.volumes;
}

// Records every callback message; answers with `answer` and, for volume requests, may hand back a name.
struct Recorder {
  std::vector<std::pair<UINT, LPARAM>> messages;  // message and P2
  // Returned for every message except data messages.
  int answer = 0;
  int stop_data_after = -1;  // answer -1 to the n-th data message
  // Counts data messages from 1, and is compared with stop_data_after.
  int data_messages = 0;
  std::string volume_reply;  // written into the wide buffer of message 3 with P2 = 0
};

// user carries the Recorder. Data messages return -1 only on the stop_data_after-th call, counted
// by pre-increment. With stop_data_after = 2, the first call returns 0 and the second returns -1.
// The default of -1 never matches, because the count starts at 1.
int RecordingCallback(UINT msg, LPARAM user, LPARAM p1, LPARAM p2) {
  auto* recorder = reinterpret_cast<Recorder*>(user);
  recorder->messages.emplace_back(msg, p2);
  if (msg == UCM_PROCESSDATA) {
    return ++recorder->data_messages == recorder->stop_data_after ? -1 : 0;
  }
  // Only a volume request (P2 = RAR_VOL_ASK) with a reply set gets a name. Each char is widened to
  // one wchar_t and a terminating zero follows.
  if (msg == UCM_CHANGEVOLUMEW && p2 == RAR_VOL_ASK && !recorder->volume_reply.empty()) {
    auto* buffer = reinterpret_cast<wchar_t*>(p1);
    size_t i = 0;
    for (; i < recorder->volume_reply.size(); ++i) buffer[i] = static_cast<wchar_t>(recorder->volume_reply[i]);
    buffer[i] = L'\0';
  }
  // After a name is written, the configured answer still decides whether the engine tries the
  // reply.
  return recorder->answer;
}

// One header as seen by Walk: its name, its masked flags, and the volume file it was read from.
struct Listed {
  std::string name;
  UINT flags;
  std::string volume;
};

// A caller that passes its own data can read flags and comment results after the call; otherwise a
// local struct is used. A failed open is recorded, but the handle, possibly null, is still
// returned.
void* Open(const std::string& path, UINT mode, RAROpenArchiveDataEx* data = nullptr) {
  RAROpenArchiveDataEx local{};
  RAROpenArchiveDataEx* open = data != nullptr ? data : &local;
  open->ArcName = const_cast<char*>(path.c_str());
  open->OpenMode = mode;
  void* handle = RAROpenArchiveEx(open);
  EXPECT_EQ(open->OpenResult, 0u);
  return handle;
}

// Reads every header and applies `operation` to each; returns the headers and the last result.
std::vector<Listed> Walk(void* handle, int operation, int* result) {
  std::vector<Listed> listed;
  RARHeaderDataEx header{};
  int r = 0;
  while ((r = RARReadHeaderEx(handle, &header)) == 0) {
    // The flags are masked before they are stored, so the tests' equality checks against split
    // flags see only the bits that are kept.
    listed.push_back({header.FileName, header.Flags & 0x17, header.ArcName});
    // r is reused, so the loop leaves ERAR_END_ARCHIVE from the header read on a normal end, or
    // the nonzero code of the failed operation.
    r = RARProcessFileW(handle, operation, nullptr, nullptr);
    if (r != 0) break;
  }
  *result = r;
  return listed;
}

// dir_ is a fresh scratch folder for each test and holds the archives that test writes.
class EngineApi : public ::testing::Test {
 protected:
  // Two files; the first spans three volumes of the set.
  std::vector<std::string> WriteVolumeSet(Format format, rarfixture::VolumeNaming naming) {
    ArchiveOptions options;
    options.format = format;
    // At 4096-byte volumes, the 9000-byte first file cannot fit in fewer than three volumes.
    options.volume_size = 4096;
    options.naming = naming;
    return Write(dir_.path() + "/set.rar", options, {File("big.bin", 9000, 1), File("small.txt", 100, 2)});
  }
  ScratchFolder dir_;
};

TEST_F(EngineApi, OpenModesOverVolumeSets) {
  const struct {
    Format format;
    rarfixture::VolumeNaming naming;
  } sets[] = {{Format::Rar5, rarfixture::VolumeNaming::New},
              {Format::Rar4, rarfixture::VolumeNaming::New},
              {Format::Rar4, rarfixture::VolumeNaming::Old}};
  int set_number = 0;
  for (const auto& set : sets) {
    SCOPED_TRACE(set_number++);
    ScratchFolder dir;
    ArchiveOptions options;
    options.format = set.format;
    options.volume_size = 4096;
    options.naming = set.naming;
    const std::vector<std::string> volumes =
        Write(dir.path() + "/set.rar", options, {File("big.bin", 9000, 1), File("small.txt", 100, 2)});
    ASSERT_GE(volumes.size(), 3u);

    int r = 0;
    // In plain list mode a split file appears once, as its first part with only RHDF_SPLITAFTER
    // set.
    void* handle = Open(volumes[0], RAR_OM_LIST);
    std::vector<Listed> listed = Walk(handle, RAR_SKIP, &r);
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "big.bin");
    EXPECT_EQ(listed[0].flags, static_cast<UINT>(RHDF_SPLITAFTER));
    EXPECT_EQ(listed[1].name, "small.txt");
    EXPECT_EQ(listed[1].volume, volumes.back());  // skipping the split file moved into later volumes
    RARCloseArchive(handle);

    // RAR_OM_LIST_INCSPLIT lists one header per part. The first part has SPLITAFTER, each middle
    // part has both flags, and the last part has SPLITBEFORE, followed by small.txt; so there are
    // at least four headers.
    handle = Open(volumes[0], RAR_OM_LIST_INCSPLIT);
    listed = Walk(handle, RAR_SKIP, &r);
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(listed.front().flags, static_cast<UINT>(RHDF_SPLITAFTER));
    EXPECT_EQ(listed[1].flags, static_cast<UINT>(RHDF_SPLITBEFORE | RHDF_SPLITAFTER));
    EXPECT_EQ(listed[1].volume, volumes[1]);
    EXPECT_EQ(listed[listed.size() - 2].flags, static_cast<UINT>(RHDF_SPLITBEFORE));
    EXPECT_EQ(listed.back().name, "small.txt");
    RARCloseArchive(handle);

    // Extract mode joins the parts again, so testing sees the two files.
    handle = Open(volumes[0], RAR_OM_EXTRACT);
    listed = Walk(handle, RAR_TEST, &r);
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    EXPECT_EQ(listed.size(), 2u);
    RARCloseArchive(handle);
  }
}

// Each move to the next volume is announced twice, first wide and then narrow, both with
// RAR_VOL_NOTIFY. Three volumes give two moves and four messages.
TEST_F(EngineApi, VolumeMovesAreAnnouncedWideThenNarrow) {
  const std::vector<std::string> volumes = WriteVolumeSet(Format::Rar5, rarfixture::VolumeNaming::New);
  void* handle = Open(volumes[0], RAR_OM_EXTRACT);
  Recorder recorder;
  RARSetCallback(handle, RecordingCallback, reinterpret_cast<LPARAM>(&recorder));
  int r = 0;
  Walk(handle, RAR_TEST, &r);
  EXPECT_EQ(r, ERAR_END_ARCHIVE);
  std::vector<std::pair<UINT, LPARAM>> volume_messages;
  for (const auto& m : recorder.messages) {
    if (m.first == UCM_CHANGEVOLUME || m.first == UCM_CHANGEVOLUMEW) volume_messages.push_back(m);
  }
  ASSERT_EQ(volume_messages.size(), 2 * (volumes.size() - 1));
  for (size_t i = 0; i < volume_messages.size(); i += 2) {
    EXPECT_EQ(volume_messages[i], std::make_pair(UINT{UCM_CHANGEVOLUMEW}, LPARAM{RAR_VOL_NOTIFY}));
    EXPECT_EQ(volume_messages[i + 1], std::make_pair(UINT{UCM_CHANGEVOLUME}, LPARAM{RAR_VOL_NOTIFY}));
  }
  RARCloseArchive(handle);
}

TEST_F(EngineApi, MissingVolumeIsAskedForAndGivesUp) {
  const std::vector<std::string> volumes = WriteVolumeSet(Format::Rar5, rarfixture::VolumeNaming::New);
  const std::string moved = dir_.path() + "/elsewhere.rar";
  // With the second volume renamed, the engine cannot find it by its expected name and has to ask
  // for it.
  ASSERT_EQ(std::rename(volumes[1].c_str(), moved.c_str()), 0);

  const struct {
    const char* what;
    bool with_callback;
    int answer;
    std::string reply;
    int result;
    size_t asks;  // messages with P2 = 0
  } cases[] = {
      {"no callback", false, 0, "", ERAR_EOPEN, 0},
      {"client stops", true, -1, "", ERAR_EOPEN, 1},
      {"client names a file that is not there", true, 0, dir_.path() + "/nothing.rar", ERAR_EOPEN, 2},
      {"client names the moved volume", true, 0, moved, ERAR_SUCCESS, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* handle = Open(volumes[0], RAR_OM_EXTRACT);
    Recorder recorder;
    recorder.answer = c.answer;
    recorder.volume_reply = c.reply;
    if (c.with_callback) RARSetCallback(handle, RecordingCallback, reinterpret_cast<LPARAM>(&recorder));
    RARHeaderDataEx header{};
    // The first header, big.bin, is read from the first volume; the missing volume is only needed
    // while its data is tested.
    ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
    EXPECT_EQ(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), c.result);
    size_t asks = 0;
    // Only wide requests with P2 = RAR_VOL_ASK are counted. A reply that names a missing file
    // leads to a second request, so that case expects 2.
    for (const auto& m : recorder.messages) asks += (m.first == UCM_CHANGEVOLUMEW && m.second == RAR_VOL_ASK);
    EXPECT_EQ(asks, c.asks);
    RARCloseArchive(handle);
  }
}

// With DestName given, the first file is written exactly there and the DestPath folder is neither
// used nor created. The second entry's name climbs two levels and is written as escape.txt inside
// the folder, with nothing created above it.
TEST_F(EngineApi, ExtractWritesExactTargetOrSafeNameBelowFolder) {
  ArchiveOptions options;
  const std::string archive = dir_.path() + "/a.rar";
  Entry escaping = File("../../escape.txt", 10, 3);
  // raw_name stores "../../escape.txt" in the archive as it stands.
  escaping.raw_name = true;
  Write(archive, options, {File("sub/one.txt", 5000, 4), escaping});

  void* handle = Open(archive, RAR_OM_EXTRACT);
  RARHeaderDataEx header{};
  ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
  const std::wstring exact = L"" + std::wstring(dir_.path().begin(), dir_.path().end()) + L"/chosen.bin";
  const std::wstring ignored_folder = std::wstring(dir_.path().begin(), dir_.path().end()) + L"/ignored";
  EXPECT_EQ(RARProcessFileW(handle, RAR_EXTRACT, const_cast<wchar_t*>(ignored_folder.c_str()),
                            const_cast<wchar_t*>(exact.c_str())),
            0);
  EXPECT_EQ(ReadAll(dir_.path() + "/chosen.bin").size(), 5000u);
  EXPECT_FALSE(Exists(dir_.path() + "/ignored"));

  ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
  const std::string out = dir_.path() + "/out";
  const std::wstring out_wide(out.begin(), out.end());
  EXPECT_EQ(RARProcessFileW(handle, RAR_EXTRACT, const_cast<wchar_t*>(out_wide.c_str()), nullptr), 0);
  EXPECT_TRUE(Exists(out + "/escape.txt"));
  EXPECT_FALSE(Exists(dir_.path() + "/escape.txt"));
  RARCloseArchive(handle);
}

TEST_F(EngineApi, AbortAndBadChecksumLeaveExistingFileUntouched) {
  const std::string archive = dir_.path() + "/a.rar";
  Entry wrong_crc = File("bad.bin", 3000, 6);
  wrong_crc.stored_crc = 0xDEADBEEF;
  // 3 << 20 is 3145728 bytes. The second entry stores a checksum that does not match its data.
  Write(archive, ArchiveOptions{}, {File("big.bin", 3 << 20, 5), wrong_crc});
  const std::string target = dir_.path() + "/target.bin";
  std::ofstream(target) << "keep me";
  const std::wstring target_wide(target.begin(), target.end());

  void* handle = Open(archive, RAR_OM_EXTRACT);
  Recorder recorder;
  // The callback returns -1 on the second data message, which aborts extraction of the first file.
  recorder.stop_data_after = 2;
  RARSetCallback(handle, RecordingCallback, reinterpret_cast<LPARAM>(&recorder));
  RARHeaderDataEx header{};
  ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
  // An abort by the client reports ERAR_UNKNOWN, and the existing target keeps its content.
  EXPECT_EQ(RARProcessFileW(handle, RAR_EXTRACT, nullptr, const_cast<wchar_t*>(target_wide.c_str())), ERAR_UNKNOWN);
  EXPECT_EQ(recorder.data_messages, 2);
  EXPECT_EQ(ReadAll(target), "keep me");
  for (const auto& m : recorder.messages) {
    if (m.first == UCM_PROCESSDATA) {
      // Each data message reports at most 1 MiB (1048576 bytes). So 3 MiB needs at least three
      // messages, and the abort on the second one falls in the middle of the file.
      EXPECT_LE(m.second, LPARAM{1} << 20);
    }
  }

  ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
  // The checksum mismatch reports ERAR_BAD_DATA, and the target file is still left as it was.
  EXPECT_EQ(RARProcessFileW(handle, RAR_EXTRACT, nullptr, const_cast<wchar_t*>(target_wide.c_str())), ERAR_BAD_DATA);
  EXPECT_EQ(ReadAll(target), "keep me");
  RARCloseArchive(handle);
}

// Four kinds of damage in two formats make eight archives. Each is written to the same path,
// replacing the one before.
TEST_F(EngineApi, DamagedArchivesEndInResultCodes) {
  const struct {
    const char* what;
    Entry entry;
  } cases[] = {
      {"header loop", [] { Entry e = File("loop", 10, 1); e.header_loop = true; return e; }()},
      {"packed size beyond the file", [] { Entry e = File("big", 10, 1); e.packed_size_field = uint64_t{1} << 40; return e; }()},
      {"wrong header check", [] { Entry e = File("crc", 10, 1); e.wrong_header_crc = true; return e; }()},
      {"unpacked size that lies", [] { Entry e = File("lie", 10, 1); e.unpacked_size_field = 5; return e; }()},
  };
  for (Format format : {Format::Rar4, Format::Rar5}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (format == Format::Rar4 ? " rar4" : " rar5"));
      ArchiveOptions options;
      options.format = format;
      const std::string archive = dir_.path() + "/damaged.rar";
      // An intact entry follows the damaged one, so the walk has something to read after the
      // damage.
      Write(archive, options, {c.entry, File("after", 10, 2)});
      void* handle = Open(archive, RAR_OM_EXTRACT);
      int r = 0;
      Walk(handle, RAR_TEST, &r);
      // Every damaged archive must end in an error code, neither success nor a normal end of
      // archive.
      EXPECT_NE(r, ERAR_SUCCESS);
      EXPECT_NE(r, ERAR_END_ARCHIVE);
      RARCloseArchive(handle);
    }
  }
}

TEST_F(EngineApi, CommentStatesAndSizes) {
  ArchiveOptions options;
  options.comment = "0123456789";
  const std::string archive = dir_.path() + "/c.rar";
  Write(archive, options, {File("f", 1, 1)});
  const struct {
    UINT buffer_size;
    UINT state;
    UINT size;
    const char* text;
  } cases[] = {{64, RAR_CMT_READ, 11, "0123456789"}, {11, RAR_CMT_READ, 11, "0123456789"}, {5, ERAR_SMALL_BUF, 5, "0123"}};
  for (const auto& c : cases) {
    // The buffer is filled with 'x', so STREQ also proves that a terminating zero was written.
    std::vector<char> buffer(c.buffer_size, 'x');
    RAROpenArchiveDataEx open{};
    open.CmtBuf = buffer.data();
    open.CmtBufSize = c.buffer_size;
    void* handle = Open(archive, RAR_OM_LIST, &open);
    EXPECT_TRUE(open.Flags & ROADF_COMMENT);
    EXPECT_EQ(open.CmtState, c.state);
    EXPECT_EQ(open.CmtSize, c.size);
    EXPECT_STREQ(buffer.data(), c.text);
    RARCloseArchive(handle);
  }
}

TEST_F(EngineApi, SignatureFoundBehindExecutableStub) {
  ArchiveOptions options;
  options.stub = rarfixture::StubKind::Pe32;
  // A 300000-byte executable stub comes before the archive, and the signature must still be found
  // behind it.
  options.stub_size = 300000;
  const std::string archive = dir_.path() + "/s.exe";
  Write(archive, options, {File("inside.txt", 100, 1)});
  void* handle = Open(archive, RAR_OM_EXTRACT);
  int r = 0;
  EXPECT_EQ(Walk(handle, RAR_TEST, &r).size(), 1u);
  EXPECT_EQ(r, ERAR_END_ARCHIVE);
  RARCloseArchive(handle);
}

TEST_F(EngineApi, OpenFailures) {
  const std::string not_rar = dir_.path() + "/plain.txt";
  std::ofstream(not_rar) << "just text, no archive here";
  const struct {
    std::string path;
    UINT result;
  } cases[] = {{dir_.path() + "/missing.rar", ERAR_EOPEN}, {not_rar, ERAR_BAD_ARCHIVE}, {dir_.path(), ERAR_EOPEN}};
  for (const auto& c : cases) {
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(c.path.c_str());
    // OpenMode stays 0 from value-initialization. Each failure must return a null handle, so there
    // is nothing to close.
    EXPECT_EQ(RAROpenArchiveEx(&open), nullptr) << c.path;
    EXPECT_EQ(open.OpenResult, c.result) << c.path;
  }
}

}  // namespace
