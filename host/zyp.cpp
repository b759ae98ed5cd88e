/* zyp: the stand-in host program. It loads the engine and the dialog
 * library by name, registers the engine's classes, fills the dialog
 * library's shared record, keeps the library's object window (answering the
 * notices neither library answers) and opens edit windows, driven by a
 * script or by the files on its command line.
 *
 *   zyp [--script FILE [ARG...] [--]] [FILE...]
 */
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <map>

#include "gx_dlg.h"
#include "host/zyp.h"

Host g_host;

namespace {

const char kObjectClass[] = "ZypObjectWindow";
const char kVersion[] = "6.00";
/* The pending-open record the library decrements (its word at byte 4). */
struct PendingRecord {
  uint32_t unused;
  uint16_t pending;
  uint16_t pad;
} g_pending;

PFNWP g_clientProc = nullptr;   /* the edit clients' procedure, subclassed */

/* Edit clients of this host answer the instance-id question. */
MRESULT clientSubclass(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == KRES_KM_QUERYINSTANCEID) return KRES_INSTANCE_ID_BASE + g_host.k->instanceId;
  if (g_host.watch) g_host.watch(hwnd, msg, mp1);
  return g_clientProc ? g_clientProc(hwnd, msg, mp1, mp2) : 0;
}

void answerSave(ULONG msg, MPARAM mp2) {
  static const char saveCommand[] = "SAVE";
  int answer = g_host.saveAnswer;
  if (msg == KRES_KM_ASKSAVEAGAIN) {
    /* the save failed: asking again with the same answer would loop */
    fprintf(stderr, "zyp: saving failed; the close is cancelled\n");
    g_host.failedSaves++;
    answer = 0;
  }
  WinPostMsg((HWND)mp2, KRES_KM_SAVEREPLY, (MPARAM)answer,
             answer == 2 ? MP_FROMPTR(saveCommand) : 0);
}

/* The Save-on-quit dialog's creation record. */
struct QuitDlgRecord {
  uint32_t size;
  char *name;          /* 261 bytes: the question's name in, the chosen one out */
  const char *title;
  const char *message;
  HWND helpOwner;
};
static_assert(sizeof(QuitDlgRecord) == 20, "the Save-on-quit dialog's record");

/* The save commands handed with replies: the edit window runs them after
 * the reply is read, so they stay for the run. */
std::list<std::string> &g_saveCommands = *new std::list<std::string>;

}  // namespace

void host_askWithDialog(ULONG msg, const char *question, HWND reply) {
  char name[261] = {};
  if (question) snprintf(name, sizeof name, "%s", question);
  /* asked again after a failed save: the name comes from the command, quoted */
  size_t len = strlen(name);
  if (len >= 2 && name[0] == '"' && name[len - 1] == '"') {
    memmove(name, name + 1, len - 2);
    name[len - 2] = 0;
  }
  const char *message = msg == KRES_KM_ASKSAVEAGAIN
                            ? "The file could not be saved. Save it under another name?"
                            : "The file has been changed. Save it before it is closed?";
  QuitDlgRecord rec{sizeof rec, name, "ZYP - Save changes", message, g_host.object};
  auto proc = (PFNWP)g_host.table.entry[11];   /* KRESQuitDlgProc */
  HWND owner = host_active();
  g_host.questionsOpen++;
  ULONG r = proc ? WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, proc, g_host.dialogs,
                             5804, &rec)
                 : 0;
  g_host.questionsOpen--;
  MPARAM command = 0;
  int answer = r == 2 ? 2 : r == 1 ? 1 : 0;
  if (answer == 2) {
    name[sizeof name - 1] = 0;
    /* the save command takes a name with blanks only in double quotes */
    bool quote = strchr(name, ' ') && !strchr(name, '"');
    g_saveCommands.push_back(std::string("SAVE ") + (quote ? "\"" : "") + name + (quote ? "\"" : ""));
    command = MP_FROMPTR(g_saveCommands.back().c_str());
  }
  WinPostMsg(reply, KRES_KM_SAVEREPLY, (MPARAM)answer, command);
}

namespace {

void askSave(ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!g_host.scripted || g_host.answerFixed) {
    answerSave(msg, mp2);
    return;
  }
  const char *name = mp1 ? (const char *)MP_TOPTR(mp1) : "";
  /* a modal dialog needs a loop that can hand control back to the script */
  if (g_host.onFiber && g_host.onFiber()) {
    host_askWithDialog(msg, name, (HWND)mp2);
    return;
  }
  /* the interpreter's thread waits for the reply, this one is free: the
   * question is asked from the script's next wait */
  if ((HMQ)WinQueryWindowULong((HWND)mp2, QWL_HMQ) != g_host.hmq && g_host.startQuestions) {
    g_host.questions.push_back({msg, name, (HWND)mp2});
    return;
  }
  fprintf(stderr, "zyp: a save question came where no dialog can be driven; cancelled\n");
  WinPostMsg((HWND)mp2, KRES_KM_SAVEREPLY, 0, 0);
}

