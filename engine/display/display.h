/* The window side's whole interface, as the text store, the interpreter and
 * the editing operations see it. Other folders include this header only.
 * This is the first form: the repaint bookkeeping, the changed-line list,
 * the screen refresh's request handling (the display registers and the SRI
 * messages are added inside screen_refresh), the height-tree calls in their
 * "file has no tree" form, and a fixed font 1.
 * The edit windows: their records, message numbers and the services the
 * editing code calls (promptSaveFile, closeEditWindow, queryFieldByNumber).
 * Layer: engine, above the text store and the interpreter. */
#pragma once
#include <stdint.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/interp/interp.h"

#include "engine/wolq_api.h"

/* Last lines that stand for the end of the file; repaint_addLines stores
 * every one of them as REPAINT_TO_END. */
enum : int32_t {
  REPAINT_TO_END = 0x7FFFFFFF,
  REPAINT_END_B = 0x7FFFFFFE,
  REPAINT_END_C = 0x7FFF0000,
  REPAINT_END_D = 0x6FFFFFFF
};

/* One node of a line-reference list: {value, next handle}. */
struct LineRefNode {
  int32_t value;
  uint32_t next;
};
static_assert(sizeof(LineRefNode) == 8, "line-reference entries are 8 bytes");

/* FontEntry (1,120 bytes), one per font index. */
struct FontEntry {
  uint32_t next;
  uint32_t size;
  uint16_t selection;
  uint16_t index;
  int32_t outline;
  int32_t descender;
  int32_t maxIncrement;
  int32_t baselineExtent;   /* the line height */
  uint8_t attributes[56];
  uint16_t realized;
  uint16_t pad_;
  int32_t widths[256];
  int32_t dbcsType;
  int32_t dbcsWidth;
};
static_assert(sizeof(FontEntry) == 1120, "FontEntry is 1,120 bytes");

enum { FONT_FIXED_WIDTH = 8, FONT_FIXED_HEIGHT = 16, FONT_FIXED_DESCENDER = 4 };

/* Face record of the font registry: name length + 12 bytes. */
struct __attribute__((packed)) FontFace {
  uint32_t next;
  uint32_t sizes;            /* first size record */
  uint16_t nameLength;
  char name[2];              /* the bytes, then a NUL */
};
static_assert(sizeof(FontFace) == 12, "a face record is its name length + 12 bytes");

/* Size record of the font registry (24 bytes); points in tenths. */
struct FontSize {
  uint32_t next;
  uint32_t entries;          /* first FontEntry of this size */
  uint32_t face;
  uint16_t pointsAsked;
  uint16_t pointsRealized;
  int16_t height;            /* 0 = any */
  int16_t width;             /* 0 = any */
  int16_t bitmapWanted;      /* 0 = an outline font */
  uint16_t pad_;
};
static_assert(sizeof(FontSize) == 24, "FontSize is 24 bytes");

