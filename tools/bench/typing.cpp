/* bench_typing: keystrokes per second from KM_CHAR to the line store, with
 * and without the interpreter thread, into short lines (words wrapping at
 * column 72) and into 1,600-character lines (overtyped, so every keystroke
 * measures the whole line for the wrap and writes it back), side by side
 * with vim -es -u NONE typing the same characters through :normal.
 * Prints figures; says FAILED when the typed text is not in the file. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include "arvos.h"
#include "bench_check.h"
#include "bench_util.h"
#include "engine/interp/interp.h"
#include "engine/editing/editing.h"

namespace {

using benchutil::Clock;
using benchutil::seconds;

const char kWords[] = "the quick brown fox jumps over the lazy dog ";

int ignorePost(EditInstance *, uint16_t msg, uint32_t mp1, uint32_t) {
  if (msg == KM_SHOWMESSAGE || msg == KM_MESSAGETEXT || msg == KM_DEFERREDMESSAGE)
    myfree((void *)(uintptr_t)mp1);
  return 1;
}
int visible(EditInstance *) { return 1; }

struct Instance {
  std::unique_ptr<EditInstance> inst{new EditInstance(g_editInstanceTemplate)};
  InterpreterThread *t = nullptr;
  uint32_t fid = 0;

  bool open(bool longLines) {
    EditInstance *i = inst.get();
    if (fhcreate_heap(&i->handles.heap) != 0 || linestore_init(i) != 0) return false;
    i->window.windowId = newWindowId(i);
    i->window.rows = 400;
    i->window.widthPixels = 640;
    lstring name;
    lzstrcpy(&name, "bench");
    uint32_t vid = newFileNamed(i, &name);
    if (vid == HANDLE_NONE) return false;
    fid = viewFromId(i, vid, 0)->fileid;
    FileRecord *f = fileFromId(i, fid);
    if (longLines) {
      f->rightMargin = 1600;
      lstring text;
      text.length = 1600;
      memset(text.text, 'a', 1600);
      if (line_replaceInFile(i, &text, f->topBound + 2, fid, nullptr, nullptr, 9) != 0) return false;
      i->options.insertMode = 0;
    } else {
      f->rightMargin = 72;
    }
    act_view(i, vid, 0);
    t = iq_create(i);
    return t != nullptr;
  }
  void close() {
    EditInstance *i = inst.get();
    if (t && (t->running & 1)) iq_stopThread(i);
    else if (t) iq_free(t);
    i->interp.thread = nullptr;
    linestore_freeAll(i);
    myfree(i->lineTable.lines);
    if (i->handles.fileTable) myfree(i->handles.fileTable);
    if (i->handles.viewTable) myfree(i->handles.viewTable);
    if (i->handles.windowTable) myfree(i->handles.windowTable);
    fhdestroy_heap(i->handles.heap);
  }
};

/* Keystrokes per second of `n` characters of `text` (repeated); *lines gets
 * the file's text lines and *length the first line's length afterwards. */
double typeIn(bool thread, bool longLines, int n, int *lines = nullptr, int *length = nullptr) {
  Instance b;
  if (!b.open(longLines)) {
    benchcheck::fail("no memory for the instance");
    std::exit(1);
  }
  if (thread) iq_startThread(b.t);
  ViewRecord *v = viewFromId(b.inst.get(), b.inst->window.currentViewid, 0);
  size_t words = sizeof kWords - 1;
  auto t0 = Clock::now();
  for (int k = 0; k < n; k++) {
    if (longLines && k % 1600 == 0 && !thread) {
      v = viewFromId(b.inst.get(), b.inst->window.currentViewid, 0);
      view_setCursorColumn(b.inst.get(), v, 1);
    }
    uint8_t c = longLines ? (uint8_t)('a' + k % 26) : (uint8_t)kWords[k % words];
    while (iq_post(b.t, KM_CHAR, KCF_CHAR | 1u << 16, c) != 0) DosSleep(0);
  }
  if (thread)
    while (!iq_isEmpty(b.t) || iq_busyDepth(b.t) != 0) DosSleep(0);
  auto t1 = Clock::now();
  curline_release(b.inst.get());
  FileRecord *f = fileFromId(b.inst.get(), b.fid);
  int32_t count = f->bottomBound - f->topBound - 3;
  if (lines) *lines = count;
  if (length) *length = b.inst->lineTable.lines[f->topBound + 2]->length;
  // the work happened: every typed character is in the file
  if (longLines) {
    // the posting thread starts each 1,600 keys over at column 1; on the
    // interpreter thread the keys past column 1,600 overtype the last one
    const lstring *l = b.inst->lineTable.lines[f->topBound + 2];
    int at = thread ? (n < 1600 ? n : 1600) - 1 : (n - 1) % 1600;
    char last = (char)('a' + (n - 1) % 26);
    benchcheck::check(l->length == 1600 && l->text[at] == last,
                      "%s: the overtyped line is %u long and lacks the last keystroke",
                      thread ? "interpreter thread" : "posting thread", l->length);
  } else {
    long typed = 0, stored = 0;
    for (int k = 0; k < n; k++) typed += kWords[k % words] != ' ';
    for (int32_t i = 0; i < count; i++) {
      const lstring *l = b.inst->lineTable.lines[f->topBound + 2 + i];
      for (int j = 0; j < l->length; j++) stored += l->text[j] != ' ';
    }
    benchcheck::check(typed == stored, "%s: %ld of %ld typed characters are in the file",
                      thread ? "interpreter thread" : "posting thread", stored, typed);
  }
  b.close();
  return n / seconds(t0, t1);
}

