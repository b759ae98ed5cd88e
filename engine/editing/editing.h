/* The editing operations' interface: key input and the keystroke recorder,
 * typed characters with word wrap, the built-in key actions, cursor motion
 * and view positioning, the command-line entry and the later editing
 * services these call by name (locate, the internal command line, reflow,
 * line terminators, whole-line deletion, attribute lines).
 * Layer: engine, above the text store, the interpreter and the window
 * services (engine/display/services.h). */
#pragma once
#include <stdint.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/display/services.h"
#include "engine/editing/locate.h"    /* locate, change and grep patterns */
#include "engine/editing/commands.h"  /* the internal command line and external commands */
#include "engine/editing/textapi.h"   /* the text API for other programs */
#include "engine/editing/sort.h"      /* line sorts: a file range and a memory buffer */

struct MouseState;
struct InterpreterThread;

/* Key-value high bytes and the virtual keys the editing code names. */
enum : uint16_t {
  KEY_VIRTUAL = 0x0200, KEY_SHIFT_VIRTUAL = 0x0A00, KEY_CTRL_VIRTUAL = 0x1200,
  KEY_ALT_VIRTUAL = 0x2200, KEY_CTRL = 0x1000, KEY_ALT = 0x2000, KEY_UNBOUND = 0x102B
};
enum : uint8_t {
  VKEY_BACKSPACE = 5, VKEY_TAB = 6, VKEY_NEWLINE = 8, VKEY_ESC = 15, VKEY_SPACE = 16,
  VKEY_PAGEUP = 17, VKEY_PAGEDOWN = 18, VKEY_END = 19, VKEY_HOME = 20, VKEY_LEFT = 21,
  VKEY_UP = 22, VKEY_RIGHT = 23, VKEY_DOWN = 24, VKEY_INSERT = 26, VKEY_DELETE = 27,
  VKEY_ENTER = 30, VKEY_F1 = 32
};
/* Keyboard message flags (WM_CHAR mp1 low word). */
enum : uint16_t {
  KCF_CHAR = 0x0001, KCF_VIRTUALKEY = 0x0002, KCF_SHIFT = 0x0008, KCF_CTRL = 0x0010,
  KCF_ALT = 0x0020, KCF_KEYUP = 0x0040, KCF_PREVDOWN = 0x0080, KCF_DEADKEY = 0x0200
};

/* Built-in key action codes (the high byte of the key value). */
enum : uint8_t {
  ACT_MARK_BLOCKG = 188, ACT_MARK_LINEG = 189, ACT_ADJUST_BLOCK = 210, ACT_BACKTAB,
  ACT_BACKTAB_WORD, ACT_BEGIN_LINE, ACT_BOTTOM, ACT_COPY_MARK, ACT_DELETE_CHAR, ACT_DELETE_LINE,
  ACT_DELETE_MARK, ACT_DOWN, ACT_END, ACT_ERASE_END_LINE, ACT_INSERT_LINE, ACT_INSERT_TOGGLE,
  ACT_JOIN, ACT_LEFT, ACT_MARK_BLOCK, ACT_MARK_CHARG, ACT_MARK_CHAR, ACT_MARK_LINE, ACT_MOVE_MARK,
  ACT_NEXT_FILE, ACT_OVERLAY_BLOCK, ACT_PAGE_DOWN, ACT_PAGE_UP, ACT_PREVFILE, ACT_REFLOW,
  ACT_REPEAT_FIND, ACT_RIGHT, ACT_RUBOUT, ACT_SHIFT_LEFT, ACT_SHIFT_RIGHT, ACT_SPLIT, ACT_TAB,
  ACT_TAB_WORD, ACT_TOP, ACT_UNDO, ACT_UNMARK, ACT_UP
};
static_assert(ACT_UP == 248, "action codes run to 248");

/* Command texts longer than this are refused whole. */
enum { COMMAND_LINE_MAX = 258, RC_COMMAND_TOO_LONG = -263 };

