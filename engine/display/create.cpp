/* Creation and destruction of an edit window, and its close.
 * Creation builds the window words, the instance and its heap, the window
 * record and the display state, starts the text store and the interpreter
 * (main module, first file), starts the interpreter thread when asked and
 * queues the start message; its outcome goes back into the creation record.
 * Destruction stops the thread and frees everything. Two situations keep
 * the instance alive past WM_DESTROY: a save question still running on the
 * window thread (its walk frees the instance when it unwinds), and an
 * interpreter thread that did not end in time (a reaper frees the instance
 * once the thread has ended, so the thread never works on freed memory). */
#include <string.h>
#include <strings.h>

#include <vector>

#include "engine/display/editwin.h"

namespace {

/* Blocks posted to the window and not taken yet are the receiver's: the
 * window that goes frees them. */
void dropPostedBlocks(HWND hwnd) {
  QMSG q;
  HAB hab = WinQueryAnchorBlock(hwnd);
  while (WinPeekMsg(hab, &q, hwnd, WM_USER, 0xFFFF, PM_REMOVE)) {
    switch (q.msg) {
      case KM_SETTITLE: case KM_MESSAGETEXT: case KM_DEFERREDMESSAGE: case KM_SHOWMESSAGE:
      case KM_SETSTATUSLINE: case KM_SHOWMESSAGECOLORED: case KM_DELETETEMPFILE:
        if (q.mp1) myfree(MP_TOPTR(q.mp1));
        break;
      case KM_COMMAND: case KM_MACROCOMMAND:
        if ((q.mp2 & 1) && q.mp1) myfree(MP_TOPTR(q.mp1));
        break;
      default:
        break;
    }
  }
}

/* Gives back what a refused creation had made, and clears window word 4 so
 * that no later message of the window reaches it. */
void freeCreation(HWND hwnd, EditWindowWords *w) {
  EditInstance *inst = w->inst;
  dropPostedBlocks(hwnd);
  if (inst) {
    if (inst->lineTable.lines || inst->output.firstBlock) {
      linestore_freeAll(inst);
      if (inst->lineTable.lines) myfree(inst->lineTable.lines);
      inst->lineTable.lines = nullptr;
    }
    vm_freeAll(inst);
    if (inst->interp.thread) {
      iq_free(inst->interp.thread);
      inst->interp.thread = nullptr;
    }
    disp_destroy(w->displayState);
    if (inst->handles.heap) fhdestroy_heap(inst->handles.heap);
    inst->handles.heap = nullptr;
    inst_freeBuffers(inst);
    myfree(inst);
  }
  WinSetWindowPtr(hwnd, QWP_EDITWORDS, nullptr);
  myfree(w);
}

MRESULT refuse(HWND hwnd, EditWindowWords *w, EditWindowCreateRecord *record, uint16_t result) {
  record->result = result;
  freeCreation(hwnd, w);
  return 1;
}

/* Waits for an abandoned interpreter thread to end, then frees what it
 * worked on. */
struct Reaper {
  EditWindowWords *words;
};

void reaperMain(ULONG param) {
  Reaper *r = (Reaper *)(uintptr_t)param;
  EditInstance *inst = r->words->inst;
  InterpreterThread *t = inst->interp.thread;
  while (iq_waitThreadEnd(t) != 0) {
  }
  iq_free(t);
  memreserve_release();
  inst->interp.thread = nullptr;
  kmle_teardown(r->words, 0);
  delete r;
}

/* Stops the interpreter thread and frees everything; an abandoned thread
 * leaves it all to the reaper. */
void finishDestroy(HWND hwnd, EditWindowWords *w, int windowAlive) {
  /* what is still queued is for a window that goes: drop it with its blocks */
  if (w->inst->interp.thread) iq_flush(w->inst->interp.thread);
  if (iq_stopThread(w->inst) != 0) {
    if (windowAlive) WinSetWindowPtr(hwnd, QWP_EDITWORDS, nullptr);
    Reaper *r = new Reaper{w};
    TID tid = 0;
    if (DosCreateThread(&tid, reaperMain, (ULONG)(uintptr_t)r, 0, 65536) != NO_ERROR) delete r;
    return;
  }
  if (windowAlive) dropPostedBlocks(hwnd);
  kmle_teardown(w, windowAlive);
}

}  // namespace