extern "C" {

/* ---- refresh and repaint ---- */
WOLQ_API void repaint_addLines(EditInstance *inst, int32_t first, int32_t last);
WOLQ_API void repaint_addCursorLine(EditInstance *inst);
WOLQ_API void screen_refresh(EditInstance *inst);
WOLQ_API void screen_refreshAll(EditInstance *inst);
/* Empty repaint range: first 0x7FFFFFF0, last -1. */
void repaint_reset(EditInstance *inst);

/* ---- changed-line list ---- */
WOLQ_API void line_markChanged(EditInstance *inst, int32_t index, uint32_t fileid);
WOLQ_API void file_adjustLineRefs(EditInstance *inst, int32_t delta, int32_t at);
/* Pushes {value} on the front of the file's list of that kind (1..3). */
void file_pushLineRef(EditInstance *inst, int16_t kind, int32_t value, uint32_t fileid);

/* ---- height tree (a file may have none: root handle 0) ---- */
uint32_t newRunNode(EditInstance *inst);
void *htree_allocLeafInfo(EditInstance *inst, uint32_t *handle);
int16_t htree_allocNode(EditInstance *inst, uint32_t *handle);
void htree_splitLeaf(EditInstance *inst, uint32_t run, int32_t line);
void htree_noteLeaf(EditInstance *inst, uint32_t run, uint32_t fileid);
void htree_lineChanged(EditInstance *inst, int32_t line, FileRecord *file);
void htree_heightsStale(FileRecord *file);
void htree_positionsStale(FileRecord *file);
void adjustRunPath(int32_t line, int32_t delta, uint32_t tree);
void removeRunLines(EditInstance *inst, int32_t line, int32_t count, uint32_t tree);
void freeHeightTree(EditInstance *inst, uint32_t tree);

/* ---- fonts ---- */
/* The 256 character widths of a font; index 0 or one not given: font 1. */
WOLQ_API const int32_t *font_widthTable(EditInstance *inst, int16_t index);
WOLQ_API void font_lineHeight(EditInstance *inst, int16_t index, int32_t *height);
/* Font index 1..31 of the request, 0 when the table is full, the heap is
 * exhausted or no font could be realized. Name length 0: the presentation
 * space's current font. ps 0: one of the instance's window. */
int16_t font_register(EditInstance *inst, uint32_t ps, uint16_t nameLength, const char *face,
                      uint16_t points, int16_t height, int16_t width, uint16_t selection,
                      int16_t bitmapWanted);
/* Empties the table and registers the window's current font as index 1. */
void font_resetTable(EditInstance *inst);
/* Index 0 or not given: font 1 with fallback, else nothing. Outputs may be NULL. */
void font_lookup(const InstFonts *table, int16_t index, const FontFace **face,
                 const FontSize **size, const FontEntry **entry, int16_t fallback);
const FontEntry *font_realize(uint32_t ps, FontEntry *entry);
int16_t font_isOutline(EditInstance *inst, int16_t index);
void font_verticalMetrics(EditInstance *inst, int16_t index, int32_t *height, int32_t *descender);
int32_t font_maxCharIncrement(EditInstance *inst, int16_t index);
WOLQ_API int16_t KtkRegisterFont2(uint32_t window, const lstring *face, uint16_t points,
                                  int16_t height, int16_t width, uint16_t selection);
WOLQ_API int16_t KtkRegisterFont(uint32_t window, const lstring *face, uint16_t points,
                                 uint16_t selection);

/* ---- window helpers (any thread) ---- */
/* System colour index of a text attribute 0..15 (others: dark blue). */
WOLQ_API int32_t ColorIndexFromAttr(uint32_t ps, uint16_t attr);
/* The nearest attribute of an 0x00RRGGBB value (0 when none is near). */
WOLQ_API uint16_t ColorIndexFromRGB(uint32_t rgb);
/* (calling thread id << 16) | process id. */
WOLQ_API uint32_t TheHAB(void);
WOLQ_API int32_t PaintWindow(uint32_t ps, uint32_t window, uint16_t attr);
/* Mode 0: C string -> new shared text block (NULL for ""); else block ->
 * new shared C string. NULL when out of memory. */
WOLQ_API void *ClipboardCopy(const char *source, uint32_t mode);

} /* extern "C" */

/* ================================================================== */
/* Edit windows.                                                        */

struct DisplayState;
struct DeferredSri;

/* ---- the packet ring and the SRI6 bracket ---- */
/* Payload address of a new ring item, NULL without a display state or room
 * (interpreter side). */
void *TxTCom_Alloc(uint32_t payload, DisplayState *ds);
/* Frees the oldest item; another one given resynchronises the reader on it
 * (window side). */
void TxTCom_Free(void *payload, DisplayState *ds);
/* Copies data into a new ring item and posts msg (mp1 = the item, mp2) to
 * the window, each step tried again once after 1 ms; the text of the step
 * that fails is logged (with the error beeps when loud). 1 when posted; a
 * failed post leaves its item for the reader to resynchronise past. */
