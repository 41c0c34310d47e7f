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

#include "LibraryHandle.h"
#include "RAR_DLL.h"
#include "StringLists.h"

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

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

using TOnRARError = std::function<void(TRAR* Sender, int32_t ErrorCode, TRAROperation Operation)>;
using TOnRARListFile = std::function<void(TRAR* Sender, const TRARFileItem& FileInformation)>;
using TOnRARPasswordRequired = std::function<void(TRAR* Sender, bool HeaderPassword, const std::wstring& FileName,
                                                  std::string& NewPassword, bool& Cancel)>;
using TOnRARNextVolumeRequired =
    std::function<void(TRAR* Sender, const std::string& requiredFileName, std::string& newFileName, bool& Cancel)>;
using TOnRARProcess =
    std::function<void(TRAR* Sender, const std::wstring& FileName, int64_t ArchiveBytesTotal, int64_t ArchiveBytesDone,
                       int64_t FileBytesTotal, int64_t FileBytesDone)>;
using TOnRARReplace = std::function<void(TRAR* Sender, const TRARReplaceData& ExistingData,
                                         const TRARReplaceData& NewData, TRARReplaceAction& Action)>;
using TOnRARVolumeChanged = std::function<void(TRAR* Sender, const std::string& NewVolumeName)>;
using TOnRARFileProcessed =
    std::function<void(TRAR* Sender, const std::wstring& FileName, TRAROperation Operation, int32_t Result)>;

// Shows the component's one message of its own (the engine-version warning). The default writes it to
// standard error; the window installs a message box.
using TRARMessageHook = std::function<void(const std::string& Caption, const std::string& Text)>;
void SetRARMessageHook(TRARMessageHook Hook);

// What is known of the archive last opened. Only TRAR writes it.
class TRARArchiveInformation {
 public:
  TRARArchiveInformation() { Reset(); }
  void Reset();

  const std::string& FileName() const { return FFileName; }
  uint32_t ArchiverMajorVersion() const { return FArchiverMajorVersion; }
  uint32_t ArchiverMinorVersion() const { return FArchiverMinorVersion; }
  int64_t DictionarySize() const { return FDictionarySize; }
  bool Encryption() const { return FEncryption; }
  bool Solid() const { return FSolid; }
  const std::string& HostOS() const { return FHostOS; }
  int32_t TotalFiles() const { return FTotalFiles; }
  int64_t CompressedSize() const { return FCompressedSize; }
  int64_t UnCompressedSize() const { return FUnCompressedSize; }
  bool HeaderEncrypted() const { return FHeaderEncrypted; }
  bool MultiVolume() const { return FMultiVolume; }
  bool ArchiveComment() const { return FArchiveComment; }
  bool FileComment() const { return FFileComment; }
  const std::string& Comment() const { return FComment; }
  bool Signed() const { return FSigned; }
  bool Locked() const { return FLocked; }
  bool Recovery() const { return FRecovery; }
  bool SFX() const { return FSFX; }
  bool Scanned() const { return FScanned; }

 private:
  friend class TRAR;
  bool FScanned = false;
  std::string FFileName;
  uint32_t FArchiverMajorVersion = 0;
  uint32_t FArchiverMinorVersion = 0;
  int64_t FDictionarySize = 0;
  bool FEncryption = false;
  bool FSolid = false;
  std::string FHostOS;
  int32_t FTotalFiles = 0;
  int64_t FCompressedSize = 0;
  int64_t FUnCompressedSize = 0;
  bool FHeaderEncrypted = false;
  bool FMultiVolume = false;
  bool FArchiveComment = false;
  bool FFileComment = false;
  std::string FComment;
  bool FSigned = false;
  bool FLocked = false;
  bool FRecovery = false;
  bool FSFX = false;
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
  TRARArchiveInformation& ArchiveInformation() { return *FArchiveInformation; }
  const TRARArchiveInformation& ArchiveInformation() const { return *FArchiveInformation; }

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
  bool OpenFile(const std::string& FileName);
  // Extracts the archive last opened into Path, all files (Files null) or those Files names or matches.
  // An abort alone does not make it false: test Aborted() afterwards.
  bool Extract(const std::wstring& Path, bool RestoreFolder, const TStrings* Files);
  // Only sets the abort flag; safe to call from any event handler.
  void Abort() { FAborted = true; }
  bool Aborted() const { return FAborted; }

  bool LoadDLL();
  void UnloadDLL();
  bool IsDLLLoaded() const { return DllHandle.IsLoaded(); }

 private:
  friend struct TRARTestAccess;

  void DoError(int32_t ErrorCode, TRAROperation Operation);
  // Loads the engine when it is not yet; reports EngineNotLoaded when that fails.
  bool EngineReady();
  // Ends OpenFile or Extract after their steps, thrown out of or not: clears the walk and, when the
  // steps got as far as naming the archive, closes it. True when the steps and the close succeeded.
  bool FinishOperation(bool Started, bool StepsSucceeded);
  bool OpenArchive(bool ExtractMode);
  bool IsArchiveOpen() const;
  bool CloseArchive();
  bool ReadArchiveProperties();
  bool ProcessArchive(int Mode, const TStrings* Files, const std::wstring& Path, bool RestoreFolder);
  void CollectFileInfo();
  // What the extraction walk does with the current header.
  enum class TExtractDecision { Extract, Skip, MalformedMask };
  TExtractDecision ShouldExtractFile(const std::wstring& DestName, const TStrings* Files, const std::wstring& Folder);
  std::wstring HeaderWideName() const;
  int EngineCallback(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2);
  static int EngineCallbackProc(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2);

  TLibraryHandle DllHandle;
  void* ArchiveHandle = nullptr;
  std::unique_ptr<RARHeaderDataEx> HeaderData;            // reused for every header read
  std::unique_ptr<RAROpenArchiveDataEx> OpenArchiveData;  // reused for every open
  std::unique_ptr<TRARArchiveInformation> FArchiveInformation;
  bool Processing = false;
  int64_t SplitPackSize = 0;
  std::wstring FirstFileName;
  std::unique_ptr<char[]> CommentBuffer;  // 65536 bytes, taken on the first open
  TRARProgressInfo ProgressInfo;
  TRAREngineEntryPoints Engine;  // the twelve entry points, bound by LoadDLL
  bool FAborted = false;
};

#endif
