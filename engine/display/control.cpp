/* Edit-window control: the start of an instance, the save questions when
 * files are closed (a protocol with the host, which shows the question),
 * the window title, closing from a command, the numbered queries of
 * KM_QUERYFIELD, and the mode-flag word.
 * A save question counts only when it completed: a discard, or a save whose
 * command succeeded. Every other answer, a question that could not be
 * asked and a save command that could not run (the interpreter did not
 * park) cancel, so a close never loses text. */
#include <stdio.h>
#include <string.h>

#include "engine/display/editwin.h"

namespace {

const char kDefaultProfile[] = "ZYP.KX";
const lstring kEmptyName = {0, {0}};

/* A counted string on the stack. */
template <int N>
struct LocalString {
  uint16_t length = 0;
  char text[N];
  lstring *ls() { return reinterpret_cast<lstring *>(this); }
  void set(const char *t, size_t n) {
    if (n > N) n = N;
    length = (uint16_t)n;
    memcpy(text, t, n);
  }
};

FileRecord *commandFile(EditInstance *inst) {
  if (inst->mark.commandFileid < 0) return nullptr;
  FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
  return f && f->kind != 0 ? f : nullptr;
}

ViewRecord *currentView(EditInstance *inst) {
  if (inst->window.currentViewid == 0xFFFFFFFFu) return nullptr;
  return viewFromId(inst, inst->window.currentViewid, 0);
}

/* A C string copy of a counted string, at most size - 1 characters. */
void toCString(char *dst, uint32_t size, const lstring *s) {
  if (size == 0) return;
  uint32_t n = s ? s->length : 0;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(dst, s->text, n);
  dst[n] = 0;
}

/* Runs one command of a save question. From the interpreter: at once. From
 * the window thread: with the interpreter parked; a park that failed is a
 * failed command. The command nesting count is kept as it was. */
int16_t runQuestionCommand(EditInstance *inst, const char *text, uint16_t msg, int fromWindow) {
  uint16_t nesting = inst->interp.commandNesting;
  int16_t rc;
  if (!fromWindow) {
    if (executeCommandLine) {
      rc = executeCommandLine(inst, text, 0);
    } else {
      LocalString<LSTR_MAX> cmd;
      cmd.set(text, strlen(text));
      rc = cmd_execute(inst, cmd.ls(), 1 | 4);
    }
  } else {
    size_t n = strlen(text);
    char *block = n < 0xFFF0 ? (char *)mymalloc((uint16_t)(n + 1)) : nullptr;
    if (!block) {
      inst->interp.commandNesting = nesting;
      return RC_NOT_ENOUGH_MEMORY;
    }
    memcpy(block, text, n + 1);
    uint32_t result = 0;
    int16_t failed = 0;
    iq_runBlocking(inst, msg, (uint32_t)(uintptr_t)block, 1, &result, &failed);
    if (failed) {
      myfree(block);
      rc = 1;
    } else {
      rc = (int16_t)result;
    }
  }
  inst->interp.commandNesting = nesting;
  return rc;
}

/* Counts a running question: on the window thread (where a destruction
 * must wait for it to unwind) or elsewhere (where a destruction ends its
 * message loop through the queue it leaves). */
struct QuestionGuard {
  EditInstance *inst;
  bool onWindowThread;
  explicit QuestionGuard(EditInstance *i)
      : inst(i), onWindowThread(arvos_currentTid() == i->window.windowTid) {
    __atomic_add_fetch(&inst->window.questionDepth, 1, __ATOMIC_ACQ_REL);
    if (onWindowThread) {
      inst->window.windowQuestions++;
    } else {
      HAB hab = (arvos_currentTid() << 16) | arvos_currentPid();
      __atomic_store_n(&inst->window.questionQueue, WinQueryQueue(hab), __ATOMIC_RELEASE);
    }
  }
  ~QuestionGuard() {
    if (onWindowThread)
      inst->window.windowQuestions--;
    else
      __atomic_store_n(&inst->window.questionQueue, 0u, __ATOMIC_RELEASE);
    __atomic_sub_fetch(&inst->window.questionDepth, 1, __ATOMIC_ACQ_REL);
  }
};


}  // namespace

/* ---- start ---- */

