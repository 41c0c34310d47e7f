// The C interface of the archive engine library (libunrar.so).
//
// This is the one header that the engine and the archive component share. Every record is packed with
// 1-byte alignment, so on 64-bit Linux the fields after a pointer are not naturally aligned; both sides
// must be compiled against this header, never against a copy.
#ifndef ORVELLE_UNRAR_API_H
#define ORVELLE_UNRAR_API_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UNRAR_EXPORT __attribute__((visibility("default")))

typedef unsigned int UINT;
typedef long LPARAM;

// Result codes. Their meaning never changes.
#define ERAR_SUCCESS 0
#define ERAR_END_ARCHIVE 10
#define ERAR_NO_MEMORY 11
#define ERAR_BAD_DATA 12
#define ERAR_BAD_ARCHIVE 13
#define ERAR_UNKNOWN_FORMAT 14
#define ERAR_EOPEN 15
#define ERAR_ECREATE 16
#define ERAR_ECLOSE 17
#define ERAR_EREAD 18
#define ERAR_EWRITE 19
#define ERAR_SMALL_BUF 20
#define ERAR_UNKNOWN 21
#define ERAR_MISSING_PASSWORD 22
#define ERAR_EREFERENCE 23
#define ERAR_BAD_PASSWORD 24

// Open modes.
#define RAR_OM_LIST 0
#define RAR_OM_EXTRACT 1
#define RAR_OM_LIST_INCSPLIT 2

// Per-file operations of RARProcessFile(W).
#define RAR_SKIP 0
#define RAR_TEST 1
#define RAR_EXTRACT 2

// Volume callback modes (P2 of UCM_CHANGEVOLUME(W)).
#define RAR_VOL_ASK 0
#define RAR_VOL_NOTIFY 1

// Archive flags reported in RAROpenArchiveDataEx::Flags.
#define ROADF_VOLUME 0x0001
#define ROADF_COMMENT 0x0002
#define ROADF_LOCK 0x0004
#define ROADF_SOLID 0x0008
#define ROADF_NEWNUMBERING 0x0010
#define ROADF_SIGNED 0x0020
#define ROADF_RECOVERY 0x0040
#define ROADF_ENCHEADERS 0x0080
#define ROADF_FIRSTVOLUME 0x0100

// File flags reported in RARHeaderData(Ex)::Flags.
#define RHDF_SPLITBEFORE 0x01
#define RHDF_SPLITAFTER 0x02
#define RHDF_ENCRYPTED 0x04
#define RHDF_SOLID 0x10
#define RHDF_DICTMASK 0xE0
#define RHDF_DIRECTORY 0xE0

// Comment states (CmtState).
#define RAR_CMT_NONE 0
#define RAR_CMT_READ 1

// Hash types of RARHeaderDataEx::HashType.
#define RAR_HASH_NONE 0
#define RAR_HASH_CRC32 1
#define RAR_HASH_BLAKE2 2

// Link kinds of RARHeaderDataEx::RedirType.
#define RAR_REDIR_NONE 0
#define RAR_REDIR_UNIXSYMLINK 1
#define RAR_REDIR_WINSYMLINK 2
#define RAR_REDIR_JUNCTION 3
#define RAR_REDIR_HARDLINK 4
#define RAR_REDIR_FILECOPY 5

// Callback messages.
enum UNRARCALLBACK_MESSAGES {
  UCM_CHANGEVOLUME = 0,
  UCM_PROCESSDATA = 1,
  UCM_NEEDPASSWORD = 2,
  UCM_CHANGEVOLUMEW = 3,
  UCM_NEEDPASSWORDW = 4
};

#pragma pack(push, 1)

struct RARHeaderData {
  char ArcName[260];
  char FileName[260];
  UINT Flags;
  UINT PackSize;
  UINT UnpSize;
  UINT HostOS;
  UINT FileCRC;
  UINT FileTime;
  UINT UnpVer;
  UINT Method;
  UINT FileAttr;
  char* CmtBuf;
  UINT CmtBufSize;
  UINT CmtSize;
  UINT CmtState;
};

