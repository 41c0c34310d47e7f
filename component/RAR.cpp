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

namespace {

constexpr const char* EngineDownloadAddress = "https://orvelle.org/engine";
constexpr int OldestSupportedEngineVersion = 4;
constexpr int32_t EngineNotLoaded = 99;
constexpr UINT CommentBufferSize = 65536;
constexpr size_t HeaderNameCapacity = 1024;   // characters of FileName / FileNameW in a header record
constexpr size_t VolumeNameCapacity = 1024;   // bytes of the engine's volume-name buffer, zero included
constexpr int AnswerContinue = 0;
constexpr int AnswerStop = -1;

// Archive flag -> property, applied in this order; a clear bit leaves the property as it was.
struct TArchiveFlagProperty {
  UINT Bit;
  bool TRARArchiveInformation::*Property;
};

void DefaultMessageHook(const std::string& Caption, const std::string& Text) {
  std::cerr << Caption << ": " << Text << std::endl;
}

TRARMessageHook& MessageHook() {
  static TRARMessageHook Hook = DefaultMessageHook;
  return Hook;
}

void ShowMessage(const std::string& Caption, const std::string& Text) {
  const TRARMessageHook& Hook = MessageHook();
  if (Hook)
    Hook(Caption, Text);
  else
    DefaultMessageHook(Caption, Text);
}

template <typename T>
bool Bind(const TLibraryHandle& Library, const char* Name, T& EntryPoint) {
  EntryPoint = reinterpret_cast<T>(Library.Symbol(Name));
  return EntryPoint != nullptr;
}

}  // namespace

void SetRARMessageHook(TRARMessageHook Hook) { MessageHook() = Hook ? std::move(Hook) : DefaultMessageHook; }

void TRARArchiveInformation::Reset() {
  FScanned = false;
  FFileName.clear();
  FArchiverMajorVersion = 0;
  FArchiverMinorVersion = 0;
  FDictionarySize = 0;
  FEncryption = false;
  FSolid = false;
  FHostOS.clear();
  FTotalFiles = 0;
  FCompressedSize = 0;
  FUnCompressedSize = 0;
  FHeaderEncrypted = false;
  FMultiVolume = false;
  FArchiveComment = false;
  FFileComment = false;
  FComment.clear();
  FSigned = false;
  FLocked = false;
  FRecovery = false;
  FSFX = false;
}

TRAR::TRAR()
    : HeaderData(std::make_unique<RARHeaderDataEx>()),
      OpenArchiveData(std::make_unique<RAROpenArchiveDataEx>()),
      FArchiveInformation(std::make_unique<TRARArchiveInformation>()) {
  std::memset(HeaderData.get(), 0, sizeof(RARHeaderDataEx));
  std::memset(OpenArchiveData.get(), 0, sizeof(RAROpenArchiveDataEx));
  FArchiveInformation->Reset();
}

TRAR::~TRAR() {
  try {
    CloseArchive();
  } catch (...) {
  }
  CommentBuffer.reset();
  UnloadDLL();
  FArchiveInformation.reset();
}

void TRAR::DoError(int32_t ErrorCode, TRAROperation Operation) {
  if (OnError) OnError(this, ErrorCode, Operation);
}

// ---- Engine library ------------------------------------------------------------------------------

