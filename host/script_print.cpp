/* zyp's word for printing: job, which takes the next "PROCESS_QPRINT" an
 * edit window receives instead of the engine, shows the job and answers it
 * as a printing engine would: progress, pages whose metafiles show their
 * lines, done or failed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/printrec.h"
#include "host/script_words.h"

namespace {

// Plays the part of the printing engine for one job, following answers set up beforehand. arm
// parses the job word into g_job and hooks the open edit windows; clientProc then catches the next
// print command, shows the job if asked and lets answerJob post the answers to the job's window. A
// job that gets neither done nor fail stays in g_job, where a timer window watches it and reports
// failure once it stops running. Only one job can be armed and one waiting at a time.
struct Answer {
  enum Kind { Progress, Page, Done, Fail } kind;
  // Progress keeps its per cent in a; a page keeps its first line in a and its last in b. Done and
  // fail leave both at 0.
  long a = 0, b = 0;
};

struct JobWord {
  // Cleared when a job is caught, so each job word serves one print command.
  bool armed = false;
  bool show = false;
  std::vector<Answer> answers;
  PrintJob *job = nullptr;       /* waiting for its running word to drop */
  // Has a meaning only while job is set.
  HWND answerWindow = 0;
};

JobWord g_job;
// Allocated and never freed, so that it still exists if a window procedure runs while the program
// ends.
std::map<HWND, PFNWP> &g_oldProcs = *new std::map<HWND, PFNWP>;
HWND g_poller = 0;

typedef int16_t (*QueryTextFn)(uint32_t window, uint32_t fileid, int32_t line, uint8_t **text,
                               void **first, void **end);
const int16_t kLineOutOfRange = -323;

QueryTextFn queryText() {
  // Stays null when the engine lacks the function; lineOf then reports that no line exists.
  QueryTextFn q = nullptr;
  host_proc(g_host.engine, "KtkQueryText", q);
  return q;
}

// exists tells an empty line from a missing one, as both return "". The length is in the first two
// bytes, low byte first, so 2C 01 means 300.
std::string lineOf(QueryTextFn q, HWND client, int32_t line, bool &exists) {
  uint8_t *t = nullptr;
  void *first = nullptr, *end = nullptr;
  exists = q && q(client, 0, line, &t, &first, &end) == 0 && t;
  if (!exists) return "";
  size_t length = (size_t)t[0] | ((size_t)t[1] << 8);
  return std::string((const char *)t + 2, length);
}

int32_t lineCount(HWND client) {
  QueryTextFn q = queryText();
  int32_t n = 0;
  for (;;) {
    bool exists = false;
    lineOf(q, client, n + 1, exists);
    if (!exists) return n;
    n++;
  }
}

