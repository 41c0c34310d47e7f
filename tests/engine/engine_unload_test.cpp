// The engine library must leave nothing running once its archives are closed, so that a client can
// unload it: BLAKE2sp checks in particular, which must not leave worker threads behind in unmapped
// code. Built without linking the engine, which is loaded here by name like the component does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corpus.h"
#include "scratch_folder.h"
#include "unrar_api.h"

namespace {

using OpenFn = void* (*)(RAROpenArchiveDataEx*);
using CloseFn = int (*)(void*);
using ReadHeaderFn = int (*)(void*, RARHeaderDataEx*);
using ProcessFn = int (*)(void*, int, char*, char*);

// Loads the engine, tests every file of the archive, closes it and unloads the engine. The result
// code of the first file that failed, or 0.
int TestArchiveThenUnload(const std::string& archive) {
  void* library = dlopen("libunrar.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return -1;
  auto open = reinterpret_cast<OpenFn>(dlsym(library, "RAROpenArchiveEx"));
  auto close = reinterpret_cast<CloseFn>(dlsym(library, "RARCloseArchive"));
  auto read_header = reinterpret_cast<ReadHeaderFn>(dlsym(library, "RARReadHeaderEx"));
  auto process = reinterpret_cast<ProcessFn>(dlsym(library, "RARProcessFile"));
  int first_failure = -2;
  if (open && close && read_header && process) {
    RAROpenArchiveDataEx data{};
    std::string name = archive;
    data.ArcName = name.data();
    data.OpenMode = RAR_OM_EXTRACT;
    void* handle = open(&data);
    first_failure = data.OpenResult;
    if (handle != nullptr) {
      auto header = std::make_unique<RARHeaderDataEx>();
      int r = 0;
      while ((r = read_header(handle, header.get())) == ERAR_SUCCESS) {
        const int tested = process(handle, RAR_TEST, nullptr, nullptr);
        if (tested != ERAR_SUCCESS && first_failure == ERAR_SUCCESS) first_failure = tested;
      }
      if (r != ERAR_END_ARCHIVE && first_failure == ERAR_SUCCESS) first_failure = r;
      close(handle);
    }
  }
  dlclose(library);
  return first_failure;
}

// Whether dlclose really unmapped the engine. Under AddressSanitizer the runtime keeps closed
// libraries mapped, so there only the run itself (no crash after unloading) is checked.
bool EngineStillLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#endif
  void* library = dlopen("libunrar.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

TEST(EngineUnload, UnloadsAfterTestingArchivesWholeAndCutShort) {
  if (!orvelle::test_support::CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";
  const std::string archive = orvelle::test_support::CorpusArchive("rar5-blake.rar");
  const std::optional<std::vector<uint8_t>> bytes = orvelle::test_support::ReadCorpusArchive("rar5-blake.rar");
  ASSERT_TRUE(bytes.has_value());

  orvelle::test_support::ScratchFolder scratch("engine-unload");
  const std::string cut = scratch / "cut.rar";
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size() * 3 / 4));

  // An old-style archive as well: its local times go through other caches than RAR5's.
  const std::string old_style = orvelle::test_support::CorpusArchive("rar3-subdirs.rar");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(TestArchiveThenUnload(old_style), ERAR_SUCCESS) << "round " << round;
    EXPECT_FALSE(EngineStillLoaded()) << "round " << round;
    EXPECT_EQ(TestArchiveThenUnload(archive), ERAR_SUCCESS) << "round " << round;
    EXPECT_FALSE(EngineStillLoaded()) << "round " << round;
    EXPECT_NE(TestArchiveThenUnload(cut), ERAR_SUCCESS) << "round " << round;
    EXPECT_FALSE(EngineStillLoaded()) << "round " << round;
  }
}

}  // namespace
