/* The editing operations' regions of the EditInstance. Only
 * engine/store/instance.h includes this. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct AttrRecord;

#include "engine/editing/search_state.h" /* InstSearchRepaint: locate and change */

/* One recorded keystroke. */
struct KeyStep {
  uint16_t key;
  uint8_t count;
  uint8_t pad_;
};

/* The current-line buffer, key input and typing state. */
struct InstCurLine {
  /* current-line buffer: 0 not loaded, 1 being edited, 2 written back */
  int16_t state = 0;
  uint8_t termKind = 0;
  uint8_t heldLead = 0;            /* double-byte lead byte typed, not completed */
  lstring text = {};
  uint8_t attrs[255 * 8] = {};     /* the line's attribute records */
  AttrRecord *attrEnd = nullptr;   /* end of the records in attrs */
  uint32_t editGeneration = 0;     /* generation at which editing began, 0 none */
  uint32_t lineUndoState = 0;      /* the key actions' word: UNDO's return state */
  int32_t lastWrapLine = 0;        /* line index of the last wrap's new line */
  int16_t wrapFlow = 1;

  /* keystrokes being run (the dispatcher and the key built-ins) */
  uint16_t currentKey = 0, previousKey = 0;
  uint32_t keyMp1 = 0, keyMp2 = 0, prevKeyMp1 = 0, prevKeyMp2 = 0;
  uint8_t repeatLimit = 3;

  /* keystroke recorder */
  uint8_t recording = 0;
  uint16_t stepCapacity = 0;
  KeyStep *steps = nullptr;
  int16_t stepCount = 0;

  /* mouse drag: window-thread fields first, then the interpreter's */
  int16_t dragStartX = 0;
  int32_t dragStartY = 0, dragStartP = 0;
  uint8_t dragFeedbackShown = 0;
  uint8_t dragMarkKind = 0, dragMarkColour = 0;
  int32_t dragAnchorLine = 0;
  int16_t dragAnchorColumn = 0, dragAnchorOffset = 0;
  int32_t mouseLine = 0;
  int16_t mouseColumn = 0, mouseOffset = 0;
  int32_t autoScrollBase = 0;
  int32_t mouseX = 0, mouseY = 0;
  uint32_t pointer = 0;

  /* cursor motion */
  uint8_t anchorSide = 0;          /* shift selection: 1 anchor at the start, 2 at the end */
  uint8_t autoScroll = 1;          /* 0: cursor motion never scrolls the view */
  int16_t vPlacement = 0, hPlacement = 0;
  int32_t paragraphStart = 0, paragraphEnd = 0;
  int16_t searchBackward = 0;      /* the last search ran backwards */

  /* spelling engine: library kind found (0 none yet), control block's 16:16 address */
  int16_t spellKind = 0;
  uint32_t spellBlock = 0;
};

struct InstDirsDbcs {
  uint32_t reserved_ = 0;
  /* set by the national-language set-up when the edit window is made */
  uint8_t dbcs = 0;            /* the system reports a lead-byte range */
  uint8_t korean = 0;          /* country 82 in double-byte mode */
  uint16_t codePage = 0;
};

/* Regular expressions: the compile state and the last match. */
struct RegexpState {
  const char *matchBase = nullptr;   /* the match record's offsets count from here */
  const char *parsePos = nullptr;    /* next expression character while compiling */
  int16_t groupCount = 1;            /* 1 + the groups of the last compiled expression */
  uint8_t dummy = 0;                 /* where the sizing pass "writes" */
  uint8_t *codePos = nullptr;
  int32_t programSize = 0;
  const char *inputPos = nullptr;
  const char *bufStart = nullptr;
  const char *bufEnd = nullptr;
  int16_t groupStart[10] = {};       /* -1: the group took no part */
  int16_t groupEnd[10] = {};
};

struct InstRegex {
  uint32_t reserved_ = 0;
  RegexpState state;
  int16_t posStart = 0;              /* the start of pos and lastpos with G or X */
};