MRESULT objectProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case KRM_QUIT:
      g_host.quitPosted = true;
      return 0;
    case KRM_WINDOWOPENED:
      if (mp1) {
        PFNWP old = WinSubclassWindow((HWND)mp1, clientSubclass);
        if (old != clientSubclass) g_clientProc = old;
        g_host.lastOpened = (HWND)mp1;
        if (std::find(g_host.opened.begin(), g_host.opened.end(), (HWND)mp1) == g_host.opened.end())
          g_host.opened.push_back((HWND)mp1);
        /* the stored settings: the macros take them at once */
        WinSendMsg((HWND)mp1, KRES_KM_COMMAND, MP_FROMPTR("STARTCONFIG"), 0);
      }
      return 0;
    case KRES_KM_ASKSAVE:
    case KRES_KM_ASKSAVEONCLOSE:
    case KRES_KM_ASKSAVEAGAIN:
      askSave(msg, mp1, mp2);
      return 0;
    default: {
      auto proc = (PFNWP)g_host.table.entry[12];   /* KRESCommonWndProc */
      return proc ? proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
  }
}

std::string programDir(const char *argv0) {
  char buf[1024];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    snprintf(buf, sizeof buf, "%s", argv0);
    n = (ssize_t)strlen(buf);
  }
  buf[n] = 0;
  return dirname(buf);
}

template <typename F>
bool proc(HMODULE m, const char *name, F &out) {
  PFN p = nullptr;
  if (DosQueryProcAddr(m, 0, name, &p) != NO_ERROR || !p) return false;
  out = (F)(void *)p;
  return true;
}

}  // namespace

std::string host_start(const char *argv0) {
  Host &h = g_host;
  std::string dir = programDir(argv0);
  /* the macro path defaults to the program's folder, where ZYP.KX is */
  if (!getenv("ZYPPATH")) setenv("ZYPPATH", dir.c_str(), 1);
  /* the spelling engine is installed in a folder of its own beside the
   * program, and modules are looked for along LIBPATH first; a LIBPATH of
   * Arvos names is the user's own and stays as it is */
  const char *lp = getenv("LIBPATH");
  std::string spell = dir + "/spell";
  if (!lp || !*lp) setenv("LIBPATH", spell.c_str(), 1);
  else if (lp[0] == '/' && !strchr(lp, ';')) setenv("LIBPATH", (std::string(lp) + ":" + spell).c_str(), 1);
  h.hab = WinInitialize(0);
  h.hmq = WinCreateMsgQueue(h.hab, 0);
  char fail[260] = {};
  if (DosLoadModule(fail, sizeof fail, "WOLQA31", &h.engine) != NO_ERROR)
    return std::string("cannot load the engine library WOLQA31 (") + fail + ")";
  if (DosLoadModule(fail, sizeof fail, "WOLQD31", &h.dialogs) != NO_ERROR)
    return std::string("cannot load the dialog library WOLQD31 (") + fail + ")";

  struct Procs {
    void (*version)(char *);
    const char *(*registerEdit)(uint32_t);
    const char *(*registerFrame)(uint32_t);
    const char *(*registerClient)(uint32_t);
  } engineProcs{};
  void *(*getProcAddrs)(void *) = nullptr;
  void (*ktkVersion)(char *) = nullptr;
  if (!proc(h.engine, "KtkGetProcAddrs", getProcAddrs) || !proc(h.engine, "KtkVersion", ktkVersion))
    return "the engine library lacks KtkGetProcAddrs or KtkVersion";
  getProcAddrs(&engineProcs);
  const char *frameClass = engineProcs.registerFrame(h.hab);
  engineProcs.registerEdit(h.hab);
  const char *clientClass = engineProcs.registerClient(h.hab);
  if (!frameClass || !clientClass) return "the engine's window classes could not be registered";
  if (!proc(h.engine, "iq_isEmpty", h.queueEmpty) || !proc(h.engine, "iq_busyDepth", h.queueBusy))
    return "the engine library lacks iq_isEmpty or iq_busyDepth";

  KResEntryTable *(*initGlob)(KResStruct *, KResEntryTable *) = nullptr;
  void (*initStruct)(HWND, KResStruct *) = nullptr;
  int16_t (*checkVersion)(KResStruct *, char *) = nullptr;
  if (!proc(h.dialogs, "KRESInitKresGlob", initGlob) ||
      !proc(h.dialogs, "KRESInitKResStruct", initStruct))
    return "the dialog library lacks its set-up entries";

  KResStruct *k = (KResStruct *)calloc(1, sizeof(KResStruct));
  h.k = k;
  k->hab = h.hab;
  strcpy(k->defaultProfile, "ZYP.KX");
  strcpy(k->appName, "ZYP");
  strcpy(k->pathVars, "ZYPPATH DPATH");
  k->module = h.dialogs;
  k->hostRecord = &g_pending;
  snprintf(k->clientClass, sizeof k->clientClass, "%s", clientClass);
  snprintf(k->frameClass, sizeof k->frameClass, "%s", frameClass);
  k->helpInit.cb = sizeof(HELPINIT);
  k->instanceId = (uint16_t)getpid();
  strcpy(k->product, "ZYP");
  if (arvos_fromLinuxPath(dir.c_str(), k->home, sizeof k->home) != NO_ERROR)
    snprintf(k->home, sizeof k->home, "%s", dir.c_str());
  k->versionFn = ktkVersion;

  /* first run: the library's profile is a per-user ZYP.INI beside the
   * user profile, remembered in the user profile */
  char stored[260];
  if (PrfQueryProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", nullptr, stored,
                            sizeof stored) <= 1) {
    std::string user = GxProfilePath(HINI_USERPROFILE);
    std::string ini = user.substr(0, user.rfind('/')) + "/ZYP.INI";
    char arvosName[300];
    if (arvos_fromLinuxPath(ini.c_str(), arvosName, sizeof arvosName) != NO_ERROR)
      snprintf(arvosName, sizeof arvosName, "%s", ini.c_str());
    PrfWriteProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", arvosName);
  }

  initGlob(k, &h.table);
  WinRegisterClass(h.hab, kObjectClass, objectProc, 0, 4);
  h.object = WinCreateWindow(HWND_OBJECT, kObjectClass, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                             nullptr);
  if (!h.object) return "the object window could not be made";
  WinSetWindowPtr(h.object, 0, k);
  initStruct(h.object, k);
  checkVersion = (int16_t (*)(KResStruct *, char *))h.table.entry[0];
  char version[80];
  strcpy(version, kVersion);
  if (checkVersion && checkVersion(k, version) != 0)
    fprintf(stderr, "zyp: the engine reports version %s, this host was built for %s\n", version,
            kVersion);
  auto retrieve = (uint32_t (*)(KResStruct *))h.table.entry[7];
  if (retrieve) retrieve(k);
  return "";
}

