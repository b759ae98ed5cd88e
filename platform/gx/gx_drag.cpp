/* Direct manipulation between windows of the process: string handles, drag
 * information, transfers, the modal drag and the driver's drop of files as
 * another program makes it. Records live in ordinary memory of the process
 * and are checked against the sets below before use, so a freed or foreign
 * pointer is refused instead of read. */
#include <string.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arvos_sys.h"
#include "gx_core.h"
#include "gx_drag.h"

namespace {

// Carries drags from a source window to a target and keeps the records both sides share. One
// Registry, under its own mutex, holds the string handles, the live drag and transfer blocks, and
// the counts and results the driver reads. A source allocates a DRAGINFO, fills its items with
// string handles and calls DrgDrag, which sends DM_DRAGOVER, DM_DRAGLEAVE and DM_DROP as the mouse
// moves. GxDrvDrop plays the same exchange without a mouse, and its pseudo source records how the
// target ended each item. The mutex is not recursive and is released before messages are sent,
// since a handler may call back into these functions.
struct Registry {
  std::mutex m;
  std::map<HSTR, std::string> strings;
  HSTR nextString = 1;
  std::set<PDRAGINFO> infos;
  std::map<PDRAGTRANSFER, std::pair<ULONG, ULONG>> blocks;   /* base: count, still held */
  std::map<PDRAGTRANSFER, PDRAGTRANSFER> baseOf;            /* each record: its block */
  std::vector<std::vector<ULONG>> drops;                     /* driver drops: flags per item */
  ULONG dragging = 0;
  ULONG ended = 0;
  HWND lastDrop = 0;
};

// The registry is allocated once and never destroyed, so calls made while the process shuts down
// still find it.
Registry &reg() {
  static Registry &r = *new Registry;
  return r;
}

// Looks the pointer up without reading through it. The answer holds only while nobody frees the
// block, because the lock is released on return.
bool validInfo(PDRAGINFO p) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  return p && r.infos.count(p);
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  // A string of spaces alone becomes empty; other white space is kept.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Empty places are kept: "a, b,,c" gives "a", "b", "" and "c", and an empty string gives one empty
// entry, so the result is never an empty list.
std::vector<std::string> splitList(const std::string &s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t c = s.find(',', at);
    out.push_back(trim(s.substr(at, c == std::string::npos ? std::string::npos : c - at)));
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return out;
}

/* The RMF text as its mechanism-format pairs; false when it is malformed. */
bool parseRmf(const std::string &t, std::vector<std::pair<std::string, std::string>> &pairs) {
  size_t i = 0, n = t.size();
  while (i < n) {
    while (i < n && (t[i] == ' ' || t[i] == ',')) i++;
    if (i >= n) break;
    if (t[i] == '<') {
      size_t e = t.find('>', i);
      if (e == std::string::npos) return false;
      std::vector<std::string> p = splitList(t.substr(i + 1, e - i - 1));
      // A bracketed pair needs exactly one comma: "<A,B>" gives A with B, while "<A>" and
      // "<A,B,C>" make the whole text malformed.
      if (p.size() != 2) return false;
      pairs.emplace_back(p[0], p[1]);
      i = e + 1;
    } else if (t[i] == '(') {
      // The product form pairs each mechanism with each format: "(A,B)x(C,D)" gives A-C, A-D, B-C
      // and B-D.
      size_t e = t.find(')', i);
      if (e == std::string::npos) return false;
      std::vector<std::string> mechs = splitList(t.substr(i + 1, e - i - 1));
      i = e + 1;
      while (i < n && t[i] == ' ') i++;
      if (i >= n || (t[i] != 'X' && t[i] != 'x')) return false;
      i++;
      while (i < n && t[i] == ' ') i++;
      if (i >= n || t[i] != '(') return false;
      e = t.find(')', i);
      if (e == std::string::npos) return false;
      std::vector<std::string> fmts = splitList(t.substr(i + 1, e - i - 1));
      i = e + 1;
      for (auto &m : mechs)
        for (auto &f : fmts) pairs.emplace_back(m, f);
    } else {
      return false;
    }
  }
  return true;
}

// Returns a copy, so the caller can use the text after the lock is gone. An unknown handle and an
// empty string look the same. Must not be called with the registry lock held.
std::string str(HSTR h) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  auto it = r.strings.find(h);
  return it == r.strings.end() ? std::string() : it->second;
}

