/* zyp's dialog words: post, dialog ..., print dialog|result|msgbox|help|
 * alarms, answer box|file.
 *
 * While a script runs, dialogs are driven, and a modal dialog's loop runs on
 * the window thread, which is also the script's. So every word that gives
 * input pumps the messages on a fiber of its own (same thread, own stack):
 * when a modal loop on that fiber has nothing left to do, a tick message of
 * the driver window, which only a nested loop dispatches (the fibers' own
 * pumps drop it), hands control back to the script, the dialog still open.
 * Later words act on it and then resume every waiting fiber, newest first,
 * so a dismissed dialog's loop ends and the code after it runs.
 * - Only the script's context starts and resumes fibers; fibers only yield.
 * - A fiber pumps with dispatchOne, which keeps one tick queued for any loop
 *   that the dispatch may start. */
#include <stdio.h>
#include <stdlib.h>
#include <pthread.h>
#include <string.h>
#include <ucontext.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_dlgquery.h"
#include "gx_gpi.h"
#include "host/script_words.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZYP_ASAN 1
#endif

namespace {

/* ---------------------------------------------------------------- fibers */

#ifdef ZYP_ASAN
constexpr size_t kStack = 8u << 20;
#else
constexpr size_t kStack = 2u << 20;
#endif
constexpr ULONG kTick = WM_USER + 0x7F00;
constexpr int kDrainMax = 1000;   /* messages one idle check may dispatch */
constexpr int kSpinMax = 200;     /* busy rounds before a loop yields anyway */

struct Fiber {
  ucontext_t ctx;
  char *stack = nullptr;
  std::function<void()> work;
  ULONG serial = 0;
  bool done = false;
  bool tickQueued = false;
  int spins = 0;
  void *fake = nullptr;
};

ucontext_t g_scriptCtx;
Fiber *g_cur = nullptr;               /* the fiber running, 0: the script */
/* Fibers inside a dialog's loop, oldest first, and stacks of ended fibers
 * for the next ones. Never destroyed: a script may end with a loop still
 * waiting, and what it holds stays reachable to the end. */
std::vector<Fiber *> &g_waiting = *new std::vector<Fiber *>;
std::vector<char *> &g_spareStacks = *new std::vector<char *>;
ULONG g_serials = 0;
unsigned long g_dispatched = 0;       /* messages the fibers dispatched */
HWND g_driver = 0;
#ifdef ZYP_ASAN
void *g_scriptFake = nullptr;
const void *g_scriptBottom = nullptr;
size_t g_scriptSize = 0;
#endif

void postTick(Fiber *f) {
  if (f->tickQueued) return;
  f->tickQueued = WinPostMsg(g_driver, kTick, (MPARAM)f->serial, 0) != 0;
}

bool isTick(const QMSG &q) { return q.hwnd == g_driver && q.msg == kTick; }

void dropTick(const QMSG &q) {
  if (g_cur && q.mp1 == (MPARAM)g_cur->serial) g_cur->tickQueued = false;
}

/* A save reply is for the edit window's own loop, which waits for it
 * without dispatching: a pump that takes it puts it back and stops. */
bool keptForItsLoop(const QMSG &q) {
  if (q.msg != KRES_KM_SAVEREPLY || !WinIsWindow(g_host.hab, q.hwnd)) return false;
  WinPostMsg(q.hwnd, q.msg, q.mp1, q.mp2);
  return true;
}

void dispatchOne(QMSG &q) {
  if (g_cur) postTick(g_cur);
  g_dispatched++;
  WinDispatchMsg(g_host.hab, &q);
}

/* The fiber's own pump: until nothing is queued. */
int pumpTop() {
  QMSG q;
  int n = 0;
  while (WinPeekMsg(g_host.hab, &q, 0, 0, 0, PM_REMOVE)) {
    if (isTick(q)) {
      dropTick(q);
      continue;
    }
    if (keptForItsLoop(q)) break;
    dispatchOne(q);
    n++;
  }
  return n;
}

void toScript() {
  Fiber *f = g_cur;
#ifdef ZYP_ASAN
  __sanitizer_start_switch_fiber(f->done ? nullptr : &f->fake, g_scriptBottom, g_scriptSize);
#endif
  swapcontext(&f->ctx, &g_scriptCtx);
#ifdef ZYP_ASAN
  __sanitizer_finish_switch_fiber(f->fake, &g_scriptBottom, &g_scriptSize);
#endif
}

void fiberMain() {
#ifdef ZYP_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &g_scriptBottom, &g_scriptSize);
#endif
  Fiber *f = g_cur;
  if (f->work) f->work();
  pumpTop();
  f->done = true;
  toScript();   /* not resumed again */
}

/* From the script: runs f until it yields or ends; an ended fiber is freed. */
void enter(Fiber *f) {
  g_cur = f;
#ifdef ZYP_ASAN
  __sanitizer_start_switch_fiber(&g_scriptFake, f->stack, kStack);
#endif
  swapcontext(&g_scriptCtx, &f->ctx);
#ifdef ZYP_ASAN
  __sanitizer_finish_switch_fiber(g_scriptFake, nullptr, nullptr);
#endif
  g_cur = nullptr;
  if (f->done) {
    g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), f), g_waiting.end());
    if (g_spareStacks.size() < 4) g_spareStacks.push_back(f->stack);
    else free(f->stack);
    delete f;
  } else if (std::find(g_waiting.begin(), g_waiting.end(), f) == g_waiting.end()) {
    g_waiting.push_back(f);
  }
}

