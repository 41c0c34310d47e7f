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

FakeScript Script;
[[maybe_unused]] int ArchiveToken;  // its address is the handle the fake gives out

std::string NarrowOf(const std::wstring& text) {
  std::string result;
  for (wchar_t c : text) result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return result;
}

void MakeCallback(const FakeCallback& call) {
  FakeCallbackRecord record;
  record.msg = call.msg;
  record.p2 = call.p2;
  if (Script.callback == nullptr) {
    record.answer = 0x7fff;  // marks a callback the component never registered
    Script.callbacks.push_back(record);
    return;
  }
  const bool volume = call.msg == UCM_CHANGEVOLUME || call.msg == UCM_CHANGEVOLUMEW;
  const bool wide = call.msg == UCM_CHANGEVOLUMEW || call.msg == UCM_NEEDPASSWORDW;
  size_t size = call.buffer_size;
  if (size == 0) size = volume ? 1024 : (wide ? call.text_w.size() : call.text.size()) + 1;
  LPARAM p2 = call.p2;
  if (call.msg == UCM_NEEDPASSWORD || call.msg == UCM_NEEDPASSWORDW) p2 = static_cast<LPARAM>(size);
  record.p2 = p2;

  if (wide) {
    // Filled with a marker so that a write past the text shows.
    std::vector<wchar_t> buffer(size + 16, L'#');
    std::wmemcpy(buffer.data(), call.text_w.c_str(), std::min(call.text_w.size() + 1, size));
    record.answer = Script.callback(call.msg, Script.callback_user_data, reinterpret_cast<LPARAM>(buffer.data()), p2);
    std::wstring after(buffer.data(), wcsnlen(buffer.data(), size));
    record.buffer_terminated = after.size() < size;
    record.buffer_after = NarrowOf(after);
  } else {
    std::vector<char> buffer(size + 16, '#');
    std::memcpy(buffer.data(), call.text.c_str(), std::min(call.text.size() + 1, size));
    record.answer = Script.callback(call.msg, Script.callback_user_data, reinterpret_cast<LPARAM>(buffer.data()), p2);
    const size_t length = strnlen(buffer.data(), size);
    record.buffer_terminated = length < size;
    record.buffer_after.assign(buffer.data(), length);
  }
  Script.callbacks.push_back(record);
}

}  // namespace

FAKE_EXPORT FakeScript* FakeUnrarScript() { return &Script; }

#if FAKE_UNRAR_OMIT != 1
FAKE_EXPORT void* RAROpenArchive(RAROpenArchiveData*) { return nullptr; }
#endif

#if FAKE_UNRAR_OMIT != 2
FAKE_EXPORT void* RAROpenArchiveEx(RAROpenArchiveDataEx* data) {
  FakeOpenCall call;
  call.arc_name = data->ArcName ? data->ArcName : "";
  call.open_mode = data->OpenMode;
  call.arc_name_w_null = data->ArcNameW == nullptr;
  call.comment_buffer_given = data->CmtBuf != nullptr;
  call.cmt_buf_size = data->CmtBufSize;
  bool reserved_zero = true;
  for (UINT word : data->Reserved) reserved_zero = reserved_zero && word == 0;
  call.presets_zero = data->OpenResult == 0 && data->CmtState == 0 && reserved_zero;
  Script.opens.push_back(call);

  data->OpenResult = Script.open_result;
  if (Script.open_result != 0) return nullptr;
  data->Flags = Script.archive_flags;
  data->CmtState = Script.cmt_state;
  data->CmtSize = 0;
  if (Script.cmt_state == RAR_CMT_READ && data->CmtBuf != nullptr && data->CmtBufSize > 0) {
    const size_t length = std::min<size_t>(Script.Comment.size(), data->CmtBufSize - 1);
    std::memcpy(data->CmtBuf, Script.Comment.data(), length);
    data->CmtBuf[length] = '\0';
    data->CmtSize = static_cast<UINT>(length + 1);
  }
  Script.next_header = 0;
  Script.callback = nullptr;
  Script.archive_open = true;
  return &ArchiveToken;
}
#endif

#if FAKE_UNRAR_OMIT != 3
FAKE_EXPORT int RARCloseArchive(void*) {
  ++Script.close_calls;
  if (Script.close_result == 0) {
    Script.archive_open = false;
    Script.callback = nullptr;
  }
  return Script.close_result;
}
#endif

#if FAKE_UNRAR_OMIT != 4
FAKE_EXPORT int RARReadHeader(void*, RARHeaderData*) { return ERAR_UNKNOWN; }
#endif

#if FAKE_UNRAR_OMIT != 5
FAKE_EXPORT int RARReadHeaderEx(void*, RARHeaderDataEx* data) {
  ++Script.read_calls;
  if (data->CmtBuf != nullptr || data->CmtBufSize != 0) Script.header_comment_buffer_null = false;
  if (Script.next_header >= Script.headers.size()) return ERAR_END_ARCHIVE;
  const FakeHeader& header = Script.headers[Script.next_header++];
  for (const auto& call : header.during_read) MakeCallback(call);
  if (header.read_result != 0) return header.read_result;

  std::memset(data->FileName, 0, sizeof data->FileName);
  std::memcpy(data->FileName, header.name.data(), std::min(header.name.size(), sizeof data->FileName));
  std::wmemset(data->FileNameW, 0, 1024);
  std::wmemcpy(data->FileNameW, header.name_w.data(), std::min<size_t>(header.name_w.size(), 1024));
  data->Flags = header.flags;
  data->PackSize = header.pack_size;
  data->PackSizeHigh = header.pack_size_high;
  data->UnpSize = header.unp_size;
  data->UnpSizeHigh = header.unp_size_high;
  data->HostOS = header.HostOS;
  data->FileCRC = header.file_crc;
  data->FileTime = header.file_time;
  data->UnpVer = header.unp_ver;
  data->Method = header.method;
  data->FileAttr = header.file_attr;
  data->CmtSize = header.cmt_size;
  data->CmtState = 0;
  data->DictSize = header.dict_size;
  return ERAR_SUCCESS;
}
#endif

#if FAKE_UNRAR_OMIT != 6
FAKE_EXPORT int RARProcessFile(void*, int, char*, char*) { return ERAR_UNKNOWN; }
#endif

#if FAKE_UNRAR_OMIT != 7
FAKE_EXPORT int RARProcessFileW(void*, int operation, wchar_t* dest_path, wchar_t* dest_name) {
  FakeProcessCall call;
  call.operation = operation;
  call.dest_path_null = dest_path == nullptr;
  call.dest_name_null = dest_name == nullptr;
  if (dest_name) call.dest_name = dest_name;
  if (Script.next_header == 0 || Script.next_header > Script.headers.size()) {
    Script.processes.push_back(call);
    return ERAR_UNKNOWN;
  }
  const FakeHeader& header = Script.headers[Script.next_header - 1];
  call.header_name = header.name_w;
  Script.processes.push_back(call);
  for (const auto& callback : header.during_process) MakeCallback(callback);
  if (operation == RAR_EXTRACT && dest_name != nullptr && header.write_on_extract) {
    std::ofstream out(NarrowOf(dest_name), std::ios::binary | std::ios::trunc);
    out << header.content;
  }
  return header.process_result;
}
#endif

#if FAKE_UNRAR_OMIT != 8
FAKE_EXPORT void RARSetCallback(void*, UNRARCALLBACK callback, LPARAM user_data) {
  Script.callback = callback;
  Script.callback_user_data = user_data;
  Script.callback_registered = callback != nullptr;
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
  ++Script.version_calls;
  return Script.version;
}
#endif