USHORT operationOf(ULONG kc) {
  bool ctrl = kc & KC_CTRL, shift = kc & KC_SHIFT;
  if (ctrl && shift) return DO_UNKNOWN;
  if (ctrl) return DO_COPY;
  if (shift) return DO_MOVE;
  return DO_DEFAULT;
}

// Relies on the mouse messages having consecutive numbers between these two.
bool isMouse(ULONG msg) { return msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3DBLCLK; }

/* The driver's answer to a transfer message sent to its pseudo source. */
MRESULT driverSource(ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != DM_ENDCONVERSATION) return 0;   /* renders nothing */
  ULONG id = (ULONG)mp1;
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  // The identifier is the one GxDrvDrop put into ulItemID, both halves counted from 1: 0x00020003
  // is item 3 of drop 2, stored at drops[1][2]. Identifiers outside the recorded drops are
  // ignored.
  ULONG drop = id >> 16, item = id & 0xFFFF;
  if (drop >= 1 && drop <= r.drops.size() && item >= 1 && item <= r.drops[drop - 1].size())
    r.drops[drop - 1][item - 1] = (ULONG)mp2 & (DMFL_TARGETSUCCESSFUL | DMFL_TARGETFAIL);
  return 0;
}

}  // namespace

extern "C" {

ARVOS_API HSTR DrgAddStrHandle(PCSZ psz) {
  if (!psz) return 0;
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  HSTR h = r.nextString++;
  // On wraparound the counter skips 0, which callers receive as "no string".
  if (!r.nextString) r.nextString = 1;
  r.strings[h] = psz;
  return h;
}

ARVOS_API BOOL32 DrgDeleteStrHandle(HSTR hstr) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  return r.strings.erase(hstr) ? TRUE : FALSE;
}

ARVOS_API ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pszBuffer) {
  if (!pszBuffer || !cbBuffer) return 0;
  std::string s = str(hstr);
  // Leaves room for the terminator: "Plain Text" into a buffer of 4 stores "Pla" and returns 3.
  // The returned length does not count the terminator, so a cut text is noticed by comparing with
  // DrgQueryStrNameLen.
  size_t n = s.size() < cbBuffer - 1 ? s.size() : cbBuffer - 1;
  memcpy(pszBuffer, s.data(), n);
  pszBuffer[n] = 0;
  return (ULONG)n;
}

ARVOS_API ULONG DrgQueryStrNameLen(HSTR hstr) { return (ULONG)str(hstr).size(); }

ARVOS_API PDRAGINFO DrgAllocDraginfo(ULONG cditem) {
  // The count must fit the 16-bit cditem field; a larger one would be cut when stored.
  if (cditem == 0 || cditem > 0xFFFF) return nullptr;
  // Header and items share one block, with the items straight after the header; this is why the
  // other functions reach them through pdinfo + 1.
  size_t size = sizeof(DRAGINFO) + cditem * sizeof(DRAGITEM);
  auto *p = (PDRAGINFO)calloc(1, size);
  if (!p) return nullptr;
  p->cbDraginfo = (ULONG)size;
  p->cbDragitem = sizeof(DRAGITEM);
  p->cditem = (USHORT)cditem;
  p->usOperation = DO_DEFAULT;
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  r.infos.insert(p);
  return p;
}

ARVOS_API BOOL32 DrgFreeDraginfo(PDRAGINFO pdinfo) {
  Registry &r = reg();
  {
    std::lock_guard<std::mutex> g(r.m);
    // Erasing from the set decides who frees: of two racing calls only one finds the entry, and
    // later checks refuse the pointer before its memory goes. The strings of the items are not
    // deleted here.
    if (!pdinfo || !r.infos.erase(pdinfo)) return FALSE;
  }
  free(pdinfo);
  return TRUE;
}

// Must run before DrgFreeDraginfo, as it reads the handles out of the block.
ARVOS_API BOOL32 DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) {
  if (!validInfo(pdinfo)) return FALSE;
  auto *items = (PDRAGITEM)(pdinfo + 1);
  for (ULONG i = 0; i < pdinfo->cditem; i++) {
    DRAGITEM &it = items[i];
    for (HSTR *h : {&it.hstrType, &it.hstrRMF, &it.hstrContainerName, &it.hstrSourceName,
                    &it.hstrTargetName}) {
      // A handle of 0, or one shared with an earlier item, simply finds nothing to delete.
      DrgDeleteStrHandle(*h);
      *h = 0;
    }
  }
  return TRUE;
}

ARVOS_API BOOL32 DrgAccessDraginfo(PDRAGINFO pdinfo) { return validInfo(pdinfo); }