MRESULT driverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != kTick) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  Fiber *f = g_cur;
  if (!f || mp1 != (MPARAM)f->serial) return 0;
  /* a loop nested in one of this fiber's dispatches took the tick: let it
   * finish what is queued, then give the script its turn */
  f->tickQueued = false;
  QMSG q;
  int n = 0;
  while (n < kDrainMax && WinPeekMsg(g_host.hab, &q, 0, 0, 0, PM_REMOVE)) {
    if (isTick(q)) {
      dropTick(q);
      continue;
    }
    if (keptForItsLoop(q)) break;
    dispatchOne(q);
    n++;
  }
  if (n > 0 && ++f->spins < kSpinMax) {
    postTick(f);   /* the loop looks at its dialog again first */
    return 0;
  }
  f->spins = 0;
  toScript();
  postTick(f);
  return 0;
}

pthread_t g_scriptThread;

std::string className(HWND w);
ULONG idOf(HWND w);

/* A dialog shown on a fiber outside its dispatches (a send served while it
 * peeked) gets a tick for its loop too. One shown while a word of another
 * area pumps on the script's own stack cannot hand control back: say so,
 * since a modal one then waits for input that cannot come. */
void onWindowEvent(HWND hwnd, ULONG event, ULONG a, ULONG) {
  if (event != GXHK_SHOWN || !a || !pthread_equal(pthread_self(), g_scriptThread)) return;
  if (className(hwnd) != WC_DIALOG) return;
  if (g_cur) {
    postTick(g_cur);
    return;
  }
  static std::set<HWND> told;
  if (WinQueryWindow(hwnd, QW_PARENT) == WinQueryDesktopWindow(g_host.hab, 0) &&
      told.insert(hwnd).second)
    fprintf(stderr,
            "zyp: dialog %lu shows outside the dialog words; if it is modal it waits for input "
            "that cannot come (open it with post or a dialog word, or wait with dialog wait)\n",
            (unsigned long)idOf(hwnd));
}

void startQuestions();

bool setUp(std::string &error) {
  if (g_driver) return true;
  g_scriptThread = pthread_self();
  g_host.onFiber = [] { return g_cur != nullptr; };
  g_host.startQuestions = startQuestions;
  GxAddWindowHook(onWindowEvent);
  static const char kClass[] = "ZypDialogDriver";
  WinRegisterClass(g_host.hab, kClass, driverProc, 0, 0);
  g_driver = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
  if (!g_driver) {
    error = "the dialog driver window could not be made";
    return false;
  }
  return true;
}

/* Runs work, then the pump, on a new fiber; returns once it ended or a
 * dialog's loop waits on it. */
bool onFiber(const std::function<void()> &work) {
  auto *f = new Fiber;
  if (!g_spareStacks.empty()) {
    f->stack = g_spareStacks.back();
    g_spareStacks.pop_back();
  } else {
    f->stack = (char *)malloc(kStack);
  }
  if (!f->stack) {
    delete f;
    return false;
  }
  f->work = work;
  f->serial = ++g_serials;
  getcontext(&f->ctx);
  f->ctx.uc_stack.ss_sp = f->stack;
  f->ctx.uc_stack.ss_size = kStack;
  f->ctx.uc_link = nullptr;
  makecontext(&f->ctx, fiberMain, 0);
  postTick(f);   /* for a loop the work itself starts */
  enter(f);
  return true;
}

