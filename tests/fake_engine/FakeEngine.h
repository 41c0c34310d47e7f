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
struct FakeCallback {
  UINT msg = 0;
  LPARAM p2 = 0;  // mode for volume messages, byte count for data processed; set from BufferSize for passwords
  std::string text;
  std::wstring text_w;
  size_t buffer_size = 0;
};

// What one callback saw: the component's answer and the buffer after it (up to its first zero).
struct FakeCallbackRecord {
  UINT msg = 0;
  LPARAM p2 = 0;
  int answer = 0;
  std::string buffer_after;
  bool buffer_terminated = true;  // a zero lay within the buffer's capacity
};

struct FakeHeader {
  std::string name;
  std::wstring name_w;
  UINT flags = 0;
  UINT pack_size = 0;
  UINT pack_size_high = 0;
  UINT unp_size = 0;
  UINT unp_size_high = 0;
  UINT HostOS = 2;
  UINT file_crc = 0;
  UINT file_time = 0;
  UINT unp_ver = 29;
  UINT method = 0x33;
  UINT file_attr = 0x20;
  UINT cmt_size = 0;
  UINT dict_size = 0;
  int read_result = 0;     // non-zero: the read fails and leaves the record exactly as it was
  int process_result = 0;  // what processing this file returns
  std::vector<FakeCallback> during_read;
  std::vector<FakeCallback> during_process;
  bool write_on_extract = false;  // extraction to a DestName creates that file with Content
  std::string content;
};

struct FakeProcessCall {
  int operation = -1;
  bool dest_path_null = true;
  bool dest_name_null = true;
  std::wstring dest_name;
  std::wstring header_name;  // the header being processed
};

struct FakeOpenCall {
  std::string arc_name;
  UINT open_mode = 0;
  bool arc_name_w_null = false;
  bool comment_buffer_given = false;
  UINT cmt_buf_size = 0;
  bool presets_zero = false;  // OpenResult, CmtState and the reserved tail were zero on entry
};

struct FakeScript {
  // --- What the engine does ---
  int version = 9;
  UINT open_result = 0;  // non-zero: the open fails and returns no handle
  UINT archive_flags = 0;
  UINT cmt_state = 0;
  std::string Comment;  // written into the comment buffer for state 1
  int close_result = 0;
  std::vector<FakeHeader> headers;  // replayed from the start on every open; then end of archive

  // --- What the component did ---
  int version_calls = 0;
  std::vector<FakeOpenCall> opens;
  int close_calls = 0;
  int read_calls = 0;
  bool header_comment_buffer_null = true;  // every read came with CmtBuf null and CmtBufSize 0
  std::vector<FakeProcessCall> processes;
  std::vector<FakeCallbackRecord> callbacks;
  bool callback_registered = false;
  LPARAM callback_user_data = 0;
  bool archive_open = false;

  // Internal state of the playing script.
  UNRARCALLBACK callback = nullptr;
  size_t next_header = 0;
};

extern "C" FakeScript* FakeUnrarScript();
using FakeUnrarScriptFunction = FakeScript* (*)();

#endif
