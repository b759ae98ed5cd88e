// 16-bit procedures: their 16:16 handles and the 32-to-16 transition.
//
// A procedure that a module's ordinal table marks 16-bit lives in a shared
// object loaded above 512 MB, where no address has a 16:16 form. Each such
// procedure therefore gets a gate of its own: a small record in one tiled
// memory object below 512 MB, whose 16:16 address stands for the
// procedure. The transition resolves the gate and calls the procedure as
//   ULONG proc(const USHORT *stack, USHORT bytes)
// with stack[0] the top of the copied 16-bit stack; the procedure's DX:AX
// comes back as one 32-bit value (DX high).
#include <pthread.h>
#include <string.h>

#include "arvos.h"
#include "core_internal.h"

namespace {

struct Gate {
  ULONG magic;
  PFN proc;
};
constexpr ULONG kGateMagic = 0x31364754u;  // "TG16"
constexpr ULONG kGateBytes = 65536;
constexpr ULONG kGates = kGateBytes / sizeof(Gate);

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Gate *g_gates = nullptr;
ULONG g_used = 0;

}  // namespace

extern "C" {

ARVOS_API ULONG DosGate16(PFN proc) {
  if (!proc) return 0;
  pthread_mutex_lock(&g_lock);
  ULONG result = 0;
  if (!g_gates) {
    PVOID base = nullptr;
    if (DosAllocMem(&base, kGateBytes, MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_TILE) ==
        NO_ERROR)
      g_gates = static_cast<Gate *>(base);
  }
  if (g_gates) {
    ULONG i = 0;
    while (i < g_used && g_gates[i].proc != proc) i++;
    if (i == g_used && g_used < kGates) {
      g_gates[i].magic = kGateMagic;
      g_gates[i].proc = proc;
      g_used++;
    }
    if (i < g_used) result = DosFlatToSel((ULONG)(uintptr_t)&g_gates[i]);
  }
  pthread_mutex_unlock(&g_lock);
  return result;
}

ARVOS_API PFN DosGate16Proc(ULONG gate1616) {
  uintptr_t flat = DosSelToFlat(gate1616);
  pthread_mutex_lock(&g_lock);
  PFN proc = nullptr;
  uintptr_t base = (uintptr_t)g_gates;
  if (g_gates && flat >= base && flat < base + g_used * sizeof(Gate) &&
      (flat - base) % sizeof(Gate) == 0) {
    const Gate *g = reinterpret_cast<const Gate *>(flat);
    if (g->magic == kGateMagic) proc = g->proc;
  }
  pthread_mutex_unlock(&g_lock);
  return proc;
}

ARVOS_API ULONG DosCall16(ULONG gate1616, const USHORT *stack, USHORT bytes) {
  PFN proc = DosGate16Proc(gate1616);
  if (!proc) return 0;
  typedef ULONG (*Proc16)(const USHORT *, USHORT);
  return reinterpret_cast<Proc16>(proc)(stack, bytes);
}

}  // extern "C"