std::string hex(const void *p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = ((const uint8_t *)p)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void showJob(const PrintJob *job) {
  // The bytes are printed as they lie in memory, so a 16-bit 1 shows as 0100 on a little-endian
  // machine.
  printf("job %s\n", hex(job, sizeof *job).c_str());
  if (job->options) printf("options %s\n", hex(job->options, sizeof(PrintOptions)).c_str());
  else printf("options none\n");
  int n = 0;
  for (PageNode *p = job->pages; p; p = p->next) n++;
  printf("pages %d\n", n);
  int k = 0;
  for (PageNode *p = job->pages; p; p = p->next)
    printf("pages [%d] %u %u %u\n", ++k, (unsigned)p->firstLine, (unsigned)p->lastLine,
           (unsigned)p->print);
  fflush(stdout);
}

/* A page's picture: the text rectangle framed, a title bar, then the lines
 * FIRST to LAST of the window's file, 12 points apart. */
HMF pagePicture(const PrintJob *job, HWND client, long first, long last) {
  HDC dc = DevOpenDC(g_host.hab, OD_METAFILE, "*", 0, nullptr, 0);
  if (!dc) return 0;
  SIZEL size{job->page[2], job->page[3]};
  HPS ps = GpiCreatePS(g_host.hab, dc, &size, GPIA_ASSOC);
  if (ps) {
    const int32_t *r = job->text;
    POINTL corner{r[0], r[1]}, far{r[2], r[3]};
    GpiSetColor(ps, CLR_DARKGRAY);
    GpiMove(ps, &corner);
    GpiBox(ps, DRO_OUTLINE, &far, 0, 0);
    // Character box sizes are 16.16 fixed-point numbers, hence the shift.
    SIZEF box{120 << 16, 240 << 16};
    GpiSetCharBox(ps, &box);
    char title[64];
    snprintf(title, sizeof title, "Lines %ld to %ld", first, last);
    RECTL bar{r[0], r[3] - 360, r[2], r[3]};
    WinFillRect(ps, &bar, CLR_PALEGRAY);
    GpiSetColor(ps, CLR_BLUE);
    POINTL at{r[0] + 120, r[3] - 300};
    GpiCharStringAt(ps, &at, (LONG)strlen(title), title);
    GpiSetColor(ps, CLR_BLACK);
    QueryTextFn q = queryText();
    // The first line sits 600 units below the top, under the 360-unit title bar, and each further
    // one 240 lower. A rectangle from 0 to 6000 holds 23 lines, at 5400 down to 120; later ones
    // are left out.
    int32_t y = r[3] - 360 - 240;
    for (long line = first; line <= last && y >= r[1]; line++, y -= 240) {
      bool exists = false;
      std::string text = lineOf(q, client, (int32_t)line, exists);
      if (!exists) break;
      for (char &c : text)
        if ((unsigned char)c < 0x20) c = ' ';
      POINTL p{r[0] + 120, y};
      if (!text.empty()) GpiCharStringAt(ps, &p, (LONG)text.size(), text.c_str());
    }
    // The presentation space must go before its device context is closed. Closing a metafile
    // context returns the metafile.
    GpiDestroyPS(ps);
  }
  return (HMF)DevCloseDC(dc);
}

void post(HWND to, ULONG mp1, MPARAM mp2) { WinPostMsg(to, WM_COMMAND, mp1, mp2); }

void answerJob(PrintJob *job, HWND client) {
  HWND to = job->answerWindow;
  bool ended = false;
  // -1 means not yet counted: the lines are counted at the first page and reused for the rest.
  int32_t lines = -1;
  for (const Answer &a : g_job.answers) {
    switch (a.kind) {
      case Answer::Progress:
        post(to, PJ_PROGRESS, (MPARAM)a.a);
        break;
      case Answer::Page: {
        if (lines < 0) lines = lineCount(client);
        PVOID base = nullptr;
        // A nonzero return means no memory; the break leaves the switch, and this page is skipped.
        if (DosAllocMem(&base, sizeof(PageNode), MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE))
          break;
        auto *node = (PageNode *)base;
        memset(node, 0, sizeof *node);
        node->firstLine = (uint16_t)a.a;
        node->firstColumn = 1;
        node->lastLine = (uint16_t)a.b;
        node->print = 1;
        node->metafile = pagePicture(job, client, a.a, a.b);
        // The line count travels in the high word, so 200 lines add 0x00C80000. Once posted, the
        // node and its metafile belong to the receiver; they are freed here only if posting fails.
        if (!WinPostMsg(to, WM_COMMAND, PJ_PROGRESS | ((ULONG)(uint16_t)lines << 16),
                        MP_FROMPTR(node))) {
          if (node->metafile) GpiDeleteMetaFile(node->metafile);
          DosFreeMem(node);
        }
        break;
      }
      case Answer::Done:
        post(to, PJ_DONE, 0);
        ended = true;
        break;
      case Answer::Fail:
        post(to, PJ_FAILED, 0);
        ended = true;
        break;
    }
  }
  // Keeps the unfinished job for pollerProc, which ends it later.
  if (!ended) {
    g_job.job = job;
    g_job.answerWindow = to;
  }
}

MRESULT clientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP old = g_oldProcs.count(hwnd) ? g_oldProcs[hwnd] : nullptr;
  if (msg == KRES_KM_COMMAND && g_job.armed && mp1) {
    const char *text = (const char *)MP_TOPTR(mp1);
    static const char kWord[] = "PROCESS_QPRINT ";
    // Compares 15 characters, the space included, without regard to case. The job's address
    // follows as a decimal number.
    if (strncasecmp(text, kWord, sizeof kWord - 1) == 0) {
      g_job.armed = false;
      unsigned long address = strtoul(text + sizeof kWord - 1, nullptr, 10);
      auto *job = (PrintJob *)(uintptr_t)address;
      if (g_job.show) showJob(job);
      /* show alone lets the engine have it */
      if (!g_job.answers.empty() || !g_job.show) {
        answerJob(job, hwnd);
        // Bit 0 of mp2 asks for the text to be freed. The old procedure does not get this command,
        // so it happens here.
        if (mp2 & 1) DosFreeMem(MP_TOPTR(mp1));
        return 0;
      }
    }
  }
  if (msg == WM_DESTROY) {
    // The old procedure runs first; the entry is then removed, so that a later window with the
    // same handle can be hooked again.
    MRESULT r = old ? old(hwnd, msg, mp1, mp2) : 0;
    g_oldProcs.erase(hwnd);
    return r;
  }
  return old ? old(hwnd, msg, mp1, mp2) : 0;
}