/* Every waiting fiber looks at its dialog again, newest first, until a
 * round ends none of them. */
void settle() {
  startQuestions();
  for (int round = 0; round < 8 && !g_waiting.empty(); round++) {
    size_t before = g_waiting.size();
    std::vector<Fiber *> order(g_waiting.rbegin(), g_waiting.rend());
    for (Fiber *f : order) enter(f);
    onFiber(nullptr);
    if (g_waiting.size() >= before) break;
  }
  onFiber(nullptr);
}

/* A word's input: handed over on a fiber, the messages pumped, the waiting
 * dialogs looked at again. */
bool give(const std::function<void()> &work, std::string &error) {
  settle();
  if (!onFiber(work)) {
    error = "no memory for the dialog driver";
    return false;
  }
  settle();
  return true;
}

/* Save questions of an interpreter that came outside a fiber: each asked
 * on a fiber of its own (only from the script's context). */
void startQuestions() {
  if (g_cur) return;
  while (!g_host.questions.empty()) {
    Host::Question q = g_host.questions.front();
    g_host.questions.erase(g_host.questions.begin());
    onFiber([q] { host_askWithDialog(q.msg, q.name.c_str(), q.reply); });
  }
}

/* ------------------------------------------------------------- waiting */

std::vector<HWND> dialogs(bool shownOnly);

bool paintPending() {
  RECTL r;
  for (WndListNode *n = g_host.k->wndList; n; n = n->next)
    if (WinIsWindow(g_host.hab, n->window) && WinQueryUpdateRect(n->window, &r)) return true;
  for (HWND d : dialogs(true))
    if (WinQueryUpdateRect(d, &r)) return true;
  return false;
}

/* As the script's wait: until nothing is queued, painted or run. */
void waitIdle(int timeoutMs = 60000) {
  ULONG start = 0, now = 0;
  DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &start, sizeof start);
  for (int quiet = 0; quiet < 3;) {
    unsigned long before = g_dispatched;
    settle();
    /* an interpreter that asks a save question waits for the dialog */
    bool idle = g_host.questionsOpen || host_interpretersIdle();
    settle();
    if (g_dispatched == before && idle && !paintPending())
      quiet++;
    else
      quiet = 0;
    DosSleep(quiet ? 3 : 1);
    DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &now, sizeof now);
    if ((int)(now - start) > timeoutMs) return;
  }
}

/* ------------------------------------------------------------- dialogs */

std::string className(HWND w) {
  char c[64] = {};
  WinQueryClassName(w, sizeof c, c);
  return c;
}

ULONG idOf(HWND w) { return WinQueryWindowUShort(w, QWS_ID); }

/* The dialogs of the desktop, topmost first, and those a window of the
 * desktop (a frame) holds; not the dialogs inside a dialog (its pages). */
std::vector<HWND> dialogs(bool shownOnly) {
  std::vector<HWND> out;
  std::vector<HWND> level{WinQueryDesktopWindow(g_host.hab, 0)};
  for (int depth = 0; depth < 4 && !level.empty(); depth++) {
    std::vector<HWND> next;
    for (HWND p : level)
      for (HWND w = WinQueryWindow(p, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT)) {
        if (className(w) != WC_DIALOG) {
          next.push_back(w);
          continue;
        }
        if (!shownOnly || WinIsWindowVisible(w)) out.push_back(w);
      }
    level.swap(next);
  }
  return out;
}

/* The dialog `dialog wait` chose, kept while no other dialog shows up. */
HWND g_chosen = 0;
std::set<HWND> g_chosenAmong;

HWND actedOn() {
  std::vector<HWND> shown = dialogs(true);
  if (g_chosen && std::find(shown.begin(), shown.end(), g_chosen) != shown.end()) {
    bool newer = false;
    for (HWND d : shown)
      if (!g_chosenAmong.count(d)) newer = true;
    if (!newer) return g_chosen;
  }
  g_chosen = 0;
  return shown.empty() ? 0 : shown.front();
}

bool needDialog(HWND &dlg, std::string &error) {
  dlg = actedOn();
  if (dlg) return true;
  error = "no dialog is open";
  return false;
}

/* An item of the dialog or of a page in it: its own children first, then
 * theirs, level by level. */