struct RARHeaderDataEx {
  char ArcName[1024];
  wchar_t ArcNameW[1024];
  char FileName[1024];
  wchar_t FileNameW[1024];
  UINT Flags;
  UINT PackSize;
  UINT PackSizeHigh;
  UINT UnpSize;
  UINT UnpSizeHigh;
  UINT HostOS;
  UINT FileCRC;
  UINT FileTime;
  UINT UnpVer;
  UINT Method;
  UINT FileAttr;
  char* CmtBuf;
  UINT CmtBufSize;
  UINT CmtSize;
  UINT CmtState;
  // Later revisions: carved from the start of the reserved area.
  UINT DictSize;  // KiB
  UINT HashType;  // RAR_HASH_*
  char Hash[32];
  UINT RedirType;  // RAR_REDIR_*
  wchar_t* RedirName;  // read by the engine only when non-null and RedirNameSize is sane
  UINT RedirNameSize;  // capacity of RedirName in characters
  UINT DirTarget;
  UINT MtimeLow;  // Windows file times (100 ns since 1601, UTC)
  UINT MtimeHigh;
  UINT CtimeLow;
  UINT CtimeHigh;
  UINT AtimeLow;
  UINT AtimeHigh;
  UINT Reserved[988];
};

struct RAROpenArchiveData {
  char* ArcName;
  UINT OpenMode;
  UINT OpenResult;
  char* CmtBuf;
  UINT CmtBufSize;
  UINT CmtSize;
  UINT CmtState;
};

typedef int (*UNRARCALLBACK)(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2);

struct RAROpenArchiveDataEx {
  char* ArcName;
  wchar_t* ArcNameW;
  UINT OpenMode;
  UINT OpenResult;
  char* CmtBuf;
  UINT CmtBufSize;
  UINT CmtSize;
  UINT CmtState;
  UINT Flags;
  // Optional: a callback given here is in place during the open itself, so that an archive with
  // encrypted headers can ask for its password there and report its comment. RARSetCallback
  // replaces it afterwards.
  UNRARCALLBACK Callback;
  LPARAM UserData;
  UINT Reserved[28];
};

#pragma pack(pop)

typedef int (*CHANGEVOLPROC)(char* ArcName, int Mode);
typedef int (*PROCESSDATAPROC)(unsigned char* Addr, int Size);

// The interface revision this header describes; clients warn about engines below 4.
#define RAR_DLL_VERSION 9

UNRAR_EXPORT void* RAROpenArchive(struct RAROpenArchiveData* ArchiveData);
UNRAR_EXPORT void* RAROpenArchiveEx(struct RAROpenArchiveDataEx* ArchiveData);
UNRAR_EXPORT int RARCloseArchive(void* hArcData);
UNRAR_EXPORT int RARReadHeader(void* hArcData, struct RARHeaderData* HeaderData);
UNRAR_EXPORT int RARReadHeaderEx(void* hArcData, struct RARHeaderDataEx* HeaderData);
UNRAR_EXPORT int RARProcessFile(void* hArcData, int Operation, char* DestPath, char* DestName);
UNRAR_EXPORT int RARProcessFileW(void* hArcData, int Operation, wchar_t* DestPath, wchar_t* DestName);
UNRAR_EXPORT void RARSetCallback(void* hArcData, UNRARCALLBACK Callback, LPARAM UserData);
UNRAR_EXPORT void RARSetChangeVolProc(void* hArcData, CHANGEVOLPROC ChangeVolProc);
UNRAR_EXPORT void RARSetProcessDataProc(void* hArcData, PROCESSDATAPROC ProcessDataProc);
UNRAR_EXPORT void RARSetPassword(void* hArcData, char* Password);
UNRAR_EXPORT int RARGetDllVersion(void);

#ifdef __cplusplus
}
#endif

#endif
