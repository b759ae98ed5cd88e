/* Inside the window side: the display state, the frame's record, the
 * process-wide words of the window classes, and the procedures and least
 * forms the edit window, the frame and the client share. Never included
 * outside engine/display. */
#pragma once
#include "engine/display/display.h"
#include "engine/display/winservices.h"

#include "arvos.h"
#include "gx.h"

/* ---- class names and process-wide words ---- */
#define KFRAME_CLASS "KFrame"
#define KTK_EDIT_CLASS "KtkEditClass"
#define KTK_CLIENT_CLASS "KtkClientClass"
#define ENGINE_MODULE_NAME "WOLQA31"

enum {
  EDIT_WORDS_SIZE = 16,        /* KtkEditClass window data */
  CLIENT_WORDS_SIZE = 24,      /* KtkClientClass window data */
  QWP_EDITWORDS = 4,           /* EditWindowWords */
  QWP_CLIENTWORDS = 16,        /* ClientWindowWords */
  FRAME_EXTRA_WORDS = 12,      /* KFrame: the system frame's data + 12 */
  ID_MESSAGE_LINE = 47,
  ID_STATUS_LINE = 48,
  ID_FILE_ICON = 43,
  ID_LEFT_BUTTON = 45,
  ID_RIGHT_BUTTON = 44,
  ID_COMMAND_FIELD = 49,
  ID_POPUP_MENU = 50,
  TIMER_MOUSE = 1,
  TIMER_IDLE = 13,
  TIMER_TICK = 14,
  TIMER_HIDEMESSAGE = 15,
  IDLE_PERIOD = 1000,
  PLATFORM_LEVEL = 0x1400,
  /* the engine's resources */
  STR_INSERT = 11, STR_REPLACE = 12, STR_MODIFIED = 55, STR_FILES = 56, STR_FILE = 59,
  STR_STATUS_TEMPLATE = 69, STR_NO_MEMORY = 108,
  PTR_ICON = 1008, PTR_DRAG = 1009,
  BMP_LEFT_PRESSED = 1003, BMP_LEFT = 1004, BMP_RIGHT_PRESSED = 1005, BMP_RIGHT = 1006
};

/* The system frame's window-data size and procedure, remembered when KFrame
 * is registered; the engine module's handle; the platform level word. */
extern uint16_t g_frameDataSize;
extern PFNWP g_frameProc;
extern uint32_t g_engineModule;
extern uint32_t g_platformLevel;

/* ---- the display state (the window thread's record of what it shows) ---- */
struct DeferredSri {
  uint32_t window;
  uint32_t msg;
  uint32_t mp1, mp2;
};

struct DisplayState {
  void *fontTable;             /* KM_SETFONTTABLE: the instance's own only */
  int32_t pixelOffset;
  int32_t topLine;
  int32_t hOffset;
  uint16_t ringRead, ringWrite;
  uint8_t ring[560];
  void *registers;             /* the instance's display-register block */
  fhheap *heap;                /* KM_SETHEAP: the instance's own only */
  int32_t cursorXLeft, cursorEdgeY, cursorXRight, cursorHeight;
  int32_t cursorLine;
  uint32_t windowDC;
  uint32_t memoryDC;
  uint32_t offscreenPS;
  uint32_t offscreenFonts[5];
  uint8_t offscreenFont;
  uint32_t offscreenBitmap;
  uint32_t offscreenWidth, offscreenHeight;
  int16_t paintsToWait;
  int16_t idleTicks;
  uint32_t windowPS;
  uint32_t windowFonts[5];
  uint8_t windowFont;
  uint8_t markType;
  uint8_t markColours[2];      /* foreground, background index */
  int32_t markPoints[6];       /* corners A and B: line, pixel offset, x */
  int32_t markArgs[6];         /* begin and current point as given */
  int32_t markAnchor[3];       /* line, pixel offset, x */
  uint8_t rangeChanged;
  uint8_t feedback[2];         /* [0]: the corners are resolved */
  uint32_t window;
  uint8_t bracketDepth;        /* SRI6 nesting */
  uint32_t clipRegion;
  DeferredSri deferred[14];
  uint8_t deferredCount;
  int16_t circleKind, circleX1, circleX2;
  int32_t circleLine1, circleLine2;
  uint32_t circleColour1, circleColour2;
  EditInstance *owner;         /* whose font table and heap may be set */
  /* KM_DEFERREDMESSAGE texts whose retries ran out while the window was
   * hidden, oldest first: queued once it shows, freed with the window */
  char *heldTexts[32];
  uint8_t heldCount;
};