MRESULT kmle_create(HWND hwnd, EditWindowCreateRecord *record, const CREATESTRUCT *cs) {
  g_platformLevel = PLATFORM_LEVEL;
  if (!record) return 1;
  HAB hab = WinQueryAnchorBlock(hwnd);
  auto *w = (EditWindowWords *)mymalloc(sizeof(EditWindowWords));
  if (!w) {
    record->result = CREATE_NO_WORDS;
    return 1;
  }
  memset(w, 0, sizeof *w);
  w->window = hwnd;
  w->anchor = hab;
  w->updateCountdown = 1;
  WinSetWindowPtr(hwnd, QWP_EDITWORDS, w);

  EditInstance *inst = nullptr;
  if (inst_alloc(&inst) != 0) return refuse(hwnd, w, record, CREATE_NO_INSTANCE);
  if (inst_allocBuffers(inst, record) != 0) {
    myfree(inst);
    return refuse(hwnd, w, record, CREATE_NO_INSTANCE);
  }
  w->inst = inst;
  inst->windowIds.windowAnchor = hab;
  inst->window.windowTid = arvos_currentTid();
  inst->windowIds.menuHelp = inst->windowIds.popupHelp = inst->windowIds.sysMenuHelp = nullptr;

  HMODULE mod = engine_moduleHandle();
  inst->window.engineModule = mod;
  g_engineModule = mod;

  inst_applyCreateParams(inst, record);

  HWND parent = cs ? cs->hwndParent : WinQueryWindow(hwnd, QW_PARENT);
  if (parent && WinSendMsg(parent, KFM_ISKFRAME, 0, 0)) {
    inst->window.frame = parent;
    inst->windowIds.frameOwner = WinQueryWindow(parent, QW_OWNER);
    WinSetOwner(parent, 0);
    inst->windowIds.frameId = WinQueryWindowUShort(parent, QWS_ID);
  } else {
    inst->window.frame = 0;
    inst->windowIds.frameOwner = 0;
    inst->windowIds.frameId = cs ? (uint16_t)cs->id : WinQueryWindowUShort(hwnd, QWS_ID);
  }

  if (fhcreate_heap(&inst->handles.heap) != 0) return refuse(hwnd, w, record, CREATE_NO_HEAP);

  uint32_t wid = newWindowId(inst);
  WindowRecord *wr = wid == 0xFFFFFFFFu ? nullptr : windowFromId(inst, wid);
  if (!wr) return refuse(hwnd, w, record, CREATE_NO_HEAP);
  inst->window.windowId = wid;
  SWP pos{};
  WinQueryWindowPos(hwnd, &pos);
  wr->width = (uint16_t)(pos.cx > 0 ? pos.cx : 1);
  wr->height = (uint16_t)(pos.cy > 0 ? pos.cy : 1);
  w->width = pos.cx;
  w->height = pos.cy;
  wr->textColour = 0x17;
  wr->secondColour = 0x71;
  wr->editWindow = hwnd;

  DisplayState *ds = nullptr;
  disp_create(hwnd, &ds);
  if (!ds) return refuse(hwnd, w, record, CREATE_NO_HEAP);
  ds->owner = inst;
  w->displayState = ds;
  wr = windowFromId(inst, wid);
  wr->displayState = (uint32_t)(uintptr_t)ds;

  lstring spec;
  size_t n = record->fileSpec ? strlen(record->fileSpec) : 0;
  if (n > LSTR_MAX) n = LSTR_MAX;
  spec.length = (uint16_t)n;
  memcpy(spec.text, record->fileSpec ? record->fileSpec : "", n);
  uint32_t fileid = 0xFFFFFFFFu;
  int16_t r = startEditInstance(inst, &spec, record->profileName, &fileid);
  if (r != 0)
    return refuse(hwnd, w, record,
                  r == 1 ? CREATE_START_FAILED : r == 2 ? CREATE_MODULE_REJECTED : CREATE_OTHER);

  inst->window.currentFileid = fileid;
  inst->window.widthPixels = inst->window.rows = 1;
  inst->interp.threadAnchor = inst->windowIds.windowAnchor;

  InterpreterThread *t = iq_create(inst);
  if (!t) return refuse(hwnd, w, record, CREATE_OTHER);
  if (testModeFlags(inst, MODE_OWN_THREAD)) iq_startThread(t);
  mouse_initManager(inst, hwnd, inst->window.frame);
  if (testModeFlags(inst, MODE_OWN_THREAD)) {
    uint32_t a = iq_threadAnchor(t);
    if (!a) {
      DosSleep(1);
      a = iq_threadAnchor(t);
    }
    inst->interp.threadAnchor = a;
  }
  if (testModeFlags(inst, MODE_BROWSE)) inst->handles.browseMode = 1;
  setModeFlags(inst, MODE_STREAM, 0);
  setModeFlags(inst, MODE_UNMARK_ON_MOTION, 0);
  setModeFlags(inst, MODE_CUA_KEYS, 1);
  setModeFlags(inst, MODE_14, 1);
  if (initNationalSupport(inst)) {
    const char *romaji = nullptr;
    if (DosScanEnv("ZYP.ROMAJI", &romaji) == NO_ERROR && romaji && strcasecmp(romaji, "YES") == 0)
      setDbcsInputMode(inst);
  }
  keyset_ensureDefault(inst);
  iq_postRetry(inst, IQ_START, 0, 0);
  if (testModeFlags(inst, MODE_ACTIVATE) && WinQueryFocus(HWND_DESKTOP) != hwnd) {
    WinSetActiveWindow(HWND_DESKTOP, inst->window.frame ? inst->window.frame : hwnd);
    WinSetFocus(HWND_DESKTOP, hwnd);
  }
  postTitleText(inst);
  WinStartTimer(hab, hwnd, TIMER_IDLE, IDLE_PERIOD);
  record->result = CREATE_OK;
  return 0;
}

