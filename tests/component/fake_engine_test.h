// Test fixture that drives a TRAR against the scripted fake engine and logs every event as one line of
// text, so that event order and arguments are checked by comparing lists.
#ifndef ORVELLE_TESTS_FAKE_ENGINE_TEST_H
#define ORVELLE_TESTS_FAKE_ENGINE_TEST_H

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

inline const char* OperationName(TRAROperation Operation) {
  static const char* const Names[] = {"LoadDLL", "OpenArchive", "CloseArchive", "ListFiles", "Extract", "Test"};
  return Names[Operation];
}

// A plain file header with the given name and sizes.
inline TFakeHeader FakeFile(const std::wstring& Name, UINT UnpSize = 10, UINT PackSize = 5) {
  TFakeHeader Header;
  Header.NameW = Name;
  Header.Name = NarrowFromWide(Name);
  Header.UnpSize = UnpSize;
  Header.PackSize = PackSize;
  return Header;
}

inline TFakeCallback FakeCall(UINT Msg, LPARAM P2, std::string Text = "", size_t BufferSize = 0) {
  TFakeCallback Call;
  Call.Msg = Msg;
  Call.P2 = P2;
  Call.Text = std::move(Text);
  Call.BufferSize = BufferSize;
  return Call;
}

class FakeEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Holding our own reference keeps the fake (and its script) loaded across the component's loads.
    Library = ::dlopen(FAKE_UNRAR_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << ::dlerror();
    auto GetScript = reinterpret_cast<TFakeUnrarScriptFunction>(::dlsym(Library, "FakeUnrarScript"));
    ASSERT_NE(GetScript, nullptr);
    Script = GetScript();
    *Script = TFakeScript{};

    Folder = Scratch.path();
    ASSERT_FALSE(Folder.empty());
    ArchivePath = Folder + "/test.rar";
    WriteFile(ArchivePath, "Rar!\x1a\x07\x00 not really an archive");

    SetRARMessageHook([this](const std::string& Caption, const std::string& Text) {
      Messages.push_back(Caption + ": " + Text);
    });
    Rar = std::make_unique<TRAR>();
    Rar->DllName = FAKE_UNRAR_PATH;
    ConnectEvents(*Rar);
  }

  void TearDown() override {
    Rar.reset();
    SetRARMessageHook(nullptr);
    if (Library) ::dlclose(Library);
  }

  void ConnectEvents(TRAR& Component) {
    Component.OnError = [this](TRAR*, int32_t Code, TRAROperation Operation) {
      Log.push_back("Error " + std::to_string(Code) + " " + OperationName(Operation));
    };
    Component.OnListFile = [this](TRAR*, const TRARFileItem& Item) {
      Items.push_back(Item);
      Log.push_back("List " + NarrowFromWide(Item.FileNameW));
    };
    Component.OnFileProcessed = [this](TRAR*, const std::wstring& Name, TRAROperation Operation, int32_t Result) {
      Log.push_back("Processed " + NarrowFromWide(Name) + " " + OperationName(Operation) + " " +
                    std::to_string(Result));
    };
  }

  static void WriteFile(const std::string& Path, const std::string& Content) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Content;
  }

  std::wstring WideFolder() const { return WideFromNarrow(Folder); }

  // Scans the archive and forgets the events of the scan.
  bool ScanQuietly() {
    const bool Result = Rar->OpenFile(ArchivePath);
    Log.clear();
    Items.clear();
    Script->Processes.clear();
    Script->Callbacks.clear();
    return Result;
  }

  void* Library = nullptr;
  TFakeScript* Script = nullptr;
  orvelle::test_support::ScratchFolder Scratch{"trar"};
  std::string Folder;
  std::string ArchivePath;
  std::unique_ptr<TRAR> Rar;
  std::vector<std::string> Log;
  std::vector<TRARFileItem> Items;
  std::vector<std::string> Messages;
};

#endif
