// The engine library's entry points as the component binds them by name at run time.
#ifndef ORVELLE_RAR_DLL_H
#define ORVELLE_RAR_DLL_H

#include "unrar_api.h"

namespace orvelle::component {

using RAROpenArchiveFunction = void* (*)(RAROpenArchiveData*);
using RAROpenArchiveExFunction = void* (*)(RAROpenArchiveDataEx*);
using RARCloseArchiveFunction = int (*)(void*);
using RARReadHeaderFunction = int (*)(void*, RARHeaderData*);
using RARReadHeaderExFunction = int (*)(void*, RARHeaderDataEx*);
using RARProcessFileFunction = int (*)(void*, int, char*, char*);
using RARProcessFileWFunction = int (*)(void*, int, wchar_t*, wchar_t*);
using RARSetCallbackFunction = void (*)(void*, UNRARCALLBACK, LPARAM);
using RARSetChangeVolProcFunction = void (*)(void*, CHANGEVOLPROC);
using RARSetProcessDataProcFunction = void (*)(void*, PROCESSDATAPROC);
using RARSetPasswordFunction = void (*)(void*, char*);
using RARGetDllVersionFunction = int (*)();

// The twelve entry points, in the order they are looked up. All null until the library is bound.
struct EngineEntryPoints {
  RAROpenArchiveFunction RAROpenArchive = nullptr;
  RAROpenArchiveExFunction RAROpenArchiveEx = nullptr;
  RARCloseArchiveFunction RARCloseArchive = nullptr;
  RARReadHeaderFunction RARReadHeader = nullptr;
  RARReadHeaderExFunction RARReadHeaderEx = nullptr;
  RARProcessFileFunction RARProcessFile = nullptr;
  RARProcessFileWFunction RARProcessFileW = nullptr;
  RARSetCallbackFunction RARSetCallback = nullptr;
  RARSetChangeVolProcFunction RARSetChangeVolProc = nullptr;
  RARSetProcessDataProcFunction RARSetProcessDataProc = nullptr;
  RARSetPasswordFunction RARSetPassword = nullptr;
  RARGetDllVersionFunction RARGetDllVersion = nullptr;
};

}  // namespace orvelle::component

#endif