void kmle_teardown(EditWindowWords *w, int windowAlive) {
  EditInstance *inst = w->inst;
  HWND hwnd = w->window;
  if (windowAlive) WinSetWindowPtr(hwnd, QWP_EDITWORDS, nullptr);
  /* the keystroke recorder's array, when one was allocated */
  if (inst->curline.stepCapacity && inst->curline.steps) myfree(inst->curline.steps);
  inst->curline.steps = nullptr;
  inst->curline.stepCapacity = 0;
  if (inst->window.scratch) myfree(inst->window.scratch);
  inst->window.scratch = nullptr;
  deferred_release(w, 1);
  disp_destroy(w->displayState);
  w->displayState = nullptr;
  /* the built-ins keep menus and tables for the frame; the window's own go too */
  if (inst->window.frame) {
    DeleteAllMenus(inst->window.frame, &inst->stores.menus);
    DeleteAccelTable(nullptr, inst->window.frame, &inst->stores.accels);
  }
  DeleteAllMenus(hwnd, &inst->stores.menus);
  DeleteAccelTable(nullptr, hwnd, &inst->stores.accels);

  HelpTableEntry *table = nullptr;
  uint32_t help = 0;
  if (windowAlive) {
    table = (HelpTableEntry *)MP_TOPTR(WinSendMsg(hwnd, KM_QUERYHELPTABLE, 0, 0));
    if (WinSendMsg(hwnd, KM_QUERYHASHELP, 0, 0)) help = WinSendMsg(hwnd, KM_QUERYHELPINSTANCE, 0, 0);
  }
  InstWindowIds &ids = inst->windowIds;
  /* a subtable no help table holds is the engine's own to free */
  struct { void **slot; uint32_t id; } subtables[] = {
      {&ids.menuHelp, ids.frameId},
      {&ids.sysMenuHelp, FID_SYSMENU},
      {&ids.popupHelp, windowAlive ? WinQueryWindowUShort(hwnd, QWS_ID) : 0u}};
  for (auto &s : subtables) {
    if (!*s.slot) continue;
    if (!table || DeleteHelpSubTable(table, (uint16_t)s.id, help) != 0) myfree(*s.slot);
    *s.slot = nullptr;
  }

  if (inst->handles.heap) fhdestroy_heap(inst->handles.heap);
  inst->handles.heap = nullptr;
  inst_freeBuffers(inst);
  vm_freeAll(inst);
  linestore_freeAll(inst);
  if (inst->lineTable.lines) myfree(inst->lineTable.lines);
  inst->lineTable.lines = nullptr;
  if (inst->window.currentPointer &&
      inst->window.currentPointer != WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE))
    WinDestroyPointer(inst->window.currentPointer);
  for (void *&b : inst->windowBuffers.buffers) {
    if (b) myfree(b);
    b = nullptr;
  }
  if (ids.farBlock) DosFreeMem((PVOID)(uintptr_t)DosSelToFlat(ids.farBlock));
  if (inst->interp.thread) iq_free(inst->interp.thread);
  myfree(inst);
  myfree(w);
}