bool TRAR::LoadDLL() {
  try {
    if (!DllHandle.Open(DllName)) return false;
    const bool AllBound = Bind(DllHandle, "RAROpenArchive", Engine.RAROpenArchive) &&
                          Bind(DllHandle, "RAROpenArchiveEx", Engine.RAROpenArchiveEx) &&
                          Bind(DllHandle, "RARCloseArchive", Engine.RARCloseArchive) &&
                          Bind(DllHandle, "RARReadHeader", Engine.RARReadHeader) &&
                          Bind(DllHandle, "RARReadHeaderEx", Engine.RARReadHeaderEx) &&
                          Bind(DllHandle, "RARProcessFile", Engine.RARProcessFile) &&
                          Bind(DllHandle, "RARProcessFileW", Engine.RARProcessFileW) &&
                          Bind(DllHandle, "RARSetCallback", Engine.RARSetCallback) &&
                          Bind(DllHandle, "RARSetChangeVolProc", Engine.RARSetChangeVolProc) &&
                          Bind(DllHandle, "RARSetProcessDataProc", Engine.RARSetProcessDataProc) &&
                          Bind(DllHandle, "RARSetPassword", Engine.RARSetPassword) &&
                          Bind(DllHandle, "RARGetDllVersion", Engine.RARGetDllVersion);
    if (!AllBound) {
      UnloadDLL();
      return false;
    }
    if (Engine.RARGetDllVersion() < OldestSupportedEngineVersion)
      ShowMessage("error", std::string("please download the newest \"libunrar.so\" file. See ") +
                               EngineDownloadAddress);
    return IsDLLLoaded();
  } catch (...) {
    return false;
  }
}

void TRAR::UnloadDLL() {
  DllHandle.Close();
  // Stale entry points would call into unmapped code.
  Engine = TRAREngineEntryPoints{};
}

// ---- Open archives ---------------------------------------------------------------------------------

bool TRAR::IsArchiveOpen() const {
  return ArchiveHandle != nullptr && RegularFileExists(FArchiveInformation->FFileName);
}

bool TRAR::OpenArchive(bool ExtractMode) {
  try {
    if (!CloseArchive()) return false;
  } catch (...) {
    return false;
  }
  try {
    ProgressInfo.FileBytesDone = 0;
    ProgressInfo.FileBytesTotal = 0;
    ProgressInfo.ArchiveBytesDone = 0;
    ProgressInfo.ArchiveBytesTotal = 0;
    ProgressInfo.FileName.clear();

    RAROpenArchiveDataEx& Data = *OpenArchiveData;
    std::memset(&Data, 0, sizeof Data);
    Data.OpenResult = 0;
    Data.OpenMode = ExtractMode ? RAR_OM_EXTRACT : (ReadMultiVolumeToEnd ? RAR_OM_LIST_INCSPLIT : RAR_OM_LIST);
    std::string ArchiveName = FArchiveInformation->FFileName;  // kept alive across the call
    Data.ArcName = ArchiveName.data();
    Data.ArcNameW = nullptr;
    if (!CommentBuffer) CommentBuffer = std::make_unique<char[]>(CommentBufferSize);
    Data.CmtBuf = CommentBuffer.get();
    Data.CmtBufSize = CommentBufferSize;
    Data.CmtState = 0;

    ArchiveHandle = Engine.RAROpenArchiveEx(&Data);
    Data.ArcName = nullptr;
    DoError(static_cast<int32_t>(Data.OpenResult), roOpenArchive);
    if (Data.OpenResult != 0 || !IsArchiveOpen()) return false;
    Engine.RARSetCallback(ArchiveHandle, &TRAR::EngineCallbackProc, reinterpret_cast<LPARAM>(this));
    return true;
  } catch (...) {
    return false;
  }
}

bool TRAR::CloseArchive() {
  try {
    // The handle alone decides: an archive whose file was removed while open still holds the engine's
    // resources and must be closed all the same.
    if (ArchiveHandle == nullptr) return true;
    const int Result = Engine.RARCloseArchive(ArchiveHandle);
    if (Result == 0) ArchiveHandle = nullptr;
    DoError(Result, roCloseArchive);
    return Result == 0 && !IsArchiveOpen();
  } catch (...) {
    return false;
  }
}

