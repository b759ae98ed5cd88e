/* Procedure lookup by module and procedure name through the platform's
 * module loader, and flat/16:16 conversion. No state: any thread. */
#include "engine/store/modlookup.h"

#include "arvos.h"

extern "C" void *getProcAddress(const char *module, const char *procedure, uint16_t *rc) {
  uint16_t dummy;
  if (!rc) rc = &dummy;
  char failed[80];
  HMODULE h = 0;
  if (!module || !procedure ||
      (DosQueryModuleHandle(module, &h) != NO_ERROR &&
       DosLoadModule(failed, sizeof failed, module, &h) != NO_ERROR)) {
    *rc = PROCADDR_NO_MODULE;
    return nullptr;
  }
  PFN pfn = nullptr;
  if (DosQueryProcAddr(h, 0, procedure, &pfn) == NO_ERROR && pfn) {
    *rc = PROCADDR_FOUND;
    return reinterpret_cast<void *>(pfn);
  }
  /* once more after loading it again, in case it was being replaced */
  if (DosLoadModule(failed, sizeof failed, module, &h) != NO_ERROR) {
    *rc = PROCADDR_RELOAD_FAILED;
    return nullptr;
  }
  if (DosQueryProcAddr(h, 0, procedure, &pfn) == NO_ERROR && pfn) {
    *rc = PROCADDR_FOUND;
    return reinterpret_cast<void *>(pfn);
  }
  *rc = PROCADDR_NO_PROC;
  return nullptr;
}

extern "C" uint32_t FlatToSel(uint32_t flat) { return DosFlatToSel(flat); }
extern "C" uint32_t SelToFlat(uint32_t sel1616) { return DosSelToFlat(sel1616); }
