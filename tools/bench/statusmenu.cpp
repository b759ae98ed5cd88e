// Status-line and menu figures. A cursor move's status update (KLM_REBUILD
// on the quick path, then the paint of the digits it invalidated) beside a
// raw GpiCharStringPosAt of a whole 128-character line in the same font,
// same run; and ShowMenu of a menu of 255 items of 78 characters plus the
// making of the action bar from its template, beside making the action bar
// from the same template alone. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/display/editwin.h"

#include "bench_check.h"

namespace {

// Times a live status line window and the menu functions by the steady wall clock, both under one
// parent window. parentProc plays the owner: it answers status queries from g_snap and keeps the
// action bar template that ShowMenu sends. So main changes g_snap before each rebuild, and pumps
// the queue after ShowMenu before it looks at g_template. The status line is measured first, while
// the parent is still visible and paints happen; the menu loops run with it hidden.
double nowUs() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// main changes only cursorLine and cursorColumn, so nothing but the digits of these two differs
// from one rebuild to the next.
StatusSnapshot g_snap{1, 0, 'a', 0, 0, 1, 1, 1, 50000};
// Whoever takes these two blocks must release them with myfree. main sets both to null before a
// ShowMenu, so a null template afterwards means that none arrived.
void *g_template = nullptr, *g_subtable = nullptr;

MRESULT parentProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case KFM_QUERYSTATUS:
      memcpy(MP_TOPTR(mp1), &g_snap, sizeof g_snap);
      return 0;
    case KM_SETACTIONBAR:
      g_template = MP_TOPTR(mp1);
      g_subtable = MP_TOPTR(mp2);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Empties the queue without waiting for more. KM_SETACTIONBAR is posted, so it reaches parentProc
// only when this runs.
void pump(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

// Looks at the first character only, so "10" shortens the run as "1" does. The figures stay
// comparable because they are averages per pass.
bool shortRun() {
  const char *s = getenv("WOLQ_BENCH_SHORT");
  return s && *s == '1';
}

}  // namespace

int main() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchStatusParent", parentProc, 0, 0);
  HWND parent = WinCreateWindow(HWND_DESKTOP, "BenchStatusParent", "", WS_VISIBLE, 0, 0, 1400, 400,
                                0, HWND_TOP, 1, nullptr, nullptr);
  StatusLineCreateData scd{};
  scd.length = sizeof scd;
  strcpy(scd.modified, "Modified");
  strcpy(scd.insert, "Insert ");
  strcpy(scd.replace, "Replace");
  strcpy(scd.file, " File");
  strcpy(scd.files, " Files");
  HWND status = WinCreateWindow(parent, registerStatusWndClass(hab), "", WS_VISIBLE, 0, 0, 1400, 20,
                                parent, HWND_TOP, ID_STATUS_LINE, &scd, nullptr);
  // A 16-bit length with the text directly behind it; the terminator is not copied, so the length
  // alone marks the end.
  struct {
    uint16_t length;
    char text[80];
  } __attribute__((packed)) templ;
  const char *t = "Line %l of %s  Column %c   %f   %i    %m";
  templ.length = (uint16_t)strlen(t);
  memcpy(templ.text, t, templ.length);
  WinSendMsg(status, KLM_SETTEXT, MP_FROMPTR(&templ), 0);
  // The first full build and paint are done before the clock starts, so the loop times updates of
  // a line already on screen.
  WinSendMsg(status, KLM_REBUILD, 0, 0);
  WinUpdateWindow(status);
  auto *sd = (StatusLineData *)WinQueryWindowPtr(status, 0);

  const int moves = shortRun() ? 300 : 3000;
  double t0 = nowUs();
  for (int i = 0; i < moves; i++) {
    g_snap.cursorLine = 1 + i % 40000;
    g_snap.cursorColumn = 1 + i % 80;
    WinSendMsg(status, KLM_REBUILD, 0, 0);
    // Forces the paint at once, so its cost falls inside the timed loop instead of waiting in the
    // queue.
    WinUpdateWindow(status);
  }
  double update = (nowUs() - t0) / moves;
  char want[64];
  // After 3,000 moves i ends at 2999, so the line is 3000 and the column 1 + 2999 % 80 = 40: "Line
  // 3000 of 50000  Column   40". Only this beginning of the shown text is compared.
  snprintf(want, sizeof want, "Line %5ld of 50000  Column %4ld", (long)g_snap.cursorLine,
           (long)g_snap.cursorColumn);
  benchcheck::check(sd && strncmp(sd->shown, want, strlen(want)) == 0,
                    "the status line shows '%s', not '%s'", sd ? sd->shown : "", want);