int16_t disp_create(uint32_t window, DisplayState **out);
void disp_destroy(DisplayState *ds);
void disp_paintWindow(EditWindowWords *w, DisplayState *ds);
void disp_idleTick(DisplayState *ds);
/* SRI4: stores the cursor box and line (nothing before the window shows a
 * register) and, when the window has the focus, makes its flashing cursor. */
void cursor_place(uint32_t window, DisplayState *ds, int32_t line, const CursorPacket *p);
void cursor_show(DisplayState *ds, int16_t on);
int16_t cursor_box(RECTL *rect, DisplayState *ds);
/* SRI1..SRI9 at the edit window. */
void sri_receive(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2);
/* Queues the held deferred texts for the interpreter once the window is
 * visible (winproc.cpp); frees them when `drop`. */
void deferred_release(EditWindowWords *w, int drop);
/* A post to the window, tried again once after 1 ms; 1 when posted. */
int16_t postRetry(uint32_t window, uint32_t msg, uint32_t mp1, uint32_t mp2);
/* Resets the font table to the window's font (posts KM_SETFONTTABLE and
 * KM_SETHEAP to the edit window). */
void font_initDefault(EditInstance *inst);

/* ---- the frame's record ---- */
struct FrameData {
  uint32_t messageLine;
  uint32_t statusLine;
  uint32_t fileIcon;
  uint32_t leftButton;
  uint32_t rightButton;
  uint32_t engineFlags;
  uint32_t createFlags;
  char switchPrefix[64];
  SWCNTRL switchControl;
  HSWITCH switchHandle;
  HPOINTER icon;
  HPOINTER loadedIcon;         /* 1008, loaded here: destroyed with the frame */
  uint8_t messageState;
};

/* ---- procedures ---- */
extern "C" {
MRESULT kmle_windowProcEntry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT clientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT kframe_windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
const char *registerClientClass(uint32_t hab);
}
MRESULT kmle_windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT kmle_create(HWND hwnd, EditWindowCreateRecord *record, const CREATESTRUCT *cs);
MRESULT kmle_destroy(HWND hwnd, EditWindowWords *w);
/* Frees the windows whose destruction waited for a save question of
 * theirs on this thread, once those questions have unwound. */
