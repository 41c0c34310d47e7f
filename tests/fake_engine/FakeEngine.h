// A scripted stand-in for the engine library. A test loads the same shared object the component loads,
// asks FakeUnrarScript() for the one script, fills it in (what to report, which callbacks to make) and
// afterwards reads what the component passed and answered.
#ifndef ORVELLE_FAKE_ENGINE_H
#define ORVELLE_FAKE_ENGINE_H

#include <cstddef>
#include <string>
#include <vector>

#include "unrar_api.h"

// One callback the engine makes. Text (messages 0 and 2) or TextW (messages 3 and 4) is the buffer's
// initial content. BufferSize is its capacity in characters; 0 means 1024 for volume messages and the
// text's length + 1 otherwise. For password messages P2 is always the capacity.
struct TFakeCallback {
  UINT Msg = 0;
  LPARAM P2 = 0;  // mode for volume messages, byte count for data processed; set from BufferSize for passwords
  std::string Text;
  std::wstring TextW;
  size_t BufferSize = 0;
};

// What one callback saw: the component's answer and the buffer after it (up to its first zero).
struct TFakeCallbackRecord {
  UINT Msg = 0;
  LPARAM P2 = 0;
  int Answer = 0;
  std::string BufferAfter;
  bool BufferTerminated = true;  // a zero lay within the buffer's capacity
};

struct TFakeHeader {
  std::string Name;
  std::wstring NameW;
  UINT Flags = 0;
  UINT PackSize = 0;
  UINT PackSizeHigh = 0;
  UINT UnpSize = 0;
  UINT UnpSizeHigh = 0;
  UINT HostOS = 2;
  UINT FileCRC = 0;
  UINT FileTime = 0;
  UINT UnpVer = 29;
  UINT Method = 0x33;
  UINT FileAttr = 0x20;
  UINT CmtSize = 0;
  UINT DictSize = 0;
  int ReadResult = 0;     // non-zero: the read fails and leaves the record exactly as it was
  int ProcessResult = 0;  // what processing this file returns
  std::vector<TFakeCallback> DuringRead;
  std::vector<TFakeCallback> DuringProcess;
  bool WriteOnExtract = false;  // extraction to a DestName creates that file with Content
  std::string Content;
};

struct TFakeProcessCall {
  int Operation = -1;
  bool DestPathNull = true;
  bool DestNameNull = true;
  std::wstring DestName;
  std::wstring HeaderName;  // the header being processed
};

struct TFakeOpenCall {
  std::string ArcName;
  UINT OpenMode = 0;
  bool ArcNameWNull = false;
  bool CommentBufferGiven = false;
  UINT CmtBufSize = 0;
  bool PresetsZero = false;  // OpenResult, CmtState and the reserved tail were zero on entry
};

struct TFakeScript {
  // --- What the engine does ---
  int Version = 9;
  UINT OpenResult = 0;  // non-zero: the open fails and returns no handle
  UINT ArchiveFlags = 0;
  UINT CmtState = 0;
  std::string Comment;  // written into the comment buffer for state 1
  int CloseResult = 0;
  std::vector<TFakeHeader> Headers;  // replayed from the start on every open; then end of archive

  // --- What the component did ---
  int VersionCalls = 0;
  std::vector<TFakeOpenCall> Opens;
  int CloseCalls = 0;
  int ReadCalls = 0;
  bool HeaderCommentBufferNull = true;  // every read came with CmtBuf null and CmtBufSize 0
  std::vector<TFakeProcessCall> Processes;
  std::vector<TFakeCallbackRecord> Callbacks;
  bool CallbackRegistered = false;
  LPARAM CallbackUserData = 0;
  bool ArchiveOpen = false;

  // Internal state of the playing script.
  UNRARCALLBACK Callback = nullptr;
  size_t NextHeader = 0;
};

extern "C" TFakeScript* FakeUnrarScript();
using TFakeUnrarScriptFunction = TFakeScript* (*)();

#endif
