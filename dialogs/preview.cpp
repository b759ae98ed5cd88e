/* The Print preview (8840): hands the job to the macros with the preview
 * flag set, takes the pages the engine announces, draws the current one
 * scaled into the dialog and lets the user page through them and leave
 * pages out of the print. Run modally by the Print document dialog. */
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "dialogs/print.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_res.h"

namespace {

// Shows a print job's pages while they are still being formatted. initPreview stores a
// PreviewState in the dialog's window pointer and sends the job's address to the edit window as a
// command. Answers come back as WM_COMMAND: PJ_PROGRESS appends a page to the job's list, PJ_DONE
// ends formatting and PJ_FAILED drops the pages and closes. Paging changes only the current number
// and invalidates the page area, and painting plays that page's metafile through a matrix computed
// once at the start. While job->running is set, a close request only clears it.
enum : uint16_t {
  PV_PRINTPAGE = 8841, PV_PAGE = 8842, PV_BACK = 8843, PV_NEXT = 8844, PV_FORMATTING = 8845,
  PV_LINES = 8846
};
enum : uint16_t { STR_PAGE = 686, STR_LINES = 688 };
enum : uint32_t { HELP_PREVIEW = 8897 };

// Zeroed by initPreview and freed by destroyPreview. The page nodes hang on the job, not here, so
// they can outlive the dialog.
struct PreviewState {
  PrintJob *job;
  int32_t current;     /* 1-based; 0 before the first page */
  // Pages received so far; pageReady compares it with the real length of the list.
  int32_t count;
  int32_t total;       /* lines of the file */
  RECTL page;          /* in the dialog */
  int32_t shadow;
  MATRIXLF view;
  bool failed;
};

// Counts from 1 and gives null past the end. An n of 0 gives the first node, so callers check for
// pages first where that matters.
PageNode *nthPage(PrintJob *job, int32_t n) {
  PageNode *p = job->pages;
  for (int32_t i = 1; p && i < n; i++) p = p->next;
  return p;
}

}  // namespace

// Scales are 16.16 fixed point: a page 600 wide in a preview 300 wide gives 32768, one half. The
// shift is done in 64 bits because a width of 32768 would already overflow 32. An empty extent
// becomes 1 to avoid dividing by zero.
extern "C" void PreviewViewMatrix(HPS, MATRIXLF *m, const int32_t *page, const RECTL *preview) {
  int32_t pw = page[2] - page[0], ph = page[3] - page[1];
  if (pw <= 0) pw = 1;
  if (ph <= 0) ph = 1;
  FIXED sx = (FIXED)(((int64_t)(preview->xRight - preview->xLeft) << 16) / pw);
  FIXED sy = (FIXED)(((int64_t)(preview->yTop - preview->yBottom) << 16) / ph);
  memset(m, 0, sizeof *m);
  m->fxM11 = sx;
  m->fxM22 = sy;
  m->lM33 = 1;
  /* both centres at one point */
  int64_t pcx = (page[0] + page[2]) / 2, pcy = (page[1] + page[3]) / 2;
  // The scaled page centre is taken from the preview centre. With the page from 0 to 600 at one
  // half and the preview from 20 to 320, that is 170 - 150 = 20.
  m->lM31 = (preview->xLeft + preview->xRight) / 2 - (LONG)((pcx * sx) >> 16);
  m->lM32 = (preview->yBottom + preview->yTop) / 2 - (LONG)((pcy * sy) >> 16);
}

extern "C" void PreviewPlayPage(HPS hps, HMF metafile) {
  if (GpiPlayMetaFile(hps, metafile, 0, nullptr, nullptr, 0, nullptr) != GPI_OK)
    WinAlarm(HWND_DESKTOP, WA_ERROR);
}

extern "C" void PreviewShowPageNumber(HWND dlg, int32_t page, int32_t count) {
  char format[260], text[300];
  LoadResString(WinQueryAnchorBlock(dlg), STR_PAGE, format);
  // The resource text is the format itself, so a translation must keep two long conversions, page
  // before count.
  snprintf(text, sizeof text, format, (long)page, (long)count);
  WinSetDlgItemText(dlg, PV_PAGE, text);
}

extern "C" void PreviewShowLineRange(HWND dlg, const PageNode *node, int32_t total) {
  if (!node) return;
  char format[260], text[300];
  LoadResString(WinQueryAnchorBlock(dlg), STR_LINES, format);
  // This resource text needs two int conversions and then a long one, in that order.
  snprintf(text, sizeof text, format, (int)node->firstLine, (int)node->lastLine, (long)total);
  WinSetDlgItemText(dlg, PV_LINES, text);
}