int16_t TxTCom_postPacket(uint32_t window, DisplayState *ds, uint32_t msg, const void *data,
                          uint32_t size, uint32_t mp2, const char *allocFailed,
                          const char *postFailed, int16_t loud);
/* Opens (1) or closes (0) a bracket; 1 when a close was the outermost. */
int16_t sri_batch(DisplayState *ds, int16_t open);
int16_t sri_batchDepth(DisplayState *ds);
/* 0 not deferred (no bracket open), 1 deferred, 2 dropped (14 held). */
int16_t sri_defer(DisplayState *ds, uint32_t msg, uint32_t mp1, uint32_t mp2);
void sri_deferred(DisplayState *ds, DeferredSri **entries, uint8_t *count);
struct EditWindowWords;
/* An SRI message at the edit window: deferred inside a bracket, else
 * handled (its packet freed). 1 when taken. */
int16_t sri_windowReceive(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2);

/* Window word 4 of every edit window (28 bytes). */
struct EditWindowWords {
  uint32_t window;
  DisplayState *displayState;
  EditInstance *inst;          /* 0 until creation has built it */
  int32_t width, height;       /* pixels, at creation and every WM_SIZE */
  uint32_t anchor;             /* the window thread's anchor block */
  uint8_t updatePeriod;        /* 0 at creation */
  uint8_t updateCountdown;     /* 1 at creation */
  uint8_t pad_[2];
};
static_assert(sizeof(EditWindowWords) == 28, "EditWindowWords is 28 bytes");

/* Window word 16 of a KtkClientClass window. */
struct ClientWindowWords {
  uint32_t window;
  uint32_t parent;
  uint32_t anchor;
};

/* What the creator of an edit window hands over as its control data; the
 * engine writes the result at +2. */
struct EditWindowCreateRecord {
  uint16_t length;
  uint16_t result;
  const char *fileSpec;
  uint32_t modeFlags;
  const char *profileName;
  const char *topText;
  const char *bottomText;
  const char *macroPathVars;
  const char *homeDirectory;
  void *kresStruct;
};
static_assert(sizeof(EditWindowCreateRecord) == 36, "EditWindowCreateRecord is 36 bytes");
static_assert(offsetof(EditWindowCreateRecord, modeFlags) == 8 &&
              offsetof(EditWindowCreateRecord, homeDirectory) == 28, "creation record layout");

struct EditFrameOptions {
  uint32_t length;             /* 16 */
  uint32_t frameCreateFlags;   /* FCF_ of the system frame */
  uint32_t engineFrameFlags;   /* KFF_ */
  uint32_t icon;               /* 0: the engine's pointer 1008 */
};
static_assert(sizeof(EditFrameOptions) == 16, "EditFrameOptions is 16 bytes");

/* Control data of a KFrame. */
struct EditFrameCreateData {
  uint32_t length;             /* 16 */
  EditFrameOptions *options;
  EditWindowCreateRecord *createRecord;
  const char *clientClass;     /* NULL: KtkClientClass */
};
static_assert(sizeof(EditFrameCreateData) == 16, "EditFrameCreateData is 16 bytes");

/* The engine's four entry points, filled by KtkGetProcAddrs. */
struct EngineProcTable {
  void (*version)(char *buffer);
  const char *(*registerEditClass)(uint32_t hab);
  const char *(*registerFrameClass)(uint32_t hab);
  const char *(*registerClientClass)(uint32_t hab);
};
static_assert(sizeof(EngineProcTable) == 16, "EngineProcTable is four 32-bit slots");

/* Mode flags of an edit window (creation record +8). */
enum : uint32_t {
  MODE_BROWSE = 0x00000001u,
  MODE_ACTIVATE = 0x00000004u,
  MODE_ACTIVATE_ONLY = 0x00000080u,
  MODE_14 = 0x00001000u,
  MODE_STREAM = 0x00100000u,
  MODE_UNMARK_ON_MOTION = 0x00200000u,
  MODE_CUA_KEYS = 0x00800000u,
  MODE_MENU_COMMANDS = 0x01000000u,
  MODE_DEFERRED_MESSAGES = 0x02000000u,
  MODE_OWN_THREAD = 0x08000000u
};

