// The module's entry point. The module has nothing to set up for a process or a
// thread: it holds static records only, so every reason gets TRUE.
//
// On Windows it is the DLL's entry point itself (the DLL links no start-up code):
// stdcall, with the shape the Windows loader calls, module handle, reason and
// reserved word, and not exported. On the native build our panel finds it by
// name and calls it the same way.
#include "module/module.h"

#if defined(_WIN32)
#define ZAVRAN_WINAPI __stdcall
#define ZAVRAN_ENTRY_EXPORT
#else
#define ZAVRAN_WINAPI
#define ZAVRAN_ENTRY_EXPORT ZAVRAN_EXPORT
#endif

extern "C" ZAVRAN_ENTRY_EXPORT BOOL ZAVRAN_WINAPI DllMain(PVOID module, UINT32 reason, PVOID reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}