extern "C" int16_t startEditInstance(EditInstance *inst, const lstring *fileSpec,
                                     const char *profileName, uint32_t *fileid) {
  LocalString<260> profile;
  const char *p = profileName && *profileName ? profileName : kDefaultProfile;
  profile.set(p, strlen(p));

  int r = linestore_init(inst);
  if (r != 0) return (int16_t)r;
  font_initDefault(inst);
  if (!nls_init(inst)) return 1;
  mark_clear(inst);

  /* the start consumes its argument; the file to edit is needed after it */
  LocalString<LSTR_MAX> argument;
  argument.set(fileSpec ? fileSpec->text : "", fileSpec ? fileSpec->length : 0);
  int16_t v = vm_start(inst, argument.ls(), profile.ls());
  if (v != 0 && v != RC_NO_MAIN) {
    if (v == -307) return 1;
    if (v == RC_INVALID_KX) return 2;
    if (v == RC_NOT_ENOUGH_MEMORY) return 3;
    return 1;
  }
  int16_t e;
  /* a start text in single quotes is a command for the main module to
   * run, not names to edit */
  bool forMain = fileSpec && fileSpec->length && fileSpec->text[0] == '\'';
  if (edit_initialFile) {
    e = edit_initialFile(inst, fileSpec && !forMain ? fileSpec : &kEmptyName);
  } else {
    /* without the EDIT command: an untitled file */
    uint32_t vid = newFileNamed(inst, &kEmptyName);
    e = vid == 0xFFFFFFFFu ? (int16_t)RC_NOT_ENOUGH_MEMORY : 0;
    if (e == 0) act_view(inst, vid, 0);
  }
  if (e != 0) {
    rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    return e;
  }
  if (fileid) *fileid = (uint32_t)inst->mark.commandFileid;
  return 0;
}

/* ---- save questions ---- */

extern "C" int16_t promptSaveAll(EditInstance *inst) {
  int16_t answer = 1;
  bool handles = false;
  for (int32_t slot = 0; slot < inst->handles.fileTableSize; slot++) {
    FileRecord *f = fileAtSlot(inst, slot);
    if (!f || f->kind == 0) continue;
    curline_release(inst);
    f = fileAtSlot(inst, slot);
    if (!f) continue;
    uint32_t fid = f->fileid;
    if (f->ringVisible > 0 && queryModifyCount(inst, fid) != 0) {
      answer = promptSaveFile(inst, fid, 1);
      if (answer == 0) break;
      f = fileAtSlot(inst, slot);
    }
    if (f && f->keptFileHandle) handles = true;
  }
  if (answer && handles) {
    for (int32_t slot = 0; slot < inst->handles.fileTableSize; slot++) {
      FileRecord *f = fileAtSlot(inst, slot);
      if (f && f->kind != 0 && f->keptFileHandle) {
        closefh(f->keptFileHandle);
        f->keptFileHandle = 0;
      }
    }
  }
  return answer;
}

