/* GX input: the key-state table, the pointer position, system values and
 * the input driver through which the host and the tests type and click.
 * Injected input is posted to the target window's queue like any other
 * message, after the key state has been brought up to date, so a window
 * that reads WinGetKeyState while handling a keystroke sees that key (and
 * everything injected before it) down. */
#include <cstdlib>

#include "gx_core.h"

namespace gx {
namespace {

ULONG shiftFlagsL() {
  State &s = st();
  ULONG f = 0;
  if (s.keyDown[VK_SHIFT]) f |= KC_SHIFT;
  if (s.keyDown[VK_CTRL]) f |= KC_CTRL;
  if (s.keyDown[VK_ALT]) f |= KC_ALT;
  return f;
}

Window *keyTargetL() {
  State &s = st();
  Window *w = winL(s.focus);
  if (!w || w->destroying) w = winL(s.active);
  if (!w || w->destroying || w->root) return nullptr;
  return w;
}

/* The window that gets a mouse message at the pointer, and the pointer in
 * its coordinates; null when it lands on no enabled window (*bare set when
 * no window at all is there). */
Window *mouseTargetL(LONG &x, LONG &y, bool *bare = nullptr) {
  State &s = st();
  Window *w = winL(s.capture);
  if (!w) {
    Window *d = winL(s.desktop);
    HWND h = 0;
    LONG px = s.pointer.x, py = s.pointer.y;
    /* the deepest visible window under the pointer */
    for (Window *p = d;;) {
      HWND hit = 0;
      for (HWND c : p->children) {
        Window *cw = winL(c);
        if (!cw || !(cw->style & WS_VISIBLE) || cw->destroying) continue;
        if (px >= cw->x && py >= cw->y && px < cw->x + cw->cx && py < cw->y + cw->cy) {
          hit = c;
          px -= cw->x;
          py -= cw->y;
          break;
        }
      }
      if (!hit) break;
      h = hit;
      p = winL(hit);
    }
    w = winL(h);
    if (bare) *bare = !w;
    if (!w || (w->style & WS_DISABLED)) return nullptr;
  }
  LONG ox = 0, oy = 0;
  for (Window *a = w; a && !a->root; a = winL(a->parent)) {
    ox += a->x;
    oy += a->y;
  }
  x = s.pointer.x - ox;
  y = s.pointer.y - oy;
  return w;
}

/* The PC keyboard's scan code of a key given without one (US layout; the
 * keypad Enter is VK_ENTER's), 0 when the key has none here. */
ULONG pcScanCode(ULONG vk, ULONG ch) {
  switch (vk) {
    case VK_BACKSPACE: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_NEWLINE: return 0x1C;
    case VK_SHIFT: return 0x2A;
    case VK_CTRL: return 0x1D;
    case VK_ALT: return 0x38;
    case VK_CAPSLOCK: return 0x3A;
    case VK_ESC: return 0x01;
    case VK_SPACE: return 0x39;
    case VK_PAGEUP: return 0x49;
    case VK_PAGEDOWN: return 0x51;
    case VK_END: return 0x4F;
    case VK_HOME: return 0x47;
    case VK_LEFT: return 0x4B;
    case VK_UP: return 0x48;
    case VK_RIGHT: return 0x4D;
    case VK_DOWN: return 0x50;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    case VK_SCRLLOCK: return 0x46;
    case VK_NUMLOCK: return 0x45;
    case VK_ENTER: return 0x5A;
    default: break;
  }
  if (vk >= VK_F1 && vk < VK_F1 + 10) return 0x3B + (vk - VK_F1);
  if (vk == VK_F1 + 10) return 0x57;
  if (vk == VK_F1 + 11) return 0x58;
  if (vk || ch > 0x7F || !ch) return 0;
  static const char *const rows[] = {
      "\x1B" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./",
      "\x1B" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?"};
  /* both rows start at scan code 1 (Esc) and end at 0x35 (slash) */
  auto lookUp = [&](ULONG c) -> ULONG {
    for (const char *row : rows)
      for (ULONG i = 0; i < 0x35; i++)
        if (row[i] && (unsigned char)row[i] == c) return i + 1;
    return c == ' ' ? 0x39 : 0;
  };
  if (ULONG sc = lookUp(ch)) return sc;
  return ch <= 26 ? lookUp(ch + 'a' - 1) : 0;   /* a control character: its letter's key */
}

bool postMouseL(ULONG msg) {
  State &s = st();
  LONG x = s.pointer.x, y = s.pointer.y;
  bool bare = false;
  Window *w = mouseTargetL(x, y, &bare);
  MPARAM mp2 = MP_FROM2SHORT(0, shiftFlagsL());
  /* A running drag takes all mouse input, also where no window would. */
  if (s.dragQueue) return postL(w, w ? w->h : s.desktop, s.dragQueue, msg, MP_FROM2SHORT(x, y), mp2);
  if (!w && !bare) return true;   /* a disabled window takes nothing */
  if (!w) {
    /* Nothing under the pointer: the caller's own queue keeps it for a drag
     * that the input before it starts; dispatched, it reaches no window. */
    if (Queue *q = myQueueL()) return postL(nullptr, s.desktop, q, msg, MP_FROM2SHORT(x, y), mp2);
    return true;
  }
  return postL(w, w->h, w->q, msg, MP_FROM2SHORT(x, y), mp2);
}

}  // namespace

void setDragQueue(bool on) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.dragQueue = on ? myQueueL() : nullptr;
}

}  // namespace gx