/* vim -es -u NONE typing the same characters: `normal! A` per chunk (short
 * lines, textwidth 72) or `normal! 0R` over each 1,600-character line. */
double vimTypes(bool longLines, int n, bool *ok) {
  *ok = false;
  if (access("/usr/bin/vim", X_OK) != 0) return 0;
  std::string script = "bench_typing_vim" + std::to_string(getpid()) + ".vim";
  std::string out = "bench_typing_vim" + std::to_string(getpid()) + ".txt";
  auto runVim = [&](int chars) -> double {
    std::ofstream s(script);
    s << (longLines ? "set tw=0\n" : "set tw=72 fo=t\n");
    if (longLines) {
      s << "normal! " << std::string(1600, 'a') << "\n";
      s << "normal! 1600ia\n";
    }
    std::string chunk;
    size_t words = sizeof kWords - 1;
    for (int k = 0; k < chars;) {
      chunk.clear();
      int step = longLines ? 1600 : 1000;
      for (int j = 0; j < step && k < chars; j++, k++)
        chunk += longLines ? (char)('a' + k % 26) : kWords[k % words];
      s << (longLines ? "normal! 0R" : "normal! A") << chunk << "\n";
    }
    s << "w! " << out << "\nq!\n";
    s.close();
    std::string cmd = "/usr/bin/vim -es -u NONE -i NONE -n < " + script + " > /dev/null 2>&1";
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    auto t1 = Clock::now();
    if (rc != 0) return -1;
    return seconds(t0, t1);
  };
  double base = runVim(0), full = runVim(n);
  std::remove(script.c_str());
  std::remove(out.c_str());
  if (base < 0 || full < 0 || full <= base) return 0;
  *ok = true;
  return n / (full - base);
}

}  // namespace

int main(int argc, char **argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : (int)benchcheck::amount(200000);
  MsgWindowHooks hooks{ignorePost, visible};
  msg_setWindowHooks(&hooks);
  std::printf("bench_typing: %d keystrokes per run, keystrokes per second\n", n);
  std::printf("%-34s %14s %14s\n", "", "short lines", "1,600 chars");
  int lines = 0, length = 0, longLength = 0;
  double a = typeIn(false, false, n, &lines, &length), b = typeIn(false, true, n, nullptr, &longLength);
  std::printf("%-34s %14.0f %14.0f\n", "engine, run at once (no thread)", a, b);
  std::printf("  (short: %d lines, the first %d long; long: the line stays %d long)\n", lines,
              length, longLength);
  a = typeIn(true, false, n);
  b = typeIn(true, true, n / 4);
  std::printf("%-34s %14.0f %14.0f\n", "engine, posted to its thread", a, b);
  bool ok1, ok2;
  double va = vimTypes(false, n, &ok1), vb = vimTypes(true, n, &ok2);
  if (ok1 || ok2)
    std::printf("%-34s %14.0f %14.0f\n", "vim -es -u NONE, :normal", va, vb);
  else
    std::printf("vim -es -u NONE: not available\n");
  msg_setWindowHooks(nullptr);
  return benchcheck::status();
}
