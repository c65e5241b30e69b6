// The module's entry point. The module has nothing to set up for a process or a
// thread: it holds static records only. Windows' loader calls it on the DLL;
// our panel calls it the same way on the native build.
#include "module/module.h"

#if defined(_WIN32)
#define ZAVRAN_WINAPI __stdcall
#else
#define ZAVRAN_WINAPI
#endif

extern "C" ZAVRAN_EXPORT BOOL ZAVRAN_WINAPI DllMain(PVOID module, UINT32 reason, PVOID reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}
