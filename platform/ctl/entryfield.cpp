/* The entry field (WC_ENTRYFIELD): one line of text with a limit, a
 * selection (anchor and cursor), insert and overwrite typing, read-only
 * mode, clearing, and notices to the owner (EN_CHANGE after every change,
 * EN_OVERFLOW when the limit refuses a change, EN_SETFOCUS / EN_KILLFOCUS,
 * EN_ENTER). Keys it does not use, and every release, go on to the owner,
 * so a dialog sees Tab, Enter, Escape and Ctrl keys; a read-only field
 * hands on the typing it refuses too, so its owner can answer it. The
 * window core's copy of the text is kept equal to the field's, so
 * WinQueryWindowText reads the field. Cut, copy and paste go through the
 * clipboard's text format (EM_CUT, EM_COPY, EM_PASTE; Shift+Delete,
 * Ctrl+Insert, Shift+Insert). */
#include <algorithm>
#include <cstring>
#include "arvos_mem.h"
#include "ctl_internal.h"
#include "gx_menu.h"

namespace gxctl {
namespace {

struct FieldState : CtlState {
  std::string text;
  ULONG limit = GX_ENTRYFIELD_DEFAULT_LIMIT;
  ULONG anchor = 0, cursor = 0;   /* the selection is [min, max) of the two */
  ULONG firstVisible = 0;
  bool readOnly = false;
  bool insert = true;
  bool changed = false;
  ULONG selMin() const { return std::min(anchor, cursor); }
  ULONG selMax() const { return std::max(anchor, cursor); }
};

constexpr LONG kMargin = 2;

void syncCoreText(HWND hwnd, const FieldState &s) {
  WinDefWindowProc(hwnd, WM_SETWINDOWTEXT, MP_FROMPTR(s.text.c_str()), 0);
}

void clampSelection(FieldState &s) {
  ULONG n = ULONG(s.text.size());
  s.anchor = std::min(s.anchor, n);
  s.cursor = std::min(s.cursor, n);
  s.firstVisible = std::min(s.firstVisible, n);
}

/* After a change of the text: the core's copy, the changed flag, a repaint
 * and EN_CHANGE. False when the notice destroyed the field. */
bool textChanged(HWND hwnd, FieldState &s) {
  clampSelection(s);
  syncCoreText(hwnd, s);
  s.changed = true;
  WinInvalidateRect(hwnd, nullptr, FALSE);
  notify(hwnd, EN_CHANGE, MP_FROMLONG(hwnd));
  return WinIsWindow(0, hwnd);
}

/* Replaces the selection by ins (typing or programmatic); refuses what the
 * limit does not allow with EN_OVERFLOW and changes nothing then. */
bool replaceSelection(HWND hwnd, FieldState &s, const std::string &ins) {
  ULONG a = s.selMin(), b = s.selMax();
  if (a == b && !s.insert && !ins.empty()) b = std::min<ULONG>(a + ULONG(ins.size()), ULONG(s.text.size()));
  size_t newLen = s.text.size() - (b - a) + ins.size();
  if (newLen > s.limit) {
    notify(hwnd, EN_OVERFLOW, MP_FROMLONG(hwnd));
    return false;
  }
  s.text.replace(a, b - a, ins);
  s.anchor = s.cursor = a + ULONG(ins.size());
  return textChanged(hwnd, s);
}

LONG charWidth(HPS ps, char c) { return textWidth(ps, &c, 1); }

std::string shown(HWND hwnd, const FieldState &s) {
  if (styleOf(hwnd) & ES_UNREADABLE) return std::string(s.text.size(), '*');
  return s.text;
}

/* Keeps the cursor inside the visible part. */
void scrollToCursor(HWND hwnd, FieldState &s) {
  if (s.cursor < s.firstVisible) {
    s.firstVisible = s.cursor;
    return;
  }
  HPS ps = WinGetPS(hwnd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  LONG room = r.xRight - r.xLeft - 2 * kMargin - 1;
  std::string t = shown(hwnd, s);
  while (s.firstVisible < s.cursor &&
         textWidth(ps, t.c_str() + s.firstVisible, LONG(s.cursor - s.firstVisible)) > room)
    ++s.firstVisible;
  WinReleasePS(ps);
}

ULONG indexAtX(HWND hwnd, const FieldState &s, LONG x) {
  HPS ps = WinGetPS(hwnd);
  if (!ps) return s.cursor;
  std::string t = shown(hwnd, s);
  LONG pos = kMargin;
  ULONG i = s.firstVisible;
  for (; i < t.size(); ++i) {
    LONG w = charWidth(ps, t[i]);
    if (x < pos + w / 2) break;
    pos += w;
  }
  WinReleasePS(ps);
  return i;
}

void paint(HWND hwnd, FieldState &s) {
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  ULONG style = styleOf(hwnd);
  fill(ps, r, s.readOnly ? SYSCLR_DIALOGBACKGROUND : SYSCLR_WINDOW);
  if (style & ES_MARGIN) outline(ps, r, SYSCLR_BUTTONDARK);
  std::string t = shown(hwnd, s);
  const char *vis = t.c_str() + s.firstVisible;
  LONG n = LONG(t.size() - s.firstVisible);
  RECTL tr{r.xLeft + kMargin, r.yBottom, r.xRight - kMargin, r.yTop};
  LONG total = textWidth(ps, vis, n);
  LONG x0 = tr.xLeft;
  if (s.firstVisible == 0 && total < tr.xRight - tr.xLeft) {
    if (style & ES_CENTER) x0 = tr.xLeft + (tr.xRight - tr.xLeft - total) / 2;
    else if (style & ES_RIGHT) x0 = tr.xRight - total;
  }
  FONTMETRICS fm;
  std::memset(&fm, 0, sizeof fm);
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  LONG h = fm.maxBaselineExtent;
  LONG y0 = r.yBottom + (r.yTop - r.yBottom - h) / 2;
  bool focus = WinQueryFocus(HWND_DESKTOP) == hwnd;
  /* selection background first, then the text in two colours */
  LONG xa = x0, xb = x0;
  ULONG a = std::max(s.selMin(), s.firstVisible), b = std::max(s.selMax(), s.firstVisible);
  if (b > a) {
    xa = x0 + textWidth(ps, vis, LONG(a - s.firstVisible));
    xb = x0 + textWidth(ps, vis, LONG(b - s.firstVisible));
    fill(ps, RECTL{xa, y0, xb, y0 + h}, SYSCLR_HILITEBACKGROUND);
  }
  GpiSetBackMix(ps, BM_LEAVEALONE);
  LONG x = x0;
  for (LONG i = 0; i < n; ++i) {
    ULONG idx = s.firstVisible + ULONG(i);
    bool sel = idx >= s.selMin() && idx < s.selMax();
    GpiSetColor(ps, sel ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT);
    POINTL at{x, y0 + fm.maxDescender};
    GpiCharStringPosAt(ps, &at, &tr, CHS_CLIP, 1, vis + i, nullptr);
    x += charWidth(ps, vis[i]);
  }
  if (focus && s.cursor >= s.firstVisible) {
    LONG xc = x0 + textWidth(ps, vis, LONG(s.cursor - s.firstVisible));
    fill(ps, RECTL{xc, y0, xc + (s.insert ? 1 : 2), y0 + h}, SYSCLR_WINDOWTEXT);
  }
  WinEndPaint(ps);
}

/* The selection to the clipboard as text; false when it could not be put. */
bool copySelection(HWND hwnd, const FieldState &s) {
  if (s.selMin() == s.selMax() || (styleOf(hwnd) & ES_UNREADABLE)) return false;
  std::string t = s.text.substr(s.selMin(), s.selMax() - s.selMin());
  PVOID p = nullptr;
  if (DosAllocSharedMem(&p, nullptr, ULONG(t.size()) + 1,
                        MOBJ_GIVEABLE | MOBJ_GETTABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) !=
      NO_ERROR)
    return false;
  std::memcpy(p, t.c_str(), t.size() + 1);
  HAB hab = WinQueryAnchorBlock(hwnd);
  bool ok = WinOpenClipbrd(hab);
  if (ok) {
    WinEmptyClipbrd(hab);
    ok = WinSetClipbrdData(hab, (((ULONG)(uintptr_t)p >> 16) << 3) | 7, CF_TEXT, CFI_SELECTOR);
    WinCloseClipbrd(hab);
  }
  if (!ok) DosFreeMem(p);
  return ok;
}

/* The clipboard's text, up to its first line end (a field holds one line). */
bool clipboardText(HWND hwnd, std::string &out) {
  HAB hab = WinQueryAnchorBlock(hwnd);
  if (!WinOpenClipbrd(hab)) return false;
  ULONG sel = WinQueryClipbrdData(hab, CF_TEXT);
  if (sel) {
    const char *t = (const char *)(uintptr_t)((sel >> 3) << 16);
    out.assign(t, std::strcspn(t, "\r\n"));
  }
  WinCloseClipbrd(hab);
  return sel != 0;
}

MRESULT toOwner(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND t = noticeTarget(hwnd);
  return t ? WinSendMsg(t, msg, mp1, mp2) : 0;
}

/* Moves the cursor; with shift the anchor stays (the selection grows). */
void moveCursor(HWND hwnd, FieldState &s, ULONG to, bool extend) {
  s.cursor = std::min<ULONG>(to, ULONG(s.text.size()));
  if (!extend) s.anchor = s.cursor;
  scrollToCursor(hwnd, s);
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

MRESULT onChar(HWND hwnd, FieldState &s, MPARAM mp1, MPARAM mp2) {
  ULONG fl = MP_LO(mp1);
  if (fl & KC_KEYUP) return toOwner(hwnd, WM_CHAR, mp1, mp2);   /* a dialog may act on releases */
  ULONG vk = (fl & KC_VIRTUALKEY) ? MP_HI(mp2) : 0;
  ULONG ch = (fl & KC_CHAR) ? (MP_LO(mp2) & 0xFFu) : 0;
  bool shift = fl & KC_SHIFT;
  switch (vk) {
    case VK_LEFT:
      moveCursor(hwnd, s, s.cursor ? s.cursor - 1 : 0, shift);
      return TRUE;
    case VK_RIGHT:
      moveCursor(hwnd, s, s.cursor + 1, shift);
      return TRUE;
    case VK_HOME:
      moveCursor(hwnd, s, 0, shift);
      return TRUE;
    case VK_END:
      moveCursor(hwnd, s, ULONG(s.text.size()), shift);
      return TRUE;
    case VK_INSERT:
      if (fl & KC_CTRL) {
        copySelection(hwnd, s);
        return TRUE;
      }
      if (shift) {
        if (s.readOnly) return toOwner(hwnd, WM_CHAR, mp1, mp2);
        return WinSendMsg(hwnd, EM_PASTE, 0, 0);
      }
      s.insert = !s.insert;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case VK_BACKSPACE:
    case VK_DELETE: {
      if (s.readOnly) return toOwner(hwnd, WM_CHAR, mp1, mp2);
      if (vk == VK_DELETE && shift) return WinSendMsg(hwnd, EM_CUT, 0, 0);
      if (s.selMin() == s.selMax()) {
        if (vk == VK_BACKSPACE) {
          if (s.cursor == 0) return TRUE;
          s.anchor = s.cursor - 1;
        } else {
          if (s.cursor >= s.text.size()) return TRUE;
          s.anchor = s.cursor + 1;
        }
      }
      bool ins = s.insert;
      s.insert = true;   /* deleting never overwrites */
      replaceSelection(hwnd, s, "");
      if (WinIsWindow(0, hwnd)) s.insert = ins;
      if (WinIsWindow(0, hwnd)) scrollToCursor(hwnd, s);
      return TRUE;
    }
    case VK_NEWLINE:
    case VK_ENTER:
      notify(hwnd, EN_ENTER, MP_FROMLONG(hwnd));
      if (!WinIsWindow(0, hwnd)) return TRUE;
      return toOwner(hwnd, WM_CHAR, mp1, mp2);
    case VK_SPACE:
    case 0:
      break;
    default:
      return toOwner(hwnd, WM_CHAR, mp1, mp2);
  }
  if (ch < 0x20 || (fl & (KC_CTRL | KC_ALT))) return toOwner(hwnd, WM_CHAR, mp1, mp2);
  if (s.readOnly) return toOwner(hwnd, WM_CHAR, mp1, mp2);
  if (replaceSelection(hwnd, s, std::string(1, char(ch)))) scrollToCursor(hwnd, s);
  return TRUE;
}

}  // namespace

MRESULT entryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  FieldState *s = stateOf<FieldState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      ULONG style = styleOf(hwnd);
      s->readOnly = style & ES_READONLY;
      auto *cd = static_cast<const ENTRYFDATA *>(MP_TOPTR(mp1));
      if (cd && cd->cb >= 4) s->limit = std::min<ULONG>(cd->cchEditLimit, GX_ENTRYFIELD_MAX_LIMIT);
      auto *cs = static_cast<const CREATESTRUCT *>(MP_TOPTR(mp2));
      if (cs && cs->pszText) s->text = std::string(cs->pszText).substr(0, s->limit);
      if (cd && cd->cb >= 8) {
        s->anchor = cd->ichMinSel;
        s->cursor = cd->ichMaxSel;
      }
      clampSelection(*s);
      syncCoreText(hwnd, *s);
      return 0;
    }
    case WM_SETWINDOWTEXT: {
      const char *t = static_cast<const char *>(MP_TOPTR(mp1));
      std::string nt = t ? std::string(t) : std::string();
      if (nt.size() > s->limit) {
        nt.resize(s->limit);
        notify(hwnd, EN_OVERFLOW, MP_FROMLONG(hwnd));
        if (!WinIsWindow(0, hwnd)) return FALSE;
      }
      s->text = nt;
      s->anchor = s->cursor = 0;
      s->firstVisible = 0;
      textChanged(hwnd, *s);
      return TRUE;
    }
    case WM_PAINT:
      paint(hwnd, *s);
      return 0;
    case WM_SETFOCUS: {
      bool gained = MP_LO(mp2) != 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      notify(hwnd, gained ? EN_SETFOCUS : EN_KILLFOCUS, MP_FROMLONG(hwnd));
      return 0;
    }
    case WM_BUTTON1DOWN:
      WinSetFocus(HWND_DESKTOP, hwnd);
      if (!WinIsWindow(0, hwnd)) return 0;
      moveCursor(hwnd, *s, indexAtX(hwnd, *s, MP_SLO(mp1)), MP_HI(mp2) & KC_SHIFT);
      return 0;
    case WM_CHAR:
      return onChar(hwnd, *s, mp1, mp2);
    case EM_QUERYCHANGED: {
      bool c = s->changed;
      s->changed = false;
      return c ? 1 : 0;
    }
    case EM_QUERYSEL:
      return MP_FROM2SHORT(s->selMin(), s->selMax());
    case EM_SETSEL:
      s->anchor = MP_LO(mp1);
      s->cursor = MP_HI(mp1);
      clampSelection(*s);
      scrollToCursor(hwnd, *s);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case EM_SETTEXTLIMIT: {
      ULONG lim = ULONG(mp1) & 0xFFFFu;
      if (lim > GX_ENTRYFIELD_MAX_LIMIT) return FALSE;
      s->limit = lim;
      if (s->text.size() > lim) {
        s->text.resize(lim);
        textChanged(hwnd, *s);
      }
      return TRUE;
    }
    case EM_QUERYTEXTLIMIT:
      return s->limit;
    case EM_CLEAR:
      if (s->text.empty()) return TRUE;
      s->text.clear();
      s->anchor = s->cursor = s->firstVisible = 0;
      textChanged(hwnd, *s);
      return TRUE;
    case EM_SETREADONLY: {
      bool old = s->readOnly;
      s->readOnly = mp1 != 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return old ? 1 : 0;
    }
    case EM_QUERYREADONLY:
      return s->readOnly ? 1 : 0;
    case EM_COPY:
      return copySelection(hwnd, *s) ? TRUE : FALSE;
    case EM_CUT:
      if (s->readOnly || !copySelection(hwnd, *s)) return FALSE;
      replaceSelection(hwnd, *s, "");
      if (WinIsWindow(0, hwnd)) scrollToCursor(hwnd, *s);
      return TRUE;
    case EM_PASTE: {
      std::string t;
      if (s->readOnly || !clipboardText(hwnd, t)) return FALSE;
      bool ins = s->insert;
      s->insert = true;   /* pasting replaces the selection only */
      bool ok = replaceSelection(hwnd, *s, t);
      if (WinIsWindow(0, hwnd)) {
        s->insert = ins;
        scrollToCursor(hwnd, *s);
      }
      return ok ? TRUE : FALSE;
    }
    case EM_SETINSERTMODE: {
      bool old = s->insert;
      s->insert = mp1 != 0;
      return old ? 1 : 0;
    }
    case EM_QUERYINSERTMODE:
      return s->insert ? 1 : 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
