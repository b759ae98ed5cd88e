// bench_display: what the display registers and the painter cost, through
// real edit windows of the GX layer with their own interpreter threads.
//  1. Full repaint of a window showing 60 x 120 characters (the painter from
//     the shown register) beside the raw GX paint of the same 7,200
//     characters (one call a line, cells filled, the rest of each band
//     filled: every pixel written once, as the painter writes it).
//  2. Keystroke to painted pixels (median, p99: from the key at the input
//     driver to its glyph in the window's raster) and typing throughput,
//     beside the GX post round trip to another thread and a one-line paint.
//  3. PageDown from the top to the bottom of a 1,000,000-line file, fixed
//     pitch and proportional display, ms per page and in all, beside
//     `vim -es -u NONE` making the same page motions (no painting: its
//     motion cost) and the raw GX paint of the same pages.
// Figures go to docs/bench-display.md. Measures only: never fails on a time;
// says FAILED when a window does not open, a keystroke is never painted or
// PageDown stops short of the end.
// BENCH_DISPLAY_LINES sets another line count for part 3; BENCH_DISPLAY_SECONDS
// caps each PageDown run (default 120 s; a capped run reports the pages done).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine/display/editwin.h"
#include "engine/display/registers.h"
#include "kxasm.h"
#include "bench_check.h"
#include "bench_paint.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double pct(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

HAB g_hab;

void drain() {
  QMSG q;
  while (WinPeekMsg(g_hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(g_hab, &q);
}

EditWindowWords *words(HWND w) { return (EditWindowWords *)WinQueryWindowPtr(w, QWP_EDITWORDS); }

/* Until the interpreter has nothing to do and the window nothing to paint. */
void settle(HWND w) {
  InterpreterThread *t = words(w)->inst->interp.thread;
  for (int quiet = 0; quiet < 2;) {
    drain();
    RECTL r;
    bool idle = (!t || (iq_isEmpty(t) && iq_busyDepth(t) == 0)) && !WinQueryUpdateRect(w, &r);
    drain();
    quiet = idle ? quiet + 1 : 0;
    if (!idle) DosSleep(0);
  }
}

HWND openWindow(const std::string &file, const std::string &module, int32_t cx, int32_t cy,
                EditWindowCreateRecord &rec) {
  rec = EditWindowCreateRecord{};
  rec.length = 32;
  rec.fileSpec = file.c_str();
  rec.modeFlags = MODE_OWN_THREAD | MODE_ACTIVATE;
  rec.profileName = module.c_str();
  HWND w = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", WS_VISIBLE, 0, 0, cx, cy, 0, HWND_TOP,
                           1, &rec, nullptr);
  if (!w) return 0;
  WinSetFocus(HWND_DESKTOP, w);
  settle(w);
  return w;
}

void makeFile(const std::string &path, long lines, int fixedWidth) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  uint32_t seed = 20261227;
  std::string line;
  for (long i = 0; i < lines; i++) {
    seed = seed * 1103515245u + 12345u;
    int n = fixedWidth ? fixedWidth : 40 + (int)((seed >> 16) % 79);
    line.clear();
    for (int k = 0; k < n; k++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t r = (seed >> 16) % 100;
      line += r < 15 ? ' ' : (char)('!' + r % 94);
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), f);
  }
  fclose(f);
}

std::vector<std::string> readLines(const std::string &path, size_t max) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string l;
  while (out.size() < max && std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

/* The raw GX paint of up to 60 lines in the editor's font as the painter
 * makes it: one call a line with the cells' background filled, the band
 * right of the text and the bands past the last line filled (each pixel
 * written once). */
void rawPaint(HWND w, const std::vector<std::string> &text, size_t first, int rows, int height) {
  HPS ps = WinGetPS(w);
  bench::selectEditorFont(ps, CLR_PALEGRAY, CLR_DARKBLUE);
  static std::vector<LONG> inc(2000, 9);
  for (int i = 0; i < rows; i++) {
    const LONG n = first + i < text.size() ? (LONG)text[first + i].size() : 0;
    RECTL rest{n * 9, height - (i + 1) * 17, 1080, height - i * 17};
    if (rest.xLeft < rest.xRight) WinFillRect(ps, &rest, CLR_DARKBLUE);
    if (!n) continue;
    POINTL at{0, height - (i + 1) * 17 + 4};
    GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, n, text[first + i].data(), inc.data());
  }
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, 1);
  WinReleasePS(ps);
}

