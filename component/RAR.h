// TRAR: the archive component. It loads the engine library at run time, walks an archive's headers
// through it, gathers archive information, decides which files to extract and reports everything
// through its events. No toolkit code lives here.
//
// Threading: everything runs on the caller's thread; events are raised synchronously, some of them
// from inside engine calls. A handler may call Abort(); it must not start another OpenFile or Extract.
#ifndef ORVELLE_RAR_H
#define ORVELLE_RAR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DosDateTime.h"
#include "LibraryHandle.h"
#include "RAR_DLL.h"
#include "StringLists.h"

namespace orvelle::component {

enum TRAROperation { roLoadDLL = 0, roOpenArchive = 1, roCloseArchive = 2, roListFiles = 3, roExtract = 4, roTest = 5 };
enum TRARReplaceAction { rrCancel = 0, rrOverwrite = 1, rrSkip = 2 };

struct TRARProgressInfo {
  int64_t FileBytesDone = 0;
  int64_t FileBytesTotal = 0;
  std::wstring FileName;
  int64_t ArchiveBytesDone = 0;
  int64_t ArchiveBytesTotal = 0;
};

struct TRARFileItem {
  std::string FileName;    // 8-bit name
  std::wstring FileNameW;  // full name inside the archive
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  std::string HostOS;
  std::string CRC32;  // upper-case hexadecimal, no leading zeros
  int32_t Attributes = 0;
  std::string Comment;
  TDateTime Time = 0;
  uint32_t CompressionMethod = 0;  // 48 ('0', stored) to 53 ('5', best)
  uint32_t UnpackVersion = 0;      // major * 10 + minor
  bool Encrypted = false;
};

struct TRARReplaceData {
  std::wstring FileName;
  int64_t Size = 0;
  TDateTime Time = 0;
};

class TRAR;

using TOnRARError = std::function<void(TRAR* sender, int32_t error_code, TRAROperation operation)>;
using TOnRARListFile = std::function<void(TRAR* sender, const TRARFileItem& file_information)>;
using TOnRARPasswordRequired = std::function<void(TRAR* sender, bool header_password, const std::wstring& file_name,
                                                  std::string& new_password, bool& cancel)>;
using TOnRARNextVolumeRequired =
    std::function<void(TRAR* sender, const std::string& required_file_name, std::string& new_file_name, bool& cancel)>;
using TOnRARProcess =
    std::function<void(TRAR* sender, const std::wstring& file_name, int64_t archive_bytes_total, int64_t archive_bytes_done,
                       int64_t file_bytes_total, int64_t file_bytes_done)>;
using TOnRARReplace = std::function<void(TRAR* sender, const TRARReplaceData& existing_data,
                                         const TRARReplaceData& new_data, TRARReplaceAction& action)>;
using TOnRARVolumeChanged = std::function<void(TRAR* sender, const std::string& new_volume_name)>;
using TOnRARFileProcessed =
    std::function<void(TRAR* sender, const std::wstring& file_name, TRAROperation operation, int32_t result)>;

// Shows the component's one message of its own (the engine-version warning). The default writes it to
// standard error; the window installs a message box.
using RARMessageHook = std::function<void(const std::string& caption, const std::string& text)>;
void SetRARMessageHook(RARMessageHook hook);

// What is known of the archive last opened. Only TRAR writes it.
class TRARArchiveInformation {
 public:
  TRARArchiveInformation() { Reset(); }
  void Reset();

  const std::string& FileName() const { return file_name_; }
  uint32_t ArchiverMajorVersion() const { return archiver_major_version_; }
  uint32_t ArchiverMinorVersion() const { return archiver_minor_version_; }
  int64_t DictionarySize() const { return dictionary_size_; }
  bool Encryption() const { return encryption_; }
  bool Solid() const { return solid_; }
  const std::string& HostOS() const { return host_os_; }
  int32_t TotalFiles() const { return total_files_; }
  int64_t CompressedSize() const { return compressed_size_; }
  int64_t UnCompressedSize() const { return uncompressed_size_; }
  bool HeaderEncrypted() const { return header_encrypted_; }
  bool MultiVolume() const { return multi_volume_; }
  bool ArchiveComment() const { return archive_comment_; }
  bool FileComment() const { return file_comment_; }
  const std::string& Comment() const { return comment_; }
  bool Signed() const { return signed_; }
  bool Locked() const { return locked_; }
  bool Recovery() const { return recovery_; }
  bool SFX() const { return sfx_; }
  bool Scanned() const { return scanned_; }