void kmle_reapPending();
/* What destruction does once nothing runs on the instance any more. */
void kmle_teardown(EditWindowWords *w, int windowAlive);
MRESULT kframe_formatFrame(HWND frame, FrameData *fd, SWP *swp, MPARAM mp2);
/* The edit window's answer to WM_CLOSE and KM_CLOSEQUERY. */
MRESULT kmle_close(HWND hwnd, EditWindowWords *w, ULONG msg, MPARAM mp1);
uint32_t iq_postRetry(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2);
/* A synchronous send to the instance's frame; 0 without a frame. */
MRESULT toFrame(EditInstance *inst, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- status and message lines (statuslines.cpp) ---- */
const char *registerStatusWndClass(uint32_t hab);
const char *registerMsgWndClass(uint32_t hab);
enum : uint16_t {
  KLM_SETTEXT = 0x1001, KLM_SETFLAGS = 0x1002, KLM_SETCOLORS = 0x1003, KLM_QUERYHEIGHT = 0x1004,
  KLM_CLEAR = 0x1005, KLM_NEWTEXT = 0x1006, KLM_REBUILD = 0x1007, KLM_SETFONT = 0x1008,
  KLM_SETPIXELSIZE = 0x1009, KLM_SETPOINTSIZE = 0x100A
};
struct StatusLineCreateData {
  uint32_t length;             /* 1,552 */
  char modified[256];
  char insert[256];
  char replace[256];
  char file[256];
  char files[256];
  uint8_t unused[268];
};
static_assert(sizeof(StatusLineCreateData) == 1552, "StatusLineCreateData is 1,552 bytes");
struct MessageLineCreateData {
  uint8_t bytes[272];
};
enum { STATUS_SHOWN_MAX = 255, STATUS_TEMPLATE_MAX = 1599 };
/* The lines' records (window word 0). */
struct MessageLineData {
  uint32_t foreground, background;
  uint32_t flags;
  int32_t descender, lineHeight;
  FontRequest font;
  HPS ps;
  uint8_t priority;
  char resting[255];
  char priorityText[255];
  char face[40];
};

struct StatusFieldRecord {
  uint16_t linePos, lineLen;
  uint32_t line;
  uint16_t columnPos, columnLen;
  uint32_t column;
  uint16_t hexPos, hexLen;
  uint32_t hex;
  uint16_t decimalPos, decimalLen;
  uint32_t decimal;
  uint8_t modified;
  uint8_t insert;
  uint16_t modifyCount;
  uint16_t files;
  uint32_t lineCount;
};

struct StatusLineData {
  uint32_t foreground, background;
  int32_t descender, lineHeight, averageWidth;
  uint16_t typeFlags;
  int32_t boxLeft, boxBottom, boxRight, boxTop;
  FontRequest font;
  StatusFieldRecord fields;
  uint16_t templateLength;
  char templ[STATUS_TEMPLATE_MAX + 1];
  uint16_t shownLength;
  char shown[STATUS_SHOWN_MAX + 1];
  char texts[5][256];          /* %M, insert, replace, " File", " Files" */
  HPS ps;
  char previous[STATUS_SHOWN_MAX + 1];
  char face[40];
  uint8_t templateChanged;
};

/* A colour or font dropped on a window (WM_PRESPARAMCHANGED) as a
 * SETPRESPARAM command to the edit window beside it, or to itself. */
void dropPresParamCommand(uint32_t window, uint32_t id, uint32_t mp2, const char *area,
                          uint32_t oldForeground, uint32_t oldBackground);

/* ---- menus (smallmenu.cpp) ---- */
void menu_install(EditWindowWords *w, int16_t kind, void *templ, void *helpSubtable);
void menu_commandText(EditWindowWords *w, int16_t kind, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND smallMenu_start(HWND menu);

/* ---- least forms of later parts ---- */
/* The mouse manager (mouse.cpp): the edit window's record, and its mouse
 * and timer messages fed into the exported machine. */
void mouse_initManager(EditInstance *inst, uint32_t window, uint32_t owner);
void mousemgr_proc(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2);
extern "C" WOLQ_API MRESULT mousemgr_proc(MouseState *state, HWND window, ULONG msg, MPARAM mp1,
                                          MPARAM mp2);
/* ---- drag and drop (dnd.cpp) ---- */
enum : uint16_t { KM_DROPQUERY = 0x0300, KM_DROPFILES = 0x0301 };
/* 1 when a drag was carried out (dropped or not), 0 with nothing to drag. */
int16_t dnd_startDrag(HWND icon, HPOINTER image, int16_t wholeFile);
/* 1 when the message was the drag source's (reply set). */
int16_t dnd_sourceMessage(HWND icon, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *reply);
/* 1 when the message was the drop target's (reply set). */
int16_t dnd_targetMessage(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *reply);
/* One dropped or rendered file as commands to the client of the window's
 * frame; wanted may be NULL. */
void dnd_openDroppedFile(HWND window, const char *file, const char *wanted, int16_t alwaysEdit,
                         int16_t deleteAfter);

/* ---- file icon and title-bar rename (fileicon.cpp) ---- */
#define FILE_WND_CLASS "FileWnd"
MRESULT fileWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT titleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
extern "C" {
void verticalScrollMsg(EditWindowWords *w, uint32_t mp1, uint32_t mp2, int16_t count);
void horizontalScrollMsg(EditWindowWords *w, uint32_t mp1, uint32_t mp2, int16_t count);
void disp_scrollState(int32_t *hOffset, int32_t *pixelOffset, int32_t *topLine, DisplayState *ds);
uint32_t inst_editWindow(EditInstance *inst);
}

/* ---- calls into parts that may not be in the library yet ---- */
extern "C" {
int16_t edit_initialFile(EditInstance *inst, const lstring *fileSpec) __attribute__((weak));
int16_t executeCommandLine(EditInstance *inst, const char *command, int16_t mode)
    __attribute__((weak));
uint32_t dl_call32(void *descriptor) __attribute__((weak));
void trackMouseDrag(EditWindowWords *w, int16_t code, const MouseState *state) __attribute__((weak));
void setMousePointer(EditInstance *inst) __attribute__((weak));
}
/* The engine's string from its own table (static, "" when unknown). */
const char *engineString(uint16_t id);
/* The engine library's module handle (loaded by name when the program
 * linked it directly); 0 when the loader cannot find it. */
uint32_t engine_moduleHandle();
/* Registers the engine's bitmaps with the graphics part once. */
void engine_registerBitmaps();