ARVOS_API BOOL32 DrgSetDragitem(PDRAGINFO pdinfo, const DRAGITEM *pditem, ULONG cbBuffer,
                                ULONG iItem) {
  // A larger buffer is accepted, but only one DRAGITEM is copied from it.
  if (!validInfo(pdinfo) || !pditem || cbBuffer < sizeof(DRAGITEM) || iItem >= pdinfo->cditem)
    return FALSE;
  ((PDRAGITEM)(pdinfo + 1))[iItem] = *pditem;
  return TRUE;
}

// The pointer leads into the block itself, so changes through it are seen by every holder, and it
// dies with the block.
ARVOS_API PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG iItem) {
  if (!validInfo(pdinfo) || iItem >= pdinfo->cditem) return nullptr;
  return (PDRAGITEM)(pdinfo + 1) + iItem;
}

ARVOS_API ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) {
  return validInfo(pdinfo) ? pdinfo->cditem : 0;
}

// Compares whole entries, case included: "Plain Text, Bitmap" matches "Bitmap" but not "bitmap" or
// "Plain".
ARVOS_API BOOL32 DrgVerifyType(const DRAGITEM *pditem, PCSZ pszType) {
  if (!pditem || !pszType) return FALSE;
  for (const std::string &t : splitList(str(pditem->hstrType)))
    if (t == pszType) return TRUE;
  return FALSE;
}

// A null mechanism or format matches anything. Malformed text verifies nothing, even if a good
// pair comes before the bad part.
ARVOS_API BOOL32 DrgVerifyRMF(const DRAGITEM *pditem, PCSZ pszMech, PCSZ pszFmt) {
  if (!pditem) return FALSE;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!parseRmf(str(pditem->hstrRMF), pairs)) return FALSE;
  for (auto &p : pairs)
    if ((!pszMech || p.first == pszMech) && (!pszFmt || p.second == pszFmt)) return TRUE;
  return FALSE;
}

ARVOS_API HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, const DRAGIMAGE *, ULONG, LONG,
                       PVOID) {
  HAB hab = WinQueryAnchorBlock(hwndSource);
  if (!validInfo(pdinfo) || !WinIsWindow(hab, hwndSource) || !WinQueryQueue(hab)) return 0;
  QMSG q;
  /* The gesture may have been given whole before the drag began: its
   * release is then already waiting. */
  bool held = (WinGetKeyState(HWND_DESKTOP, VK_BUTTON2) & KS_DOWN) ||
              WinPeekMsg(hab, &q, 0, WM_BUTTON2UP, WM_BUTTON2UP, PM_NOREMOVE);
  // Without a button 2 that is down or a release already queued, no release would come to end the
  // loop.
  if (!held) return 0;
  pdinfo->hwndSource = hwndSource;
  {
    std::lock_guard<std::mutex> g(reg().m);
    reg().dragging++;
  }
  // From here the loop is left only by break, so the matching call below always runs and mouse
  // input returns to its normal path.
  gx::setDragQueue(true);
  using Clock = std::chrono::steady_clock;
  // Only mouse messages renew these five seconds; other traffic does not keep an abandoned drag
  // alive.
  auto deadline = Clock::now() + std::chrono::milliseconds(5000);
  HWND over = 0, dropped = 0;
  ULONG reply = 0;
  auto dragOver = [&](HWND under, const POINTL &pt, USHORT op) {
    // The old target hears that the drag left before the new one is asked, so at most one window
    // at a time believes it is under the drag.
    if (over && under != over) WinSendMsg(over, DM_DRAGLEAVE, MP_FROMPTR(pdinfo), 0);
    over = under;
    pdinfo->usOperation = op;
    pdinfo->xDrop = (SHORT)pt.x;
    pdinfo->yDrop = (SHORT)pt.y;
    // With no window under the pointer the reply is cleared, so an earlier target's consent cannot
    // carry over.
    reply = over ? (ULONG)WinSendMsg(over, DM_DRAGOVER, MP_FROMPTR(pdinfo),
                                     MP_FROM2SHORT(pt.x, pt.y))
                 : 0;
  };
  for (;;) {
    if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
      if (q.msg == WM_QUIT) {
        // Quit is put back for the caller's own message loop, which would otherwise never see it;
        // the drag ends as cancelled.
        WinPostQueueMsg(WinQueryQueue(hab), WM_QUIT, q.mp1, q.mp2);
        if (over) WinSendMsg(over, DM_DRAGLEAVE, MP_FROMPTR(pdinfo), 0);
        break;
      }
      if (!isMouse(q.msg)) {
        // Paints, timers and posted messages go on being handled while the drag is modal.
        WinDispatchMsg(hab, &q);
        continue;
      }
      deadline = Clock::now() + std::chrono::milliseconds(5000);
      POINTL pt = q.ptl;
      POINTL probe = pt;
      HWND under = WinWindowFromPoint(HWND_DESKTOP, &probe, TRUE);
      USHORT op = operationOf(MP_HI(q.mp2));
      bool release = q.msg == WM_BUTTON2UP;
      // A release over the window already asked uses its last reply. A release elsewhere, or one
      // that is the first mouse message, asks the new window first.
      if (!release || under != over) dragOver(under, pt, op);
      if (release) {
        // The low half of the reply is the consent and the high half the operation the target
        // chose, which replaces the one derived from the keys.
        if (over && (reply & 0xFFFF) == DOR_DROP) {
          pdinfo->usOperation = (USHORT)(reply >> 16);
          pdinfo->xDrop = (SHORT)pt.x;
          pdinfo->yDrop = (SHORT)pt.y;
          dropped = over;
          // The information may be freed by the target while it handles this message, so pdinfo is
          // not touched afterwards.
          WinSendMsg(over, DM_DROP, MP_FROMPTR(pdinfo), 0);
        } else if (over) {
          WinSendMsg(over, DM_DRAGLEAVE, MP_FROMPTR(pdinfo), 0);
        }
        break;
      }
      continue;
    }
    // Rounds down to whole milliseconds, so less than one left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      if (over) WinSendMsg(over, DM_DRAGLEAVE, MP_FROMPTR(pdinfo), 0);
      break;
    }
    GxDrvWaitMsg((ULONG)left.count());
  }
  gx::setDragQueue(false);
  {
    std::lock_guard<std::mutex> g(reg().m);
    reg().dragging--;
    reg().ended++;
    // A cancelled drag counts as ended too and leaves 0 here.
    reg().lastDrop = dropped;
  }
  return dropped;
}

