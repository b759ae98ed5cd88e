/* The stand-in host: what its main program and its script runner share. */
#pragma once
#include <string>
#include <vector>

#include "dialogs/kres.h"

struct Host {
  HAB hab = 0;
  HMQ hmq = 0;
  HMODULE engine = 0, dialogs = 0;
  KResStruct *k = nullptr;
  KResEntryTable table{};
  HWND object = 0;
  HWND lastOpened = 0;
  std::vector<HWND> opened;        /* every edit client in the order it opened: window N is [N - 1] */
  bool quitPosted = false;
  int saveAnswer = 0;              /* KM_SAVEREPLY mp1: 1 discard, 2 save, 0 cancel */
  int failedSaves = 0;             /* questions asked again after a failed save */
  bool answerFixed = false;        /* the script gave `answer`: no Save-on-quit dialog */
  bool scripted = false;           /* a script runs: its dialog words answer the dialog */
  int questionsOpen = 0;           /* Save-on-quit dialogs showing */
  bool shutdownRunning = false;    /* a quit's KRESShutDown has not returned yet */
  bool appSaved = false;           /* WM_SAVEAPPLICATION went to the object window */
  /* Whether code runs on a fiber of the dialog words (where a modal loop
   * can hand control back to the script), and how questions of the
   * interpreter that came elsewhere are started on one. */
  bool (*onFiber)() = nullptr;
  void (*startQuestions)() = nullptr;
  struct Question {
    ULONG msg;
    std::string name;
    HWND reply;
  };
  std::vector<Question> questions;   /* waiting for a fiber to ask them */
  /* watch on: told of every message reaching an edit client */
  void (*watch)(HWND client, ULONG msg, MPARAM mp1) = nullptr;
  /* the interpreter's queue, looked up by name for "wait" */
  uint16_t (*queueEmpty)(void *thread) = nullptr;
  uint16_t (*queueBusy)(void *thread) = nullptr;
};

extern Host g_host;

/* Set-up: libraries, classes, the shared record, the object window. An
 * error text, or empty. */
std::string host_start(const char *argv0);
void host_end();
/* Messages dispatched until nothing is left; returns how many. */
int host_pump();
/* Until every edit window's queue is empty and nothing waits to be painted
 * (or the time-out passes); false on time-out. */
bool host_wait(int timeoutMs = 600000);
/* COUNT keys were typed into CLIENT. A script types faster than any hand
 * and a full interpreter queue drops keys: every 64 keys the typing waits
 * until the interpreter has taken the keys it was given. */
void host_keysTyped(HWND client, int count);
/* Whether every listed edit window's interpreter has nothing queued and
 * runs nothing; without the queue's procedures, whether a synchronous
 * request came back. A window's queue is asked for once (asking parks it),
 * and the look that asks says not idle. */
bool host_interpretersIdle();
/* The edit client scripts act on: the active one, else the last opened. */
HWND host_active();
uint16_t host_windowCount();
HWND host_open(const std::string &spec);
/* WM_SAVEAPPLICATION to the object window, once a run: the default window
 * place and the history lists are written for the next start. */
void host_saveApplication();
/* Runs the Save-on-quit dialog for one save question and posts the reply. */
void host_askWithDialog(ULONG msg, const char *name, HWND reply);

/* Runs a script; 0 ran (every error is named with its line on stderr). */
int script_run(const std::string &path, const std::vector<std::string> &args);
/* One line of the script language: parsed into its words (TEXT unquoted),
 * with $1... replaced; false and an error text on a bad line. */
bool script_parse(const std::string &line, const std::vector<std::string> &args,
                  std::vector<std::string> &words, std::string &error);

/* A procedure of a loaded module, by name; false (fn as it was) when the
 * module is not loaded or has none of that name. */
template <typename F>
bool host_proc(HMODULE m, const char *name, F &fn) {
  PFN p = nullptr;
  if (!m || DosQueryProcAddr(m, 0, name, &p) != NO_ERROR || !p) return false;
  fn = (F)(void *)p;
  return true;
}

/* The engine's file-field calls and the dialog library's profile of a
 * window, which the host's own font and settings commands use; a call
 * that a library lacks stays null. */
struct HostFieldCalls {
  int16_t (*registerFont)(uint32_t, const void *, uint16_t, int16_t, int16_t, uint16_t) = nullptr;
  int16_t (*query)(HWND, uint8_t, uint32_t, int32_t *) = nullptr;
  int16_t (*queryString)(HWND, uint8_t, uint32_t, void *) = nullptr;
  int16_t (*set)(HWND, int16_t, uint32_t, int32_t) = nullptr;
  HINI (*hini)(HWND) = nullptr;
};
/* Looked up once, on the first call (the libraries are loaded by then). */
const HostFieldCalls &host_fieldCalls();
/* A macro's plain decimal number: one to nine digits, nothing else. */
bool host_decimal(const std::string &s, long &v);
/* The profile the dialog library keeps a window's settings in; 0 none. */
HINI host_profileOf(HWND client);
