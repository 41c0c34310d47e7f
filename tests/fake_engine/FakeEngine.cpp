// The scripted engine. Built once complete and once per entry point with that entry point left out
// (FAKE_UNRAR_OMIT names its position, 1 to 12), so the component's binding can be tested. With
// FAKE_UNRAR_UNRESOLVED it has every entry point but needs a symbol no library defines.
#include "FakeEngine.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>

#ifndef FAKE_UNRAR_OMIT
#define FAKE_UNRAR_OMIT 0
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TFakeScript Script;
[[maybe_unused]] int ArchiveToken;  // its address is the handle the fake gives out

std::string NarrowOf(const std::wstring& Text) {
  std::string Result;
  for (wchar_t C : Text) Result.push_back(C < 0x80 ? static_cast<char>(C) : '?');
  return Result;
}

void MakeCallback(const TFakeCallback& Call) {
  TFakeCallbackRecord Record;
  Record.Msg = Call.Msg;
  Record.P2 = Call.P2;
  if (Script.Callback == nullptr) {
    Record.Answer = 0x7fff;  // marks a callback the component never registered
    Script.Callbacks.push_back(Record);
    return;
  }
  const bool Volume = Call.Msg == UCM_CHANGEVOLUME || Call.Msg == UCM_CHANGEVOLUMEW;
  const bool Wide = Call.Msg == UCM_CHANGEVOLUMEW || Call.Msg == UCM_NEEDPASSWORDW;
  size_t Size = Call.BufferSize;
  if (Size == 0) Size = Volume ? 1024 : (Wide ? Call.TextW.size() : Call.Text.size()) + 1;
  LPARAM P2 = Call.P2;
  if (Call.Msg == UCM_NEEDPASSWORD || Call.Msg == UCM_NEEDPASSWORDW) P2 = static_cast<LPARAM>(Size);
  Record.P2 = P2;

  if (Wide) {
    // Filled with a marker so that a write past the text shows.
    std::vector<wchar_t> Buffer(Size + 16, L'#');
    std::wmemcpy(Buffer.data(), Call.TextW.c_str(), std::min(Call.TextW.size() + 1, Size));
    Record.Answer = Script.Callback(Call.Msg, Script.CallbackUserData, reinterpret_cast<LPARAM>(Buffer.data()), P2);
    std::wstring After(Buffer.data(), wcsnlen(Buffer.data(), Size));
    Record.BufferTerminated = After.size() < Size;
    Record.BufferAfter = NarrowOf(After);
  } else {
    std::vector<char> Buffer(Size + 16, '#');
    std::memcpy(Buffer.data(), Call.Text.c_str(), std::min(Call.Text.size() + 1, Size));
    Record.Answer = Script.Callback(Call.Msg, Script.CallbackUserData, reinterpret_cast<LPARAM>(Buffer.data()), P2);
    const size_t Length = strnlen(Buffer.data(), Size);
    Record.BufferTerminated = Length < Size;
    Record.BufferAfter.assign(Buffer.data(), Length);
  }
  Script.Callbacks.push_back(Record);
}

}  // namespace

FAKE_EXPORT TFakeScript* FakeUnrarScript() { return &Script; }

#if FAKE_UNRAR_OMIT != 1
FAKE_EXPORT void* RAROpenArchive(RAROpenArchiveData*) { return nullptr; }
#endif

#if FAKE_UNRAR_OMIT != 2
FAKE_EXPORT void* RAROpenArchiveEx(RAROpenArchiveDataEx* Data) {
  TFakeOpenCall Call;
  Call.ArcName = Data->ArcName ? Data->ArcName : "";
  Call.OpenMode = Data->OpenMode;
  Call.ArcNameWNull = Data->ArcNameW == nullptr;
  Call.CommentBufferGiven = Data->CmtBuf != nullptr;
  Call.CmtBufSize = Data->CmtBufSize;
  bool ReservedZero = true;
  for (UINT Word : Data->Reserved) ReservedZero = ReservedZero && Word == 0;
  Call.PresetsZero = Data->OpenResult == 0 && Data->CmtState == 0 && ReservedZero;
  Script.Opens.push_back(Call);

  Data->OpenResult = Script.OpenResult;
  if (Script.OpenResult != 0) return nullptr;
  Data->Flags = Script.ArchiveFlags;
  Data->CmtState = Script.CmtState;
  Data->CmtSize = 0;
  if (Script.CmtState == RAR_CMT_READ && Data->CmtBuf != nullptr && Data->CmtBufSize > 0) {
    const size_t Length = std::min<size_t>(Script.Comment.size(), Data->CmtBufSize - 1);
    std::memcpy(Data->CmtBuf, Script.Comment.data(), Length);
    Data->CmtBuf[Length] = '\0';
    Data->CmtSize = static_cast<UINT>(Length + 1);
  }
  Script.NextHeader = 0;
  Script.Callback = nullptr;
  Script.ArchiveOpen = true;
  return &ArchiveToken;
}
#endif