/* Engine frame flags (EditFrameOptions +8). */
enum : uint32_t {
  KFF_STATUS = 0x1, KFF_MESSAGE = 0x2, KFF_BUTTONS = 0x4, KFF_ABOVE = 0x20,
  KFF_FILEICON = 0x40, KFF_RENAME = 0x80, KFF_SWITCH = 0x100
};

/* Creation results (creation record +2). */
enum : uint16_t {
  CREATE_OK = 0, CREATE_NO_INSTANCE = 1, CREATE_NO_HEAP = 2, CREATE_NO_WORDS = 3,
  CREATE_START_FAILED = 103, CREATE_MODULE_REJECTED = 104, CREATE_OTHER = 105
};

/* Message numbers of the edit window, beside those the queue knows. */
enum : uint16_t {
  IQ_REFRESH = 0x1308,
  IQ_WINDOWSIZED = 0x130A,
  IQ_IDLETICK = 0x1331,
  IQ_TIMERTICK = 0x1332,
  SRI1 = 0x1311, SRI9 = 0x1319,
  KM_CURSORMOVED = 0x1504,
  KM_ACTIVATED = 0x1506,
  KM_QUERYFIELD = 0x1507,
  KM_REFRESHANDSHOW = 0x1509,
  KM_CLOSED = 0x150B,
  KM_MODEFLAGS = 0x150C,
  KM_MOUSEEVENT = 0x150D,
  KM_RECORDSTART = 0x150E, KM_RECORDPLAY = 0x150F, KM_RECORDSTOP = 0x1510,
  KM_QUERYRECORDING = 0x1511,
  KM_CLOSEQUERY = 0x1513,
  KM_ASKSAVE = 0x1516, KM_ASKSAVEONCLOSE = 0x1517, KM_SAVEREPLY = 0x1518, KM_ASKSAVEAGAIN = 0x1519,
  KM_DOCTOWINDOW = 0x151B, KM_WINDOWTODOC = 0x151C,
  KM_CALLPROC = 0x151E, KM_CALLPROCBYNAME = 0x151F,
  KM_ENDDRAGFEEDBACK = 0x1520, KM_STARTTIMER = 0x1521,
  KM_GETSHAREDMEM = 0x1527, KM_QUERYVERSION = 0x1528,
  KM_CALLPROCDESC = 0x152A,
  KM_ACTIVATEFILE = 0x1534, KM_QUERYHELPINSTANCE = 0x1535,
  KM_SETSTATUSLINE = 0x1537, KM_SHOWMESSAGECOLORED = 0x1538,
  KM_SETDRAGPOINTER = 0x153A, KM_STARTED = 0x153B, KM_STARTLINK = 0x153C,
  KM_QUEUENOP = 0x153E, KM_QUERYHELPTABLE = 0x1540,
  KM_CLIPBOARDCOPY = 0x1541, KM_CLIPBOARDPASTE = 0x1542, KM_QUERYHASHELP = 0x1547,
  KM_RENDERCOMPLETE = 0x154A, KM_HELPAVAILABLE = 0x154C, KM_MODEFLAGSCHANGED = 0x154D,
  KM_QUEUEMESSAGE = 0x155F, KM_QUERYINFO = 0x1560, KM_QUERYSTATUS = 0x1561,
  KM_QUEUESEQUENCE = 0x1567, KM_STATUSCHANGED = 0x1568, KM_RINGCOUNTCHANGED = 0x1569,
  KM_SETTITLE = 0x156A, KM_SHOWFRAME = 0x156C, KM_HIDEMESSAGE = 0x156D,
  KM_REPAINTALL = 0x1570, KM_HSCROLLTHUMB = 0x1571, KM_HSCROLLPOS = 0x1572,
  KM_VSCROLLTHUMB = 0x1574, KM_VSCROLLPOS = 0x1575,
  KM_LOGSTAMPED = 0x1577, KM_LOGTEXT = 0x1578,
  KM_SETACTIONBAR = 0x1714, KM_SHOWPOPUPMENU = 0x1715, KM_SETSYSMENUHELP = 0x1717,
  KM_SETFONTTABLE = 0x2002, KM_SETHEAP = 0x2003,
  /* the frame's */
  KFM_SHOWMESSAGE = 0x1701, KFM_HIDEMESSAGE = 0x1702, KFM_SETSTATUSTEXT = 0x1703,
  KFM_STATUSCOLORS = 0x1704, KFM_MESSAGECOLORS = 0x1705, KFM_WARNING = 0x1708,
  KFM_QUERYSTATUS = 0x1709, KFM_STATUSCHANGED = 0x170A, KFM_QUERYINFO = 0x170B,
  KFM_QUEUEMESSAGE = 0x170C, KFM_COMMAND = 0x170D, KFM_MACROCOMMAND = 0x170E,
  KFM_ENABLEBUTTONS = 0x170F, KFM_DETACH = 0x1710, KFM_SETSWITCHTITLE = 0x1711,
  KFM_SETTITLE = 0x1712, KFM_FRAMEFLAGS = 0x1713, KFM_ISKFRAME = 0x1716
};

