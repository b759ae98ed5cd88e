/* Shared by the frame and control procedures of platform/ctl: per-window
 * state kept in the window core's aux slots (not in the window words, which
 * belong to the application and to subclasses), notifications to the owner,
 * and the few drawing helpers every control paints with (system colours,
 * the presentation space's default font).
 * State is freed by the window hook at destruction, so a subclass that
 * answers WM_DESTROY itself cannot leak it. Not for use outside this folder. */
#pragma once
#include <string>
#include <vector>
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_gpi.h"
#include "gx_win.h"

namespace gxctl {

/* Base of every control's state record; deleted by the destroy hook. */
struct CtlState {
  virtual ~CtlState() = default;
};

/* Records made here are remembered, so the destroy hook frees only what
 * this part put into a slot. */
void rememberState(CtlState *s);
bool forgetState(CtlState *s);   /* true when it was one of ours */
bool isState(const void *p);

/* The record of a window in a slot (GXAUX_FRAME or GXAUX_CONTROL), made on
 * first use; nullptr for an invalid window. */
template <class T>
T *stateOf(HWND hwnd, ULONG slot) {
  void *p = GxQueryWindowAux(hwnd, slot);
  if (p) return isState(p) ? dynamic_cast<T *>(static_cast<CtlState *>(p)) : nullptr;
  if (!WinIsWindow(0, hwnd)) return nullptr;
  T *s = new T();
  rememberState(s);
  if (!GxSetWindowAux(hwnd, slot, static_cast<CtlState *>(s))) {
    forgetState(s);
    delete s;
    return nullptr;
  }
  return s;
}

inline ULONG idOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWS_ID) & 0xFFFFu; }
inline ULONG styleOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }

/* Where a control's notices go: its owner, else its parent. */
HWND noticeTarget(HWND hwnd);
/* WM_CONTROL (id | code << 16, mp2) to the notice target; its answer. */
MRESULT notify(HWND hwnd, USHORT code, MPARAM mp2);

/* ---- drawing ---- */
RECTL windowRect(HWND hwnd);
void fill(HPS ps, const RECTL &r, LONG color);
void outline(HPS ps, const RECTL &r, LONG color);
/* Raised (or pressed) 3-D edge inside r. */
void bevel(HPS ps, const RECTL &r, bool pressed);
/* Width of a text in the presentation space's current font. */
LONG textWidth(HPS ps, const char *text, LONG len);
/* Draws text in r with DT_ alignment (vertically centred unless told
 * otherwise), clipped to r, in the colour given; the background is left. */
void drawText(HPS ps, const RECTL &r, const char *text, LONG len, ULONG align, LONG color);
/* A control text without its mnemonic marks ('~'). */
std::string withoutMnemonic(const char *text);
/* The window's text as the window core keeps it. */
std::string windowText(HWND hwnd);

/* Leaves the visible children out of what ps draws (a control's own
 * painting must not cover them). */
void excludeChildren(HWND hwnd, HPS ps);

/* The default answer to a change that alters the look (text, enabling),
 * with the whole control invalidated. */
MRESULT defAndRepaint(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- the frame, for the controls that act on it ---- */
/* The frame's layout: count, format and move (WM_UPDATEFRAME). */
void updateFrame(HWND frame);

/* Procedures of the system classes. */
MRESULT frameProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT titleBarProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT minMaxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT staticProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT buttonProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT entryFieldProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT scrollBarProc(HWND, ULONG, MPARAM, MPARAM);

MRESULT listBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT comboBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT sliderProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT notebookProc(HWND, ULONG, MPARAM, MPARAM);

/* Dialogs, for their items: BM_SETDEFAULT moves the dialog's default
 * button; a dialog's items in creation order (empty for a window that is no
 * dialog). */
void dialogSetDefault(HWND button, bool on);
/* WinLoadDlg from a template the caller holds (the layer's own dialogs). */
HWND loadDialog(const ArvosDlgTemplate *t, HWND parent, HWND owner, PFNWP proc,
                PVOID params);
std::vector<HWND> dialogItems(HWND dlg);

/* WM_QUERYTRACKINFO of a frame: fills the TRACKINFO (mp2) for the flags
 * (mp1) and answers TRUE. */
MRESULT frameTrackInfo(HWND frame, MPARAM mp1, MPARAM mp2);

/* The switch list forgets the entries of a destroyed window. */
void switchWindowDestroyed(HWND hwnd);

/* Private message of the scroll-bar driver (mp1 command, mp2 position). */
constexpr ULONG SBM_DRIVE = 0x019F;
/* Private message of the list driver (mp1 index, mp2 TRUE for a double
 * click); a combo box hands it to its list. */
constexpr ULONG LM_DRIVECLICK = 0x018F;

}  // namespace gxctl