ARVOS_API PDRAGTRANSFER DrgAllocDragtransfer(ULONG cdxfer) {
  if (cdxfer == 0 || cdxfer > 0xFFFF) return nullptr;
  auto *p = (PDRAGTRANSFER)calloc(cdxfer, sizeof(DRAGTRANSFER));
  if (!p) return nullptr;
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  r.blocks[p] = {cdxfer, cdxfer};
  for (ULONG i = 0; i < cdxfer; i++) {
    p[i].cb = sizeof(DRAGTRANSFER);
    // Every record leads back to its block, because records are freed one by one while the memory
    // can only go as a whole.
    r.baseOf[p + i] = p;
  }
  return p;
}

ARVOS_API BOOL32 DrgFreeDragtransfer(PDRAGTRANSFER pdxfer) {
  Registry &r = reg();
  PDRAGTRANSFER base = nullptr;
  {
    std::lock_guard<std::mutex> g(r.m);
    auto it = r.baseOf.find(pdxfer);
    if (!pdxfer || it == r.baseOf.end()) return FALSE;
    base = it->second;
    r.baseOf.erase(it);
    auto &b = r.blocks[base];
    // With three records the first two calls only count down and the third frees the block.
    // Freeing the same record twice is refused, since its baseOf entry is already gone.
    if (--b.second > 0) return TRUE;
    r.blocks.erase(base);
  }
  free(base);
  return TRUE;
}

ARVOS_API MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The pseudo source is no window, so its messages are answered here directly.
  if (hwnd == GXDRV_DROPSOURCE) return driverSource(msg, mp1, mp2);
  return WinSendMsg(hwnd, msg, mp1, mp2);
}

ARVOS_API BOOL32 DrgPostTransferMsg(HWND hwnd, ULONG msg, PDRAGTRANSFER pdxfer, ULONG fsReply,
                                    ULONG, BOOL32 fRetry) {
  if (!pdxfer) return FALSE;
  {
    Registry &r = reg();
    std::lock_guard<std::mutex> g(r.m);
    if (!r.baseOf.count(pdxfer)) return FALSE;
  }
  pdxfer->fsReply = (USHORT)fsReply;
  if (hwnd == GXDRV_DROPSOURCE) {
    driverSource(msg, MP_FROMPTR(pdxfer), 0);
    return TRUE;
  }
  // With retry, up to five attempts are made with a short sleep between them. On failure the
  // record stays allocated and remains the caller's.
  for (int tries = fRetry ? 5 : 1; tries > 0; tries--) {
    if (WinPostMsg(hwnd, msg, MP_FROMPTR(pdxfer), 0)) return TRUE;
    if (tries > 1) DosSleep(1);
  }
  return FALSE;
}

