/*
 * Drives an archive engine library loaded at run time to list and extract archives and reports the
 * results through the On... events. OpenFile and Extract each run EngineReady, OpenArchive,
 * ReadArchiveProperties and ProcessArchive, and FinishOperation then closes the archive.
 * ProcessArchive reads the headers one by one into the shared HeaderData record: in list mode
 * CollectFileInfo adds each one to archive_information_, and in extract mode ShouldExtractFile
 * decides what happens to each. During open, header reads and processing, the engine calls back
 * into EngineCallbackProc for volume changes, progress and passwords. The aborted_ flag, set there
 * or by Abort, stops the walk.
 */
#include "RAR.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "ArchiveTexts.h"
#include "DestinationPath.h"
#include "DosDateTime.h"
#include "ExecutableKind.h"
#include "FileQueries.h"
#include "MatchesMask.h"
#include "TextConversion.h"

namespace orvelle::component {

namespace {

// Appended to the version warning that LoadDLL shows.
constexpr const char* kEngineDownloadAddress = "https://orvelle.org/engine";
// An engine older than this is still bound and used; it only triggers the warning.
constexpr int kOldestSupportedEngineVersion = 4;
// Code that EngineReady passes to OnError with roLoadDLL when the library cannot be loaded.
constexpr int32_t kEngineNotLoaded = 99;
// Size of the archive comment buffer handed to the engine on open; ReadArchiveProperties bounds
// its read by the same value.
constexpr UINT kCommentBufferSize = 65536;
constexpr size_t kHeaderNameCapacity = 1024;   // characters of FileName / FileNameW in a header record
constexpr size_t kVolumeNameCapacity = 1024;   // bytes of the engine's volume-name buffer, zero included
// Callback answers: 0 lets the engine go on, -1 makes it stop the current operation.
constexpr int kAnswerContinue = 0;
constexpr int kAnswerStop = -1;

// Archive flag -> property, applied in this order; a clear bit leaves the property as it was.
struct ArchiveFlagProperty {
  // Tested against the Flags of the open record.
  UINT bit;
  // Pointer to the member that is set to true when the bit is present.
  bool TRARArchiveInformation::*property;
};

// Writes "caption: text" as one line.
void DefaultMessageHook(const std::string& caption, const std::string& text) {
  std::cerr << caption << ": " << text << std::endl;
}

// A function-local static exists on first use whatever the order of static initialization, and is
// shared by every TRAR object.
RARMessageHook& MessageHook() {
  static RARMessageHook hook = DefaultMessageHook;
  return hook;
}

// An empty hook falls back to the default writer.
void ShowMessage(const std::string& caption, const std::string& text) {
  const RARMessageHook& hook = MessageHook();
  if (hook)
    hook(caption, text);
  else
    DefaultMessageHook(caption, text);
}

// Looks the name up in the library and casts it to the entry point's type; a missing export leaves
// the entry point null and returns false.
template <typename T>
bool Bind(const LibraryHandle& library, const char* name, T& entry_point) {
  entry_point = reinterpret_cast<T>(library.Symbol(name));
  return entry_point != nullptr;
}

}  // namespace

// Passing an empty hook restores the default writer.
void SetRARMessageHook(RARMessageHook hook) { MessageHook() = hook ? std::move(hook) : DefaultMessageHook; }

// OpenFile calls this before a new scan so that the totals of an earlier archive are not added to;
// clearing scanned_ also makes the next password request count as a header password.
void TRARArchiveInformation::Reset() {
  scanned_ = false;
  file_name_.clear();
  archiver_major_version_ = 0;
  archiver_minor_version_ = 0;
  dictionary_size_ = 0;
  encryption_ = false;
  solid_ = false;
  host_os_.clear();
  total_files_ = 0;
  compressed_size_ = 0;
  uncompressed_size_ = 0;
  header_encrypted_ = false;
  multi_volume_ = false;
  archive_comment_ = false;
  file_comment_ = false;
  comment_.clear();
  signed_ = false;
  locked_ = false;
  recovery_ = false;
  sfx_ = false;
}

// The engine records are plain C structs, so they are zeroed before any field is read.
TRAR::TRAR()
    : HeaderData(std::make_unique<RARHeaderDataEx>()),
      OpenArchiveData(std::make_unique<RAROpenArchiveDataEx>()),
      archive_information_(std::make_unique<TRARArchiveInformation>()) {
  std::memset(HeaderData.get(), 0, sizeof(RARHeaderDataEx));
  std::memset(OpenArchiveData.get(), 0, sizeof(RAROpenArchiveDataEx));
  archive_information_->Reset();
}

// The archive is closed before the library is unloaded, because RARCloseArchive lives in that
// library; an exception from CloseArchive (an OnError handler's included) is swallowed because a
// destructor must not throw.
TRAR::~TRAR() {
  try {
    CloseArchive();
  } catch (...) {
  }
  CommentBuffer.reset();
  UnloadDLL();
  archive_information_.reset();
}

// Callers report every engine result here, zero included, so handlers see success codes too.
void TRAR::DoError(int32_t error_code, TRAROperation operation) {
  if (OnError) OnError(this, error_code, operation);
}

// ---- Engine library ------------------------------------------------------------------------------

bool TRAR::LoadDLL() {
  // The && chain stops at the first missing export, and any failure unloads the library so that no
  // half-bound engine stays loaded.
  try {
    if (!DllHandle.Open(DllName)) return false;
    const bool all_bound = Bind(DllHandle, "RAROpenArchive", engine_.RAROpenArchive) &&
                          Bind(DllHandle, "RAROpenArchiveEx", engine_.RAROpenArchiveEx) &&
                          Bind(DllHandle, "RARCloseArchive", engine_.RARCloseArchive) &&
                          Bind(DllHandle, "RARReadHeader", engine_.RARReadHeader) &&
                          Bind(DllHandle, "RARReadHeaderEx", engine_.RARReadHeaderEx) &&
                          Bind(DllHandle, "RARProcessFile", engine_.RARProcessFile) &&
                          Bind(DllHandle, "RARProcessFileW", engine_.RARProcessFileW) &&
                          Bind(DllHandle, "RARSetCallback", engine_.RARSetCallback) &&
                          Bind(DllHandle, "RARSetChangeVolProc", engine_.RARSetChangeVolProc) &&
                          Bind(DllHandle, "RARSetProcessDataProc", engine_.RARSetProcessDataProc) &&
                          Bind(DllHandle, "RARSetPassword", engine_.RARSetPassword) &&
                          Bind(DllHandle, "RARGetDllVersion", engine_.RARGetDllVersion);
    if (!all_bound) {
      UnloadDLL();
      return false;
    }
    // An older engine is only warned about; loading goes on.
    if (engine_.RARGetDllVersion() < kOldestSupportedEngineVersion)
      ShowMessage("error", std::string("please download the newest \"libunrar.so\" file. See ") +
                               kEngineDownloadAddress);
    // True here, since the library was opened and not unloaded.
    return IsDLLLoaded();
  } catch (...) {
    return false;
  }
}

void TRAR::UnloadDLL() {
  DllHandle.Close();
  // Stale entry points would call into unmapped code.
  engine_ = EngineEntryPoints{};
}

// ---- Open archives ---------------------------------------------------------------------------------

bool TRAR::IsArchiveOpen() const {
  // Requires both an engine handle and the archive file still on disk.
  return ArchiveHandle != nullptr && RegularFileExists(archive_information_->file_name_);
}

// Any archive still open is closed first; if that close fails, nothing new is opened.
bool TRAR::OpenArchive(bool extract_mode) {
  if (!CloseArchive()) return false;
  ProgressInfo.FileBytesDone = 0;
  ProgressInfo.FileBytesTotal = 0;
  ProgressInfo.ArchiveBytesDone = 0;
  ProgressInfo.ArchiveBytesTotal = 0;
  ProgressInfo.FileName.clear();

  RAROpenArchiveDataEx& data = *OpenArchiveData;
  // Zeroing clears every field the engine might read that is not set below.
  std::memset(&data, 0, sizeof data);
  data.OpenResult = 0;
  // Extract mode, or list mode; when ReadMultiVolumeToEnd is set, the list mode that includes
  // split parts, so that CollectFileInfo sees each part and can join their sizes.
  data.OpenMode = extract_mode ? RAR_OM_EXTRACT : (ReadMultiVolumeToEnd ? RAR_OM_LIST_INCSPLIT : RAR_OM_LIST);
  std::string archive_name = archive_information_->file_name_;  // kept alive across the call
  data.ArcName = archive_name.data();
  data.ArcNameW = nullptr;
  if (!CommentBuffer) CommentBuffer = std::make_unique<char[]>(kCommentBufferSize);
  data.CmtBuf = CommentBuffer.get();
  data.CmtBufSize = kCommentBufferSize;
  data.CmtState = 0;
  // The callback answers from the open on: an archive with encrypted headers asks for its password
  // there, and only then can the engine read its comment. Engines that predate the field ignore it
  // and ask at the first header instead.
  data.Callback = &TRAR::EngineCallbackProc;
  data.UserData = reinterpret_cast<LPARAM>(this);

  ArchiveHandle = engine_.RAROpenArchiveEx(&data);
  // archive_name dies when this returns, so the record must not keep pointing at it.
  data.ArcName = nullptr;
  // OpenResult is reported even when it is zero.
  DoError(static_cast<int32_t>(data.OpenResult), roOpenArchive);
  if (data.OpenResult != 0 || !IsArchiveOpen()) return false;
  // Installs the callback on the handle for the header reads and processing, which also covers
  // engines that ignored the Callback field at open.
  engine_.RARSetCallback(ArchiveHandle, &TRAR::EngineCallbackProc, reinterpret_cast<LPARAM>(this));
  return true;
}

bool TRAR::CloseArchive() {
  // The handle alone decides: an archive whose file was removed while open still holds the engine's
  // resources and must be closed all the same.
  if (ArchiveHandle == nullptr) return true;
  // On failure the handle is kept, so a later CloseArchive can try again.
  const int result = engine_.RARCloseArchive(ArchiveHandle);
  if (result == 0) ArchiveHandle = nullptr;
  DoError(result, roCloseArchive);
  return result == 0 && !IsArchiveOpen();
}

bool TRAR::ReadArchiveProperties() {
  // Each bit can only set its property to true; clearing is left to Reset.
  static constexpr ArchiveFlagProperty kFlagTable[] = {
      {ROADF_LOCK, &TRARArchiveInformation::locked_},
      {ROADF_SIGNED, &TRARArchiveInformation::signed_},
      {ROADF_RECOVERY, &TRARArchiveInformation::recovery_},
      {ROADF_SOLID, &TRARArchiveInformation::solid_},
      {ROADF_COMMENT, &TRARArchiveInformation::archive_comment_},
      {ROADF_ENCHEADERS, &TRARArchiveInformation::header_encrypted_},
  };
  TRARArchiveInformation& info = *archive_information_;
  const RAROpenArchiveDataEx& data = *OpenArchiveData;
  for (const auto& entry : kFlagTable)
    if (data.Flags & entry.bit) info.*(entry.property) = true;

  // SFX is judged from the archive file itself through IsExecutableFile.
  info.sfx_ = IsExecutableFile(WideFromNarrow(info.file_name_));

  // No comment clears the text; a read comment is copied; the listed engine errors are reported
  // with roOpenArchive and fail; any other state fails without a report.
  switch (data.CmtState) {
    case RAR_CMT_NONE:
      info.comment_.clear();
      info.archive_comment_ = false;
      return true;
    case RAR_CMT_READ:
      // Bounded: an engine that filled the whole buffer without a zero must not make us read past it.
      info.comment_.assign(CommentBuffer.get(), strnlen(CommentBuffer.get(), kCommentBufferSize));
      info.archive_comment_ = true;
      return true;
    case ERAR_NO_MEMORY:
    case ERAR_BAD_DATA:
    case ERAR_UNKNOWN_FORMAT:
    case ERAR_SMALL_BUF:
      DoError(static_cast<int32_t>(data.CmtState), roOpenArchive);
      return false;
    default:
      return false;
  }
}

// ---- The walk --------------------------------------------------------------------------------------

namespace {

// Runs one part of a public operation; an exception from it (an event handler's included) makes it
// fail. OpenFile and Extract are the component's boundaries: nothing thrown inside them leaves them.
template <typename Part>
bool AtBoundary(Part part) {
  try {
    return part();
  } catch (...) {
    return false;
  }
}

}  // namespace

// Tries to load the library at most once per call and reports the failure with kEngineNotLoaded.
bool TRAR::EngineReady() {
  if (!IsDLLLoaded()) LoadDLL();
  if (IsDLLLoaded()) return true;
  DoError(kEngineNotLoaded, roLoadDLL);
  return false;
}

// Processing is cleared before anything that can return, so a failed or thrown walk is never left
// marked as running.
bool TRAR::FinishOperation(bool started, bool steps_succeeded) {
  // A walk left by an exception is over all the same.
  Processing = false;
  if (!started) return false;
  archive_information_->scanned_ = true;
  // The close runs inside AtBoundary, so an exception from an OnError handler during the close
  // turns into false.
  return AtBoundary([this] { return CloseArchive(); }) && steps_succeeded;
}

bool TRAR::OpenFile(const std::string& file_name) {
  // Cleared on entry so that an Abort left over from an earlier operation does not stop this one.
  aborted_ = false;
  bool started = false;
  const bool steps_succeeded = AtBoundary([&] {
    if (!EngineReady()) return false;
    archive_information_->Reset();
    archive_information_->file_name_ = file_name;
    // Set only after the name is stored: a failed engine load returns before it, and
    // FinishOperation then closes nothing.
    started = true;
    // Mode 0 is the engine's skip mode: each header is read, passed to CollectFileInfo, and
    // skipped without unpacking.
    return OpenArchive(false) && ReadArchiveProperties() && ProcessArchive(0, nullptr, L"", false);
  });
  return FinishOperation(started, steps_succeeded);
}

std::wstring TRAR::HeaderWideName() const {
  const wchar_t* name = HeaderData->FileNameW;
  // Bounded by the array size: a name that fills all 1024 characters without a zero is taken as
  // those 1024 characters.
  return std::wstring(name, std::find(name, name + kHeaderNameCapacity, L'\0'));
}

bool TRAR::ProcessArchive(int mode, const TStrings* files, const std::wstring& path, bool restore_folder) {
  Processing = true;
  bool walk_succeeded = true;
  bool all_processed = true;
  int process_code = 0;
  bool first_read = true;
  // Every walk joins split files afresh: a part met first in this walk must not add to the total that
  // an earlier walk left behind.
  SplitPackSize = 0;
  ProgressInfo.ArchiveBytesTotal = archive_information_->uncompressed_size_;
  while (process_code == 0 && walk_succeeded && !aborted_) {
    // No comment or link-target buffers are offered for file headers, so the engine writes none
    // into stale pointers.
    HeaderData->CmtBuf = nullptr;
    HeaderData->CmtBufSize = 0;
    HeaderData->RedirName = nullptr;
    HeaderData->RedirNameSize = 0;
    const int read_code = engine_.RARReadHeaderEx(ArchiveHandle, HeaderData.get());
    // Taken from the first read even when that read fails; the password request uses it as a
    // fallback name.
    if (first_read) {
      FirstFileName = HeaderWideName();
      first_read = false;
    }
    // The end of the archive is neither an error nor reported.
    if (read_code == ERAR_END_ARCHIVE) break;
    DoError(read_code, roListFiles);
    if (read_code != 0) {
      // The record still holds the previous header (or garbage): listing or processing it would
      // report that file a second time and count it twice.
      walk_succeeded = false;
      break;
    }
    if (mode == RAR_SKIP) CollectFileInfo();

    const std::wstring name_in_archive = HeaderWideName();
    ProgressInfo.FileName = name_in_archive;
    ProgressInfo.FileBytesDone = 0;
    // The unpacked size joins its high and low 32-bit halves.
    ProgressInfo.FileBytesTotal = MakeInt64(HeaderData->UnpSizeHigh, HeaderData->UnpSize);

    if (mode == RAR_EXTRACT) {
      // What is checked is what the engine gets: the name with its "." and ".." steps resolved, and the
      // folder it must stay in, which also bounds where the engine lets the archive's links point.
      std::wstring dest_name =
          ContainedDestinationName(BuildDestinationName(path, name_in_archive, restore_folder), path);
      // A copy, because RARProcessFileW takes a non-const pointer.
      std::wstring dest_folder = path;
      const ExtractDecision decision =
          dest_name.empty() ? ExtractDecision::Skip : ShouldExtractFile(dest_name, files, path);
      if (decision == ExtractDecision::MalformedMask) {
        walk_succeeded = false;
        break;
      }
      if (decision == ExtractDecision::Extract) {
        process_code = engine_.RARProcessFileW(ArchiveHandle, RAR_EXTRACT, dest_folder.data(), dest_name.data());
        if (OnFileProcessed) OnFileProcessed(this, name_in_archive, roExtract, process_code);
      } else {
        // Skipped files still go through RAR_SKIP, so the engine moves on to the next header.
        process_code = engine_.RARProcessFileW(ArchiveHandle, RAR_SKIP, nullptr, nullptr);
      }
    } else {
      process_code = engine_.RARProcessFileW(ArchiveHandle, mode, nullptr, nullptr);
      if (OnFileProcessed) OnFileProcessed(this, name_in_archive, mode == RAR_SKIP ? roListFiles : roTest, process_code);
    }
    // With ForceTestToEnd a failed file still makes the result false through all_processed, but
    // the walk goes on to the next header.
    if (process_code != 0) all_processed = false;
    if (ForceTestToEnd) process_code = 0;
    if (process_code != 0) walk_succeeded = false;
    // Reported with roListFiles whatever the mode, zero included.
    DoError(process_code, roListFiles);
  }
  Processing = false;
  return walk_succeeded && all_processed;
}

void TRAR::CollectFileInfo() {
  RARHeaderDataEx& header = *HeaderData;
  TRARArchiveInformation& info = *archive_information_;
  const UINT flags = header.Flags;
  // May be replaced below by the joined size of a split file.
  int64_t packed_size = MakeInt64(header.PackSizeHigh, header.PackSize);

  if (ReadMultiVolumeToEnd) {
    const bool continued_from_previous = flags & RHDF_SPLITBEFORE;
    const bool continued_in_next = flags & RHDF_SPLITAFTER;
    if (continued_in_next) {
      // Example: a file packed as parts of 100, 100 and 50 bytes. The first part sets 100, the
      // middle part (split both ways) raises it to 200, and the last part, split only before, is
      // reported with 250.
      SplitPackSize = continued_from_previous ? SplitPackSize + packed_size : packed_size;
      return;
    }
    if (continued_from_previous) {
      packed_size = SplitPackSize + packed_size;
      SplitPackSize = 0;  // the file is complete; a stray last part later must not inherit its total
      // Written back so that the header record carries the joined size in its two 32-bit halves.
      header.PackSize = static_cast<UINT>(static_cast<uint64_t>(packed_size) & 0xFFFFFFFFu);
      header.PackSizeHigh = static_cast<UINT>(static_cast<uint64_t>(packed_size) >> 32);
    }
  }

  const UINT version = header.UnpVer;
  // UnpVer is major * 10 + minor, so 29 becomes 2.9; only a higher version than any seen so far
  // replaces the stored one.
  if (version > info.archiver_major_version_ * 10 + info.archiver_minor_version_) {
    info.archiver_minor_version_ = version % 10;
    info.archiver_major_version_ = version / 10;
  }
  if (flags & RHDF_ENCRYPTED) info.encryption_ = true;
  if (flags & RHDF_SOLID) info.solid_ = true;
  const std::string host_text = HostOSText(header.HostOS);
  // Overwritten by every header, so it ends up as the host of the last listed file.
  info.host_os_ = host_text;

  // A header counts as a folder either by its flag bits or by attribute value 16.
  const bool is_directory = (flags & RHDF_DICTMASK) == RHDF_DIRECTORY || header.FileAttr == 16;
  if (!is_directory) {
    ++info.total_files_;
    // Left unchanged when HeaderDictionarySize gives no value for this header.
    if (const auto dictionary = HeaderDictionarySize(flags, header.DictSize)) info.dictionary_size_ = *dictionary;
  }
  const int64_t unpacked_size = MakeInt64(header.UnpSizeHigh, header.UnpSize);
  info.compressed_size_ += packed_size;
  info.uncompressed_size_ += unpacked_size;
  if (flags & (RHDF_SPLITBEFORE | RHDF_SPLITAFTER)) info.multi_volume_ = true;
  if (header.CmtSize > 0) info.file_comment_ = true;

  TRARFileItem item;
  // Bounded like the wide name, in case the 8-bit name fills its array without a zero.
  item.FileName.assign(header.FileName, strnlen(header.FileName, kHeaderNameCapacity));
  item.FileNameW = HeaderWideName();
  item.PackedSize = packed_size;
  item.UnpackedSize = unpacked_size;
  item.HostOS = host_text;
  item.CRC32 = CrcText(header.FileCRC);
  item.Attributes = static_cast<int32_t>(header.FileAttr);
  // The component never hands the engine a comment buffer for file headers, so there is nothing to read.
  item.Comment.clear();
  item.Time = DosDateTimeToDateTime(header.FileTime);
  item.CompressionMethod = header.Method;
  item.UnpackVersion = header.UnpVer;
  item.Encrypted = flags & RHDF_ENCRYPTED;
  if (OnListFile) OnListFile(this, item);
}

// ---- Extraction ------------------------------------------------------------------------------------

bool TRAR::Extract(const std::wstring& path, bool restore_folder, const TStrings* files) {
  aborted_ = false;
  bool started = false;
  const bool steps_succeeded = AtBoundary([&] {
    // An empty path fails before started is set, so FinishOperation does not close the archive.
    if (!EngineReady() || path.empty()) return false;
    std::wstring folder = path;
    // Example: "/tmp/out" becomes "/tmp/out/" before it is joined with archive names and used as
    // the containing folder.
    if (folder.back() != L'/') folder += L'/';
    started = true;
    return OpenArchive(true) && ReadArchiveProperties() && ProcessArchive(RAR_EXTRACT, files, folder, restore_folder);
  });
  return FinishOperation(started, steps_succeeded);
}

TRAR::ExtractDecision TRAR::ShouldExtractFile(const std::wstring& dest_name, const TStrings* files,
                                               const std::wstring& folder) {
  // A destination outside the folder is skipped whatever Files says.
  if (!LiesInsideFolder(dest_name, folder)) return ExtractDecision::Skip;

  // The exact archive name in Files selects the file without any mask; otherwise every mask is
  // tried against the destination name, and the loop does not stop at a match, so a malformed mask
  // anywhere ends the walk.
  if (files != nullptr && files->IndexOf(HeaderWideName()) < 0) {
    bool selected = false;
    bool malformed = false;
    for (int i = 0; i < files->Count(); ++i) {
      switch (MatchesMask(dest_name, files->Strings(i))) {
        case MaskResult::Match:
          selected = true;
          break;
        case MaskResult::Malformed:
          malformed = true;
          break;
        case MaskResult::NoMatch:
          break;
      }
    }
    if (malformed) return ExtractDecision::MalformedMask;
    if (!selected) return ExtractDecision::Skip;
  }

  // A file not yet on disk is extracted without asking.
  if (!TargetFileExists(dest_name)) return ExtractDecision::Extract;

  const TRARReplaceData on_disk{dest_name, GetFileSize64(dest_name), GetFileDateTime(dest_name)};
  const TRARReplaceData in_archive{dest_name, MakeInt64(HeaderData->UnpSizeHigh, HeaderData->UnpSize),
                                  DosDateTimeToDateTime(HeaderData->FileTime)};
  // With no handler, existing files are skipped.
  TRARReplaceAction action = rrSkip;
  // The archive entry travels as ExistingData and the file on disk as NewData; handlers rely on it.
  if (OnReplace) OnReplace(this, in_archive, on_disk, action);
  switch (action) {
    case rrCancel:
      // Cancel aborts the whole walk, not just this file.
      Abort();
      return ExtractDecision::Skip;
    case rrOverwrite:
      return ExtractDecision::Extract;
    default:
      return ExtractDecision::Skip;
  }
}

// ---- Engine callback -------------------------------------------------------------------------------

int TRAR::EngineCallbackProc(UINT msg, LPARAM user_data, LPARAM p1, LPARAM p2) {
  // Nothing may unwind through the engine's C frames.
  try {
    // user_data carries the object that OpenArchive and RARSetCallback passed as UserData.
    auto* self = reinterpret_cast<TRAR*>(user_data);
    if (self == nullptr) return kAnswerStop;
    return self->EngineCallback(msg, user_data, p1, p2);
  } catch (...) {
    return kAnswerStop;
  }
}

int TRAR::EngineCallback(UINT msg, LPARAM /*UserData*/, LPARAM p1, LPARAM p2) {
  TRARArchiveInformation& info = *archive_information_;
  int answer = kAnswerContinue;
  bool cancel = false;

  switch (msg) {
    case UCM_CHANGEVOLUME: {
      char* buffer = reinterpret_cast<char*>(p1);
      if (buffer == nullptr) return kAnswerStop;
      const std::string engine_name(buffer, strnlen(buffer, kVolumeNameCapacity));
      if (p2 == RAR_VOL_ASK) {
        // A volume asked for before the scan has finished, with ReadMultiVolumeToEnd off, is
        // refused.
        if (!info.scanned_ && !ReadMultiVolumeToEnd) return kAnswerStop;
        std::string name_back = engine_name;
        // Any walk, extraction included, stops at a missing volume by itself under this option; the
        // handler is asked only when the option is cleared.
        if (AutoNextVolumeOnList && Processing) {
          aborted_ = true;
        } else if (OnNextVolumeRequired) {
          std::string new_name;
          OnNextVolumeRequired(this, engine_name, new_name, cancel);
          // The handler's name replaces the engine's, even when the handler leaves it empty.
          name_back = new_name;
        }
        // Example with the 1024-byte buffer: a 1023-character name fits with its zero; a
        // 1024-character name does not.
        if (name_back.size() < kVolumeNameCapacity) {
          std::memcpy(buffer, name_back.c_str(), name_back.size() + 1);
        } else {
          // A cut name would send the engine to some other file: refuse the request instead.
          cancel = true;
        }
        if (aborted_ || cancel) {
          aborted_ = true;
          answer = kAnswerStop;
        }
      } else if (p2 == RAR_VOL_NOTIFY) {
        if (OnVolumeChanged) OnVolumeChanged(this, engine_name);
      }
      break;
    }
    case UCM_PROCESSDATA: {
      // The byte count arrives in p2 and is read as a signed 32-bit value before widening.
      const int64_t bytes = static_cast<int32_t>(p2);
      ProgressInfo.FileBytesDone += bytes;
      ProgressInfo.ArchiveBytesDone += bytes;
      if (OnProgress)
        OnProgress(this, ProgressInfo.FileName, ProgressInfo.ArchiveBytesTotal, ProgressInfo.ArchiveBytesDone,
                   ProgressInfo.FileBytesTotal, ProgressInfo.FileBytesDone);
      answer = aborted_ ? kAnswerStop : kAnswerContinue;
      break;
    }
    case UCM_NEEDPASSWORD: {
      std::wstring name_offered;
      // Before the scan has finished, a password request can only be for the headers, so the
      // archive itself is named and header_encrypted_ is set.
      if (!info.scanned_) {
        info.header_encrypted_ = true;
        name_offered = WideFromNarrow(info.file_name_);
      } else {
        name_offered = ProgressInfo.FileName;
      }
      // Falls back to the first header's name when no name is known.
      if (name_offered.empty()) name_offered = FirstFileName;
      std::string password;
      if (OnPasswordRequired) OnPasswordRequired(this, !info.scanned_, name_offered, password, cancel);
      char* buffer = reinterpret_cast<char*>(p1);
      // Leaves room for the zero. Example: with p2 = 128, a 200-character password is cut to 127
      // characters.
      if (buffer != nullptr && p2 >= 1) {
        const size_t length = std::min(password.size(), static_cast<size_t>(p2 - 1));
        std::memcpy(buffer, password.data(), length);
        buffer[length] = '\0';
      }
      if (aborted_ || cancel) {
        aborted_ = true;
        answer = kAnswerStop;
      }
      break;
    }
    default:
      break;
  }
  // Once aborted_ is set, every later callback answers stop, progress and volume notices included.
  return aborted_ ? kAnswerStop : answer;
}

}  // namespace orvelle::component
