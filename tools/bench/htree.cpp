// bench_htree: the page motion of a 1,000,000-line file through its height
// tree, without painting: a file loaded from disk (its tree built by the
// loader), then PageDown from the top to the bottom as the view makes it
// (the top line moved by one window height of pixels), fixed pitch and
// proportional (every 50th line in a taller font), cold (runs split and
// measured on the way), warm (a second pass), and after an edit near the
// top (every cached height stale); beside `vim -es -u NONE` making the same
// page motions (its motion cost, no painting). Figures go to
// docs/display-htree.md. Measures only: never fails on a time.
// BENCH_HTREE_LINES sets another line count.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine/display/htree.h"
#include "engine/display/services.h"
#include "engine/store/lineprim.h"
#include "engine/store/registry.h"
#include "engine/store/store.h"
#include "arvos.h"
#include "gx.h"

#include "bench_check.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const int kPageLines = 60;

struct Pass {
  long pages = 0;
  double seconds = 0;
  bool reachedEnd = false;
};

Pass pageDown(EditInstance *inst, uint32_t fid, int32_t pagePixels) {
  Pass p;
  int32_t line = 0, offset = 0;
  auto t0 = Clock::now();
  for (;;) {
    int32_t pixels = offset + pagePixels, flags = 0;
    view_scrollByPixels(inst, fid, &pixels, &line, &flags);
    if (flags == 3) {
      p.reachedEnd = true;
      break;
    }
    offset = pixels;
    p.pages++;
  }
  p.seconds = since(t0);
  return p;
}

double vimPages(const std::string &file, long pages, double *load) {
  if (access("/usr/bin/vim", X_OK) != 0) return -1;
  std::string script = "bench_htree_vim" + std::to_string(getpid()) + ".vim";
  auto run = [&](long n) {
    std::ofstream s(script);
    s << "set lines=" << kPageLines + 2 << " columns=120\n";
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
  long n = benchcheck::amount(1000000);
  if (const char *e = getenv("BENCH_HTREE_LINES")) n = atol(e);
  char dir[] = "bench_htreeXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/big.txt";
  {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    for (long i = 1; i <= n; i++) fprintf(f, "line %ld of the file, some words to lay out\r\n", i);
    fclose(f);
  }

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  std::string cls = "BenchHtree" + std::to_string(getpid());
  WinRegisterClass(hab, cls.c_str(), WinDefWindowProc, 0, 32);
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, cls.c_str(), "", 0, 0, 0, 960, 960, 0, HWND_TOP, 1,
                              nullptr, nullptr);
  EditInstance *inst = new EditInstance(g_editInstanceTemplate);
  if (fhcreate_heap(&inst->handles.heap) != 0 || linestore_init(inst) != 0) {
    benchcheck::fail("no memory for the instance");
    return 1;
  }
  inst->fonts.count = 1;
  HPS ps = WinGetPS(hwnd);
  int16_t small = font_register(inst, ps, 8, "Terminal", 90, 16, 8, 0, 1);
  int16_t tall = font_register(inst, ps, 8, "Terminal", 0, 0, 12, 0, 1);
  WinReleasePS(ps);
  if (small != 1 || tall != 2) {
    benchcheck::fail("fonts not realized");
    return 1;
  }

  lstring name;
  name.length = (uint16_t)(path.size() + 1);
  memcpy(name.text, path.c_str(), path.size() + 1);
  LoadOptions o;
  o.flags = LOAD_DEFAULT_FLAGS;
  uint32_t vid = 0;
  auto t0 = Clock::now();
  loadFile(inst, &name, 0, &o, &vid);
  double loadSeconds = since(t0);
  if (!vid) {
    benchcheck::fail("load failed");
    return 1;
  }
  uint32_t fid = viewFromId(inst, vid, 0)->fileid;
  FileRecord *f = fileFromId(inst, fid);
  printf("bench_htree: %ld lines (loaded in %.2f s, tree %s), %d lines a page\n", n, loadSeconds,
         f->heightTree ? "built" : "missing", kPageLines);

  // every 50th line in the taller font (the heap's handles go to the runs)
  struct __attribute__((packed)) {
    int16_t column;
    uint8_t cls, kind;
    int32_t value;
  } rec = {1, 16, 1, tall};
  for (long l = 50; l <= n; l += 50) {
    int32_t index = fileFromId(inst, fid)->topBound + 1 + (int32_t)l;
    lstring *text = inst->lineTable.lines[index];
    lstring copy;
    copy.length = text->length;
    memcpy(copy.text, text->text, text->length);
    /* straight into the line store: no undo records to fill the heap */
    if (!linestore_replaceText(inst, &copy, index, (const AttrRecord *)&rec,
                               (const AttrRecord *)(&rec + 1), 1)) {
      benchcheck::fail("replace failed");
      return 1;
    }
  }
  const int32_t pagePixels = kPageLines * 16;
  long pages = 0;
  for (int proportional = 0; proportional < 2; proportional++) {
    f = fileFromId(inst, fid);
    f->displayFlags = proportional ? FILE_DISP_PROPORTIONAL : 0;
    htree_lineChanged(inst, 0, f);
    const char *mode = proportional ? "proportional" : "fixed pitch ";
    const char *what[3] = {"cold", "warm", "after an edit"};
    for (int pass = 0; pass < 3; pass++) {
      if (pass == 2) {
        int32_t index = fileFromId(inst, fid)->topBound + 3;
        lstring *text = inst->lineTable.lines[index];
        lstring copy;
        copy.length = text->length;
        memcpy(copy.text, text->text, text->length);
        copy.text[0] = 'L';
        line_replaceInFile(inst, &copy, index, fid, nullptr, nullptr, 1);
        htree_lineChanged(inst, 2, fileFromId(inst, fid));
      }
      Pass p = pageDown(inst, fid, pagePixels);
      pages = p.pages;
      benchcheck::check(p.reachedEnd, "%s %s: PageDown stopped after %ld pages", mode, what[pass], p.pages);
      printf("  %s %-13s %7ld pages %8.3f s   %8.4f ms a page%s\n", mode, what[pass], p.pages,
             p.seconds, p.pages ? 1000 * p.seconds / p.pages : 0.0,
             p.reachedEnd ? "" : "   (stopped before the end)");
    }
  }
  int runs = 0;
  {
    uint32_t r = fileFromId(inst, fid)->heightTree;
    while (r && htree_node(r)->left) r = htree_node(r)->left;
    for (; r; r = nextRunNode(r)) runs++;
  }
  printf("  runs after the passes: %d\n", runs);

  double load = 0, v = vimPages(path, pages, &load);
  if (v >= 0)
    printf("  vim -es -u NONE %7ld page motions   %8.3f s   %8.4f ms a page   (its load %.2f s)\n",
           pages, v, pages ? 1000 * v / pages : 0.0, load);
  else
    printf("  vim -es -u NONE: not run\n");

  destroyFile(inst, fid);
  unlink(path.c_str());
  rmdir(dir);
  WinDestroyWindow(hwnd);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return benchcheck::status();
}
