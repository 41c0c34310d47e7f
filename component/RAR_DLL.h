// The engine library's entry points as the component binds them by name at run time.
#ifndef ORVELLE_RAR_DLL_H
#define ORVELLE_RAR_DLL_H

#include "unrar_api.h"

using TRAROpenArchive = void* (*)(RAROpenArchiveData*);
using TRAROpenArchiveEx = void* (*)(RAROpenArchiveDataEx*);
using TRARCloseArchive = int (*)(void*);
using TRARReadHeader = int (*)(void*, RARHeaderData*);
using TRARReadHeaderEx = int (*)(void*, RARHeaderDataEx*);
using TRARProcessFile = int (*)(void*, int, char*, char*);
using TRARProcessFileW = int (*)(void*, int, wchar_t*, wchar_t*);
using TRARSetCallback = void (*)(void*, UNRARCALLBACK, LPARAM);
using TRARSetChangeVolProc = void (*)(void*, CHANGEVOLPROC);
using TRARSetProcessDataProc = void (*)(void*, PROCESSDATAPROC);
using TRARSetPassword = void (*)(void*, char*);
using TRARGetDllVersion = int (*)();

// The twelve entry points, in the order they are looked up. All null until the library is bound.
struct TRAREngineEntryPoints {
  TRAROpenArchive RAROpenArchive = nullptr;
  TRAROpenArchiveEx RAROpenArchiveEx = nullptr;
  TRARCloseArchive RARCloseArchive = nullptr;
  TRARReadHeader RARReadHeader = nullptr;
  TRARReadHeaderEx RARReadHeaderEx = nullptr;
  TRARProcessFile RARProcessFile = nullptr;
  TRARProcessFileW RARProcessFileW = nullptr;
  TRARSetCallback RARSetCallback = nullptr;
  TRARSetChangeVolProc RARSetChangeVolProc = nullptr;
  TRARSetProcessDataProc RARSetProcessDataProc = nullptr;
  TRARSetPassword RARSetPassword = nullptr;
  TRARGetDllVersion RARGetDllVersion = nullptr;
};

#endif