// The other end of the post round trip: a window on a thread of its own
// that posts every message back.
HWND g_echo = 0, g_home = 0;
MRESULT echoProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 1) {
    WinPostMsg(g_home, WM_USER + 2, a, 0);
    return 0;
  }
  return WinDefWindowProc(h, m, a, b);
}
void echoThread(ULONG) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchDisplayEcho", echoProc, 0, 0);
  g_echo = WinCreateWindow(0, "BenchDisplayEcho", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
}
std::atomic<int> g_back{0};
MRESULT homeProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 2) {
    g_back++;
    return 0;
  }
  return WinDefWindowProc(h, m, a, b);
}

/* The pixels of the character cell at (column, line), placed through the
 * register the window shows. */
std::vector<uint32_t> cell(HWND w, int column, int line, int height) {
  std::vector<uint32_t> px;
  DisplayState *ds = words(w)->displayState;
  int32_t top = 0, bottom = 0, hOff = 0, topY = 0;
  if (dispreg_lineTop(ds, line, &top, &bottom) != 0) return px;
  disp_origin(&hOff, &topY, ds);
  int32_t lo = height - (bottom - topY), hi = height - (top - topY);
  for (int y = lo; y < hi; y++)
    for (int x = column * 9; x < column * 9 + 9; x++) px.push_back((uint32_t)GxQueryWindowPixel(w, x, y));
  return px;
}

struct PageRun {
  long pages = 0;
  double seconds = 0;
  bool reachedEnd = false;
  int stalls = 0;   // presses after which the view had not moved yet
};

PageRun pageDown(HWND w, double cap) {
  PageRun r;
  EditInstance *inst = words(w)->inst;
  auto t0 = Clock::now();
  int32_t last = -1;
  for (;;) {
    GxDrvKey(VK_PAGEDOWN, 0, 0, 1, 0, 0);
    settle(w);
    r.pages++;
    ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
    int32_t top = v ? v->topLine : -1;
    if (top == last) {
      // the end is where the cursor stands on the last line; a view that
      // stood still short of it was only not done yet
      FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
      if (!f || v->cursorLine >= f->bottomBound - f->topBound - 3 || ++r.stalls > 100) {
        r.reachedEnd = f && v->cursorLine >= f->bottomBound - f->topBound - 3;
        break;
      }
      r.pages--;   // that press is pressed again
    }
    last = top;
    if (since(t0) > cap) break;
  }
  r.seconds = since(t0);
  return r;
}

double vimPages(const std::string &file, long pages, double *load) {
  if (access("/usr/bin/vim", X_OK) != 0) return -1;
  std::string script = "bench_display_vim" + std::to_string(getpid()) + ".vim";
  auto run = [&](long n) {
    std::ofstream s(script);
    s << "set lines=62 columns=120\n";
    if (n) s << "for i in range(" << n << ")\n  exe \"normal! \\<C-f>\"\nendfor\n";
    s << "q!\n";
    s.close();
    std::string cmd = "/usr/bin/vim -es -u NONE -i NONE -n '" + file + "' < " + script +
                      " > /dev/null 2>&1";
    auto t0 = Clock::now();
    int rc = system(cmd.c_str());
    double t = since(t0);
    return rc == 0 ? t : -1.0;
  };
  double base = run(0), full = run(pages);
  remove(script.c_str());
  *load = base;
  if (base < 0 || full < 0) return -1;
  return full - base;
}

}  // namespace

