/* The system frame class (WC_FRAME): creates its controls from the creation
 * flags, lays them and the client out through the count / format / update
 * protocol that a subclass can extend, and hands the client what its
 * controls and the window system tell the frame (commands, scroll and menu
 * notices, close, activation). The layout runs from WM_WINDOWPOSCHANGED, not
 * WM_SIZE, because a subclass may swallow WM_SIZE. */
#include <algorithm>
#include <vector>
#include "ctl_internal.h"
#include "gx_menu.h"

namespace gxctl {
namespace {

struct FrameState : CtlState {
  ULONG fcf = 0;
  HPOINTER icon = 0;
};

/* Frame controls in the order their positions are filled. */
const ULONG kControlIds[] = {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX, FID_MENU,
                             FID_VERTSCROLL, FID_HORZSCROLL, FID_CLIENT};

/* A layout asked for with a count far beyond any frame is a fault; it is
 * capped rather than allocated. */
constexpr ULONG kMaxPositions = 1024;

LONG borderWidth(HWND frame, ULONG fcf) {
  ULONG style = styleOf(frame);
  if ((fcf & FCF_SIZEBORDER) || (style & FS_SIZEBORDER)) return WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  if ((fcf & FCF_DLGBORDER) || (style & FS_DLGBORDER)) return GX_CXDLGBORDER;
  if ((fcf & FCF_BORDER) || (style & FS_BORDER)) return GX_CXTHINBORDER;
  return 0;
}

ULONG fcfOf(HWND frame) {
  FrameState *s = stateOf<FrameState>(frame, GXAUX_FRAME);
  return s ? s->fcf : 0;
}

ULONG countControls(HWND frame) {
  ULONG n = 0;
  for (ULONG id : kControlIds)
    if (WinWindowFromID(frame, id)) ++n;
  return n;
}

SWP position(HWND w, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return SWP{fl, x, y, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0), HWND_TOP, w};
}

/* Fills the positions of the frame's controls; answers how many. */
ULONG formatFrame(HWND frame, PSWP out, PRECTL clientRect) {
  if (!out) return 0;
  RECTL fr = windowRect(frame);
  LONG b = borderWidth(frame, fcfOf(frame));
  RECTL in{fr.xLeft + b, fr.yBottom + b, fr.xRight - b, fr.yTop - b};
  /* the vertical bar covers the right border's inner pixel column */
  LONG over = b > 0 ? 1 : 0;
  LONG cyTitle = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  LONG cyMenu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  LONG cxV = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
  LONG cyH = WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
  const ULONG shown = SWP_MOVE | SWP_SIZE | SWP_SHOW;

  HWND sys = WinWindowFromID(frame, FID_SYSMENU), title = WinWindowFromID(frame, FID_TITLEBAR);
  HWND minmax = WinWindowFromID(frame, FID_MINMAX), menu = WinWindowFromID(frame, FID_MENU);
  HWND vs = WinWindowFromID(frame, FID_VERTSCROLL), hs = WinWindowFromID(frame, FID_HORZSCROLL);
  HWND client = WinWindowFromID(frame, FID_CLIENT);

  ULONG n = 0;
  LONG top = in.yTop;
  if (sys || title || minmax) {
    LONG rowY = top - cyTitle, left = in.xLeft, right = in.xRight;
    if (sys) {
      out[n++] = position(sys, left, rowY, cyTitle, cyTitle, shown);
      left += cyTitle;
    }
    LONG mmWidth = 0;
    if (minmax) {
      ULONG bits = styleOf(minmax) & FCF_MINMAX;
      mmWidth = cyTitle * ((bits & FCF_MINBUTTON ? 1 : 0) + (bits & FCF_MAXBUTTON ? 1 : 0));
      right -= mmWidth;
    }
    if (title) out[n++] = position(title, left, rowY, right - left, cyTitle, shown);
    if (minmax) out[n++] = position(minmax, right, rowY, mmWidth, cyTitle, shown);
    top = rowY;
  }
  if (menu) {
    out[n++] = position(menu, in.xLeft, top - cyMenu, in.xRight - in.xLeft, cyMenu, shown);
    top -= cyMenu;
  }
  LONG bottom = in.yBottom, right = in.xRight;
  if (vs) right = in.xRight - cxV + over;
  if (hs) bottom = in.yBottom + cyH;
  if (vs) out[n++] = position(vs, right, bottom, cxV, top - bottom, shown);
  if (hs) out[n++] = position(hs, in.xLeft, in.yBottom, right - in.xLeft, cyH, shown);
  if (client) out[n++] = position(client, in.xLeft, bottom, right - in.xLeft, top - bottom, SWP_MOVE | SWP_SIZE);
  if (clientRect) *clientRect = RECTL{in.xLeft, bottom, std::max(right, in.xLeft), std::max(top, bottom)};
  return n;
}

void forwardClose(HWND frame) {
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  if (!client) {
    WinDestroyWindow(frame);
    return;
  }
  WinSendMsg(client, WM_CLOSE, 0, 0);
  /* a client that let the default procedure destroy it takes its frame along */
  if (!WinIsWindow(0, client) && WinIsWindow(0, frame)) WinDestroyWindow(frame);
}

void paintFrame(HWND frame) {
  RECTL upd;
  HPS ps = WinBeginPaint(frame, 0, &upd);
  if (!ps) return;
  RECTL all = windowRect(frame);
  /* the controls and the client paint themselves */
  for (HWND c = WinQueryWindow(frame, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
    if (!(styleOf(c) & WS_VISIBLE)) continue;
    SWP p;
    if (!WinQueryWindowPos(c, &p) || p.cx <= 0 || p.cy <= 0) continue;
    RECTL r{p.x, p.y, p.x + p.cx, p.y + p.cy};
    GpiExcludeClipRectangle(ps, &r);
  }
  fill(ps, all, SYSCLR_DIALOGBACKGROUND);
  if (borderWidth(frame, fcfOf(frame)) > 0) outline(ps, all, SYSCLR_WINDOWFRAME);
  WinEndPaint(ps);
}

/* Without a client the default procedure answers (it ends a menu choice). */
MRESULT toClient(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  return client ? WinSendMsg(client, msg, mp1, mp2) : WinDefWindowProc(frame, msg, mp1, mp2);
}

}  // namespace

void updateFrame(HWND frame) {
  ULONG want = ULONG(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, 0, 0));
  ULONG cap = std::min(std::max(want, countControls(frame)), kMaxPositions);
  std::vector<SWP> swp(cap + 1, SWP{0, 0, 0, 0, 0, 0, 0});
  RECTL client;
  ULONG n = ULONG(WinSendMsg(frame, WM_FORMATFRAME, MP_FROMPTR(swp.data()), MP_FROMPTR(&client)));
  n = std::min(n, cap);
  for (ULONG i = 0; i < n; ++i) {
    const SWP &s = swp[i];
    if (!s.hwnd || !WinIsWindow(0, s.hwnd)) continue;
    /* a position that both shows and hides hides, without a flash */
    ULONG fl = (s.fl & SWP_HIDE) ? (s.fl & ~SWP_SHOW) : s.fl;
    WinSetWindowPos(s.hwnd, s.hwndInsertBehind, s.x, s.y, s.cx, s.cy, fl);
  }
  WinInvalidateRect(frame, nullptr, FALSE);
}

MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      FrameState *s = stateOf<FrameState>(hwnd, GXAUX_FRAME);
      if (!s) return 1;
      auto *cd = static_cast<const FRAMECDATA *>(MP_TOPTR(mp1));
      if (cd && cd->cb >= offsetof(FRAMECDATA, hmodResources)) s->fcf = cd->flCreateFlags;
      auto *cs = static_cast<const CREATESTRUCT *>(MP_TOPTR(mp2));
      const char *text = cs && cs->pszText ? cs->pszText : "";
      HAB hab = WinQueryAnchorBlock(hwnd);
      CLASSINFO ci;
      bool haveMenus = WinQueryClassInfo(hab, WC_MENU, &ci);
      auto make = [&](PCSZ cls, PCSZ txt, ULONG style, ULONG id) {
        return WinCreateWindow(hwnd, cls, txt, style, 0, 0, 0, 0, hwnd, HWND_TOP, id, nullptr,
                               nullptr);
      };
      /* menus are the menu part's windows, made empty here: the owner fills
       * them (no menu resources are loaded); without that part there are none */
      if ((s->fcf & FCF_SYSMENU) && haveMenus)
        make(WC_MENU, "", WS_VISIBLE | MS_ACTIONBAR, FID_SYSMENU);
      if (s->fcf & FCF_TITLEBAR) make(WC_TITLEBAR, text, WS_VISIBLE, FID_TITLEBAR);
      if (s->fcf & FCF_MINMAX) make(WC_MINMAX, "", WS_VISIBLE | (s->fcf & FCF_MINMAX), FID_MINMAX);
      if ((s->fcf & FCF_MENU) && haveMenus) make(WC_MENU, "", WS_VISIBLE | MS_ACTIONBAR, FID_MENU);
      if (s->fcf & FCF_VERTSCROLL) make(WC_SCROLLBAR, "", WS_VISIBLE | SBS_VERT, FID_VERTSCROLL);
      if (s->fcf & FCF_HORZSCROLL) make(WC_SCROLLBAR, "", WS_VISIBLE | SBS_HORZ, FID_HORZSCROLL);
      return 0;
    }
    case WM_SETWINDOWTEXT: {
      HWND title = WinWindowFromID(hwnd, FID_TITLEBAR);
      if (title) WinSetWindowText(title, static_cast<PCSZ>(MP_TOPTR(mp1)));
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_QUERYFRAMECTLCOUNT:
      return countControls(hwnd);
    case WM_FORMATFRAME:
      return formatFrame(hwnd, static_cast<PSWP>(MP_TOPTR(mp1)), static_cast<PRECTL>(MP_TOPTR(mp2)));
    case WM_UPDATEFRAME:
      updateFrame(hwnd);
      return TRUE;
    case WM_WINDOWPOSCHANGED: {
      auto *nw = static_cast<const SWP *>(MP_TOPTR(mp1));
      auto *old = static_cast<const SWP *>(MP_TOPTR(mp2));
      if (nw && old && (nw->cx != old->cx || nw->cy != old->cy)) updateFrame(hwnd);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_ADJUSTWINDOWPOS: {
      auto *p = static_cast<SWP *>(MP_TOPTR(mp1));
      if (p && (p->fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE)))
        WinSendMsg(hwnd, WM_MINMAXFRAME, mp1, 0);
      return 0;
    }
    case WM_MINMAXFRAME:
      return FALSE;
    case WM_QUERYTRACKINFO:
      return frameTrackInfo(hwnd, mp1, mp2);
    case FM_SETICON:
      if (FrameState *s = stateOf<FrameState>(hwnd, GXAUX_FRAME)) s->icon = HPOINTER(mp1);
      return TRUE;
    case FM_QUERYICON: {
      FrameState *s = stateOf<FrameState>(hwnd, GXAUX_FRAME);
      return s ? s->icon : 0;
    }
    case WM_PAINT:
      paintFrame(hwnd);
      return 0;
    case WM_ACTIVATE: {
      HWND title = WinWindowFromID(hwnd, FID_TITLEBAR);
      if (title) WinSendMsg(title, TBM_SETHILITE, MP_FROMLONG(MP_LO(mp1) ? 1 : 0), 0);
      return toClient(hwnd, msg, mp1, mp2);
    }
    case WM_SETFOCUS: {
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      if (MP_LO(mp2) && client) WinSetFocus(HWND_DESKTOP, client);
      return 0;
    }
    case WM_SYSCOMMAND:
      switch (MP_LO(mp1)) {
        case SC_CLOSE:
          WinPostMsg(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
          break;
        case SC_RESTORE:
          WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE);
          break;
        case SC_SYSMENU:
        case SC_APPMENU: {
          HWND m = WinWindowFromID(hwnd, MP_LO(mp1) == SC_SYSMENU ? FID_SYSMENU : FID_MENU);
          if (m) WinSendMsg(m, MM_STARTMENUMODE, MP_FROMLONG(1), 0);
          break;
        }
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      forwardClose(hwnd);
      return 0;
    case WM_CONTROL:
      /* the client's own notices are not turned back to it */
      if (MP_LO(mp1) == FID_CLIENT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      return toClient(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
    case WM_HELP:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUEND:
      return toClient(hwnd, msg, mp1, mp2);
    case WM_DESTROY:
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
