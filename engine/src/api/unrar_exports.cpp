// The exported C interface: argument checks and record filling over ArchiveSession. No exception
// leaves these functions.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/utf8_append.h"
#include "session/archive_session.h"
#include "format/text_convert.h"
#include "unrar_api.h"

using orvelle::engine::ArchiveEntry;
using orvelle::engine::ArchiveSession;
using orvelle::engine::CommentText;
using orvelle::engine::HashKind;

namespace {

// Largest RedirName buffer the engine believes; old clients leave garbage in that area.
constexpr UINT kMaxRedirNameSize = 64 * 1024;

ArchiveSession* SessionOf(void* handle) { return static_cast<ArchiveSession*>(handle); }

// Copies UTF-8 text into a fixed 8-bit field, cut at a character boundary, always terminated.
void CopyNarrow(char* field, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void CopyWide(wchar_t* field, size_t size, const std::wstring& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, field);
  field[n] = L'\0';
}

// Copies the volume's name into ArcNameW. Every header of a volume repeats it, so the last conversion
// is kept, per thread as handles may be used from several. Plain arrays: a thread_local with a
// destructor would pin the library in memory, and clients must be able to unload it.
void CopyWideVolumePath(wchar_t* field, size_t size, const std::string& path) {
  constexpr size_t kCached = 1024;
  thread_local char narrow[kCached];
  thread_local size_t narrow_size = SIZE_MAX;
  thread_local wchar_t wide[kCached];
  thread_local size_t wide_size = 0;
  if (path.size() > kCached) {
    CopyWide(field, size, orvelle::engine::Utf8ToWide(path));
    return;
  }
  if (narrow_size != path.size() || std::memcmp(narrow, path.data(), path.size()) != 0) {
    const std::wstring converted = orvelle::engine::Utf8ToWide(path);
    narrow_size = SIZE_MAX;  // nothing cached if the conversion below does not fit
    if (converted.size() > kCached) {
      CopyWide(field, size, converted);
      return;
    }
    std::copy_n(converted.data(), converted.size(), wide);
    wide_size = converted.size();
    std::memcpy(narrow, path.data(), path.size());
    narrow_size = path.size();
  }
  const size_t n = std::min(wide_size, size - 1);
  std::copy_n(wide, n, field);
  field[n] = L'\0';
}

// Copies a comment into the client's buffer; returns the comment state and sets *size (the terminating
// zero counted; the buffer size when cut).
UINT CopyComment(const CommentText& comment, char* buffer, UINT buffer_size, UINT* size) {
  *size = 0;
  // A comment in a codec no decoder here knows is reported as absent: clients treat state
  // 14 as a failed open, and the archive's files are still readable.
  if (comment.state == 0 || comment.state == ERAR_UNKNOWN_FORMAT) return RAR_CMT_NONE;
  if (comment.state != 1) return static_cast<UINT>(comment.state);
  if (buffer == nullptr || buffer_size == 0) return RAR_CMT_NONE;
  const size_t needed = comment.text.size() + 1;
  if (needed <= buffer_size) {
    std::memcpy(buffer, comment.text.data(), comment.text.size());
    buffer[comment.text.size()] = '\0';
    *size = static_cast<UINT>(needed);
    return RAR_CMT_READ;
  }
  std::memcpy(buffer, comment.text.data(), buffer_size - 1);
  buffer[buffer_size - 1] = '\0';
  *size = buffer_size;
  return ERAR_SMALL_BUF;
}

int OpenSession(const std::string& path, UINT mode, UNRARCALLBACK callback, LPARAM user_data, char* cmt_buffer,
                UINT cmt_buffer_size, UINT* cmt_size, UINT* cmt_state, UINT* flags, ArchiveSession** handle) {
  *handle = nullptr;
  *cmt_size = 0;
  *cmt_state = RAR_CMT_NONE;
  if (mode > RAR_OM_LIST_INCSPLIT) return ERAR_UNKNOWN;
  orvelle::engine::Result<std::unique_ptr<ArchiveSession>> opened =
      ArchiveSession::Open(path, static_cast<int>(mode), callback, user_data);
  if (!opened.ok()) return opened.status().code();
  std::unique_ptr<ArchiveSession>& session = *opened;
  if (flags != nullptr) *flags = session->archive_flags();
  if (cmt_buffer != nullptr && cmt_buffer_size != 0 && (session->archive_flags() & ROADF_COMMENT)) {
    *cmt_state = CopyComment(session->ArchiveComment(), cmt_buffer, cmt_buffer_size, cmt_size);
  }
  *handle = session.release();
  return ERAR_SUCCESS;
}

// Fills the fields both header records share.
struct CommonFields {
  UINT flags, host_os, file_crc, file_time, unp_ver, method, file_attr;
};

CommonFields CommonOf(const ArchiveEntry& entry) {
  CommonFields f{};
  f.flags = (entry.split_before ? RHDF_SPLITBEFORE : 0u) | (entry.split_after ? RHDF_SPLITAFTER : 0u) |
            (entry.encrypted ? RHDF_ENCRYPTED : 0u) | (entry.solid ? RHDF_SOLID : 0u) |
            ((entry.directory ? 7u : entry.dictionary_code) << 5);
  f.host_os = entry.host_os;
  f.file_crc = entry.hash_kind == HashKind::Crc32 ? entry.crc32 : 0;
  // Clients that know only CRC32 still get a value that tells files apart: the digest's first bytes.
  if (entry.hash_kind == HashKind::Blake2sp) {
    f.file_crc = uint32_t{entry.blake2[0]} | uint32_t{entry.blake2[1]} << 8 | uint32_t{entry.blake2[2]} << 16 |
                 uint32_t{entry.blake2[3]} << 24;
  }
  f.file_time = entry.dos_time;
  f.unp_ver = entry.unpack_version;
  f.method = 0x30 + entry.method;
  f.file_attr = entry.attributes;
  return f;
}

// The file comment goes out through the header record: its size always, its text when given a buffer.
void FillFileComment(ArchiveSession* session, char* buffer, UINT buffer_size, UINT* size, UINT* state) {
  *size = 0;
  *state = RAR_CMT_NONE;
  const uint64_t length = session->FileCommentSize();
  if (length == 0) return;
  if (buffer == nullptr || buffer_size == 0) {
    *size = static_cast<UINT>(std::min<uint64_t>(length + 1, UINT32_MAX));
    return;
  }
  *state = CopyComment(session->FileComment(), buffer, buffer_size, size);
}

// The boundary of every exported function: no exception leaves the library. Running out of memory is
// ERAR_NO_MEMORY; anything else thrown is ERAR_UNKNOWN, not a memory fault it was not. on_failure
// turns the code into the function's result.
template <typename Body, typename OnFailure>
auto Guarded(Body body, OnFailure on_failure) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return on_failure(ERAR_NO_MEMORY);
  } catch (...) {
    return on_failure(ERAR_UNKNOWN);
  }
}