HWND findItem(HWND dlg, ULONG id) {
  std::vector<HWND> level{dlg};
  for (int depth = 0; depth < 6 && !level.empty(); depth++) {
    std::vector<HWND> next;
    for (HWND p : level)
      for (HWND c = WinQueryWindow(p, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
        if (idOf(c) == id) return c;
        next.push_back(c);
      }
    /* a notebook's pages may be made elsewhere and only attached to it */
    for (HWND p : level) {
      if (className(p) != WC_NOTEBOOK) continue;
      for (ULONG pg = (ULONG)WinSendMsg(p, BKM_QUERYPAGEID, 0, BKA_FIRST); pg;
           pg = (ULONG)WinSendMsg(p, BKM_QUERYPAGEID, pg, BKA_NEXT)) {
        HWND w = (HWND)WinSendMsg(p, BKM_QUERYPAGEWINDOWHWND, pg, 0);
        if (w && std::find(next.begin(), next.end(), w) == next.end()) next.push_back(w);
      }
    }
    level.swap(next);
  }
  return 0;
}

HWND findClass(HWND dlg, const char *cls) {
  std::vector<HWND> level{dlg};
  for (int depth = 0; depth < 6 && !level.empty(); depth++) {
    std::vector<HWND> next;
    for (HWND p : level)
      for (HWND c = WinQueryWindow(p, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
        if (className(c) == cls) return c;
        next.push_back(c);
      }
    level.swap(next);
  }
  return 0;
}

std::string windowText(HWND w) {
  std::vector<char> b(4096, 0);
  WinQueryWindowText(w, (LONG)b.size(), b.data());
  return b.data();
}

std::string listText(HWND w, LONG i) {
  std::vector<char> b(1024, 0);
  WinSendMsg(w, LM_QUERYITEMTEXT, MP_FROM2SHORT((USHORT)i, (USHORT)b.size()), MP_FROMPTR(b.data()));
  return b.data();
}

std::string tabText(HWND book, ULONG page) {
  std::vector<char> b(1024, 0);
  BOOKTEXT bt{b.data(), (ULONG)b.size()};
  WinSendMsg(book, BKM_QUERYTABTEXT, page, MP_FROMPTR(&bt));
  return b.data();
}

void line(const std::string &s) {
  printf("%s\n", s.c_str());
  fflush(stdout);
}

/* --------------------------------------------------------------- words */

struct Args {
  const std::vector<std::string> &w;
  std::string &error;
  size_t first;   /* the first argument's index */
  std::string name;
  size_t count() const { return w.size() - first; }
  const std::string &operator[](size_t i) const { return w[first + i]; }
  bool want(size_t lo, size_t hi) {
    size_t n = count();
    if (n >= lo && n <= hi) return true;
    error = "'" + name + "' takes " +
            (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
            " argument(s)";
    return false;
  }
  bool number(size_t i, long &v, const char *what) {
    if (script_number((*this)[i], v)) return true;
    error = std::string("bad ") + what + " '" + (*this)[i] + "'";
    return false;
  }
  bool item(size_t i, HWND dlg, HWND &it, ULONG &id) {
    long v;
    if (!number(i, v, "item id")) return false;
    id = (ULONG)v;
    it = findItem(dlg, id);
    if (it) return true;
    error = "no item " + std::to_string(id) + " in dialog " + std::to_string(idOf(dlg));
    return false;
  }
};

bool keyCount(const std::string &t, int &count, std::string &error) {
  char *end;
  long n = strtol(t.c_str(), &end, 10);
  if (t.empty() || *end || n < 1 || n > 100000) {
    error = "bad key count '" + t + "'";
    return false;
  }
  count = (int)n;
  return true;
}

bool isList(const std::string &cls) { return cls == WC_LISTBOX || cls == WC_COMBOBOX; }

int wordPost(Args &a) {
  if (!a.want(1, 3)) return 0;
  long msg;
  if (!a.number(0, msg, "message")) return 0;
  MPARAM mp[2] = {0, 0};
  std::vector<PVOID> blocks;
  for (size_t i = 1; i < a.count(); i++) {
    long v;
    if (script_number(a[i], v)) {
      mp[i - 1] = (MPARAM)v;
      continue;
    }
    /* handed over: the receiver frees it; some use it as an in/out buffer */
    ULONG size = std::max<ULONG>((ULONG)a[i].size() + 1, 260);
    PVOID b = nullptr;
    if (DosAllocMem(&b, size, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE) != NO_ERROR) {
      a.error = "no memory for the text";
      for (PVOID p : blocks) DosFreeMem(p);
      return 0;
    }
    memset(b, 0, size);
    memcpy(b, a[i].data(), a[i].size());
    blocks.push_back(b);
    mp[i - 1] = MP_FROMPTR(b);
  }
  bool posted = false;
  if (!give([&] { posted = WinPostMsg(g_host.object, (ULONG)msg, mp[0], mp[1]) != 0; }, a.error))
    return 0;
  if (!posted) {
    for (PVOID p : blocks) DosFreeMem(p);
    a.error = "the message could not be posted";
    return 0;
  }
  return 1;
}

int wordDialogWait(Args &a, bool gone) {
  if (!a.want(1, 1)) return 0;
  long id;
  if (!a.number(0, id, "dialog id")) return 0;
  ULONG start = 0, now = 0;
  DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &start, sizeof start);
  for (;;) {
    settle();
    HWND found = 0;
    std::vector<HWND> shown = dialogs(true);
    for (HWND d : shown)
      if (idOf(d) == (ULONG)id) {
        found = d;
        break;
      }
    if (!gone && found) {
      g_chosen = found;
      g_chosenAmong = std::set<HWND>(shown.begin(), shown.end());
      return 1;
    }
    if (gone && !found) return 1;
    DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &now, sizeof now);
    if ((int)(now - start) > 10000) {
      a.error = "dialog " + std::to_string(id) + (gone ? " still shows" : " did not show") +
                " after 10 s";
      return 0;
    }
    DosSleep(5);
  }
}

int wordDialogKey(Args &a, bool typed) {
  HWND item = 0;
  size_t n = a.count();
  std::string spec;
  int count = 1;
  size_t itemAt = (size_t)-1;
  if (typed) {
    if (!a.want(1, 2)) return 0;
    if (n == 2) itemAt = 0;
    spec = a[n - 1];
  } else {
    if (!a.want(1, 3)) return 0;
    if (n == 3) {
      itemAt = 0;
      spec = a[1];
      if (!keyCount(a[2], count, a.error)) return 0;
    } else if (n == 2 && pressKey(a[0], 0)) {
      spec = a[0];
      if (!keyCount(a[1], count, a.error)) return 0;
    } else if (n == 2) {
      itemAt = 0;
      spec = a[1];
    } else {
      spec = a[0];
    }
    if (!pressKey(spec, 0)) {
      a.error = "unknown key '" + spec + "'";
      return 0;
    }
  }
  if (itemAt != (size_t)-1) {
    HWND dlg;
    ULONG id;
    if (!needDialog(dlg, a.error) || !a.item(itemAt, dlg, item, id)) return 0;
  }
  bool ok = true;
  if (!give(
          [&] {
            if (item) WinSetFocus(HWND_DESKTOP, item);
            if (typed) {
              for (size_t i = 0; ok && i < spec.size(); i += 64) {
                ok = GxDrvTypeText(spec.substr(i, 64).c_str()) != 0;
                pumpTop();
              }
            } else {
              for (int i = 0; i < count; i++) {
                pressKey(spec, 1);
                if (i % 64 == 63) pumpTop();   /* the queue is not endless */
              }
            }
          },
          a.error))
    return 0;
  if (!ok) {
    a.error = "the keys could not be typed";
    return 0;
  }
  return 1;
}

int printItem(Args &a, HWND dlg) {
  HWND it;
  ULONG id;
  if (!a.item(0, dlg, it, id)) return 0;
  std::string cls = className(it);
  std::string head = "item " + std::to_string(id) + " enabled=" +
                     (WinIsWindowEnabled(it) ? "1" : "0") +
                     " shown=" + (WinIsWindowVisible(it) ? "1" : "0");
  std::vector<std::string> entries;
  long selected = 0;
  std::string text;
  if (isList(cls)) {
    LONG count = (LONG)WinSendMsg(it, LM_QUERYITEMCOUNT, 0, 0);
    for (LONG i = 0; i < count; i++) entries.push_back(listText(it, i));
    LONG sel = (LONG)(SHORT)(USHORT)WinSendMsg(it, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
    selected = sel >= 0 && sel < count ? sel + 1 : 0;
    if (cls == WC_COMBOBOX) text = windowText(it);
    else if (selected) text = entries[selected - 1];
  } else if (cls == WC_NOTEBOOK) {
    ULONG top = (ULONG)WinSendMsg(it, BKM_QUERYPAGEID, 0, BKA_TOP);
    for (ULONG pg = (ULONG)WinSendMsg(it, BKM_QUERYPAGEID, 0, BKA_FIRST); pg && entries.size() < 10000;
         pg = (ULONG)WinSendMsg(it, BKM_QUERYPAGEID, pg, BKA_NEXT)) {
      entries.push_back(tabText(it, pg));
      if (pg == top) {
        selected = (long)entries.size();
        text = entries.back();
      }
    }
  } else {
    long checked = cls == WC_BUTTON ? (long)WinSendMsg(it, BM_QUERYCHECK, 0, 0) : 0;
    line(head + " checked=" + std::to_string(checked) + " text=" + script_escaped(windowText(it)));
    return 1;
  }
  line(head + " count=" + std::to_string(entries.size()) + " selected=" +
       std::to_string(selected) + " text=" + script_escaped(text));
  for (size_t i = 0; i < entries.size(); i++)
    line("item " + std::to_string(id) + " [" + std::to_string(i + 1) + "] " +
         script_escaped(entries[i]));
  return 1;
}

int wordDialog(Args &a) {
  if (a.w.size() < 2) {
    a.error = "dialog wants a word: wait, gone, text, press, select, key, keys, scroll, page, "
              "command, close, resize, print, place or snapshot";
    return 0;
  }
  const std::string &v = a.w[1];
  a.first = 2;
  a.name = "dialog " + v;
  if (v == "wait" || v == "gone") return wordDialogWait(a, v == "gone");
  if (v == "key" || v == "keys") return wordDialogKey(a, v == "keys");
  HWND dlg = 0, it = 0;
  ULONG id = 0;
  if (v == "text") {
    if (!a.want(2, 2) || !needDialog(dlg, a.error) || !a.item(0, dlg, it, id)) return 0;
    std::string t = a[1];
    return give([&] { WinSetWindowText(it, t.c_str()); }, a.error) ? 1 : 0;
  }
  if (v == "press") {
    if (!a.want(1, 1) || !needDialog(dlg, a.error) || !a.item(0, dlg, it, id)) return 0;
    if (className(it) != WC_BUTTON) {
      a.error = "item " + std::to_string(id) + " is not a button";
      return 0;
    }
    if (!WinIsWindowVisible(it) || !WinIsWindowEnabled(it)) {
      a.error = "item " + std::to_string(id) +
                (WinIsWindowVisible(it) ? " is disabled" : " is hidden");
      return 0;
    }
    return give([&] { WinSendMsg(it, BM_CLICK, 0, 0); }, a.error) ? 1 : 0;
  }
  if (v == "select") {
    if (!a.want(2, 2) || !needDialog(dlg, a.error) || !a.item(0, dlg, it, id)) return 0;
    if (!isList(className(it))) {
      a.error = "item " + std::to_string(id) + " is not a list box or combo box";
      return 0;
    }
    LONG count = (LONG)WinSendMsg(it, LM_QUERYITEMCOUNT, 0, 0), index = -1;
    const std::string &t = a[1];
    if (t.size() > 1 && t[0] == '#') {
      long k;
      if (!script_number(t.substr(1), k) || k < 1 || k > count) {
        a.error = "item " + std::to_string(id) + " has no entry " + t;
        return 0;
      }
      index = k - 1;
    } else {
      for (LONG i = 0; i < count && index < 0; i++)
        if (listText(it, i) == t) index = i;
      if (index < 0) {
        a.error = "item " + std::to_string(id) + " has no entry '" + script_escaped(t) + "'";
        return 0;
      }
    }
    bool clicked = false;
    if (!give([&] { clicked = GxDrvListClick(it, index, FALSE) != 0; }, a.error)) return 0;
    if (!clicked) {
      a.error = "entry " + std::to_string(index + 1) + " of item " + std::to_string(id) +
                " could not be clicked";
      return 0;
    }
    return 1;
  }
  if (v == "scroll") {
    if (!a.want(2, 3) || !needDialog(dlg, a.error) || !a.item(0, dlg, it, id)) return 0;
    long code, pos = 0;
    if (!a.number(1, code, "scroll code") || (a.count() == 3 && !a.number(2, pos, "position")))
      return 0;
    if (code < 1 || code > 7) {
      a.error = "scroll codes are 1 to 7, not " + a[1];
      return 0;
    }
    bool done = false;
    if (!give([&] { done = GxDrvScrollBar(it, (ULONG)code, pos) != 0; }, a.error)) return 0;
    if (!done) {
      a.error = "item " + std::to_string(id) + " is not a scroll bar";
      return 0;
    }
    return 1;
  }
  if (v == "page") {
    if (!a.want(1, 1) || !needDialog(dlg, a.error)) return 0;
    long k;
    if (!a.number(0, k, "page")) return 0;
    HWND book = findClass(dlg, WC_NOTEBOOK);
    if (!book) {
      a.error = "dialog " + std::to_string(idOf(dlg)) + " has no notebook";
      return 0;
    }
    bool turned = false;
    if (!give([&] { turned = k >= 1 && GxDrvNotebookTab(book, (ULONG)k) != 0; }, a.error))
      return 0;
    if (!turned) {
      a.error = "the notebook has no page " + a[0];
      return 0;
    }
    return 1;
  }
  if (v == "command") {
    if (!a.want(1, 1) || !needDialog(dlg, a.error)) return 0;
    long cmd;
    if (!a.number(0, cmd, "command")) return 0;
    return give([&] { WinPostMsg(dlg, WM_COMMAND, (MPARAM)cmd, 0); }, a.error) ? 1 : 0;
  }
  if (v == "close") {
    if (!a.want(0, 0) || !needDialog(dlg, a.error)) return 0;
    return give([&] { WinPostMsg(dlg, WM_SYSCOMMAND, SC_CLOSE, CMDSRC_MENU); }, a.error) ? 1 : 0;
  }
  if (v == "resize") {
    if (!a.want(2, 2) || !needDialog(dlg, a.error)) return 0;
    long cx, cy;
    if (!a.number(0, cx, "width") || !a.number(1, cy, "height")) return 0;
    if (cx < 1 || cy < 1 || cx > 8192 || cy > 8192) {
      a.error = "resize wants a width and height of 1 to 8192";
      return 0;
    }
    bool sized = false;
    if (!give([&] { sized = GxDrvTrackSize(dlg, cx, cy) != 0; }, a.error)) return 0;
    if (!sized) {
      a.error = "dialog " + std::to_string(idOf(dlg)) + " refused the resize";
      return 0;
    }
    return 1;
  }
  if (v == "print" || v == "place" || v == "snapshot") {
    if (!a.want(1, 1)) return 0;
    waitIdle();
    if (!needDialog(dlg, a.error)) return 0;
    if (v == "print") return printItem(a, dlg);
    if (v == "place") {
      if (!a.item(0, dlg, it, id)) return 0;
      SWP swp{};
      WinQueryWindowPos(it, &swp);
      POINTL p{swp.x, swp.y};
      WinMapWindowPoints(WinQueryWindow(it, QW_PARENT), dlg, &p, 1);
      char b[128];
      snprintf(b, sizeof b, "place %lu %ld %ld %ld %ld", (unsigned long)id, (long)p.x, (long)p.y,
               (long)swp.cx, (long)swp.cy);
      line(b);
      return 1;
    }
    WinInvalidateRect(dlg, nullptr, TRUE);
    waitIdle();
    WinUpdateWindow(dlg);
    if (!GxWriteWindowPng(dlg, a[0].c_str())) {
      a.error = "cannot write '" + a[0] + "'";
      return 0;
    }
    return 1;
  }
  a.error = "dialog wait, gone, text, press, select, key, keys, scroll, page, command, close, "
            "resize, print, place or snapshot, not '" + v + "'";
  return 0;
}

int wordPrint(Args &a) {
  const std::string &v = a.w[1];
  a.first = 2;
  a.name = "print " + v;
  if (v == "result") {
    if (!a.want(1, 1)) return 0;
  } else if (!a.want(0, 0)) {
    return 0;
  }
  waitIdle();
  char b[2048];
  if (v == "dialog") {
    HWND dlg = actedOn();
    if (!dlg) {
      line("dialog 0");
      return 1;
    }
    SWP swp{};
    WinQueryWindowPos(dlg, &swp);
    snprintf(b, sizeof b, "dialog %lu %ld %ld %ld %ld ", (unsigned long)idOf(dlg), (long)swp.x,
             (long)swp.y, (long)swp.cx, (long)swp.cy);
    line(b + script_escaped(windowText(dlg)));
  } else if (v == "result") {
    long id;
    if (!a.number(0, id, "dialog id")) return 0;
    ULONG r = 0;
    if (GxDrvDialogResult((ULONG)id, &r))
      snprintf(b, sizeof b, "result %lu %lu", (unsigned long)id, (unsigned long)r);
    else
      snprintf(b, sizeof b, "result %lu none", (unsigned long)id);
    line(b);
  } else if (v == "msgbox") {
    char caption[600] = {}, text[4096] = {};
    ULONG style = 0;
    ULONG n = GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, &style);
    if (!n) {
      line("msgbox 0");
      return 1;
    }
    snprintf(b, sizeof b, "msgbox %lu 0x%lX ", (unsigned long)n, (unsigned long)style);
    line(b + script_escaped(caption) + "\t" + script_escaped(text));
  } else if (v == "help") {
    ULONG n = GxDrvHelpMessages(nullptr, 0), c = GxDrvHelpCreations();
    if (!n) {
      snprintf(b, sizeof b, "help 0 %lu", (unsigned long)c);
    } else {
      std::vector<GXHELPMSG> m(n);
      n = std::min<ULONG>(n, GxDrvHelpMessages(m.data(), n));
      const GXHELPMSG &last = m[n - 1];
      snprintf(b, sizeof b, "help %lu %lu 0x%lX %lu %lu", (unsigned long)n, (unsigned long)c,
               (unsigned long)last.msg, (unsigned long)last.mp1, (unsigned long)last.mp2);
    }
    line(b);
  } else {
    snprintf(b, sizeof b, "alarms %lu", (unsigned long)GxDrvAlarms(nullptr));
    line(b);
  }
  return 1;
}

int wordAnswer(Args &a) {
  const std::string &v = a.w[1];
  a.first = 2;
  a.name = "answer " + v;
  if (v == "box") {
    if (!a.want(1, 1)) return 0;
    static const std::map<std::string, ULONG> names = {
        {"ok", MBID_OK},       {"cancel", MBID_CANCEL}, {"yes", MBID_YES},
        {"no", MBID_NO},       {"retry", MBID_RETRY},   {"abort", MBID_ABORT},
        {"ignore", MBID_IGNORE}, {"enter", MBID_ENTER}};
    long n;
    auto it = names.find(a[0]);
    if (it != names.end()) {
      n = (long)it->second;
    } else if (!script_number(a[0], n) || n < 1 || n > 0xFFFF) {
      a.error = "answer box is ok, cancel, yes, no, retry, abort, ignore, enter or a number, "
                "not '" + a[0] + "'";
      return 0;
    }
    GxDrvQueueMessageBoxAnswer((ULONG)n);
    return 1;
  }
  /* file */
  std::string t;
  if (a.count() == 1 && a[0] == "cancel") {
    t = "CANCEL";
  } else if (a.count() >= 2 && a[0] == "ok") {
    t = "OK";
    for (size_t i = 1; i < a.count(); i++) {
      if (a[i].empty() || a[i].find('|') != std::string::npos) {
        a.error = "a file name cannot be empty or hold '|'";
        return 0;
      }
      t += "|" + a[i];
    }
  }
  if (!t.empty()) {
    if (!GxDrvQueueFileDlgAnswer(t.c_str())) {
      a.error = "the file dialog's answer was refused";
      return 0;
    }
    return 1;
  }
  a.error = "answer file is 'ok NAME...' or 'cancel'";
  return 0;
}

}  // namespace

