/* The built-ins through which macros use the window system: menus and
 * accelerator tables of the edit window, profile strings, window messages,
 * fonts, and the state of a key. Every handler takes all its arguments off
 * the stack before it converts any, so that one that ends early leaves the
 * stack as a finished one would. */
#include "engine/interp/interp_internal.h"
#include <ctype.h>
#include <stdio.h>
#include <initializer_list>
#include "gx_prf.h"
#include "engine/display/display.h"
#include "engine/display/editwin.h"
#include "engine/display/services.h"
#include "engine/display/winservices.h"

namespace {

// Raised when the matching display service returns nonzero; the show and delete codes also report
// a wrong argument count.
enum : int16_t {
  RC_BUILD_SUBMENU = -9,
  RC_BUILD_MENUITEM = -10,
  RC_SHOW_MENU = -11,
  RC_DELETE_MENU = -12,
  RC_ACCEL_TABLE = -13
};

/* Menu and accelerator texts: at most 78 characters; profile texts 126. */
enum { MENU_TEXT = 78, PROFILE_TEXT = 126 };

// A zero-terminated copy for services that take C strings, as a counted string carries its length
// instead. Text over N characters is cut: with N = 78, a 100-character name keeps its first 78 and
// the zero goes to text[78].
template <int N>
struct CText {
  char text[N + 2];
  void set(const lstring *s) {
    uint16_t n = s->length > N ? (uint16_t)N : s->length;
    memcpy(text, s->text, n);
    text[n] = 0;
  }
};

/* The top n values, args[0] the deepest (the first in source order). */
struct Args {
  const lstring *v[8] = {};
  int n = 0;
  // v holds pointers, not copies, so the values must be used or copied before anything is pushed.
  // Values from index 8 up are popped but not kept, which keeps the stack balanced when the count
  // comes from the instruction stream.
  Args(EditInstance *inst, int count) : n(count) {
    for (int i = count - 1; i >= 0; i--) {
      const lstring *s = vm_pop(inst);
      if (i < 8) v[i] = s;
    }
  }
};

/* Converts the short arguments whose indexes are listed, last first, as
 * vm_popShort would have popped them; false (and -263 raised) at the first
 * that is not a number. */
bool shorts(EditInstance *inst, const Args &a, std::initializer_list<int> which,
            int16_t *out) {
  // Results are gathered here first, so out stays untouched when an argument fails. The list may
  // name at most eight indexes.
  int16_t values[8] = {};
  const int *idx = which.begin();
  for (int k = (int)which.size() - 1; k >= 0; k--) {
    int16_t ok = 0;
    values[k] = val(a.v[idx[k]], &ok);
    if (!ok) {
      rc_raise(inst, RC_INVALID_ARGUMENT);
      return false;
    }
  }
  for (size_t k = 0; k < which.size(); k++) out[k] = values[k];
  return true;
}

/* Leading blanks, an optional sign, decimal digits up to the first other
 * character; no digits give 0. Wraps at 32 bits. */
uint32_t atolLike(const lstring *s) {
  int i = 0;
  while (i < s->length && isspace((unsigned char)s->text[i])) i++;
  bool neg = false;
  if (i < s->length && (s->text[i] == '-' || s->text[i] == '+')) neg = s->text[i++] == '-';
  uint32_t v = 0;
  while (i < s->length && s->text[i] >= '0' && s->text[i] <= '9')
    v = v * 10u + (uint32_t)(s->text[i++] - '0');
  // A negative number comes back as its 32-bit pattern: "-1" gives 4294967295.
  return neg ? 0u - v : v;
}

// Text that is not a number counts as 0, which op_getKeyState then rejects because no key it
// accepts has that code.
int16_t valOrZero(const lstring *s) {
  int16_t ok = 0;
  int16_t v = val(s, &ok);
  return ok ? v : 0;
}

/* Menus go to the frame, or to the edit window outside a frame;
 * accelerator tables always to the frame (0 without one). */
uint32_t menuWindow(EditInstance *inst) {
  return inst->window.frame ? inst->window.frame : inst_editWindow(inst);
}
uint32_t accelWindow(EditInstance *inst) { return inst->window.frame; }

// A null text pushes the empty string, so a query that returns null gives the macro "". Longer
// texts are cut at LSTR_MAX.
void pushC(EditInstance *inst, const char *text) {
  size_t n = text ? strnlen(text, LSTR_MAX) : 0;
  vm_pushText(inst, text ? text : "", (uint16_t)n);
}

// Looks at the thread's queue without taking a message out. The call itself gives messages sent
// from other threads a chance to be delivered. Without an interpreter thread or an anchor block it
// does nothing.
void peekOwnQueue(EditInstance *inst) {
  InterpreterThread *t = inst->interp.thread;
  uint32_t anchor = t ? iq_threadAnchor(t) : 0;
  if (!anchor) return;
  QMSG q;
  WinPeekMsg(anchor, &q, 0, 0, 0, PM_NOREMOVE);
}

}  // namespace