/* The version the edit window reports for compiled modules. */
enum { KM_VERSION_ANSWER = 60001 };

/* The instance's scratch block (inst_allocBuffers): 16,456 bytes plus the
 * length of the macro-path variable name, carved in this order. */
enum {
  SCRATCH_BASE_SIZE = 16456,
  SCRATCH_LINE_A = 0,            /* 2,041 bytes each */
  SCRATCH_LINE_B = 2041,
  SCRATCH_WIDE_A = 4082,         /* 2,049 bytes each */
  SCRATCH_WIDE_B = 6131,
  SCRATCH_PATH = 8180,           /* 261 bytes */
  SCRATCH_STRINGS = 8441,        /* five of 1,602 bytes */
  SCRATCH_STRING_SIZE = 1602,
  SCRATCH_MACRO_VAR = 16451      /* the variable name: counted, NUL after it */
};

extern "C" {
/* ---- the instance of an edit window ---- */
WOLQ_API int16_t inst_alloc(EditInstance **out);
WOLQ_API int16_t inst_allocBuffers(EditInstance *inst, const EditWindowCreateRecord *record);
WOLQ_API void inst_applyCreateParams(EditInstance *inst, const EditWindowCreateRecord *record);
/* Frees the scratch block and the handle tables inst_allocBuffers made. */
void inst_freeBuffers(EditInstance *inst);

/* ---- edit-window control ---- */
WOLQ_API int16_t startEditInstance(EditInstance *inst, const lstring *fileSpec,
                                   const char *profileName, uint32_t *fileid);
WOLQ_API int16_t promptSaveAll(EditInstance *inst);
WOLQ_API int16_t promptSaveFile(EditInstance *inst, uint32_t fileid, int16_t fromWindow);
WOLQ_API void postTitleText(EditInstance *inst);
WOLQ_API const lstring *fileTitle(EditInstance *inst, uint32_t fileid);
WOLQ_API void shortTitleName(EditInstance *inst, int16_t width, int16_t size, char *result);
WOLQ_API void closeEditWindow(EditInstance *inst);
WOLQ_API int32_t queryFieldByNumber(EditInstance *inst, uint32_t mp1, void *buffer);
WOLQ_API int16_t testModeFlags(EditInstance *inst, uint32_t bits);
WOLQ_API int16_t setModeFlags(EditInstance *inst, uint32_t bits, int16_t on);

/* ---- exports ---- */
WOLQ_API EngineProcTable *KtkGetProcAddrs(EngineProcTable *table);
WOLQ_API void KtkVersion(char *buffer);
WOLQ_API const char *KtkRegisterKFrameClass(uint32_t hab);
WOLQ_API const char *KtkRegisterKMLEClass(uint32_t hab);
} /* extern "C" */