ARVOS_API ULONG GxDrvDrop(LONG x, LONG y, USHORT usOperation, ULONG citem,
                          const GXDROPITEM *items) {
  if (!citem || !items) return 0;
  POINTL pt{x, y};
  HWND target = WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
  if (!target) return 0;
  PDRAGINFO di = DrgAllocDraginfo(citem);
  if (!di) return 0;
  ULONG id;
  {
    Registry &r = reg();
    std::lock_guard<std::mutex> g(r.m);
    // Recorded before any message goes out, because the target may report an item's end while
    // still handling DM_DROP. Entries are never removed, so identifiers stay valid.
    r.drops.emplace_back(citem, 0);
    id = (ULONG)r.drops.size();
  }
  di->hwndSource = GXDRV_DROPSOURCE;
  for (ULONG i = 0; i < citem; i++) {
    const GXDROPITEM &s = items[i];
    DRAGITEM it{};
    it.hwndItem = GXDRV_DROPSOURCE;
    // Drop in the high half, item from 1 in the low half; the item limit in DrgAllocDraginfo keeps
    // the low half from overflowing.
    it.ulItemID = (id << 16) | (i + 1);
    it.hstrType = DrgAddStrHandle(s.pszType ? s.pszType : "Plain Text");
    it.hstrRMF = DrgAddStrHandle(s.pszRMF ? s.pszRMF : "<DRM_ARVOSFILE,DRF_UNKNOWN>");
    it.hstrContainerName = DrgAddStrHandle(s.pszContainer ? s.pszContainer : "");
    it.hstrSourceName = s.pszSource && *s.pszSource ? DrgAddStrHandle(s.pszSource) : 0;
    // A handle of its own with the same text, so deleting the source name leaves the target name
    // valid.
    it.hstrTargetName = s.pszSource && *s.pszSource ? DrgAddStrHandle(s.pszSource) : 0;
    it.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
    DrgSetDragitem(di, &it, sizeof it, i);
  }
  di->usOperation = usOperation;
  di->xDrop = (SHORT)x;
  di->yDrop = (SHORT)y;
  ULONG reply = (ULONG)WinSendMsg(target, DM_DRAGOVER, MP_FROMPTR(di), MP_FROM2SHORT(x, y));
  if ((reply & 0xFFFF) == DOR_DROP) {
    di->usOperation = (USHORT)(reply >> 16);
    WinSendMsg(target, DM_DROP, MP_FROMPTR(di), 0);   /* the target frees the information */
  } else {
    WinSendMsg(target, DM_DRAGLEAVE, MP_FROMPTR(di), 0);
    // A refused drop has no receiver to clean up, so strings and block are released here, strings
    // first. The identifier is still returned, and 0 means that nothing was offered.
    DrgDeleteDraginfoStrHandles(di);
    DrgFreeDraginfo(di);
  }
  return id;
}

ARVOS_API ULONG GxDrvDropResults(ULONG idDrop, PULONG pulFlags, ULONG cMax) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  if (idDrop < 1 || idDrop > r.drops.size()) return 0;
  const std::vector<ULONG> &d = r.drops[idDrop - 1];
  // Copies at most cMax flags but returns the full item count, so a null array asks for the size.
  // A flag of 0 means no success or failure was recorded.
  for (ULONG i = 0; pulFlags && i < d.size() && i < cMax; i++) pulFlags[i] = d[i];
  return (ULONG)d.size();
}

ARVOS_API void GxDrvDragCounts(PULONG pcInfos, PULONG pcStrings, PULONG pcTransfers) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  if (pcInfos) *pcInfos = (ULONG)r.infos.size();
  if (pcStrings) *pcStrings = (ULONG)r.strings.size();
  // Counts blocks, not records: an allocation of three transfers is 1 until its last record is
  // freed.
  if (pcTransfers) *pcTransfers = (ULONG)r.blocks.size();
}

ARVOS_API ULONG GxDrvDragsEnded(HWND *phwnd) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  if (phwnd) *phwnd = r.lastDrop;
  // Calls DrgDrag turned away before its loop are not included.
  return r.ended;
}

ARVOS_API BOOL32 GxDrvDragging(void) {
  Registry &r = reg();
  std::lock_guard<std::mutex> g(r.m);
  return r.dragging ? TRUE : FALSE;
}

}  // extern "C"