using namespace gx;

extern "C" {

ARVOS_API LONG WinGetKeyState(HWND, LONG vk) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (vk <= 0 || vk >= VK_MAX) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return 0;
  }
  return (LONG)((s.keyDown[vk] ? KS_DOWN : 0) | (s.keyToggled[vk] ? KS_TOGGLED : 0));
}

ARVOS_API BOOL32 WinQueryPointerPos(HWND, PPOINTL pptl) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!pptl) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  *pptl = s.pointer;
  return TRUE;
}

ARVOS_API LONG WinQuerySysValue(HWND, LONG iSysValue) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (iSysValue <= 0 || iSysValue > SV_CSYSVALUES) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return 0;
  }
  return s.sysValues[iSysValue];
}

ARVOS_API void GxDrvSetSysValue(LONG iSysValue, LONG value) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (iSysValue <= 0 || iSysValue > SV_CSYSVALUES) return;
  s.sysValues[iSysValue] = value;
  if (iSysValue == SV_CXSCREEN || iSysValue == SV_CYSCREEN) {
    for (HWND r : {s.desktop, s.object})
      if (Window *w = winL(r)) {
        w->cx = s.sysValues[SV_CXSCREEN];
        w->cy = s.sysValues[SV_CYSCREEN];
      }
  }
}

ARVOS_API BOOL32 GxDrvKey(ULONG vk, ULONG ch, ULONG scan, ULONG repeat, ULONG kcExtra,
                          BOOL32 fUp) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (vk >= VK_MAX) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  bool prevDown = vk && s.keyDown[vk];
  if (vk) {
    if (!fUp) {
      if (!prevDown) s.keyToggled[vk] ^= 1;
      s.keyDown[vk] = 1;
    } else {
      s.keyDown[vk] = 0;
    }
  }
  if (!scan) scan = pcScanCode(vk, ch);
  ULONG fl = shiftFlagsL() | (kcExtra & 0xFFFFu);
  if (vk) fl |= KC_VIRTUALKEY;
  if (ch && !(kcExtra & GXDRV_KC_NOCHAR)) fl |= KC_CHAR;
  if (scan) fl |= KC_SCANCODE;
  if (fUp) fl |= KC_KEYUP;
  if (prevDown) fl |= KC_PREVDOWN;
  if (repeat == 0) repeat = 1;
  MPARAM mp1 = (fl & 0xFFFFu) | ((repeat & 0xFFu) << 16) | ((scan & 0xFFu) << 24);
  MPARAM mp2 = (ch & 0xFFFFu) | ((vk & 0xFFu) << 16);
  Window *w = keyTargetL();
  if (!w) {
    setErrorL(GXERR_INVALID_HWND);
    return FALSE;
  }
  return postL(w, w->h, w->q, WM_CHAR, mp1, mp2) ? TRUE : FALSE;
}

ARVOS_API BOOL32 GxDrvTypeText(PCSZ pszText) {
  if (!pszText) return FALSE;
  for (const unsigned char *p = (const unsigned char *)pszText; *p; ++p) {
    ULONG ch = *p, vk = 0;
    switch (ch) {
      case '\r':
      case '\n': vk = VK_NEWLINE; ch = '\r'; break;
      case '\t': vk = VK_TAB; break;
      case '\b': vk = VK_BACKSPACE; break;
      case 0x1B: vk = VK_ESC; break;
      case ' ': vk = VK_SPACE; break;
      default: break;
    }
    if (!GxDrvKey(vk, ch, 0, 1, 0, FALSE) || !GxDrvKey(vk, ch, 0, 1, 0, TRUE)) return FALSE;
  }
  return TRUE;
}

ARVOS_API BOOL32 GxDrvMouseMove(LONG x, LONG y) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.pointer = POINTL{x, y};
  return postMouseL(WM_MOUSEMOVE) ? TRUE : FALSE;
}

ARVOS_API BOOL32 GxDrvMouseButton(ULONG button, BOOL32 fDown) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (button < 1 || button > 3) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONG base = WM_BUTTON1DOWN + (button - 1) * 3;
  ULONG vk = VK_BUTTON1 + (button - 1);
  ULONG msg;
  if (fDown) {
    if (!s.keyDown[vk]) s.keyToggled[vk] ^= 1;
    s.keyDown[vk] = 1;
    uint64_t now = nowL();
    MousePress &lp = s.lastPress;
    bool dbl = lp.button == button && !lp.wasDouble &&
               now - lp.time <= (uint64_t)s.sysValues[SV_DBLCLKTIME] &&
               std::labs(s.pointer.x - lp.x) <= s.sysValues[SV_CXDBLCLK] / 2 &&
               std::labs(s.pointer.y - lp.y) <= s.sysValues[SV_CYDBLCLK] / 2;
    msg = dbl ? base + 2 : base;
    lp.button = button;
    lp.time = now;
    lp.x = s.pointer.x;
    lp.y = s.pointer.y;
    lp.wasDouble = dbl;
  } else {
    s.keyDown[vk] = 0;
    msg = base + 1;
  }
  return postMouseL(msg) ? TRUE : FALSE;
}

}  // extern "C"