  /* the whole line, drawn raw in the same font */
  HPS ps = WinGetPS(status);
  FontRequest req{"System Monospaced", FONTREQ_POINTS, 0, 0, 110};
  chooseWindowFont(status, ps, &req);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  char line[129];
  // Cycles through the 95 printable ASCII characters from the space to '~'. line[128] stays unset,
  // which is fine as the draw call is given the count 128.
  for (int c = 0; c < 128; c++) line[c] = (char)(' ' + c % 95);
  LONG inc[128];
  for (LONG &v : inc) v = fm.averageCharWidth;
  GpiSetBackMix(ps, BM_OVERPAINT);
  t0 = nowUs();
  for (int i = 0; i < moves; i++) {
    POINTL at{10, fm.maxDescender + 1};
    GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, 128, line, inc);
  }
  double raw = (nowUs() - t0) / moves;
  // The font's id cannot be deleted while it is the selected character set, so the default is
  // selected first.
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, CHOOSE_FONT_LCID);
  WinReleasePS(ps);

  /* a menu of 255 items of 78 characters; nothing is painted in either
   * loop (the parent hidden), so both time the making alone */
  WinShowWindow(parent, FALSE);
  MenuStore store{};
  BuildSubMenu("bench", parent, 1, "~Items", "", 0, 0, 0, &store);
  std::string text(78, 'm');
  // The items get the ids 100 to 354, and their first letters run from A to Z over and over.
  for (int i = 0; i < 255; i++) {
    text[0] = (char)('A' + i % 26);
    BuildMenuItem("bench", parent, 1, (uint16_t)(100 + i), text.c_str(), "cmd", 0, 0, 0, &store);
  }
  const int shows = shortRun() ? 5 : 40;
  HWND bar = 0;
  t0 = nowUs();
  for (int i = 0; i < shows; i++) {
    g_template = g_subtable = nullptr;
    if (ShowMenu("bench", parent, 0, &store, 0) != 0) break;
    pump(hab);
    if (!g_template) break;
    // The previous bar is destroyed inside the timing here and in the second loop, so this cost is
    // in both figures.
    if (bar) WinDestroyWindow(bar);
    bar = WinCreateMenu(parent, g_template);
    myfree(g_template);
    if (g_subtable) myfree(g_subtable);
  }
  double show = (nowUs() - t0) / shows;
  MENUITEM mi{};
  // FALSE limits the search to the bar itself, so item 1 must be the Items entry; its submenu must
  // then hold all 255 items.
  bool made = bar && WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(1, FALSE), MP_FROMPTR(&mi)) &&
              mi.hwndSubMenu && (ULONG)WinSendMsg(mi.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0) == 255;
  benchcheck::check(made, "the action bar of the shown menu does not hold 255 items");

  /* the same template made into a menu alone */
  g_template = g_subtable = nullptr;
  // One template serves all passes of the loop below, so it is freed only after the last
  // WinCreateMenu.
  ShowMenu("bench", parent, 0, &store, 0);
  pump(hab);
  double create = 0;
  if (benchcheck::check(g_template != nullptr, "ShowMenu posted no template")) {
    t0 = nowUs();
    for (int i = 0; i < shows; i++) {
      if (bar) WinDestroyWindow(bar);
      bar = WinCreateMenu(parent, g_template);
    }
    create = (nowUs() - t0) / shows;
    myfree(g_template);
    if (g_subtable) myfree(g_subtable);
  }
  if (bar) WinDestroyWindow(bar);
  DeleteAllMenus(parent, &store);

  std::printf("status update of a cursor move (quick path + paint): %8.1f us\n", update);
  std::printf("raw GpiCharStringPosAt of the whole 128-character line: %5.1f us\n", raw);
  std::printf("update / raw line:                                   %8.2f\n", update / raw);
  std::printf("ShowMenu + action bar, 255 items of 78 characters:   %8.0f us\n", show);
  std::printf("WinCreateMenu of the same template:                  %8.0f us\n", create);
  std::printf("ShowMenu + install / WinCreateMenu:                  %8.2f\n", create > 0 ? show / create : 0.0);
  // Taken down in the reverse order of creation: window, queue, then the anchor block.
  WinDestroyWindow(parent);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return benchcheck::status();
}