/* ---- menus ---- */

void op_buildSubMenu(EditInstance *inst) {
  Args a(inst, 6);
  uint32_t attribute = atolLike(a.v[5]);
  int16_t n[2];
  if (!shorts(inst, a, {1, 4}, n)) return;
  CText<MENU_TEXT> name, text, command;
  name.set(a.v[0]);
  text.set(a.v[2]);
  command.set(a.v[3]);
  if (BuildSubMenu(name.text, menuWindow(inst), n[0], text.text, command.text, n[1],
                   (uint16_t)attribute, (uint16_t)(attribute >> 16), &inst->stores.menus))
    rc_raise(inst, RC_BUILD_SUBMENU);
}

// Differs from op_buildSubMenu by one more number after the name, so text, command, last number
// and attribute each sit one place later.
void op_buildMenuItem(EditInstance *inst) {
  Args a(inst, 7);
  uint32_t attribute = atolLike(a.v[6]);
  int16_t n[3];
  if (!shorts(inst, a, {1, 2, 5}, n)) return;
  CText<MENU_TEXT> name, text, command;
  name.set(a.v[0]);
  text.set(a.v[3]);
  command.set(a.v[4]);
  if (BuildMenuItem(name.text, menuWindow(inst), n[0], n[1], text.text, command.text, n[2],
                    (uint16_t)attribute, (uint16_t)(attribute >> 16), &inst->stores.menus))
    rc_raise(inst, RC_BUILD_MENUITEM);
}

void op_showMenu(EditInstance *inst) {
  // The number of arguments is a byte in the instruction stream and must be fetched even if the
  // call then fails, so that the next instruction is read from the right place.
  uint8_t count = vm_fetchByte(inst);
  if (count < 1) {
    rc_raise(inst, RC_SHOW_MENU);
    return;
  }
  Args a(inst, count);
  int16_t n[2] = {0, 0};
  // Missing numbers stay 0, and arguments after the third are ignored.
  if (count >= 3 && !shorts(inst, a, {1, 2}, n)) return;
  if (count == 2 && !shorts(inst, a, {1}, n)) return;
  CText<MENU_TEXT> name;
  name.set(a.v[0]);
  // The numbers are passed in swapped order: for a name followed by 5 and 7, ShowMenu gets 7
  // before the menu store and 5 after it.
  if (ShowMenu(name.text, menuWindow(inst), n[1], &inst->stores.menus, n[0]))
    rc_raise(inst, RC_SHOW_MENU);
}

void op_deleteMenu(EditInstance *inst) {
  uint8_t count = vm_fetchByte(inst);
  // The arguments come off before the count is checked, so a wrong count also leaves the stack
  // balanced. The valid forms are the name alone, with three zeros passed on, or the name and
  // three numbers.
  Args a(inst, count);
  if (count != 1 && count != 4) {
    rc_raise(inst, RC_DELETE_MENU);
    return;
  }
  int16_t n[3] = {0, 0, 0};
  if (count == 4 && !shorts(inst, a, {1, 2, 3}, n)) return;
  CText<MENU_TEXT> name;
  name.set(a.v[0]);
  if (DeleteMenu(name.text, menuWindow(inst), n[0], n[1], n[2], &inst->stores.menus))
    rc_raise(inst, RC_DELETE_MENU);
}

/* name, id: the string a menu or an accelerator table holds for the id */
template <typename Store>
static void pushStringOf(EditInstance *inst,
                         char *(*query)(const char *, uint32_t, uint16_t, char *, Store *),
                         uint32_t window, Store *store) {
  // If the id is not a number, the error is raised and no result is pushed. Otherwise the text
  // goes from the local buffer to the stack before the buffer goes out of scope.
  Args a(inst, 2);
  int16_t id;
  if (!shorts(inst, a, {1}, &id)) return;
  CText<MENU_TEXT> name;
  name.set(a.v[0]);
  char buffer[MENU_TEXT + 2];
  pushC(inst, query(name.text, window, (uint16_t)id, buffer, store));
}

void op_queryMenuString(EditInstance *inst) {
  pushStringOf(inst, QueryUserString, menuWindow(inst), &inst->stores.menus);
}

