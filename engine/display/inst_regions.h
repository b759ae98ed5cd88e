/* The window side's regions of the EditInstance. Only
 * engine/store/instance.h includes this. Default member initialisers are the
 * template values of a new instance. Other folders reach these fields
 * through engine/display/display.h (repaint_addLines and friends), never by
 * writing them directly. The display-on counter is the interpreter's
 * (options region, `displayCounter`); the cursor shapes and the view-moved,
 * mark-changed, title-changed and re-position requests lie in the store's
 * mark region. */
#pragma once
#include <stdint.h>

struct fhheap;

enum : int32_t {
  REPAINT_EMPTY_FIRST = 0x7FFFFFF0,
  REPAINT_EMPTY_LAST = -1,
  INST_TEXT_MAX = 80
};

/* Menu and accelerator stores: the first record of the list and the fh heap
 * that holds the records and their strings, made on first use and destroyed
 * when the last record goes (engine/display/menus.cpp, accel.cpp). */
struct MenuStore {
  uint32_t first = 0;          /* handle of the first NamedMenu */
  fhheap *heap = nullptr;
};
struct AccelStore {
  uint32_t first = 0;          /* handle of the first AccelTableRecord */
  fhheap *heap = nullptr;
};
struct InstStores {
  MenuStore menus;
  AccelStore accels;
};

/* A counted string of at most 80 characters. */
struct InstText {
  uint16_t length = 0;
  char text[INST_TEXT_MAX] = {};
};

/* What every new file receives as its line 0 and bottom pseudo-line. */
struct InstFileTexts {
  InstText top;
  InstText bottom;
};

/* The font table; its address is handed to the window thread, so its
 * layout is shared by both threads. Entries are heap handles of FontEntry
 * records; slot 0 stays empty; count is the next free index (32 = full). */
struct InstFonts {
  uint16_t count = 0;
  uint32_t faces = 0;
  uint32_t entries[32] = {};
};

/* The mouse manager's record; its layout is part of the exported
 * interface (mousemgr_proc works on a caller's record):
 *   0 u16 timer id        2 u16 notification message   4 u16 send (else post)
 *   8 u32 target          12 u32 owner (top-level window of the gesture)
 *  16 u16 click later    18 u16 activate only
 *  20 u8 box x  21 u8 box y (0: the system's double-click box)  22 u8 keys
 *  24 u16 up message     26 i16 start x  28 i16 start y  30 i16 x  32 i16 y
 *  34 u8 state (0 idle, 1 pressed, 2 waiting for release, 3 released,
 *     4 dragging, 5 held) */
struct MouseState {
  uint16_t timer = 0;
  uint16_t message = 0;
  uint16_t send = 0;
  uint16_t pad6_ = 0;
  uint32_t target = 0;
  uint32_t owner = 0;
  uint16_t clickLater = 0;
  uint16_t activateOnly = 0;
  uint8_t boxX = 0, boxY = 0;
  uint8_t keys = 0;          /* bit 0 Shift, 1 Ctrl, 2 Alt, read at the press */
  uint8_t pad23_ = 0;
  uint16_t upMessage = 0;    /* the gesture's button-up message */
  int16_t startX = 0, startY = 0;
  int16_t x = 0, y = 0;
  uint8_t state = 0;
  uint8_t pad35_ = 0;
};
static_assert(sizeof(MouseState) == 36, "MouseState is 36 bytes");
static_assert(__builtin_offsetof(MouseState, target) == 8 &&
                  __builtin_offsetof(MouseState, clickLater) == 16 &&
                  __builtin_offsetof(MouseState, boxX) == 20 &&
                  __builtin_offsetof(MouseState, keys) == 22 &&
                  __builtin_offsetof(MouseState, upMessage) == 24 &&
                  __builtin_offsetof(MouseState, startX) == 26 &&
                  __builtin_offsetof(MouseState, x) == 30 &&
                  __builtin_offsetof(MouseState, state) == 34,
              "MouseState keeps its exported layout");

