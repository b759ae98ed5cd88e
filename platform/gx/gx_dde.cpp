/* DDE between windows of the process. An initiate goes to each candidate in
 * turn as a send, with a DDEINIT block of its own that the receiver may free;
 * whatever a receiver left is freed once its send returned, so no receiver
 * may keep the block. Blocks are tiled private objects of one granule,
 * whose freed places are reused only behind hundreds of others, so "still
 * there" right after the send means the receiver did not free it. Data
 * blocks are posted and belong to the receiver. */
#include <string.h>

#include <algorithm>
#include <vector>

#include "arvos_mem.h"
#include "gx_dde.h"
#include "gx_win.h"

namespace {

PDDEINIT makeInit(PCSZ app, PCSZ topic, const CONVCONTEXT *pcc) {
  if (!app) app = "";
  if (!topic) topic = "";
  size_t la = strlen(app) + 1, lt = strlen(topic) + 1;
  size_t head = sizeof(DDEINIT) + la + lt;
  head = (head + 3) & ~(size_t)3;
  size_t size = head + sizeof(CONVCONTEXT);
  if (size > 0x10000) return nullptr;
  PVOID p = nullptr;
  if (DosAllocMem(&p, (ULONG)size, MOBJ_TILE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) != 0) return nullptr;
  auto *d = (PDDEINIT)p;
  char *names = (char *)p + sizeof(DDEINIT);
  memcpy(names, app, la);
  memcpy(names + la, topic, lt);
  d->cb = (ULONG)size;
  d->pszAppName = names;
  d->pszTopic = names + la;
  d->offConvContext = (ULONG)head;
  auto *cc = (CONVCONTEXT *)((char *)p + head);
  if (pcc) {
    *cc = *pcc;
  } else {
    memset(cc, 0, sizeof *cc);
    cc->cb = sizeof(CONVCONTEXT);
  }
  return d;
}

/* Frees the block unless its receiver did. */
void dropInit(PDDEINIT d) {
  ULONG size = 1, flags = 0;
  if (DosQueryMem(d, &size, &flags) != 0) return;
  if ((flags & MOBJ_FREE) || !(flags & MOBJ_BASE)) return;
  DosFreeMem(d);
}

void addChildren(HWND parent, std::vector<HWND> &out) {
  for (HWND w = WinQueryWindow(parent, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT))
    out.push_back(w);
}

}  // namespace

ARVOS_API BOOL32 WinDdeInitiate(HWND hwndClient, PCSZ pszAppName, PCSZ pszTopicName,
                                const CONVCONTEXT *pcc) {
  if (!WinIsWindow(0, hwndClient)) return FALSE;
  std::vector<HWND> tops, targets;
  addChildren(HWND_DESKTOP, tops);
  for (HWND w : tops) {
    targets.push_back(w);
    HWND client = WinWindowFromID(w, FID_CLIENT);
    if (client) targets.push_back(client);
  }
  addChildren(HWND_OBJECT, targets);
  std::vector<HWND> seen;
  for (HWND w : targets) {
    if (w == hwndClient || std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
    seen.push_back(w);
    /* a window destroyed by an earlier answer is passed over */
    if (!WinIsWindow(0, w)) continue;
    PDDEINIT d = makeInit(pszAppName, pszTopicName, pcc);
    if (!d) return FALSE;
    WinSendMsg(w, WM_DDE_INITIATE, (MPARAM)hwndClient, MP_FROMPTR(d));
    dropInit(d);
  }
  return TRUE;
}

ARVOS_API MRESULT WinDdeRespond(HWND hwndClient, HWND hwndServer, PCSZ pszAppName,
                                PCSZ pszTopicName, const CONVCONTEXT *pcc) {
  PDDEINIT d = makeInit(pszAppName, pszTopicName, pcc);
  if (!d) return 0;
  MRESULT r = WinSendMsg(hwndClient, WM_DDE_INITIATEACK, (MPARAM)hwndServer, MP_FROMPTR(d));
  dropInit(d);
  return r;
}

ARVOS_API BOOL32 WinDdePostMsg(HWND hwndTo, HWND hwndFrom, ULONG wm, PDDESTRUCT pddest,
                               ULONG flOptions) {
  (void)flOptions;
  if (WinPostMsg(hwndTo, wm, (MPARAM)hwndFrom, MP_FROMPTR(pddest))) return TRUE;
  if (pddest) DosFreeMem(pddest);
  return FALSE;
}

ARVOS_API PSZ GxDdeItemName(PDDESTRUCT p) {
  if (!p || p->offszItemName < sizeof(DDESTRUCT) || p->offszItemName >= p->cbData) return nullptr;
  return (PSZ)p + p->offszItemName;
}

ARVOS_API PVOID GxDdeData(PDDESTRUCT p) {
  if (!p || p->offabData < sizeof(DDESTRUCT) || p->offabData > p->cbData) return nullptr;
  return (char *)p + p->offabData;
}