/* ---- accelerator tables ---- */

void op_queryAccelString(EditInstance *inst) {
  pushStringOf(inst, QueryAccelTableString, accelWindow(inst), &inst->stores.accels);
}

void op_deleteAccelTable(EditInstance *inst) {
  Args a(inst, 1);
  CText<MENU_TEXT> name;
  name.set(a.v[0]);
  DeleteAccelTable(name.text, accelWindow(inst), &inst->stores.accels);
}

// Arguments are the table name, the command and three numbers. The numbers are read as signed
// shorts and passed on as unsigned, so -1 arrives as 65535.
void op_buildAccelTable(EditInstance *inst) {
  Args a(inst, 5);
  int16_t n[3];
  if (!shorts(inst, a, {2, 3, 4}, n)) return;
  CText<MENU_TEXT> name, command;
  name.set(a.v[0]);
  command.set(a.v[1]);
  BuildAccelTable(name.text, command.text, accelWindow(inst), (uint16_t)n[0], (uint16_t)n[1],
                  (uint16_t)n[2], &inst->stores.accels);
}

void op_activateAccelTable(EditInstance *inst) {
  Args a(inst, 1);
  CText<MENU_TEXT> name;
  name.set(a.v[0]);
  uint32_t edit = inst_editWindow(inst);
  // The anchor block comes from the edit window, while the table belongs to the frame; either is 0
  // when its window does not exist.
  uint32_t anchor = edit ? WinQueryAnchorBlock(edit) : 0;
  if (ActivateAccelTable(name.text, accelWindow(inst), anchor, &inst->stores.accels))
    rc_raise(inst, RC_ACCEL_TABLE);
}

/* ---- profiles ---- */

void op_queryProfile(EditInstance *inst) {
  Args a(inst, 3);
  CText<PROFILE_TEXT> app, key;
  app.set(a.v[1]);
  key.set(a.v[2]);
  HINI handle = (HINI)lvalnum(a.v[0]);
  char buffer[128];
  // The first and last bytes are set to zero around the call, so pushC finds a terminated string
  // even if nothing was written. A missing key therefore reads as "", just like an empty value.
  buffer[0] = 0;
  PrfQueryProfileString(handle, app.text, key.text, "", buffer, sizeof buffer);
  buffer[sizeof buffer - 1] = 0;
  pushC(inst, buffer);
}

// The macro gets "1" when the write succeeds and an empty string when it fails; no error is
// raised.
void op_setProfile(EditInstance *inst) {
  Args a(inst, 4);
  CText<PROFILE_TEXT> app, key, value;
  app.set(a.v[1]);
  key.set(a.v[2]);
  value.set(a.v[3]);
  HINI handle = (HINI)ulvalnum(a.v[0]);
  if (PrfWriteProfileString(handle, app.text, key.text, value.text))
    vm_pushText(inst, "1", 1);
  else
    vm_pushText(inst, "", 0);
}

/* ---- window messages ---- */

void op_windowMessage(EditInstance *inst) {
  Args a(inst, 5);
  uint32_t mp2 = atolLike(a.v[4]), mp1 = atolLike(a.v[3]);
  int16_t n[2];
  if (!shorts(inst, a, {0, 2}, n)) return;
  uint32_t window = atolLike(a.v[1]);
  uint16_t msg = (uint16_t)n[1];
  uint32_t result;
  if (n[0]) {
    result = (uint32_t)WinSendMsg(window, msg, mp1, mp2);
    peekOwnQueue(inst);
  } else {
    result = WinPostMsg(window, msg, mp1, mp2) ? 1 : 0;
  }
  vm_pushUnsigned(inst, result);
}

/* ---- fonts ---- */