void host_end() {
  Host &h = g_host;
  if (h.object) WinDestroyWindow(h.object);
  h.object = 0;
  if (h.hmq) WinDestroyMsgQueue(h.hmq);
  if (h.hab) WinTerminate(h.hab);
  h.hmq = 0;
  h.hab = 0;
}

void host_saveApplication() {
  if (g_host.appSaved || !g_host.object) return;
  g_host.appSaved = true;
  WinSendMsg(g_host.object, WM_SAVEAPPLICATION, 0, 0);
}

int host_pump() {
  QMSG q;
  int n = 0;
  while (WinPeekMsg(g_host.hab, &q, 0, 0, 0, PM_REMOVE)) {
    WinDispatchMsg(g_host.hab, &q);
    n++;
  }
  return n;
}

uint16_t host_windowCount() {
  auto count = (uint16_t (*)(WndListNode *))g_host.table.entry[1];   /* KRESCountWndList */
  return g_host.k && count ? count(g_host.k->wndList) : 0;
}

HWND host_active() {
  KResStruct *k = g_host.k;
  if (k->activeEdit && WinIsWindow(g_host.hab, k->activeEdit)) return k->activeEdit;
  /* else the last listed window */
  HWND last = 0;
  for (WndListNode *n = k->wndList; n; n = n->next)
    if (WinIsWindow(g_host.hab, n->window)) last = n->window;
  return last;
}

namespace {

/* The interpreter queue of an edit client, asked once per window (asking
 * parks it); `asked` tells that it was asked now or could not be asked. */
MRESULT queueOf(HWND client, bool &asked) {
  static std::map<HWND, MRESULT> &threads = *new std::map<HWND, MRESULT>;
  auto it = threads.find(client);
  asked = it == threads.end();
  if (!asked) return it->second;
  MRESULT t = WinSendMsg(client, KRES_KM_QUERYFIELD, 15, 0);
  if (t == (MRESULT)-1) return 0;   /* busy past the request's time-out */
  threads.emplace(client, t);
  return t;
}

}  // namespace