#if FAKE_UNRAR_OMIT != 3
FAKE_EXPORT int RARCloseArchive(void*) {
  ++Script.CloseCalls;
  if (Script.CloseResult == 0) {
    Script.ArchiveOpen = false;
    Script.Callback = nullptr;
  }
  return Script.CloseResult;
}
#endif

#if FAKE_UNRAR_OMIT != 4
FAKE_EXPORT int RARReadHeader(void*, RARHeaderData*) { return ERAR_UNKNOWN; }
#endif

#if FAKE_UNRAR_OMIT != 5
FAKE_EXPORT int RARReadHeaderEx(void*, RARHeaderDataEx* Data) {
  ++Script.ReadCalls;
  if (Data->CmtBuf != nullptr || Data->CmtBufSize != 0) Script.HeaderCommentBufferNull = false;
  if (Script.NextHeader >= Script.Headers.size()) return ERAR_END_ARCHIVE;
  const TFakeHeader& Header = Script.Headers[Script.NextHeader++];
  for (const auto& Call : Header.DuringRead) MakeCallback(Call);
  if (Header.ReadResult != 0) return Header.ReadResult;

  std::memset(Data->FileName, 0, sizeof Data->FileName);
  std::memcpy(Data->FileName, Header.Name.data(), std::min(Header.Name.size(), sizeof Data->FileName));
  std::wmemset(Data->FileNameW, 0, 1024);
  std::wmemcpy(Data->FileNameW, Header.NameW.data(), std::min<size_t>(Header.NameW.size(), 1024));
  Data->Flags = Header.Flags;
  Data->PackSize = Header.PackSize;
  Data->PackSizeHigh = Header.PackSizeHigh;
  Data->UnpSize = Header.UnpSize;
  Data->UnpSizeHigh = Header.UnpSizeHigh;
  Data->HostOS = Header.HostOS;
  Data->FileCRC = Header.FileCRC;
  Data->FileTime = Header.FileTime;
  Data->UnpVer = Header.UnpVer;
  Data->Method = Header.Method;
  Data->FileAttr = Header.FileAttr;
  Data->CmtSize = Header.CmtSize;
  Data->CmtState = 0;
  Data->DictSize = Header.DictSize;
  return ERAR_SUCCESS;
}
#endif

#if FAKE_UNRAR_OMIT != 6
FAKE_EXPORT int RARProcessFile(void*, int, char*, char*) { return ERAR_UNKNOWN; }
#endif

#if FAKE_UNRAR_OMIT != 7
FAKE_EXPORT int RARProcessFileW(void*, int Operation, wchar_t* DestPath, wchar_t* DestName) {
  TFakeProcessCall Call;
  Call.Operation = Operation;
  Call.DestPathNull = DestPath == nullptr;
  Call.DestNameNull = DestName == nullptr;
  if (DestName) Call.DestName = DestName;
  if (Script.NextHeader == 0 || Script.NextHeader > Script.Headers.size()) {
    Script.Processes.push_back(Call);
    return ERAR_UNKNOWN;
  }
  const TFakeHeader& Header = Script.Headers[Script.NextHeader - 1];
  Call.HeaderName = Header.NameW;
  Script.Processes.push_back(Call);
  for (const auto& Callback : Header.DuringProcess) MakeCallback(Callback);
  if (Operation == RAR_EXTRACT && DestName != nullptr && Header.WriteOnExtract) {
    std::ofstream Out(NarrowOf(DestName), std::ios::binary | std::ios::trunc);
    Out << Header.Content;
  }
  return Header.ProcessResult;
}
#endif

#if FAKE_UNRAR_OMIT != 8
FAKE_EXPORT void RARSetCallback(void*, UNRARCALLBACK Callback, LPARAM UserData) {
  Script.Callback = Callback;
  Script.CallbackUserData = UserData;
  Script.CallbackRegistered = Callback != nullptr;
}
#endif

#if FAKE_UNRAR_OMIT != 9
FAKE_EXPORT void RARSetChangeVolProc(void*, CHANGEVOLPROC) {}
#endif

#if FAKE_UNRAR_OMIT != 10
FAKE_EXPORT void RARSetProcessDataProc(void*, PROCESSDATAPROC) {}
#endif

#if FAKE_UNRAR_OMIT != 11
FAKE_EXPORT void RARSetPassword(void*, char*) {}
#endif

#ifdef FAKE_UNRAR_UNRESOLVED
extern "C" int FakeUnrarSymbolDefinedNowhere();
#endif

#if FAKE_UNRAR_OMIT != 12
FAKE_EXPORT int RARGetDllVersion() {
#ifdef FAKE_UNRAR_UNRESOLVED
  if (FakeUnrarSymbolDefinedNowhere() != 0) return 0;
#endif
  ++Script.VersionCalls;
  return Script.Version;
}
#endif
