// Test fixture that drives a TRAR against the scripted fake engine and logs every event as one line of
// text, so that event order and arguments are checked by comparing lists.
#ifndef ORVELLE_TESTS_COMPONENT_FAKE_ENGINE_TEST_H
#define ORVELLE_TESTS_COMPONENT_FAKE_ENGINE_TEST_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "RAR.h"
#include "TextConversion.h"
#include "scratch_folder.h"

namespace orvelle::component {

// Turns an operation into the word used in log lines. The table is indexed by the enumerator's
// value with no range check, so the six operations must have the values 0 to 5 in exactly this
// order.
inline const char* OperationName(TRAROperation operation) {
  static const char* const kNames[] = {"LoadDLL", "OpenArchive", "CloseArchive", "ListFiles", "Extract", "Test"};
  return kNames[operation];
}

// A plain file header with the given name and sizes.
inline FakeHeader FakeFile(const std::wstring& name, UINT unp_size = 10, UINT pack_size = 5) {
  FakeHeader header;
  header.name_w = name;
  // The narrow name is derived from the wide one, so the two fields agree. A test that needs a
  // different narrow name overwrites it afterwards, as the full-record name test does.
  header.name = NarrowFromWide(name);
  header.unp_size = unp_size;
  header.pack_size = pack_size;
  return header;
}

// Builds one scripted engine callback from a message code and its second parameter. The text and
// buffer size default to empty and zero.
inline FakeCallback FakeCall(UINT msg, LPARAM p2, std::string text = "", size_t buffer_size = 0) {
  FakeCallback call;
  call.msg = msg;
  call.p2 = p2;
  call.text = std::move(text);
  call.buffer_size = buffer_size;
  return call;
}

// Each test gets the scripted fake engine reset to defaults and a scratch folder holding a file
// named test.rar. It also gets a TRAR bound to the fake library, whose events are written into
// log_ and items_.
class FakeEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Holding our own reference keeps the fake (and its script) loaded across the component's loads.
    library_ = ::dlopen(FAKE_UNRAR_PATH, RTLD_NOW | RTLD_LOCAL);
    // A fatal assertion in SetUp skips the test body, so no test runs without the library and its
    // script.
    ASSERT_NE(library_, nullptr) << ::dlerror();
    auto get_script = reinterpret_cast<FakeUnrarScriptFunction>(::dlsym(library_, "FakeUnrarScript"));
    ASSERT_NE(get_script, nullptr);
    // The script lives inside the fake library and stays loaded from test to test while the
    // library is loaded. It is therefore reset to defaults right after it is fetched, so no state
    // leaks from an earlier test.
    script_ = get_script();
    *script_ = FakeScript{};

    folder_ = scratch_.path();
    ASSERT_FALSE(folder_.empty());
    archive_path_ = folder_ + "/test.rar";
    // The file only has to exist on disk. Its content is not a real archive, and tests that care
    // about the bytes, such as self-extractor detection, overwrite it.
    WriteFile(archive_path_, "Rar!\x1a\x07\x00 not really an archive");

    // Messages are stored as "caption: text", the form the loading tests compare against.
    SetRARMessageHook([this](const std::string& caption, const std::string& text) {
      messages_.push_back(caption + ": " + text);
    });
    rar_ = std::make_unique<TRAR>();
    rar_->DllName = FAKE_UNRAR_PATH;
    ConnectEvents(*rar_);
  }

  void TearDown() override {
    // The component goes first so that it releases its own load of the fake library. Only then are
    // the hook and the fixture's reference dropped.
    rar_.reset();
    SetRARMessageHook(nullptr);
    if (library_) ::dlclose(library_);
  }

  void ConnectEvents(TRAR& component) {
    // Every error event becomes a line, code 0 included, so expected lists contain "Error 0 ..."
    // entries for successful steps.
    component.OnError = [this](TRAR*, int32_t code, TRAROperation operation) {
      log_.push_back("Error " + std::to_string(code) + " " + OperationName(operation));
    };
    component.OnListFile = [this](TRAR*, const TRARFileItem& item) {
      items_.push_back(item);
      log_.push_back("List " + NarrowFromWide(item.FileNameW));
    };
    component.OnFileProcessed = [this](TRAR*, const std::wstring& name, TRAROperation operation, int32_t result) {
      log_.push_back("Processed " + NarrowFromWide(name) + " " + OperationName(operation) + " " +
                    std::to_string(result));
    };
  }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }

  std::wstring WideFolder() const { return WideFromNarrow(folder_); }

  // Scans the archive and forgets the events of the scan.
  bool ScanQuietly() {
    // Only the log, the listed items and the script's recorded processes and callbacks are
    // cleared. Counters such as read_calls and the list of opens keep the scan's values.
    const bool result = rar_->OpenFile(archive_path_);
    log_.clear();
    items_.clear();
    script_->processes.clear();
    script_->callbacks.clear();
    return result;
  }

  void* library_ = nullptr;
  FakeScript* script_ = nullptr;
  orvelle::test_support::ScratchFolder scratch_{"trar"};
  std::string folder_;
  std::string archive_path_;
  std::unique_ptr<TRAR> rar_;
  std::vector<std::string> log_;
  std::vector<TRARFileItem> items_;
  std::vector<std::string> messages_;
};

}  // namespace orvelle::component

#endif
