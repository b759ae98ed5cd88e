// Painting figures: a full paint of a 1,000 x 1,000 window with 60 lines of
// 120 characters, and a one-line scroll (bits moved plus the uncovered line
// painted) against that full repaint. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "gx.h"

#include "bench_check.h"
#include "bench_paint.h"

namespace {

constexpr int kLines = 60, kCols = 120, kSize = 1000;
std::string g_text[kLines];

double nowUs() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

/* Lines first..last (0 = top line) as the painter draws them: one call per
 * line with the cells' background filled. */
void paintLines(HWND w, int first, int last) {
  HPS ps = WinGetPS(w);
  bench::selectEditorFont(ps, CLR_BLACK, CLR_PALEGRAY);
  for (int i = first; i <= last; ++i) {
    POINTL at{0, kSize - (i + 1) * 17 + 4};
    GpiCharStringPosAt(ps, &at, nullptr, 0, kCols, g_text[i].data(), nullptr);
  }
  WinReleasePS(ps);
}

}  // namespace

int main() {
  for (int i = 0; i < kLines; ++i) {
    g_text[i].resize(kCols);
    for (int c = 0; c < kCols; ++c) g_text[i][c] = char(' ' + (i * 7 + c) % 95);
  }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchPaint", WinDefWindowProc, 0, 0);
  HWND w = WinCreateWindow(HWND_DESKTOP, "BenchPaint", "", WS_VISIBLE, 0, 0, kSize, kSize, 0,
                           HWND_TOP, 1, nullptr, nullptr);
  paintLines(w, 0, kLines - 1);   /* warm the font cache */

  const int reps = 20;
  double t0 = nowUs();
  for (int r = 0; r < reps; ++r) paintLines(w, 0, kLines - 1);
  double full = (nowUs() - t0) / reps;
  {
    // the work happened: the text's glyphs are in the raster
    long ink = 0, paper = 0;
    for (int y = 0; y < kSize; y += 3)
      for (int x = 0; x < kSize; x += 3) {
        LONG c = GxQueryWindowPixel(w, x, y);
        ink += c == 0x000000;
        paper += c != 0x000000;
      }
    benchcheck::check(ink > 0 && paper > 0, "the painted window holds no text (%ld dark, %ld light pixels)",
                      ink, paper);
  }

  t0 = nowUs();
  for (int r = 0; r < reps; ++r) {
    RECTL upd;
    WinScrollWindow(w, 0, 17, nullptr, nullptr, 0, &upd, 0);
    paintLines(w, kLines - 1, kLines - 1);
  }
  double scroll = (nowUs() - t0) / reps;

  std::printf("full paint, %d x %d window, %d lines x %d characters: %.0f us (%.1f Mchar/s)\n",
              kSize, kSize, kLines, kCols, full, kLines * kCols / full);
  std::printf("one-line scroll (move bits + paint one line):            %.0f us\n", scroll);
  std::printf("scroll / full repaint:                                   %.2f\n", scroll / full);
  WinDestroyWindow(w);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return benchcheck::status();
}