/* Once a running job's word drops, it is answered as failed. */
MRESULT pollerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_TIMER) {
    if (g_job.job) {
      // Tested before the job is read: when its window is gone, the job is only forgotten.
      if (!WinIsWindow(g_host.hab, g_job.answerWindow)) {
        g_job.job = nullptr;
      } else if (g_job.job->running == 0) {
        post(g_job.answerWindow, PJ_FAILED, 0);
        g_job.job = nullptr;
      }
    }
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool arm(const std::vector<std::string> &w, std::string &error) {
  // Built apart from g_job, so a faulty word leaves the earlier setting as it was.
  JobWord next;
  next.armed = true;
  for (size_t i = 1; i < w.size(); i++) {
    const std::string &v = w[i];
    long a = 0, b = 0;
    if (v == "show") {
      next.show = true;
    } else if (v == "progress") {
      if (i + 1 >= w.size() || !script_number(w[i + 1], a) || a < 0 || a > 100) {
        error = "job: progress takes a per cent (0 to 100)";
        return false;
      }
      next.answers.push_back({Answer::Progress, a, 0});
      i++;
    } else if (v == "page") {
      if (i + 2 >= w.size() || !script_number(w[i + 1], a) || !script_number(w[i + 2], b) ||
          a < 1 || b < a || b > 65535) {
        error = "job: page takes FIRST LAST (1 <= FIRST <= LAST <= 65535)";
        return false;
      }
      next.answers.push_back({Answer::Page, a, b});
      i += 2;
    } else if (v == "done") {
      next.answers.push_back({Answer::Done});
    } else if (v == "fail") {
      next.answers.push_back({Answer::Fail});
    } else {
      error = "job: unknown answer '" + v + "'";
      return false;
    }
  }
  if (!g_poller) {
    static const char kClass[] = "ZypJobPoller";
    WinRegisterClass(g_host.hab, kClass, pollerProc, 0, 0);
    g_poller = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    if (!g_poller) {
      error = "job: the job's poller window could not be made";
      return false;
    }
    WinStartTimer(g_host.hab, g_poller, 1, 20);
  }
  for (HWND c : g_host.opened) {
    // A window must not be hooked twice: clientProc would then be stored as its own old procedure
    // and call itself without end.
    if (!WinIsWindow(g_host.hab, c) || g_oldProcs.count(c)) continue;
    PFNWP old = WinSubclassWindow(c, clientProc);
    if (old) g_oldProcs[c] = old;
  }
  // A job still waiting is carried over, so a new job word does not lose it.
  next.job = g_job.job;
  next.answerWindow = g_job.answerWindow;
  g_job = next;
  return true;
}

}  // namespace

int script_printWords(const std::vector<std::string> &w, std::string &error, bool &) {
  if (w.empty() || w[0] != "job") return -1;
  return arm(w, error) ? 1 : 0;
}