extern "C" int16_t promptSaveFile(EditInstance *inst, uint32_t fileid, int16_t fromWindow) {
  QuestionGuard guard(inst);
  FileRecord *f = fileFromId(inst, fileid);
  char *name = (char *)mymalloc(SCRATCH_STRING_SIZE);
  static char emptyName[1] = {0};
  if (name) toCString(name, SCRATCH_STRING_SIZE, f ? file_name(f) : &kEmptyName);
  char *shown = name ? name : emptyName;
  activateFile(inst, fileid);

  HWND edit = msg_editWindow(inst);
  HWND reply = edit;
  uint16_t ask = KM_ASKSAVEONCLOSE;
  if (!fromWindow) {
    /* an object window of this thread: a child of the edit window would
     * belong to the window thread's destruction while this thread still
     * owns it */
    reply = edit ? WinCreateWindow(0, WC_STATIC, "", WS_DISABLED, 0, 0, 0, 0, 0, 0, 0, nullptr,
                                   nullptr)
                 : 0;
    ask = KM_ASKSAVE;
  }
  HAB hab = WinQueryAnchorBlock(reply ? reply : edit);
  int16_t answer = 0;
  for (;;) {
    if (!edit || !reply) break;
    bool posted = WinPostMsg(edit, ask, MP_FROMPTR(shown), reply);
    if (!posted) {
      DosSleep(500);
      posted = WinPostMsg(edit, ask, MP_FROMPTR(shown), reply);
    }
    if (!posted) {
      answer = 0;
      break;
    }
    QMSG q;
    bool got = false;
    while (!inst->window.destroyPending && WinGetMsg(hab, &q, 0, 0, 0)) {
      if (q.hwnd == reply && q.msg == KM_SAVEREPLY) {
        got = true;
        break;
      }
      WinDispatchMsg(hab, &q);
    }
    if (!got) {
      /* the queue is being shut down, or the window is going */
      if (!inst->window.destroyPending && guard.onWindowThread) WinPostQuitMsg(hab);
      answer = 0;
      break;
    }
    answer = (int16_t)MP_LO(q.mp1);
    if (answer == 1) {
      if (fromWindow) inst->options.closing = 0;
      runQuestionCommand(inst, "DELETEAUTOSAVEFILE", KM_MACROCOMMAND, fromWindow);
      if (fromWindow) inst->options.closing = 1;
      break;
    }
    if (answer != 2) {
      answer = 0;
      break;
    }
    const char *command = (const char *)MP_TOPTR(q.mp2);
    if (!command) command = "";
    if (fromWindow) inst->options.closing = 0;
    int16_t rc = runQuestionCommand(inst, command, KM_COMMAND, fromWindow);
    if (rc == 0) {
      if (fromWindow) inst->options.closing = 1;
      answer = 1;
      break;
    }
    size_t len = strlen(command);
    if (len < 1601) {
      const char *blank = strchr(command, ' ');
      if (blank && name) {
        snprintf(name, SCRATCH_STRING_SIZE, "%s", blank + 1);
        shown = name;
      }
    } else {
      whoops();
    }
    ask = KM_ASKSAVEAGAIN;
  }
  if (!fromWindow && reply) WinDestroyWindow(reply);
  if (name) myfree(name);
  return answer;
}

/* ---- title, closing ---- */

extern "C" const lstring *fileTitle(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return &kEmptyName;
  const lstring *t = (const lstring *)handle_data(f->title);
  return t && t->length ? t : file_name(f);
}

extern "C" void postTitleText(EditInstance *inst) {
  const lstring *t = inst->mark.commandFileid >= 0
                         ? fileTitle(inst, (uint32_t)inst->mark.commandFileid)
                         : &kEmptyName;
  char *block = (char *)mymalloc((uint16_t)(t->length + 1));
  if (!block) return;
  toCString(block, t->length + 1, t);
  if (!postRetry(msg_editWindow(inst), KM_SETTITLE, (uint32_t)(uintptr_t)block, 0)) myfree(block);
}

extern "C" void shortTitleName(EditInstance *inst, int16_t width, int16_t size, char *result) {
  if (!result || size <= 0) return;
  result[0] = 0;
  FileRecord *f = commandFile(inst);
  const lstring *t = f ? (const lstring *)handle_data(f->title) : nullptr;
  if (t && t->length) {
    toCString(result, (uint32_t)size, t);
    return;
  }
  const lstring *n = currentFileName(inst);
  if (!n) return;
  if (width < 1) width = 1;
  if (n->length <= width) {
    toCString(result, (uint32_t)(width < size ? width : size), n);
    return;
  }
  int32_t lastSlash = -1;
  for (int32_t i = 0; i < n->length; i++)
    if (n->text[i] == '\\') lastSlash = i;
  if (lastSlash >= 0) {
    toCString(result, (uint32_t)size, n);
    if (lastSlash < size - 1) result[lastSlash] = ' ';
  } else {
    toCString(result, (uint32_t)(width < size ? width : size), n);
  }
}

extern "C" void closeEditWindow(EditInstance *inst) {
  if (inst->interp.thread) iq_flush(inst->interp.thread);
  postRetry(msg_editWindow(inst), WM_CLOSE, 0, 0);
}

/* ---- KM_QUERYFIELD ---- */