int CodeAsResult(int code) { return code; }

// A wide path as the bytes the file system sees. Linux names may hold bytes that are not UTF-8; a client
// carries each such byte b as the lone surrogate U+DC00 + b (0x80..0xFF), and it becomes that byte again
// here. Encoding it as U+FFFD instead would send the files to a folder of another name.
std::string WidePathToBytes(const wchar_t* wide) {
  std::string bytes;
  for (; *wide != L'\0'; ++wide) {
    const auto c = static_cast<char32_t>(*wide);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      bytes += static_cast<char>(c - 0xDC00);
    } else {
      orvelle::engine::AppendUtf8(bytes, c);
    }
  }
  return bytes;
}

}  // namespace

extern "C" {

void* RAROpenArchiveEx(RAROpenArchiveDataEx* data) {
  if (data == nullptr) return nullptr;
  return Guarded(
      [&]() -> void* {
        std::string path;
        if (data->ArcNameW != nullptr && data->ArcNameW[0] != L'\0') {
          path = WidePathToBytes(data->ArcNameW);
        } else if (data->ArcName != nullptr) {
          path = data->ArcName;
        }
        ArchiveSession* handle = nullptr;
        data->Flags = 0;
        data->OpenResult =
            static_cast<UINT>(OpenSession(path, data->OpenMode, data->Callback, data->UserData, data->CmtBuf,
                                          data->CmtBufSize, &data->CmtSize, &data->CmtState, &data->Flags, &handle));
        return handle;
      },
      [&](int code) -> void* {
        data->OpenResult = static_cast<UINT>(code);
        return nullptr;
      });
}

void* RAROpenArchive(RAROpenArchiveData* data) {
  if (data == nullptr) return nullptr;
  return Guarded(
      [&]() -> void* {
        ArchiveSession* handle = nullptr;
        data->OpenResult = static_cast<UINT>(OpenSession(data->ArcName != nullptr ? data->ArcName : "",
                                                         data->OpenMode, nullptr, 0, data->CmtBuf, data->CmtBufSize,
                                                         &data->CmtSize, &data->CmtState, nullptr, &handle));
        return handle;
      },
      [&](int code) -> void* {
        data->OpenResult = static_cast<UINT>(code);
        return nullptr;
      });
}

int RARCloseArchive(void* handle) {
  if (handle == nullptr) return ERAR_ECLOSE;
  delete SessionOf(handle);
  return ERAR_SUCCESS;
}

int RARReadHeaderEx(void* handle, RARHeaderDataEx* header) {
  if (handle == nullptr || header == nullptr) return ERAR_UNKNOWN;
  return Guarded(
      [&]() -> int {
        ArchiveSession* session = SessionOf(handle);
        if (orvelle::engine::Status read = session->ReadHeader(); !read.ok()) return read.code();
        const ArchiveEntry& entry = session->current();
        CopyNarrow(header->ArcName, sizeof header->ArcName, session->current_volume_path());
        CopyWideVolumePath(header->ArcNameW, 1024, session->current_volume_path());
        CopyNarrow(header->FileName, sizeof header->FileName, entry.name);
        CopyWide(header->FileNameW, 1024, orvelle::engine::Utf8ToWide(entry.name));
        const CommonFields f = CommonOf(entry);
        header->Flags = f.flags;
        header->PackSize = static_cast<UINT>(entry.packed_size);
        header->PackSizeHigh = static_cast<UINT>(entry.packed_size >> 32);
        const uint64_t unpacked = entry.unknown_size ? UINT64_MAX : entry.unpacked_size;
        header->UnpSize = static_cast<UINT>(unpacked);
        header->UnpSizeHigh = static_cast<UINT>(unpacked >> 32);
        header->HostOS = f.host_os;
        header->FileCRC = f.file_crc;
        header->FileTime = f.file_time;
        header->UnpVer = f.unp_ver;
        header->Method = f.method;
        header->FileAttr = f.file_attr;
        FillFileComment(session, header->CmtBuf, header->CmtBufSize, &header->CmtSize, &header->CmtState);
        header->DictSize = static_cast<UINT>(entry.dictionary_bytes / 1024);
        header->HashType = entry.hash_kind == HashKind::Crc32    ? RAR_HASH_CRC32
                           : entry.hash_kind == HashKind::Blake2sp ? RAR_HASH_BLAKE2
                                                                   : RAR_HASH_NONE;
        std::memset(header->Hash, 0, sizeof header->Hash);
        if (entry.hash_kind == HashKind::Blake2sp) std::memcpy(header->Hash, entry.blake2.data(), sizeof header->Hash);
        if (entry.hash_kind == HashKind::Crc32) {
          for (int i = 0; i < 4; ++i) header->Hash[i] = static_cast<char>((entry.crc32 >> (8 * i)) & 0xFF);
        }
        header->RedirType = entry.redirect_type;
        if (header->RedirName != nullptr && header->RedirNameSize > 0 && header->RedirNameSize <= kMaxRedirNameSize) {
          std::wstring target = orvelle::engine::Utf8ToWide(entry.redirect_target);
          if (entry.is_unix_symlink) target.clear();  // its target is data, read when processed
          CopyWide(header->RedirName, header->RedirNameSize, target);
        }
        header->DirTarget = entry.redirect_to_directory ? 1 : 0;
        header->MtimeLow = static_cast<UINT>(entry.mtime_filetime);
        header->MtimeHigh = static_cast<UINT>(entry.mtime_filetime >> 32);
        header->CtimeLow = static_cast<UINT>(entry.ctime_filetime);
        header->CtimeHigh = static_cast<UINT>(entry.ctime_filetime >> 32);
        header->AtimeLow = static_cast<UINT>(entry.atime_filetime);
        header->AtimeHigh = static_cast<UINT>(entry.atime_filetime >> 32);
        return ERAR_SUCCESS;
      },
      CodeAsResult);
}

int RARReadHeader(void* handle, RARHeaderData* header) {
  if (handle == nullptr || header == nullptr) return ERAR_UNKNOWN;
  return Guarded(
      [&]() -> int {
        ArchiveSession* session = SessionOf(handle);
        if (orvelle::engine::Status read = session->ReadHeader(); !read.ok()) return read.code();
        const ArchiveEntry& entry = session->current();
        CopyNarrow(header->ArcName, sizeof header->ArcName, session->current_volume_path());
        CopyNarrow(header->FileName, sizeof header->FileName, entry.name);
        const CommonFields f = CommonOf(entry);
        header->Flags = f.flags;
        header->PackSize = static_cast<UINT>(entry.packed_size);
        header->UnpSize = entry.unknown_size ? 0xFFFFFFFFu : static_cast<UINT>(entry.unpacked_size);
        header->HostOS = f.host_os;
        header->FileCRC = f.file_crc;
        header->FileTime = f.file_time;
        header->UnpVer = f.unp_ver;
        header->Method = f.method;
        header->FileAttr = f.file_attr;
        FillFileComment(session, header->CmtBuf, header->CmtBufSize, &header->CmtSize, &header->CmtState);
        return ERAR_SUCCESS;
      },
      CodeAsResult);
}

int RARProcessFileW(void* handle, int operation, wchar_t* dest_path, wchar_t* dest_name) {
  if (handle == nullptr) return ERAR_UNKNOWN;
  return Guarded(
      [&]() -> int {
        const std::string path = dest_path != nullptr ? WidePathToBytes(dest_path) : std::string();
        const std::string name = dest_name != nullptr ? WidePathToBytes(dest_name) : std::string();
        return SessionOf(handle)->ProcessFile(operation, path, name).code();
      },
      CodeAsResult);
}

int RARProcessFile(void* handle, int operation, char* dest_path, char* dest_name) {
  if (handle == nullptr) return ERAR_UNKNOWN;
  return Guarded(
      [&]() -> int {
        return SessionOf(handle)
            ->ProcessFile(operation, dest_path != nullptr ? dest_path : "", dest_name != nullptr ? dest_name : "")
            .code();
      },
      CodeAsResult);
}

void RARSetCallback(void* handle, UNRARCALLBACK callback, LPARAM user_data) {
  if (handle != nullptr) SessionOf(handle)->callbacks().SetCallback(callback, user_data);
}

void RARSetChangeVolProc(void* handle, CHANGEVOLPROC proc) {
  if (handle != nullptr) SessionOf(handle)->callbacks().SetChangeVolProc(proc);
}

void RARSetProcessDataProc(void* handle, PROCESSDATAPROC proc) {
  if (handle != nullptr) SessionOf(handle)->callbacks().SetProcessDataProc(proc);
}

void RARSetPassword(void* handle, char* password) {
  if (handle != nullptr) SessionOf(handle)->callbacks().SetPassword(password);
}

int RARGetDllVersion(void) { return RAR_DLL_VERSION; }

}  // extern "C"