bool host_interpretersIdle() {
  for (WndListNode *n = g_host.k->wndList; n; n = n->next) {
    if (!WinIsWindow(g_host.hab, n->window)) continue;
    bool asked;
    MRESULT t = queueOf(n->window, asked);
    if (asked) return false;   /* the question itself stirs it */
    if (t && g_host.queueEmpty && g_host.queueBusy) {
      if (!g_host.queueEmpty((void *)t) || g_host.queueBusy((void *)t) != 0) return false;
    } else if (WinSendMsg(n->window, KRES_KM_QUERYFIELD, 1, 0) == (MRESULT)-1) {
      return false;
    }
  }
  return true;
}

namespace {

bool paintPending() {
  for (WndListNode *n = g_host.k->wndList; n; n = n->next) {
    RECTL r;
    if (WinIsWindow(g_host.hab, n->window) && WinQueryUpdateRect(n->window, &r)) return true;
  }
  return false;
}

}  // namespace

void host_keysTyped(HWND client, int count) {
  static int typed = 0;
  typed += count;
  if (typed < 64) return;
  typed = 0;
  host_pump();
  bool asked;
  MRESULT t = client && WinIsWindow(g_host.hab, client) ? queueOf(client, asked) : 0;
  if (!t || !g_host.queueEmpty) return;
  ULONG start = 0, now = 0;
  DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &start, sizeof start);
  /* the window thread keeps running meanwhile: the interpreter may ask it */
  while (!g_host.queueEmpty((void *)t) && !g_host.questionsOpen) {
    GxDrvWaitMsg(1);
    host_pump();
    DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &now, sizeof now);
    if ((int)(now - start) > 5000) break;   /* stuck (a modal loop): type on */
  }
}

bool host_wait(int timeoutMs) {
  ULONG start = 0, now = 0;
  DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &start, sizeof start);
  int quiet = 0;
  while (quiet < 2) {
    int n = host_pump();
    if (!g_host.questions.empty() && g_host.startQuestions) g_host.startQuestions();
    /* the question waits for the script's answer, and so does its window */
    if (g_host.questionsOpen) return true;
    bool idle = host_interpretersIdle();
    n += host_pump();
    if (n == 0 && idle && !paintPending())
      quiet++;
    else
      quiet = 0;
    /* a message wakes the wait at once; an interpreter that works without
     * posting is looked at again after a millisecond */
    if (quiet < 2) GxDrvWaitMsg(1);
    DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &now, sizeof now);
    if ((int)(now - start) > timeoutMs) return false;
  }
  return true;
}

HWND host_open(const std::string &spec) {
  /* the profile option may rewrite the buffer: a copy of its own */
  std::vector<char> buf(spec.begin(), spec.end());
  buf.resize(spec.size() + 300, 0);
  auto open = (HWND (*)(char *, KResStruct *, uint16_t, uint32_t, uint32_t))g_host.table.entry[13];
  /* the library's default modes plus the keyboard-standard cursor keys */
  HWND client = open(buf.data(), g_host.k, 1, 0x03001004u | 0x00800000u, 0);
  host_pump();
  return client;
}

int main(int argc, char **argv) {
  std::string script;
  std::vector<std::string> args, files;
  int i = 1;
  if (i < argc && strcmp(argv[i], "--script") == 0) {
    if (i + 1 >= argc) {
      fprintf(stderr, "usage: zyp [--script FILE [ARG...] [--]] [FILE...]\n");
      return 2;
    }
    script = argv[i + 1];
    for (i += 2; i < argc && strcmp(argv[i], "--") != 0; i++) args.push_back(argv[i]);
    if (i < argc) i++;
  } else if (i < argc && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)) {
    printf("usage: zyp [--script FILE [ARG...] [--]] [FILE...]\n");
    return 0;
  }
  for (; i < argc; i++) files.push_back(argv[i]);

  std::string err = host_start(argv[0]);
  if (!err.empty()) {
    fprintf(stderr, "zyp: %s\n", err.c_str());
    return 2;
  }
  int rc = 0;
  for (const std::string &f : files) {
    if (!host_open(f)) {
      fprintf(stderr, "zyp: %s: no edit window\n", f.c_str());
      rc = 1;
    }
  }
  host_wait();
  if (!script.empty()) {
    g_host.scripted = true;
    rc = script_run(script, args) ? 1 : rc;
    host_saveApplication();
  } else {
    /* no script: nothing more will come, so the windows are closed (the
     * save questions answered with the default, cancel) */
    host_saveApplication();
    arvos_memEnding();   /* small objects freed from here on keep their pages for the exit */
    auto shut = (uint32_t (*)(KResStruct *))g_host.table.entry[10];
    shut(g_host.k);
  }
  /* a second settled look would only wait out its own quiet millisecond */
  host_wait(script.empty() ? 600000 : 5000);
  if (host_windowCount() != 0) {
    if (!script.empty())
      fprintf(stderr, "zyp: %u edit window(s) still open at the end\n", host_windowCount());
    rc = rc ? rc : 1;
  }
  host_end();
  return rc;
}
