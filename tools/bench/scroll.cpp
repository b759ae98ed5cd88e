// bench_scroll: scrolling an edit window of 1,000 x 1,000 pixels on the
// seeded 1,000,000-line file through its scroll-bar messages, until the
// window is painted:
//  1. a line down (SB_LINEDOWN, then SB_ENDSCROLL): the bits moved on the
//     window thread, the event applied, the refresh and the paint;
//  2. 100 slider jumps (SB_SLIDERPOSITION) to seeded positions, each with
//     its refresh and paint;
// beside, in the same run, the graphics layer's raw one-line scroll (bits
// moved plus one line painted) and raw full paint of the same window size
// and line count (as bench_gx_paint makes them). FAILED (exit status 1)
// when the view did not move where the messages asked or nothing was
// painted. Measures only: never fails on a time. BENCH_SCROLL_LINES sets
// another line count. Figures go to docs/bench-scroll.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_common.h"
#include "bench_paint.h"
#include "engine/display/editwin.h"
#include "kxasm.h"

namespace {

using bench::Clock;
using bench::since;

constexpr int kSize = 1000;

void drain(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

/* The raw figures: lines of 120 characters in the editor's face, one
 * call a line with the cells' background. */
struct Raw {
  HWND w = 0;
  int lines = 0;
  std::vector<std::string> text;
  void paint(int first, int last) {
    HPS ps = WinGetPS(w);
    bench::selectEditorFont(ps, CLR_BLACK, CLR_PALEGRAY);
    for (int i = first; i <= last; ++i) {
      POINTL at{0, kSize - (i + 1) * 17 + 4};
      GpiCharStringPosAt(ps, &at, nullptr, 0, (LONG)text[i].size(), text[i].data(), nullptr);
    }
    WinReleasePS(ps);
  }
};

long dark(HWND w) {
  long n = 0;
  for (int y = 0; y < kSize; y += 3)
    for (int x = 0; x < kSize; x += 3) n += (GxQueryWindowPixel(w, x, y) & 0xFFFFFF) < 0x404040;
  return n;
}

}  // namespace

int main() {
  long lines = benchcheck::amount(1000000, 1000);
  if (const char *e = getenv("BENCH_SCROLL_LINES")) lines = atol(e);
  char dir[] = "bench_scrollXXXXXX";
  if (!mkdtemp(dir)) return 1;
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  std::string base = std::string(cwd) + "/" + dir;
  std::string big = base + "/big.txt", module = base + "/BENCH.KX";
  bench::writeSeededFile(big, lines);
  kxasm::Result m = kxasm::assemble(
      ".main main\n.init init\n.proc init\nreturn\n.endproc\n.proc main\n.param a\nreturn\n"
      ".endproc\n.proc nothing, static\n.param rest\nreturn\n.endproc\n"
      ".command PROCESSBEGINSCROLL, nothing\n.command PROCESSENDSCROLL, nothing\n");
  if (!m.ok) return 1;
  kxasm::writeFile(module, m.image);

  HAB hab = WinInitialize(0);
  if (!WinQueryQueue(hab)) WinCreateMsgQueue(hab, 0);
  EngineProcTable t{};
  KtkGetProcAddrs(&t);
  t.registerFrameClass(hab);
  t.registerClientClass(hab);

  EditWindowCreateRecord rec{};
  rec.length = 32;
  rec.fileSpec = big.c_str();
  rec.modeFlags = 0;   // no thread of its own: each event runs as it is posted
  rec.profileName = module.c_str();
  HWND w = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", WS_VISIBLE, 0, 0, kSize, kSize, 0,
                           HWND_TOP, 1, &rec, nullptr);
  benchcheck::check(w != 0, "no edit window on the file");
  if (!w) return benchcheck::status();
  drain(hab);
  WinUpdateWindow(w);
  EditWindowWords *words = (EditWindowWords *)WinQueryWindowPtr(w, QWP_EDITWORDS);
  EditInstance *inst = words ? words->inst : nullptr;
  benchcheck::check(inst != nullptr, "the window has no instance");
  if (!inst) return benchcheck::status();
  auto topLine = [&]() {
    int32_t h = 0, p = 0, top = 0;
    disp_scrollState(&h, &p, &top, words->displayState);
    return top;
  };
  auto paintNow = [&]() {
    drain(hab);
    WinUpdateWindow(w);
  };