extern "C" int32_t queryFieldByNumber(EditInstance *inst, uint32_t mp1, void *buffer) {
  FileRecord *f = commandFile(inst);
  if (!f) return -1;
  uint16_t item = MP_LO(mp1), high = MP_HI(mp1);
  uint32_t size = high ? high : 260;
  char *out = (char *)buffer;
  ViewRecord *v = currentView(inst);
  switch (item) {
    case 1: case 6: case 14: return 0;
    case 2: return v ? v->cursorLine : 0;
    case 3: return v ? v->cursorColumn : 0;
    case 4: return inst->options.insertMode ? 1 : 0;
    case 5: return 0;
    case 7: return inst->window.rows;
    case 8: return inst->window.widthPixels;
    case 9: return queryModifyCount(inst, f->fileid);
    case 10:
      if (out) memset(out, 0, 2);
      return 0;
    case 11:
      if (!out) return 0;
      toCString(out, size, &inst->searchRepaint.lastSearchCommand);
      return (int32_t)(uintptr_t)out;
    case 12: {
      FileRecord *cur = inst->window.currentFileid != 0xFFFFFFFFu
                            ? fileFromId(inst, inst->window.currentFileid) : f;
      if (!cur || !out) return 0;
      int32_t line = high ? high : (v ? v->cursorLine : 0);
      int32_t count = cur->bottomBound - cur->topBound - 3;
      if (line < 1 || line > count) return 0;
      lstring *text = inst->lineTable.lines[cur->topBound + 1 + line];
      toCString(out, LSTR_MAX + 1, text);
      return (int32_t)(uintptr_t)out;
    }
    case 13:
      if (!out) return 0;
      toCString(out, size, fileTitle(inst, f->fileid));
      return (int32_t)(uintptr_t)out;
    case 15: return (int32_t)(uintptr_t)inst->interp.thread;
    case 16: {
      WindowRecord *w = windowFromId(inst, inst->window.windowId);
      return w ? w->textColour : 0;
    }
    case 17: {
      if (!out || size < 2) return 0;
      uint32_t used = 2;
      for (int32_t slot = 0; slot < inst->handles.fileTableSize; slot++) {
        FileRecord *g = fileAtSlot(inst, slot);
        if (!g || g->kind == 0 || g->ringVisible != 1) continue;
        if (used + 1 > size) break;
        out[used++] = 1;
        if (used + 4 > size) break;
        memcpy(out + used, &g->fileid, 4);
        used += 4;
        const lstring *t = fileTitle(inst, g->fileid);
        if (used + t->length > size) break;
        memcpy(out + used, t->text, t->length);
        used += t->length;
      }
      uint16_t bytes = (uint16_t)(used - 2);
      memcpy(out, &bytes, 2);
      return 0;
    }
    case 18: return (int32_t)f->fileid;
    case 19: {
      const InstMark &m = inst->mark;
      if (m.firstLine < 0) return 255;
      if (m.markKind & MARK_KIND_CHAR) return 3;
      if (m.markKind & MARK_KIND_BLOCK) return 2;
      if (m.markKind & MARK_KIND_LINE) return 0;
      return 255;
    }
    default: return 1;
  }
}

/* ---- mode flags ---- */

extern "C" int16_t testModeFlags(EditInstance *inst, uint32_t bits) {
  return (inst->window.modeFlags & bits) == bits ? 1 : 0;
}

extern "C" int16_t setModeFlags(EditInstance *inst, uint32_t bits, int16_t on) {
  uint32_t old = inst->window.modeFlags;
  uint32_t now = on ? (old | bits) : (old & ~bits);
  if (now == old) return 0;
  inst->window.modeFlags = now;
  HWND edit = msg_editWindow(inst);
  HWND parent = edit ? WinQueryWindow(edit, QW_PARENT) : 0;
  if (parent) WinSendMsg(parent, KM_MODEFLAGSCHANGED, now, 0);
  return 1;
}

/* ---- where the interpreter's posts to the edit window go ---- */

uint32_t msg_editWindow(EditInstance *inst) {
  if (!inst || inst->window.windowId == 0xFFFFFFFFu) return 0;
  WindowRecord *w = windowFromId(inst, inst->window.windowId);
  return w ? w->editWindow : 0;
}

extern "C" uint32_t inst_editWindow(EditInstance *inst) { return msg_editWindow(inst); }