int main() {
  long lines = benchcheck::amount(1000000);
  if (const char *e = getenv("BENCH_DISPLAY_LINES")) lines = atol(e);
  const int repaints = (int)benchcheck::amount(200, 20), rounds = benchcheck::isShort() ? 1 : 4;
  double cap = 120;
  if (const char *e = getenv("BENCH_DISPLAY_SECONDS")) cap = atof(e);
  char dir[] = "bench_displayXXXXXX";
  if (!mkdtemp(dir)) return 1;
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  std::string base = std::string(cwd) + "/" + dir;
  std::string screen = base + "/screen.txt", big = base + "/big.txt", module = base + "/BENCH.KX";
  makeFile(screen, 60, 120);
  kxasm::Result m = kxasm::assemble(
      ".main main\n.init init\n.proc init\nreturn\n.endproc\n.proc main\n.param a\nreturn\n"
      ".endproc\n");
  if (!m.ok || !kxasm::writeFile(module, m.image)) {
    benchcheck::fail("the window's module could not be written");
    return 1;
  }

  g_hab = WinInitialize(0);
  if (!WinQueryQueue(g_hab)) WinCreateMsgQueue(g_hab, 0);
  EngineProcTable t{};
  KtkGetProcAddrs(&t);
  t.registerFrameClass(g_hab);
  t.registerClientClass(g_hab);
  printf("bench_display\n");

  // 1. full repaint of 60 x 120 characters (the top pseudo-line scrolled off)
  const int W = 1080, H = 60 * 17;
  EditWindowCreateRecord rec;
  HWND w = openWindow(screen, module, W, H, rec);
  if (!w) {
    benchcheck::fail("no edit window opened on %s", screen.c_str());
    return 2;
  }
  std::vector<std::string> text = readLines(screen, 60);
  GxDrvKey(VK_DOWN, 0, 0, 1, 0, 0);
  settle(w);
  std::vector<double> full, raw;
  for (int i = 0; i < repaints; i++) {
    auto a = Clock::now();
    WinInvalidateRect(w, nullptr, FALSE);
    WinUpdateWindow(w);
    full.push_back(since(a));
  }
  WinRegisterClass(g_hab, "BenchDisplayRaw", WinDefWindowProc, 0, 0);
  HWND rw = WinCreateWindow(HWND_DESKTOP, "BenchDisplayRaw", "", WS_VISIBLE, 0, 0, W, H, 0,
                            HWND_TOP, 2, nullptr, nullptr);
  for (int i = 0; i < repaints; i++) {
    auto a = Clock::now();
    rawPaint(rw, text, 0, 60, H);
    raw.push_back(since(a));
  }
  {
    // the raw paint happened: its ink and paper are in the window
    long ink = 0, paper = 0;
    for (int y = 0; y < H; y += 3)
      for (int x = 0; x < W; x += 3) {
        LONG c = GxQueryWindowPixel(rw, x, y);
        ink += c == 0xCCCCCC;
        paper += c == 0x000080;
      }
    benchcheck::check(ink > 0 && paper > 0, "the raw paint left no text (%ld ink, %ld paper pixels)", ink, paper);
  }
  double f = pct(full, 0.5), r = pct(raw, 0.5);
  printf("  full repaint, 60 x 120 characters (median)      %9.3f ms   %.2fx the raw paint\n",
         f * 1e3, r > 0 ? f / r : 0);
  printf("  raw GX paint of the same 7,200 characters        %9.3f ms\n", r * 1e3);

  // 2. keystroke to painted pixels: typed at the start of a window's first
  // text line, timed until the glyph's cell changes in the window's raster
  std::string keysFile = base + "/keys.txt";
  makeFile(keysFile, 60, 10);
  EditWindowCreateRecord krec;
  std::vector<double> keys;
  HWND kw = 0;
  for (int round = 0; round < rounds; round++) {
    if (kw) WinDestroyWindow(kw);
    drain();
    kw = openWindow(keysFile, module, W, H, krec);
    if (!kw) {
      benchcheck::fail("no edit window opened on %s", keysFile.c_str());
      return 2;
    }
    EditInstance *kinst = words(kw)->inst;
    for (int i = 0; i < 100; i++) {
      ViewRecord *v = viewFromId(kinst, kinst->window.currentViewid, 0);
      int col = v->cursorColumn - 1, row = v->cursorLine;
      std::vector<uint32_t> before = cell(kw, col, row, H);
      auto a = Clock::now();
      GxDrvTypeText("W");
      bool painted = false;
      while (!(painted = cell(kw, col, row, H) != before) && since(a) < 2) {
        drain();
        DosSleep(0);
      }
      if (painted) keys.push_back(since(a));
      settle(kw);
    }
  }
  benchcheck::check(keys.size() == (size_t)rounds * 100, "%zu of %d keystrokes were painted",
                    keys.size(), rounds * 100);
  printf("  keystroke to painted pixels (median of %zu)      %9.3f ms\n", keys.size(),
         pct(keys, 0.5) * 1e3);
  printf("  keystroke to painted pixels (p99)                %9.3f ms\n", pct(keys, 0.99) * 1e3);
  {
    // typing throughput: bursts of 100 (the interpreter's queue holds 250),
    // until the last character is painted
    GxDrvKey(VK_DOWN, 0, 0, 1, 0, 0);
    settle(kw);
    std::string burst(100, 'x');
    auto a = Clock::now();
    for (int i = 0; i < 20; i++) {
      GxDrvTypeText(burst.c_str());
      settle(kw);
    }
    double s = since(a);
    printf("  typing throughput, 2,000 keystrokes painted       %9.0f keys/s\n", 2000 / s);
  }
  WinDestroyWindow(kw);
  drain();
  {
    WinRegisterClass(g_hab, "BenchDisplayHome", homeProc, 0, 0);
    g_home = WinCreateWindow(0, "BenchDisplayHome", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    TID tid;
    DosCreateThread(&tid, echoThread, 0, 0, 65536);
    while (!g_echo) DosSleep(1);
    std::vector<double> trip, oneLine;
    for (int i = 0; i < (int)benchcheck::amount(2000); i++) {
      int want = g_back + 1;
      auto a = Clock::now();
      WinPostMsg(g_echo, WM_USER + 1, i, 0);
      while (g_back < want) {
        QMSG q;
        if (WinPeekMsg(g_hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(g_hab, &q);
      }
      trip.push_back(since(a));
    }
    for (int i = 0; i < (int)benchcheck::amount(500); i++) {
      RECTL band{0, H - 3 * 17, W, H - 2 * 17};
      auto a = Clock::now();
      WinInvalidateRect(w, &band, FALSE);
      WinUpdateWindow(w);
      oneLine.push_back(since(a));
    }
    printf("  GX post round trip to another thread (median)    %9.3f ms\n", pct(trip, 0.5) * 1e3);
    printf("  one-line paint (median)                          %9.3f ms\n", pct(oneLine, 0.5) * 1e3);
  }
  WinDestroyWindow(w);
  drain();

  // 3. PageDown through the big file
  printf("  PageDown, %ld lines, 60 lines a page:\n", lines);
  makeFile(big, lines, 0);
  std::vector<std::string> bigText = readLines(big, (size_t)lines);
  for (int proportional = 0; proportional < 2; proportional++) {
    auto a = Clock::now();
    HWND b = openWindow(big, module, W, H, rec);
    if (!b) {
      benchcheck::fail("no edit window opened on %s", big.c_str());
      return 3;
    }
    double open = since(a);
    EditInstance *inst = words(b)->inst;
    if (proportional) {
      FileRecord *file = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
      if (file) file->displayFlags |= FILE_DISP_PROPORTIONAL;
      WinPostMsg(b, KM_REPAINTALL, 0, 0);
      settle(b);
    }
    PageRun run = pageDown(b, cap);
    // a run ends at the bottom or at the cap; how many pages that takes
    // depends on the lines' heights
    benchcheck::check(run.reachedEnd || run.seconds > cap, "PageDown %s stopped after %ld pages short of the end",
                      proportional ? "proportional" : "fixed pitch", run.pages);
    printf("    %-12s %7ld pages %s in %8.1f s   %7.3f ms a page   (open %.1f s)\n",
           proportional ? "proportional" : "fixed pitch", run.pages,
           run.reachedEnd ? "to the end" : "(capped)  ", run.seconds,
           run.pages ? run.seconds * 1e3 / (double)run.pages : 0, open);
    WinDestroyWindow(b);
    drain();
  }
  {
    long pages = lines / 60 + 1;
    double load = 0, v = vimPages(big, pages, &load);
    if (v >= 0)
      printf("    vim -es -u NONE, %ld page motions               %8.1f s   %7.3f ms a page   (load %.1f s)\n",
             pages, v, v * 1e3 / (double)pages, load);
    else
      printf("    vim -es -u NONE: not run\n");
    auto a = Clock::now();
    for (size_t first = 0; first < bigText.size(); first += 60) rawPaint(rw, bigText, first, 60, H);
    double s = since(a);
    printf("    raw GX paint of the same %ld pages              %8.1f s   %7.3f ms a page\n", pages, s,
           s * 1e3 / (double)pages);
  }
  WinDestroyWindow(rw);
  unlink(screen.c_str());
  unlink(big.c_str());
  unlink(module.c_str());
  rmdir(dir);
  return benchcheck::status();
}