std::string script_escaped(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += (char)c;
    }
  }
  return out;
}

int script_dialogWords(const std::vector<std::string> &w, std::string &error, bool &) {
  const std::string &cmd = w[0];
  bool mine = cmd == "post" || cmd == "dialog";
  if (!mine && w.size() >= 2) {
    const std::string &v = w[1];
    mine = (cmd == "print" &&
            (v == "dialog" || v == "result" || v == "msgbox" || v == "help" || v == "alarms")) ||
           (cmd == "answer" && (v == "box" || v == "file"));
  }
  /* dialogs wait for the script from its first line on, and its pumps can
   * leave a dialog's loop waiting from then on too */
  static bool driven = false;
  if (!driven) {
    GxDrvDriveDialogs(TRUE);
    driven = true;
  }
  if (!setUp(error)) return 0;
  if (!mine) return -1;
  Args a{w, error, 1, cmd};
  if (cmd == "post") return wordPost(a);
  if (cmd == "dialog") return wordDialog(a);
  if (cmd == "print") return wordPrint(a);
  return wordAnswer(a);
}

bool script_atEnd(std::string &error) {
  if (g_driver) settle();
  HWND dlg = actedOn();
  if (!dlg) return true;
  error = "dialog " + std::to_string(idOf(dlg)) + " (" + script_escaped(windowText(dlg)) +
          ") is still open at the end of the script";
  return false;
}

bool script_give(const std::function<void()> &work, std::string &error) {
  if (!setUp(error)) return false;
  return give(work, error);
}
