/* Tracking a frame's size: the frame's default answer to WM_QUERYTRACKINFO
 * and the driver that plays a user dragging the top-right corner, so a
 * dialog's limits (its minimum size, staying inside its boundary) are what
 * decide the size it gets. */
#include <algorithm>
#include "ctl_internal.h"
#include "gx_dlg.h"

namespace gxctl {

MRESULT frameTrackInfo(HWND frame, MPARAM mp1, MPARAM mp2) {
  auto *ti = static_cast<TRACKINFO *>(MP_TOPTR(mp2));
  if (!ti) return FALSE;
  SWP p{};
  WinQueryWindowPos(frame, &p);
  RECTL parent{0, 0, 0, 0};
  WinQueryWindowRect(WinQueryWindow(frame, QW_PARENT), &parent);
  LONG b = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  LONG t = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  ti->cxBorder = ti->cyBorder = b;
  ti->cxGrid = ti->cyGrid = 1;
  ti->cxKeyboard = ti->cyKeyboard = 1;
  ti->rclTrack = RECTL{p.x, p.y, p.x + p.cx, p.y + p.cy};
  ti->rclBoundary = parent;
  /* room for the border and a title bar with its buttons */
  ti->ptlMinTrackSize = POINTL{2 * b + 3 * t, 2 * b + t};
  ti->ptlMaxTrackSize = POINTL{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                               WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
  ti->fs = ULONG(mp1);
  return TRUE;
}

}  // namespace gxctl

ARVOS_API BOOL32 GxDrvTrackSize(HWND hwnd, LONG cx, LONG cy) {
  if (!WinIsWindow(0, hwnd)) return FALSE;
  TRACKINFO ti{};
  if (!WinSendMsg(hwnd, WM_QUERYTRACKINFO, MP_FROMLONG(TF_TOP | TF_RIGHT), MP_FROMPTR(&ti)))
    return FALSE;
  SWP p{};
  if (!WinQueryWindowPos(hwnd, &p)) return FALSE;
  cx = std::clamp(cx, ti.ptlMinTrackSize.x, std::max(ti.ptlMinTrackSize.x, ti.ptlMaxTrackSize.x));
  cy = std::clamp(cy, ti.ptlMinTrackSize.y, std::max(ti.ptlMinTrackSize.y, ti.ptlMaxTrackSize.y));
  if (ti.fs & TF_ALLINBOUNDARY) {
    /* the dragged corner stays inside; the minimum still wins */
    cx = std::max(std::min(cx, ti.rclBoundary.xRight - p.x), ti.ptlMinTrackSize.x);
    cy = std::max(std::min(cy, ti.rclBoundary.yTop - p.y), ti.ptlMinTrackSize.y);
  }
  return WinSetWindowPos(hwnd, 0, p.x, p.y, cx, cy, SWP_SIZE);
}