void op_registerFont(EditInstance *inst) {
  int16_t failed = 0;
  int16_t attributes = vm_popShort(inst, &failed);
  if (failed) {
    // The size text and the face name are still on the stack and are dropped here, so all three
    // arguments are gone on this path too.
    vm_pop(inst);
    vm_pop(inst);
    return;
  }
  const lstring *spec = vm_top(inst);
  int32_t points = 0, height = 0, width = 0, bitmap = 0;
  bool bad = false;
  /* a run of digits from i, read with lval; i moves past it */
  auto number = [&](int &i, int32_t *out) {
    int start = i;
    while (i < spec->length && spec->text[i] >= '0' && spec->text[i] <= '9') i++;
    LBuf<LSTR_MAX> run;
    lbuf_set(run.ls(), spec->text + start, (uint16_t)(i - start));
    if (lval(run.ls(), out)) bad = true;
  };
  // Reads the size text in any letter case. Plain digits are points and are stored times ten,
  // while DD gives tenths directly: "12" and "DD120" both yield 120. "12HH20WW8BB" sets 120,
  // height 20, width 8 and the bitmap flag. A later setting replaces an earlier one.
  for (int i = 0; i < spec->length && !bad;) {
    char c = spec->text[i];
    if (c >= '0' && c <= '9') {
      int32_t p = 0;
      number(i, &p);
      points = p * 10;
      continue;
    }
    if (spec->length - i < 2) break;
    char u = (char)toupper((unsigned char)c);
    if (toupper((unsigned char)spec->text[i + 1]) != u) {
      // A letter that is not doubled is skipped, so digits after it count as plain points: "H20"
      // yields 200.
      i++;
      continue;
    }
    switch (u) {
      case 'D': i += 2; number(i, &points); break;
      case 'H': i += 2; number(i, &height); break;
      case 'W': i += 2; number(i, &width); break;
      case 'B': case 'M': i += 2; bitmap = 1; break;
      default: i++; break;
    }
  }
  vm_pop(inst);
  // Both remaining arguments are popped before bad is tested, so a malformed size text leaves the
  // stack balanced.
  const lstring *face = vm_pop(inst);
  if (bad) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  LBuf<LSTR_MAX> faceCopy;
  lbuf_set(faceCopy.ls(), face->text, face->length);
  /* an empty face names the edit window's current font */
  uint32_t window = faceCopy.length ? 0 : inst_editWindow(inst);
  // A presentation space is taken only for an empty face name and is released right after
  // registration; otherwise font_register gets 0.
  HPS ps = window ? WinGetPS(window) : 0;
  int16_t id = font_register(inst, ps, faceCopy.length, faceCopy.text, (uint16_t)points,
                             (int16_t)height, (int16_t)width, (uint16_t)attributes,
                             (int16_t)bitmap);
  if (ps) WinReleasePS(ps);
  vm_pushNumber(inst, id);
}

void op_queryFont(EditInstance *inst) {
  uint32_t id = vm_parseNumber(inst, vm_top(inst));
  // The argument is popped before the check, so a failed conversion still leaves the stack
  // balanced.
  vm_pop(inst);
  if (!vm_stillRunning(inst)) return;
  const FontFace *face = nullptr;
  const FontSize *size = nullptr;
  const FontEntry *entry = nullptr;
  // Larger ids are held at 32767, since a plain cast would turn 40000 into -25536.
  font_lookup(&inst->fonts, id > 0x7FFF ? (int16_t)0x7FFF : (int16_t)id, &face, &size, &entry, 1);
  if (!face || !size || !entry) {
    vm_pushText(inst, "", 0);
    return;
  }
  char text[200];
  // Writes the size with the same doubled letters op_registerFont reads, for example
  // "Courier.DD100WW9HH16BB.0", where BB marks a font that is not an outline. At most 64
  // characters of the name are used, and its length is given because the name need not end in a
  // zero.
  int n = snprintf(text, sizeof text, "%.*s.DD%uWW%dHH%d%s.%u",
                   (int)(face->nameLength < 64 ? face->nameLength : 64), face->name,
                   (unsigned)size->pointsAsked, (int)size->width, (int)size->height,
                   entry->outline ? "" : "BB", (unsigned)entry->selection);
  // snprintf returns the length the full text would have had, so the count is held to what the
  // buffer contains.
  vm_pushText(inst, text, (uint16_t)(n < (int)sizeof text ? n : (int)sizeof text - 1));
}

/* ---- key state ---- */

void op_getKeyState(EditInstance *inst) {
  int16_t key = valOrZero(vm_pop(inst));
  switch (key) {
    case VK_BUTTON1: case VK_BUTTON2: case VK_BUTTON3: case VK_SHIFT: case VK_CTRL:
    case VK_ALT: case VK_CAPSLOCK: case VK_SCRLLOCK: case VK_NUMLOCK:
      break;
    default:
      rc_raise(inst, RC_INVALID_NUMBER);
      return;
  }
  LONG s = WinGetKeyState(HWND_DESKTOP, key);
  bool down = (s & KS_DOWN) != 0, toggled = (s & KS_TOGGLED) != 0;
  // 1 means down, 2 down and toggled, 3 up, 4 up and toggled, so the result is never 0.
  vm_pushNumber(inst, down ? (toggled ? 2 : 1) : (toggled ? 4 : 3));
}

void op_unimplemented(EditInstance *inst) {
  (void)inst;
  whoops();
}