namespace {
/* Windows destroyed while a save question of theirs ran on this thread. */
thread_local std::vector<EditWindowWords *> tl_pending;
}  // namespace

MRESULT kmle_destroy(HWND hwnd, EditWindowWords *w) {
  EditInstance *inst = w->inst;
  WinStopTimer(w->anchor, hwnd, TIMER_IDLE);
  if (inst->window.windowQuestions) {
    /* the question runs below us on this thread: it ends when it sees the
     * flag, and the instance goes once it has unwound */
    inst->window.destroyPending = 1;
    WinSetWindowPtr(hwnd, QWP_EDITWORDS, nullptr);
    tl_pending.push_back(w);
    return 0;
  }
  /* a question on the interpreter thread: end its message loop */
  if (uint32_t q = __atomic_load_n(&inst->window.questionQueue, __ATOMIC_ACQUIRE)) {
    inst->window.destroyPending = 1;
    WinPostQueueMsg(q, WM_QUIT, 0, 0);
  }
  finishDestroy(hwnd, w, 1);
  return 0;
}

void kmle_reapPending() {
  for (size_t i = 0; i < tl_pending.size();) {
    EditWindowWords *w = tl_pending[i];
    if (w->inst->window.windowQuestions) {
      i++;
      continue;
    }
    tl_pending.erase(tl_pending.begin() + i);
    finishDestroy(w->window, w, 0);
  }
}

MRESULT kmle_close(HWND hwnd, EditWindowWords *w, ULONG msg, MPARAM mp1) {
  EditInstance *inst = w->inst;
  /* a close while a question is asked answers no, without asking again */
  if (__atomic_load_n(&inst->window.questionDepth, __ATOMIC_ACQUIRE)) return 2;
  inst->options.closing = 1;
  if (inst->interp.thread) {
    iq_flush(inst->interp.thread);
    iq_postRetry(inst, IQ_BREAK, 0, 0);
  }
  bool close = (msg == KM_CLOSEQUERY && mp1) || promptSaveAll(inst) != 0;
  if (inst->window.destroyPending) return 2;   /* the window went meanwhile */
  if (!close) {
    inst->options.closing = 0;
    return 2;
  }
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  HWND notify = owner ? owner : inst->windowIds.frameOwner;
  if (notify) WinPostMsg(notify, KM_CLOSED, hwnd, WinQueryWindowULong(hwnd, QWL_HMQ));
  if (owner)
    WinDestroyWindow(hwnd);
  else if (inst->window.frame)
    WinDestroyWindow(inst->window.frame);
  return 0;
}
