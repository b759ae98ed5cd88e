/* Presentation parameters: small values kept per window by id (a colour or
 * a font a user drops on it), found through the parents unless asked not
 * to. g_mu guards the table; it is never held while a message is sent. */
#include <string.h>

#include <map>
#include <mutex>
#include <vector>

#include "menu_internal.h"

namespace {

std::mutex g_mu;
std::map<HWND, std::map<ULONG, std::vector<uint8_t>>> g_params;

struct Registration {
  Registration() {
    GxAddWindowHook([](HWND hwnd, ULONG event, ULONG, ULONG) {
      if (event != GXHK_DESTROYED) return;
      std::lock_guard<std::mutex> lk(g_mu);
      g_params.erase(hwnd);
    });
  }
} g_registration;

bool lookup(HWND hwnd, ULONG id, std::vector<uint8_t> *out) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto w = g_params.find(hwnd);
  if (w == g_params.end()) return false;
  auto v = w->second.find(id);
  if (v == w->second.end()) return false;
  *out = v->second;
  return true;
}

}  // namespace

ARVOS_API BOOL32 WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  if (!WinIsWindow(0, hwnd) || !id || cbParam > GX_PRESPARAM_MAX || (cbParam && !pbParam)) {
    gx::setError(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lk(g_mu);
    const uint8_t *p = static_cast<const uint8_t *>(pbParam);
    g_params[hwnd][id].assign(p, p + cbParam);
  }
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MP_FROMLONG(id), 0);
  return TRUE;
}

ARVOS_API ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pidFound, ULONG cbBuf,
                                  PVOID pbBuf, ULONG fs) {
  for (int depth = 0; hwnd && hwnd != HWND_DESKTOP && hwnd != HWND_OBJECT && depth < 256;
       ++depth) {
    for (ULONG id : {id1, id2}) {
      std::vector<uint8_t> v;
      if (!id || !lookup(hwnd, id, &v)) continue;
      ULONG n = v.size() < cbBuf ? (ULONG)v.size() : cbBuf;
      if (pbBuf && n) memcpy(pbBuf, v.data(), n);
      if (pidFound) *pidFound = id;
      return n;
    }
    if (fs & QPF_NOINHERIT) break;
    hwnd = WinQueryWindow(hwnd, QW_PARENT);
  }
  if (pidFound) *pidFound = 0;
  return 0;
}
