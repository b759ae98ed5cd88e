/* Registration of the system frame and control classes at load time, the
 * destroy hook that frees their state, and the helpers the controls share
 * (notices, drawing with system colours and the default font). */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include "ctl_internal.h"
#include "gx_ctl.h"

namespace gxctl {

namespace {
// Keeps the set of control state records and supplies the notice, text and drawing helpers that
// the control procedures call; a static object registers the system classes at load time. A record
// enters the set when stateOf makes it and leaves it in the destroy hook, which deletes only what
// the set still holds. The mutex guards the set, not the records' contents. The drawing helpers
// treat right and top edges as exclusive and draw nothing for an empty rectangle.
std::mutex g_statesLock;
// Built on first use, so it is ready even for a call made during static initialisation. Callers
// hold g_statesLock.
std::unordered_set<const void *> &states() {
  static std::unordered_set<const void *> s;
  return s;
}
}  // namespace

void rememberState(CtlState *s) {
  std::lock_guard<std::mutex> g(g_statesLock);
  states().insert(static_cast<const void *>(s));
}

// The erase and its answer share one lock, so of two callers with the same record only one gets
// true and may delete it.
bool forgetState(CtlState *s) {
  std::lock_guard<std::mutex> g(g_statesLock);
  return states().erase(static_cast<const void *>(s)) != 0;
}

// Compares the address only, so a slot value of unknown origin can be checked before it is cast or
// dereferenced.
bool isState(const void *p) {
  std::lock_guard<std::mutex> g(g_statesLock);
  return states().count(p) != 0;
}

// An owner that no longer exists is passed over for the parent. A control directly on the desktop
// or object window without an owner has no target, and notify then answers 0.
HWND noticeTarget(HWND hwnd) {
  HWND o = WinQueryWindow(hwnd, QW_OWNER);
  if (o && WinIsWindow(0, o)) return o;
  HWND p = WinQueryWindow(hwnd, QW_PARENT);
  return (p && p != HWND_DESKTOP && p != HWND_OBJECT) ? p : 0;
}

MRESULT notify(HWND hwnd, USHORT code, MPARAM mp2) {
  HWND t = noticeTarget(hwnd);
  if (!t) return 0;
  return WinSendMsg(t, WM_CONTROL, MP_FROM2SHORT(idOf(hwnd), code), mp2);
}

RECTL windowRect(HWND hwnd) {
  RECTL r{0, 0, 0, 0};
  WinQueryWindowRect(hwnd, &r);
  return r;
}

void fill(HPS ps, const RECTL &r, LONG color) {
  if (r.xRight > r.xLeft && r.yTop > r.yBottom) WinFillRect(ps, &r, color);
}

void outline(HPS ps, const RECTL &r, LONG color) {
  if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  fill(ps, RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, color);
  fill(ps, RECTL{r.xLeft, r.yTop - 1, r.xRight, r.yTop}, color);
  fill(ps, RECTL{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, color);
  fill(ps, RECTL{r.xRight - 1, r.yBottom, r.xRight, r.yTop}, color);
}

void bevel(HPS ps, const RECTL &r, bool pressed) {
  if (r.xRight - r.xLeft < 2 || r.yTop - r.yBottom < 2) return;
  LONG hi = pressed ? SYSCLR_BUTTONDARK : SYSCLR_BUTTONLIGHT;
  LONG lo = pressed ? SYSCLR_BUTTONLIGHT : SYSCLR_BUTTONDARK;
  fill(ps, RECTL{r.xLeft, r.yTop - 1, r.xRight, r.yTop}, hi);        /* top */
  fill(ps, RECTL{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, hi);      /* left */
  // Drawn after the top and left edges, so the bottom-left and top-right corner pixels take this
  // colour.
  fill(ps, RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, lo);  /* bottom */
  fill(ps, RECTL{r.xRight - 1, r.yBottom, r.xRight, r.yTop}, lo);    /* right */
}

LONG textWidth(HPS ps, const char *text, LONG len) {
  if (len <= 0) return 0;
  POINTL box[TXTBOX_COUNT];
  if (!GpiQueryTextBox(ps, len, text, TXTBOX_COUNT, box)) return 0;
  // The concatenation point is where a following string would start, so its x is the advance
  // width.
  return box[TXTBOX_CONCAT].x;
}

void drawText(HPS ps, const RECTL &r, const char *text, LONG len, ULONG align, LONG color) {
  if (len <= 0 || r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  FONTMETRICS fm;
  std::memset(&fm, 0, sizeof fm);
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  LONG w = textWidth(ps, text, len);
  LONG x = r.xLeft;
  // Text wider than r gets a negative offset: 120 wide in 100 starts 10 left of r, and the
  // clipping cuts both ends.
  if (align & DT_CENTER) x = r.xLeft + (r.xRight - r.xLeft - w) / 2;
  else if (align & DT_RIGHT) x = r.xRight - w;
  LONG h = fm.maxBaselineExtent;
  // y is the baseline and grows upwards: in a rectangle from 0 to 20, a font 14 high with
  // descender 3 gives 3 + 3 = 6.
  LONG y = r.yBottom + (r.yTop - r.yBottom - h) / 2 + fm.maxDescender;
  GpiSetColor(ps, color);
  GpiSetBackMix(ps, BM_LEAVEALONE);
  POINTL at{x, y};
  GpiCharStringPosAt(ps, &at, &r, CHS_CLIP, len, text, nullptr);
}

std::string withoutMnemonic(const char *text) {
  std::string s;
  if (!text) return s;
  for (const char *p = text; *p; ++p)
    if (*p != '~') s += *p;
  return s;
}

std::string windowText(HWND hwnd) {
  LONG len = WinQueryWindowTextLength(hwnd);
  std::string text(size_t(len) + 1, '\0');
  // The spare byte held the terminating zero; cutting to the count really copied drops it.
  text.resize(size_t(WinQueryWindowText(hwnd, len + 1, text.data())));
  return text;
}

void excludeChildren(HWND hwnd, HPS ps) {
  for (HWND c = WinQueryWindow(hwnd, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
    if (!(styleOf(c) & WS_VISIBLE)) continue;
    SWP p;
    if (!WinQueryWindowPos(c, &p) || p.cx <= 0 || p.cy <= 0) continue;
    // A child's position is relative to hwnd, so it needs no mapping for a ps of that window.
    RECTL r{p.x, p.y, p.x + p.cx, p.y + p.cy};
    GpiExcludeClipRectangle(ps, &r);
  }
}

MRESULT defAndRepaint(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  return r;
}

namespace {

void onWindowEvent(HWND hwnd, ULONG event, ULONG, ULONG) {
  if (event != GXHK_DESTROYED) return;
  for (ULONG slot : {ULONG(GXAUX_FRAME), ULONG(GXAUX_CONTROL)}) {
    void *p = GxQueryWindowAux(hwnd, slot);
    auto *s = static_cast<CtlState *>(p);
    if (p && forgetState(s)) {
      // The slot is emptied before the delete, so no later lookup can find a freed record.
      GxSetWindowAux(hwnd, slot, nullptr);
      delete s;
    }
  }
  switchWindowDestroyed(hwnd);
}

struct Registrar {
  Registrar() {
    // The hook goes in before the classes, so no window of theirs can be destroyed without it.
    GxAddWindowHook(onWindowEvent);
    GxRegisterSystemClass(WC_FRAME, frameProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_TITLEBAR, titleBarProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_MINMAX, minMaxProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_STATIC, staticProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_BUTTON, buttonProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_ENTRYFIELD, entryFieldProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_SCROLLBAR, scrollBarProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_LISTBOX, listBoxProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_COMBOBOX, comboBoxProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_SLIDER, sliderProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
    GxRegisterSystemClass(WC_NOTEBOOK, notebookProc, CS_SIZEREDRAW, GX_CTL_USERDATA);
  }
} g_registrar;

}  // namespace
}  // namespace gxctl

extern "C" ARVOS_API BOOL32 WinSetMultWindowPos(HAB, const SWP *pswp, ULONG count) {
  if (!pswp && count) return FALSE;
  BOOL32 ok = TRUE;
  for (ULONG i = 0; i < count; ++i) {
    const SWP &s = pswp[i];
    // A failed entry does not stop the rest; FALSE means that at least one failed, and the others
    // stay moved.
    if (!WinSetWindowPos(s.hwnd, s.hwndInsertBehind, s.x, s.y, s.cx, s.cy, s.fl)) ok = FALSE;
  }
  return ok;
}