namespace {

void enableItem(HWND dlg, uint16_t id, bool on) { WinEnableWindow(WinWindowFromID(dlg, id), on); }

void pageRectangle(HWND dlg, PreviewState *s) {
  RECTL me{};
  WinQueryWindowRect(dlg, &me);
  SWP lines{}, formatting{};
  WinQueryWindowPos(WinWindowFromID(dlg, PV_LINES), &lines);
  WinQueryWindowPos(WinWindowFromID(dlg, PV_FORMATTING), &formatting);
  LONG width = me.xRight - me.xLeft;
  RECTL r{width / 20, lines.y + 2 * lines.cy, width - width / 20, formatting.y - 1};
  s->shadow = lines.cy / 2;
  /* the page and its shadow stay above the paging controls */
  for (uint16_t id : {PV_PRINTPAGE, PV_PAGE, PV_BACK, PV_NEXT}) {
    SWP c{};
    // y grows upwards, so y + cy is a control's top edge. The page bottom is raised until the
    // shadow clears the highest of them by 2.
    if (WinQueryWindowPos(WinWindowFromID(dlg, id), &c) && c.y + c.cy + s->shadow + 2 > r.yBottom)
      r.yBottom = c.y + c.cy + s->shadow + 2;
  }
  LONG pw = s->job->page[2], ph = s->job->page[3];
  if (pw > 0 && ph > 0) {
    LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
    if (pw > ph) {
      // A wide page keeps the full width: 800 by 600 in an area 400 by 500 becomes 300 high and
      // moves up by 100.
      LONG nh = (LONG)((int64_t)w * ph / pw);
      r.yBottom += (h - nh) / 2;
      r.yTop = r.yBottom + nh;
    } else {
      // A tall or square page keeps the full height: 600 by 800 in a height of 400 becomes 300
      // wide.
      LONG nw = (LONG)((int64_t)h * pw / ph);
      r.xLeft += (w - nw) / 2 - s->shadow;
      r.xRight = r.xLeft + nw;
    }
  }
  s->page = r;
}

void showPage(HWND dlg, PreviewState *s, int32_t page) {
  s->current = page;
  PageNode *n = nthPage(s->job, page);
  WinSendDlgItemMsg(dlg, PV_PRINTPAGE, BM_SETCHECK, n && n->print ? 1 : 0, 0);
  enableItem(dlg, PV_BACK, page > 1);
  enableItem(dlg, PV_NEXT, page < s->count);
  PreviewShowPageNumber(dlg, page, s->count);
  PreviewShowLineRange(dlg, n, s->total);
  WinInvalidateRect(dlg, &s->page, FALSE);
}

// Before the first page both current and count are 0, so either direction only sounds the alarm.
void turn(HWND dlg, PreviewState *s, int delta) {
  int32_t to = s->current + delta;
  if (to < 1 || to > s->count) {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
    return;
  }
  showPage(dlg, s, to);
}

// Links the node in at the end of the job's list, which then owns it. If a page is already shown,
// only the texts and the Next button are refreshed; the picture stays.
void pageReady(HWND dlg, PreviewState *s, MPARAM mp1, PageNode *node) {
  if (node) {
    node->next = nullptr;
    PageNode **tail = &s->job->pages;
    int32_t length = 0;
    while (*tail) {
      tail = &(*tail)->next;
      length++;
    }
    *tail = node;
    s->count++;
    if (length + 1 != s->count) WinAlarm(HWND_DESKTOP, WA_ERROR);
    s->total = node->lastLine;
  }
  if (s->current > 0) {
    PreviewShowPageNumber(dlg, s->current, s->count);
    PreviewShowLineRange(dlg, nthPage(s->job, s->current), s->total);
    enableItem(dlg, PV_NEXT, s->current < s->count);
  } else if (s->count > 0) {
    // For the first page the total comes from the high word of mp1 and replaces the last line
    // taken from the node above.
    s->total = (int32_t)(mp1 >> 16);
    showPage(dlg, s, 1);
  }
  DosBeep(2000, 10);
}

bool initPreview(HWND dlg, PrintJob *job) {
  auto *s = (PreviewState *)AllocMem(sizeof(PreviewState));
  if (!s) return false;
  memset(s, 0, sizeof *s);
  s->job = job;
  // Set before the steps that can fail, so that WM_DESTROY finds the state and frees it even when
  // this returns false.
  WinSetWindowPtr(dlg, 0, s);
  // An earlier preview may have left its page selection with the job.
  FreePageList(job);
  if (!PreparePrintJob(WinQueryAnchorBlock(dlg), job)) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return false;
  }
  pageRectangle(dlg, s);
  // Needs s->page, which pageRectangle has just filled.
  PreviewViewMatrix(0, &s->view, job->page, &s->page);
  PreviewShowPageNumber(dlg, 0, 0);
  WinSendDlgItemMsg(dlg, PV_PRINTPAGE, BM_SETCHECK, 1, 0);
  enableItem(dlg, PV_BACK, false);
  enableItem(dlg, PV_NEXT, false);
  char command[40];
  snprintf(command, sizeof command, "PROCESS_QPRINT %lu", (unsigned long)(uintptr_t)job);
  // The answer window and both flags must stand before the command is sent, since handling it may
  // already read them.
  job->answerWindow = dlg;
  job->preview = 1;
  job->running = 1;
  // Sent, not posted: the command text lies on this stack frame and must last until it has been
  // handled.
  WinSendMsg(job->editWindow, KRES_KM_COMMAND, MP_FROMPTR(command), 0);
  return true;
}