 private:
  friend class TRAR;
  bool scanned_ = false;
  std::string file_name_;
  uint32_t archiver_major_version_ = 0;
  uint32_t archiver_minor_version_ = 0;
  int64_t dictionary_size_ = 0;
  bool encryption_ = false;
  bool solid_ = false;
  std::string host_os_;
  int32_t total_files_ = 0;
  int64_t compressed_size_ = 0;
  int64_t uncompressed_size_ = 0;
  bool header_encrypted_ = false;
  bool multi_volume_ = false;
  bool archive_comment_ = false;
  bool file_comment_ = false;
  std::string comment_;
  bool signed_ = false;
  bool locked_ = false;
  bool recovery_ = false;
  bool sfx_ = false;
};

class TRAR {
 public:
  TRAR();
  ~TRAR();
  TRAR(const TRAR&) = delete;
  TRAR& operator=(const TRAR&) = delete;

  // Published properties.
  std::wstring Version() const { return L"2.0"; }
  bool ReadMultiVolumeToEnd = true;
  bool AutoNextVolumeOnList = true;
  bool ForceTestToEnd = true;
  std::string DllName = "libunrar.so";  // file name or path of the engine library
  TRARArchiveInformation& ArchiveInformation() { return *archive_information_; }
  const TRARArchiveInformation& ArchiveInformation() const { return *archive_information_; }

  TOnRARError OnError;
  TOnRARListFile OnListFile;
  TOnRARPasswordRequired OnPasswordRequired;
  TOnRARNextVolumeRequired OnNextVolumeRequired;
  TOnRARProcess OnProgress;
  TOnRARReplace OnReplace;
  TOnRARVolumeChanged OnVolumeChanged;
  TOnRARFileProcessed OnFileProcessed;

  // Opens the archive at FileName (8-bit path) in list mode and scans every header. True only when
  // every step succeeded; the archive is closed again before it returns.
  bool OpenFile(const std::string& file_name);
  // Extracts the archive last opened into Path, all files (Files null) or those Files names or matches.
  // An abort alone does not make it false: test Aborted() afterwards.
  bool Extract(const std::wstring& path, bool restore_folder, const TStrings* files);
  // Only sets the abort flag; safe to call from any event handler.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

  bool LoadDLL();
  void UnloadDLL();
  bool IsDLLLoaded() const { return DllHandle.IsLoaded(); }

 private:
  friend struct RARTestAccess;

  void DoError(int32_t error_code, TRAROperation operation);
  // Loads the engine when it is not yet; reports EngineNotLoaded when that fails.
  bool EngineReady();
  // Ends OpenFile or Extract after their steps, thrown out of or not: clears the walk and, when the
  // steps got as far as naming the archive, closes it. True when the steps and the close succeeded.
  bool FinishOperation(bool started, bool steps_succeeded);
  bool OpenArchive(bool extract_mode);
  bool IsArchiveOpen() const;
  bool CloseArchive();
  bool ReadArchiveProperties();
  bool ProcessArchive(int mode, const TStrings* files, const std::wstring& path, bool restore_folder);
  void CollectFileInfo();
  // What the extraction walk does with the current header.
  enum class ExtractDecision { Extract, Skip, MalformedMask };
  ExtractDecision ShouldExtractFile(const std::wstring& dest_name, const TStrings* files, const std::wstring& folder);
  std::wstring HeaderWideName() const;
  int EngineCallback(UINT msg, LPARAM user_data, LPARAM p1, LPARAM p2);
  static int EngineCallbackProc(UINT msg, LPARAM user_data, LPARAM p1, LPARAM p2);

  LibraryHandle DllHandle;
  void* ArchiveHandle = nullptr;
  std::unique_ptr<RARHeaderDataEx> HeaderData;            // reused for every header read
  std::unique_ptr<RAROpenArchiveDataEx> OpenArchiveData;  // reused for every open
  std::unique_ptr<TRARArchiveInformation> archive_information_;
  bool Processing = false;
  int64_t SplitPackSize = 0;
  std::wstring FirstFileName;
  std::unique_ptr<char[]> CommentBuffer;  // 65536 bytes, taken on the first open
  TRARProgressInfo ProgressInfo;
  EngineEntryPoints engine_;  // the twelve entry points, bound by LoadDLL
  bool aborted_ = false;
};

}  // namespace orvelle::component

#endif