bool TRAR::ReadArchiveProperties() {
  try {
    static constexpr TArchiveFlagProperty FlagTable[] = {
        {ROADF_LOCK, &TRARArchiveInformation::FLocked},
        {ROADF_SIGNED, &TRARArchiveInformation::FSigned},
        {ROADF_RECOVERY, &TRARArchiveInformation::FRecovery},
        {ROADF_SOLID, &TRARArchiveInformation::FSolid},
        {ROADF_COMMENT, &TRARArchiveInformation::FArchiveComment},
        {ROADF_ENCHEADERS, &TRARArchiveInformation::FHeaderEncrypted},
    };
    TRARArchiveInformation& Info = *FArchiveInformation;
    const RAROpenArchiveDataEx& Data = *OpenArchiveData;
    for (const auto& Entry : FlagTable)
      if (Data.Flags & Entry.Bit) Info.*(Entry.Property) = true;

    Info.FSFX = IsExecutableFile(WideFromNarrow(Info.FFileName));

    switch (Data.CmtState) {
      case RAR_CMT_NONE:
        Info.FComment.clear();
        Info.FArchiveComment = false;
        return true;
      case RAR_CMT_READ:
        // Bounded: an engine that filled the whole buffer without a zero must not make us read past it.
        Info.FComment.assign(CommentBuffer.get(), strnlen(CommentBuffer.get(), CommentBufferSize));
        Info.FArchiveComment = true;
        return true;
      case ERAR_NO_MEMORY:
      case ERAR_BAD_DATA:
      case ERAR_UNKNOWN_FORMAT:
      case ERAR_SMALL_BUF:
        DoError(static_cast<int32_t>(Data.CmtState), roOpenArchive);
        return false;
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

// ---- The walk --------------------------------------------------------------------------------------

bool TRAR::OpenFile(const std::string& FileName) {
  FAborted = false;
  try {
    if (!IsDLLLoaded()) LoadDLL();
    if (!IsDLLLoaded()) {
      DoError(EngineNotLoaded, roLoadDLL);
      return false;
    }
    FArchiveInformation->Reset();
    FArchiveInformation->FFileName = FileName;
    const bool StepsSucceeded = OpenArchive(false) && ReadArchiveProperties() && ProcessArchive(0, nullptr, L"", false);
    FArchiveInformation->FScanned = true;
    const bool Closed = CloseArchive();
    return StepsSucceeded && Closed;
  } catch (...) {
    CloseArchive();
    return false;
  }
}

std::wstring TRAR::HeaderWideName() const {
  const wchar_t* Name = HeaderData->FileNameW;
  return std::wstring(Name, std::find(Name, Name + HeaderNameCapacity, L'\0'));
}

bool TRAR::ProcessArchive(int Mode, const TStrings* Files, const std::wstring& Path, bool RestoreFolder) {
  Processing = true;
  bool WalkSucceeded = true;
  bool AllProcessed = true;
  int ProcessCode = 0;
  bool FirstRead = true;
  // Every walk joins split files afresh: a part met first in this walk must not add to the total that
  // an earlier walk left behind.
  SplitPackSize = 0;
  try {
    ProgressInfo.ArchiveBytesTotal = FArchiveInformation->FUnCompressedSize;
    while (ProcessCode == 0 && WalkSucceeded && !FAborted) {
      HeaderData->CmtBuf = nullptr;
      HeaderData->CmtBufSize = 0;
      HeaderData->RedirName = nullptr;
      HeaderData->RedirNameSize = 0;
      const int ReadCode = Engine.RARReadHeaderEx(ArchiveHandle, HeaderData.get());
      if (FirstRead) {
        FirstFileName = HeaderWideName();
        FirstRead = false;
      }
      if (ReadCode == ERAR_END_ARCHIVE) break;
      DoError(ReadCode, roListFiles);
      if (ReadCode != 0) {
        // The record still holds the previous header (or garbage): listing or processing it would
        // report that file a second time and count it twice.
        WalkSucceeded = false;
        break;
      }
      if (Mode == RAR_SKIP) CollectFileInfo();

      const std::wstring NameInArchive = HeaderWideName();
      ProgressInfo.FileName = NameInArchive;
      ProgressInfo.FileBytesDone = 0;
      ProgressInfo.FileBytesTotal = MakeInt64(HeaderData->UnpSizeHigh, HeaderData->UnpSize);

      if (Mode == RAR_EXTRACT) {
        // What is checked is what the engine gets: the name with its "." and ".." steps resolved, and the
        // folder it must stay in, which also bounds where the engine lets the archive's links point.
        std::wstring DestName =
            ContainedDestinationName(BuildDestinationName(Path, NameInArchive, RestoreFolder), Path);
        std::wstring DestFolder = Path;
        const TExtractDecision Decision =
            DestName.empty() ? TExtractDecision::Skip : ShouldExtractFile(DestName, Files, Path);
        if (Decision == TExtractDecision::MalformedMask) {
          WalkSucceeded = false;
          break;
        }
        if (Decision == TExtractDecision::Extract) {
          ProcessCode = Engine.RARProcessFileW(ArchiveHandle, RAR_EXTRACT, DestFolder.data(), DestName.data());
          if (OnFileProcessed) OnFileProcessed(this, NameInArchive, roExtract, ProcessCode);
        } else {
          ProcessCode = Engine.RARProcessFileW(ArchiveHandle, RAR_SKIP, nullptr, nullptr);
        }
      } else {
        ProcessCode = Engine.RARProcessFileW(ArchiveHandle, Mode, nullptr, nullptr);
        if (OnFileProcessed) OnFileProcessed(this, NameInArchive, Mode == RAR_SKIP ? roListFiles : roTest, ProcessCode);
      }
      if (ProcessCode != 0) AllProcessed = false;
      if (ForceTestToEnd) ProcessCode = 0;
      if (ProcessCode != 0) WalkSucceeded = false;
      DoError(ProcessCode, roListFiles);
    }
  } catch (...) {
    WalkSucceeded = false;
  }
  Processing = false;
  return WalkSucceeded && AllProcessed;
}

void TRAR::CollectFileInfo() {
  RARHeaderDataEx& Header = *HeaderData;
  TRARArchiveInformation& Info = *FArchiveInformation;
  const UINT Flags = Header.Flags;
  int64_t PackedSize = MakeInt64(Header.PackSizeHigh, Header.PackSize);

  if (ReadMultiVolumeToEnd) {
    const bool ContinuedFromPrevious = Flags & RHDF_SPLITBEFORE;
    const bool ContinuedInNext = Flags & RHDF_SPLITAFTER;
    if (ContinuedInNext) {
      SplitPackSize = ContinuedFromPrevious ? SplitPackSize + PackedSize : PackedSize;
      return;
    }
    if (ContinuedFromPrevious) {
      PackedSize = SplitPackSize + PackedSize;
      SplitPackSize = 0;  // the file is complete; a stray last part later must not inherit its total
      Header.PackSize = static_cast<UINT>(static_cast<uint64_t>(PackedSize) & 0xFFFFFFFFu);
      Header.PackSizeHigh = static_cast<UINT>(static_cast<uint64_t>(PackedSize) >> 32);
    }
  }

  const UINT Version = Header.UnpVer;
  if (Version > Info.FArchiverMajorVersion * 10 + Info.FArchiverMinorVersion) {
    Info.FArchiverMinorVersion = Version % 10;
    Info.FArchiverMajorVersion = Version / 10;
  }
  if (Flags & RHDF_ENCRYPTED) Info.FEncryption = true;
  if (Flags & RHDF_SOLID) Info.FSolid = true;
  const std::string HostText = HostOSText(Header.HostOS);
  Info.FHostOS = HostText;

  const bool IsDirectory = (Flags & RHDF_DICTMASK) == RHDF_DIRECTORY || Header.FileAttr == 16;
  if (!IsDirectory) {
    ++Info.FTotalFiles;
    if (const auto Dictionary = HeaderDictionarySize(Flags, Header.DictSize)) Info.FDictionarySize = *Dictionary;
  }
  const int64_t UnpackedSize = MakeInt64(Header.UnpSizeHigh, Header.UnpSize);
  Info.FCompressedSize += PackedSize;
  Info.FUnCompressedSize += UnpackedSize;
  if (Flags & (RHDF_SPLITBEFORE | RHDF_SPLITAFTER)) Info.FMultiVolume = true;
  if (Header.CmtSize > 0) Info.FFileComment = true;

  TRARFileItem Item;
  Item.FileName.assign(Header.FileName, strnlen(Header.FileName, HeaderNameCapacity));
  Item.FileNameW = HeaderWideName();
  Item.PackedSize = PackedSize;
  Item.UnpackedSize = UnpackedSize;
  Item.HostOS = HostText;
  Item.CRC32 = CrcText(Header.FileCRC);
  Item.Attributes = static_cast<int32_t>(Header.FileAttr);
  // The component never hands the engine a comment buffer for file headers, so there is nothing to read.
  Item.Comment.clear();
  Item.Time = DosDateTimeToDateTime(Header.FileTime);
  Item.CompressionMethod = Header.Method;
  Item.UnpackVersion = Header.UnpVer;
  Item.Encrypted = Flags & RHDF_ENCRYPTED;
  if (OnListFile) OnListFile(this, Item);
}

// ---- Extraction ------------------------------------------------------------------------------------

bool TRAR::Extract(const std::wstring& Path, bool RestoreFolder, const TStrings* Files) {
  FAborted = false;
  try {
    if (!IsDLLLoaded()) LoadDLL();
    if (!IsDLLLoaded()) {
      DoError(EngineNotLoaded, roLoadDLL);
      return false;
    }
    if (Path.empty()) return false;
    std::wstring Folder = Path;
    if (Folder.back() != L'/') Folder += L'/';
    const bool StepsSucceeded =
        OpenArchive(true) && ReadArchiveProperties() && ProcessArchive(RAR_EXTRACT, Files, Folder, RestoreFolder);
    FArchiveInformation->FScanned = true;
    const bool Closed = CloseArchive();
    return StepsSucceeded && Closed;
  } catch (...) {
    CloseArchive();
    return false;
  }
}

TRAR::TExtractDecision TRAR::ShouldExtractFile(const std::wstring& DestName, const TStrings* Files,
                                               const std::wstring& Folder) {
  if (!LiesInsideFolder(DestName, Folder)) return TExtractDecision::Skip;

  if (Files != nullptr && Files->IndexOf(HeaderWideName()) < 0) {
    bool Selected = false;
    bool Malformed = false;
    for (int I = 0; I < Files->Count(); ++I) {
      switch (MatchesMask(DestName, Files->Strings(I))) {
        case TMaskResult::Match:
          Selected = true;
          break;
        case TMaskResult::Malformed:
          Malformed = true;
          break;
        case TMaskResult::NoMatch:
          break;
      }
    }
    if (Malformed) return TExtractDecision::MalformedMask;
    if (!Selected) return TExtractDecision::Skip;
  }

  if (!TargetFileExists(DestName)) return TExtractDecision::Extract;

  const TRARReplaceData OnDisk{DestName, GetFileSize64(DestName), GetFileDateTime(DestName)};
  const TRARReplaceData InArchive{DestName, MakeInt64(HeaderData->UnpSizeHigh, HeaderData->UnpSize),
                                  DosDateTimeToDateTime(HeaderData->FileTime)};
  TRARReplaceAction Action = rrSkip;
  // The archive entry travels as ExistingData and the file on disk as NewData; handlers rely on it.
  if (OnReplace) OnReplace(this, InArchive, OnDisk, Action);
  switch (Action) {
    case rrCancel:
      Abort();
      return TExtractDecision::Skip;
    case rrOverwrite:
      return TExtractDecision::Extract;
    default:
      return TExtractDecision::Skip;
  }
}

// ---- Engine callback -------------------------------------------------------------------------------

int TRAR::EngineCallbackProc(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2) {
  // Nothing may unwind through the engine's C frames.
  try {
    auto* Self = reinterpret_cast<TRAR*>(UserData);
    if (Self == nullptr) return AnswerStop;
    return Self->EngineCallback(msg, UserData, P1, P2);
  } catch (...) {
    return AnswerStop;
  }
}

int TRAR::EngineCallback(UINT msg, LPARAM /*UserData*/, LPARAM P1, LPARAM P2) {
  TRARArchiveInformation& Info = *FArchiveInformation;
  int Answer = AnswerContinue;
  bool Cancel = false;

  switch (msg) {
    case UCM_CHANGEVOLUME: {
      char* Buffer = reinterpret_cast<char*>(P1);
      if (Buffer == nullptr) return AnswerStop;
      const std::string EngineName(Buffer, strnlen(Buffer, VolumeNameCapacity));
      if (P2 == RAR_VOL_ASK) {
        if (!Info.FScanned && !ReadMultiVolumeToEnd) return AnswerStop;
        std::string NameBack = EngineName;
        // The automatic stop belongs to the opening scan, as the option's name says: during an
        // extraction a missing volume is asked for, or the user could never supply it.
        if (AutoNextVolumeOnList && Processing && !Info.FScanned) {
          FAborted = true;
        } else if (OnNextVolumeRequired) {
          std::string NewName;
          OnNextVolumeRequired(this, EngineName, NewName, Cancel);
          NameBack = NewName;
        }
        if (NameBack.size() < VolumeNameCapacity) {
          std::memcpy(Buffer, NameBack.c_str(), NameBack.size() + 1);
        } else {
          // A cut name would send the engine to some other file: refuse the request instead.
          Cancel = true;
        }
        if (FAborted || Cancel) {
          FAborted = true;
          Answer = AnswerStop;
        }
      } else if (P2 == RAR_VOL_NOTIFY) {
        if (OnVolumeChanged) OnVolumeChanged(this, EngineName);
      }
      break;
    }
    case UCM_PROCESSDATA: {
      const int64_t Bytes = static_cast<int32_t>(P2);
      ProgressInfo.FileBytesDone += Bytes;
      ProgressInfo.ArchiveBytesDone += Bytes;
      if (OnProgress)
        OnProgress(this, ProgressInfo.FileName, ProgressInfo.ArchiveBytesTotal, ProgressInfo.ArchiveBytesDone,
                   ProgressInfo.FileBytesTotal, ProgressInfo.FileBytesDone);
      Answer = FAborted ? AnswerStop : AnswerContinue;
      break;
    }
    case UCM_NEEDPASSWORD: {
      std::wstring NameOffered;
      if (!Info.FScanned) {
        Info.FHeaderEncrypted = true;
        NameOffered = WideFromNarrow(Info.FFileName);
      } else {
        NameOffered = ProgressInfo.FileName;
      }
      if (NameOffered.empty()) NameOffered = FirstFileName;
      std::string Password;
      if (OnPasswordRequired) OnPasswordRequired(this, !Info.FScanned, NameOffered, Password, Cancel);
      char* Buffer = reinterpret_cast<char*>(P1);
      if (Buffer != nullptr && P2 >= 1) {
        const size_t Length = std::min(Password.size(), static_cast<size_t>(P2 - 1));
        std::memcpy(Buffer, Password.data(), Length);
        Buffer[Length] = '\0';
      }
      if (FAborted || Cancel) {
        FAborted = true;
        Answer = AnswerStop;
      }
      break;
    }
    default:
      break;
  }
  return FAborted ? AnswerStop : Answer;
}