struct InstWindowSide {
  const char *fileSpec = nullptr;
  uint32_t modeFlags = 0;
  const char *profileName = nullptr;
  const char *topTextPtr = nullptr;
  const char *bottomTextPtr = nullptr;
  const char *macroPathName = nullptr;
  MouseState mouse;
  uint32_t frame = 0;
  uint32_t currentPointer = 0, defaultPointer = 0;
  uint32_t windowId = 0xFFFFFFFFu;        /* -1 until created */
  uint32_t currentFileid = 0xFFFFFFFFu;   /* -1 until the first file is edited */
  uint32_t currentViewid = 0xFFFFFFFFu;
  uint16_t charWidth = 1;
  uint16_t lineHeight = 1;
  uint16_t widthPixels = 1;
  uint16_t rows = 1;
  uint32_t fieldValues[2] = {1, 1};
  uint8_t markColour = 0;
  /* Circle highlight: state 0 none, 1 to be sent (the changed flag), 2
   * sent. Colours: the low 4 bits one of the 16 colours, 0x1000000 drawn
   * with XOR mix. */
  uint8_t circleState = 0;
  uint32_t circleColour1 = 0, circleColour2 = 0;
  uint32_t circleViewid = 0;
  int16_t circleKind = 0, circleX1 = 0, circleX2 = 0;
  int32_t circleLine1 = 0, circleLine2 = 0;
  uint32_t engineModule = 0;
  void *scratch = nullptr;
  void *keyRecording = nullptr;
  /* Refresh requests set by editing and consumed by the screen refresh:
   * the repaint range (lines of the current file, empty when last < first),
   * the repaint-all, cursor and file-changed requests. */
  int32_t repaintFirst = REPAINT_EMPTY_FIRST;
  int32_t repaintLast = REPAINT_EMPTY_LAST;
  uint16_t repaintAll = 0;
  uint16_t cursorRequest = 0;
  uint16_t fileChanged = 0;
  /* The creation record's home directory (a counted string). */
  uint16_t homeDirLength = 0;
  char homeDir[260] = {};
  /* WM_ERASEBACKGROUND answers 1 once. */
  uint8_t eraseOnce = 1;
  /* KM_QUEUESEQUENCE's running number. */
  uint32_t queueSequence = 0;
  /* KM_DEFERREDMESSAGE's retries while the window is hidden (per window). */
  uint16_t deferredRetries = 0;
  /* Save questions running on the window thread; a destruction that came
   * meanwhile waits for them to unwind. */
  uint8_t questionDepth = 0;     /* questions running, on any thread */
  uint8_t windowQuestions = 0;   /* of those, on the window thread */
  uint8_t destroyPending = 0;
  uint32_t questionQueue = 0;    /* the queue of an interpreter-side question */
  uint32_t windowTid = 0;        /* the window thread */
};

/* One display register: the interpreter's picture of the visible lines
 * (engine/display/registers.h has its chunks). */
struct DisplayRegister {
  uint32_t chain = 0;          /* first chain node, 0 = empty */
  int32_t totalHeight = 0;
  int32_t scrollMin = 0;
  int32_t scrollMax = 0;
  int32_t lineCount = 0;
  int32_t firstLine = 0;
  int32_t endLine = 0;
};
static_assert(sizeof(DisplayRegister) == 28, "DisplayRegister is 28 bytes");

/* The three registers: the newest built and the one the window shows
 * (written only by the window thread, under the critical section). */
struct DisplayRegisterBlock {
  uint8_t newest = 0;
  uint8_t shown = 0;
  uint8_t pad_[2] = {};
  DisplayRegister regs[3];
};

struct InstDisplayRegs {
  DisplayRegisterBlock block;
  /* pixels the scrolling code builds ahead (0, +270 or -270) */
  int16_t scrollLookAhead = 0;
  uint8_t closeOwed = 0;   /* an SRI6(0) whose posts failed: sent first next time */
  uint8_t buildFailed = 0; /* the last build ran out of heap: rebuild everything */
  uint8_t sliderTracking = 0;   /* set while a slider is dragged; cleared by the bar update */
  uint16_t lastScrollCommand = 0;   /* of the previous scroll-bar message, either bar */
};

struct InstStatus {
  uint32_t reserved_ = 0;
  int16_t lastMessageCode = 0;   /* of the last message shown by its code */
};

struct InstWindowBuffers {
  void *buffers[20] = {};
};

struct InstWindowIds {
  uint16_t frameId = 0;
  uint32_t windowAnchor = 0;
  void *menuHelp = nullptr, *popupHelp = nullptr, *sysMenuHelp = nullptr;
  uint8_t repaintAllOnPaint = 0;   /* set by KM_REPAINTALL */
  uint32_t farBlock = 0;           /* 16:16 */
  uint32_t frameOwner = 0;
};

/* Windows attached to the edit window (engine/display/attached.cpp): the
 * built-in writes the slots on the interpreter thread, the window thread
 * reads them when SRI8 comes or the picture scrolled. */
enum { ATTACHED_SLOTS = 45 };
struct AttachedWindow {
  uint16_t inUse;
  uint16_t yRef;         /* 0 document, 1 window from the bottom, 2 from the top */
  int32_t anchorLine;    /* document y: the line y counts from */
  uint16_t yUnit;        /* 0 character cells, 1 pixels */
  int32_t yValue;
  uint16_t xRef;         /* 0 document, 1 window from the left, 2 from the right */
  uint16_t xUnit;
  int32_t xValue;
  uint32_t fileid;
  int32_t x;             /* computed, pixels */
  int32_t offset;        /* computed: inside the line, or the window y */
  int32_t line;          /* computed: the document y's line */
  int32_t shown;         /* the slot's file is the window's */
  int32_t windowX, windowY;   /* last placed */
  uint32_t window;
};
static_assert(sizeof(AttachedWindow) == 56, "AttachedWindow is 56 bytes");
struct InstAttached {
  AttachedWindow slots[ATTACHED_SLOTS] = {};
  /* the built-in changed a slot: the next refresh re-places them */
  uint8_t changed = 0;
};