  // 1. line downs, each until painted
  const int reps = (int)benchcheck::amount(200, 20);
  int32_t before = topLine();
  auto a = Clock::now();
  for (int r = 0; r < reps; ++r) {
    WinSendMsg(w, WM_VSCROLL, FID_VERTSCROLL, MP_FROM2SHORT(0, SB_LINEDOWN));
    paintNow();
  }
  double lineUs = since(a) * 1e6 / reps;
  WinSendMsg(w, WM_VSCROLL, FID_VERTSCROLL, MP_FROM2SHORT(0, SB_ENDSCROLL));
  paintNow();
  benchcheck::check(topLine() == before + reps, "%d line downs moved the window from %d to %d", reps,
                    (int)before, (int)topLine());
  benchcheck::check(dark(w) > 0, "the scrolled window shows no text");

  // 2. slider jumps, each until painted
  std::mt19937 rng(7);
  const int jumps = 100;
  int wrong = 0;
  a = Clock::now();
  for (int r = 0; r < jumps; ++r) {
    int pos = 1 + (int)(rng() % 0x7FFE);
    WinSendMsg(w, WM_VSCROLL, FID_VERTSCROLL, MP_FROM2SHORT(pos, SB_SLIDERPOSITION));
    paintNow();
    /* the top line of the last page times the slider's share */
    double want = (double)pos * (double)(lines + 2 - kSize / 17) / 0x7FFF;
    if (std::abs(topLine() - want) > lines / 1000 + 100) wrong++;
  }
  double jumpUs = since(a) * 1e6 / jumps;
  benchcheck::check(wrong == 0, "%d of %d slider jumps landed away from their share of the file",
                    wrong, jumps);
  benchcheck::check(dark(w) > 0, "the window shows no text after the jumps");

  // the raw figures in the same run
  WinRegisterClass(hab, "BenchScrollRaw", WinDefWindowProc, 0, 0);
  Raw raw;
  raw.w = WinCreateWindow(HWND_DESKTOP, "BenchScrollRaw", "", WS_VISIBLE, 0, 0, kSize, kSize, 0,
                          HWND_TOP, 2, nullptr, nullptr);
  raw.lines = kSize / 17;
  for (int i = 0; i < raw.lines; ++i) {
    raw.text.emplace_back(120, ' ');
    for (int c = 0; c < 120; ++c) raw.text[i][c] = char(' ' + (i * 7 + c) % 95);
  }
  raw.paint(0, raw.lines - 1);
  a = Clock::now();
  for (int r = 0; r < 20; ++r) raw.paint(0, raw.lines - 1);
  double fullUs = since(a) * 1e6 / 20;
  a = Clock::now();
  for (int r = 0; r < 20; ++r) {
    RECTL upd;
    WinScrollWindow(raw.w, 0, 17, nullptr, nullptr, 0, &upd, 0);
    raw.paint(raw.lines - 1, raw.lines - 1);
  }
  double rawLineUs = since(a) * 1e6 / 20;
  benchcheck::check(dark(raw.w) > 0, "the raw window holds no text");

  printf("bench_scroll: %ld lines, %d x %d window\n", lines, kSize, kSize);
  printf("  line down by the scroll bar, until painted: %8.0f us   %.2fx the raw line scroll\n",
         lineUs, lineUs / rawLineUs);
  printf("  slider jump, until painted:                 %8.0f us   %.2fx the raw full paint\n",
         jumpUs, jumpUs / fullUs);
  printf("  raw one-line scroll (bits + one line):      %8.0f us\n", rawLineUs);
  printf("  raw full paint (%d lines x 120):             %8.0f us\n", raw.lines, fullUs);

  WinDestroyWindow(raw.w);
  WinSendMsg(w, KM_CLOSEQUERY, 1, 0);
  WinDestroyWindow(w);
  drain(hab);
  unlink(big.c_str());
  unlink(module.c_str());
  rmdir(base.c_str());
  return benchcheck::status();
}