extern "C" {

/* ---- key input ---- */
uint16_t translateKeyEvent(EditInstance *inst, uint32_t mp1, uint32_t mp2, int16_t *valid);
int16_t processKey(EditInstance *inst, int16_t key, int16_t count);
void startKeyRecording(EditInstance *inst);
void recordKey(EditInstance *inst, int16_t key, uint8_t count);
void playRecordedKeys(EditInstance *inst);
void stopKeyRecording(EditInstance *inst);
int16_t executeCommandLine(EditInstance *inst, const char *text, int16_t mode);
void processMouseEvent(EditInstance *inst, int16_t gesture, const MouseState *state);
void trackMouseDrag(EditWindowWords *words, int16_t gesture, const MouseState *state);
void setMousePosition(EditInstance *inst, int32_t x, int32_t y);
void setMousePointer(EditInstance *inst);
void inst_lockHeap(EditInstance *inst);
void inst_unlockHeap(EditInstance *inst);
void inst_compactHeap(EditInstance *inst);

/* ---- typing and key actions (key_process is below, with C++ linkage) ---- */
int16_t key_action(EditInstance *inst, int16_t key, int32_t fromInterpreter, int16_t count);

/* ---- cursor motion ---- */
void cursor_downN(EditInstance *inst, uint16_t n);
void cursor_upN(EditInstance *inst, uint16_t n);
void cursor_leftN(EditInstance *inst, int16_t n);
void cursor_rightN(EditInstance *inst, int16_t n);
void cursor_horizontal(EditInstance *inst, int16_t right, int16_t n);
/* Back width before column c (the step left; 0 at column 1). */
int16_t cursor_backWidth(EditInstance *inst, const lstring *s, int16_t c);
void cursor_pageUp(EditInstance *inst, uint16_t n);
void cursor_pageDown(EditInstance *inst, uint16_t n);
void cursor_lineStart(EditInstance *inst);
void cursor_lineEnd(EditInstance *inst);
int16_t cuaKey_dispatch(EditInstance *inst, uint32_t window, uint16_t key, int16_t count);

/* ---- view positioning ---- */
int16_t view_setCursorLine(EditInstance *inst, ViewRecord *view, int32_t index);
int16_t view_setCursorColumn(EditInstance *inst, ViewRecord *view, int16_t column);
int16_t view_setScroll(EditInstance *inst, ViewRecord *view, int32_t topLine, int32_t pixelOffset,
                       int16_t horizontal);
void view_scrollToCursor(EditInstance *inst, ViewRecord *view, int16_t vertical,
                         int16_t horizontal);
void view_gotoLine(EditInstance *inst, ViewRecord *view, int32_t index);

/* ---- services of later editing parts, called by name ---- */
int16_t locate_run(EditInstance *inst, int16_t column);
int16_t reflowParagraph(EditInstance *inst, uint16_t margin);
int16_t text_setLineTerminator(EditInstance *inst, uint32_t fileid, int32_t index, uint8_t kind);
int16_t lines_deleteN(EditInstance *inst, int32_t first, int32_t last, uint32_t fileid);
uint32_t dl_call32(void *descriptor);
int16_t cmark_copyToCursor(EditInstance *inst);
int16_t cmark_moveToCursor(EditInstance *inst);
int16_t cmark_deleteMarked(EditInstance *inst);
/* Line undo (UNDO): the file's undo states. */
int16_t isCurrentUndoState(EditInstance *inst, uint32_t fileid, uint32_t state);
int16_t undoStateInfo(EditInstance *inst, uint32_t fileid, uint32_t state);
int16_t undoToState(EditInstance *inst, uint32_t fileid, uint32_t state);

}  /* extern "C" */

/* One key value at the cursor: a character typed, or a built-in action. */
int16_t key_process(EditInstance *inst, int16_t key);

/* The instance of the current view's file, or NULL. */
ViewRecord *edit_currentView(EditInstance *inst);
FileRecord *edit_currentFile(EditInstance *inst);