void paint(HWND dlg, PreviewState *s) {
  HPS hps = WinGetPS(dlg);
  if (!hps) return;
  RECTL shadow{s->page.xLeft + s->shadow, s->page.yBottom - s->shadow, s->page.xRight + s->shadow,
               s->page.yTop - s->shadow};
  WinFillRect(hps, &shadow, CLR_BLACK);
  WinFillRect(hps, &s->page, CLR_WHITE);
  PageNode *n = s->count ? nthPage(s->job, s->current) : nullptr;
  if (n && n->metafile) {
    RECTL clip = s->page;
    // Clipping is set before the matrix, while coordinates are still those of the dialog;
    // afterwards the rectangle would be scaled as well.
    GpiIntersectClipRectangle(hps, &clip);
    GpiSetDefaultViewMatrix(hps, 9, &s->view, TRANSFORM_REPLACE);
    PreviewPlayPage(hps, n->metafile);
  }
  WinReleasePS(hps);
}

// The metafiles go in any case. The nodes stay only if at least one page was unchecked, as their
// print flags are then the selection.
void destroyPreview(HWND dlg, PreviewState *s) {
  PrintJob *job = s->job;
  bool all = true;
  for (PageNode *n = job->pages; n; n = n->next) {
    if (n->metafile) GpiDeleteMetaFile(n->metafile);
    n->metafile = 0;
    if (!n->print) all = false;
  }
  /* only a selection of pages stays with the job for the print */
  if (all) FreePageList(job);
  if (job->running) job->running = 0;
  FreeMem(s);
  WinSetWindowPtr(dlg, 0, nullptr);
}

}  // namespace

extern "C" MRESULT PrintPreviewDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (PreviewState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG:
      // mp2 carries the PrintJob given when the dialog was created; without it the dialog ends
      // with 0.
      if (!mp2 || !initPreview(hwnd, (PrintJob *)MP_TOPTR(mp2))) WinDismissDlg(hwnd, 0);
      return 0;
    case WM_COMMAND:
      if (!s) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      switch ((uint16_t)(mp1 & 0xFFFF)) {
        case PJ_PROGRESS:
          pageReady(hwnd, s, mp1, (PageNode *)MP_TOPTR(mp2));
          return 0;
        case PJ_DONE:
          s->job->running = 0;
          WinShowWindow(WinWindowFromID(hwnd, PV_FORMATTING), FALSE);
          DosBeep(800, 10);
          return 0;
        case PJ_FAILED:
          FreePageList(s->job);
          s->count = 0;
          s->current = 0;
          // Must be cleared before the posted SC_CLOSE arrives, or that would only clear the flag
          // and leave the dialog open.
          s->job->running = 0;
          s->failed = true;
          WinPostMsg(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
          return 0;
        case PV_BACK: turn(hwnd, s, -1); return 0;
        case PV_NEXT: turn(hwnd, s, 1); return 0;
        case DID_CANCEL:
          // Cancel takes the same way as the system menu, so it also waits while formatting runs.
          WinPostMsg(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
          return 0;
        case 8813:
          WinPostMsg(s->job->objectWindow, KRM_HELP, HELP_PREVIEW, 0);
          return 0;
      }
      return 0;
    case WM_CONTROL:
      if (s && (mp1 & 0xFFFF) == PV_PRINTPAGE && (mp1 >> 16) == BN_CLICKED) {
        if (PageNode *n = nthPage(s->job, s->current))
          n->print = WinSendDlgItemMsg(hwnd, PV_PRINTPAGE, BM_QUERYCHECK, 0, 0) ? 1 : 0;
      }
      return 0;
    case WM_CHAR:
      // Key releases are skipped, otherwise one press would turn two pages.
      if (s && !(mp1 & KC_KEYUP)) {
        uint16_t vk = (uint16_t)(mp2 >> 16);
        if (vk == VK_PAGEUP) { turn(hwnd, s, -1); return TRUE; }
        if (vk == VK_PAGEDOWN) { turn(hwnd, s, 1); return TRUE; }
        if (vk == VK_F1) {
          WinPostMsg(s->job->objectWindow, KRM_HELP, HELP_PREVIEW, 0);
          return TRUE;
        }
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_SYSCOMMAND:
      if ((mp1 & 0xFFFF) == SC_CLOSE && s) {
        if (s->job->running) {
          /* the engine stops and answers; the answer closes the preview */
          s->job->running = 0;
          return 0;
        }
        WinDismissDlg(hwnd, s->failed ? 0 : 1);
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_MOUSEMOVE:
      if (s && s->job->running) {
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
        // TRUE keeps the default procedure from setting its own pointer over the wait pointer.
        return TRUE;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_PAINT: {
      // The default painting comes first; done afterwards it would cover the page.
      MRESULT r = WinDefDlgProc(hwnd, msg, mp1, mp2);
      if (s) paint(hwnd, s);
      return r;
    }
    case WM_DESTROY:
      if (s) destroyPreview(hwnd, s);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
