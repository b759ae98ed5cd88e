/* The interpreter's regions of the EditInstance: settings, options and the
 * interpreter state. Only engine/store/instance.h includes this. Default
 * member initialisers are the template values a new instance starts with
 * (none-markers -1 or 0xFF). Whatever points into the value store, the call
 * frames or the module table is owned by engine/interp; other areas read these
 * fields through engine/interp/interp.h. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct InterpreterThread;
struct CallFrame;
struct ForFrame;
struct ModuleBlock;
struct SymbolEntry;
struct lstring;
struct KeysetSlot;

/* Settings: edit generation, undo option bits, depth and module none-markers. */
struct InstSettings {
  int32_t interpEnabled = 1;
  int16_t callDepth = -1;          /* index of the current CallFrame, -1 none */
  int16_t baseDepth = -1;          /* depth at which the level's program ends */
  int32_t settingsOnes[5] = {1, 1, 1, 1, 1};
  int16_t forDepth = -1;           /* innermost FOR loop, -1 none */
  int16_t contextDepth = -1;       /* nested execution level, -1 none */
  int32_t rememberedFileid = -1;   /* fileid seen by the last select event */
  int16_t settingsNone[3] = {-1, -1, -1};
  int32_t editGeneration = 1;
  uint8_t undoOptions = 0xFE;      /* bit 0 before keys, bit 1 before commands */
  uint8_t pad_[3] = {};
};

/* Options: insert mode, rc, value-stack and call-frame bounds, the display-on
 * counters, module table indexes, the closing flag. */
struct InstOptions {
  uint8_t optionByte = 1;
  uint8_t insertMode = 1;
  int16_t instanceRc = 0;          /* the last raised code */
  int16_t lastError = 0;           /* read by op_lastError */
  int16_t rcAssignGuard = 0;       /* set while rc's text is being assigned */
  int32_t optionNone = -1;
  int32_t optionOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  int32_t option98 = 98;
  uint8_t optionPair[2] = {1, 1};
  uint8_t optionByte2 = 1;
  uint8_t pad1_ = 0;
  /* value stack (stack indexes; slot = stackBase + index) */
  int16_t stackBase = 0;
  int16_t stackTop = 0;            /* 2 (empty) once the frames are open */
  int16_t stackCapacity = 0;
  int16_t lastPushedSlot = 0;
  int16_t callCapacity = 0;        /* frames the CallFrame array has room for */
  int16_t messageCounter = 1;      /* messages and the error handler only while > 0 */
  int16_t displayCounter = 1;      /* the display-on counter */
  int16_t displayFlags = 3;        /* bit 0 message line, bit 1 owner notices */
  int16_t pad2_ = 0;
  int32_t optionTailNone[3] = {-1, -1, -1};
  /* module table indexes: current, keyset owner, highest in use, free list */
  uint8_t currentModule = 0xFF;
  uint8_t keysetOwner = 0xFF;
  uint8_t highestModule = 0xFF;
  uint8_t freeModule = 0xFF;
  uint32_t closing = 0;            /* set by the edit window when it closes */
};

/* A nested execution level. */
struct ContextFrame {
  int16_t savedForDepth;
  int16_t savedStackTop;
  int16_t savedBaseDepth;
  uint16_t savedCodeOffset;
  uint8_t savedModule;
  uint8_t unlinkModule;
  int16_t unlinkFlag;
  uint16_t savedArgCount, savedParamBase, savedLocalBase, savedLocalCount;
};
static_assert(sizeof(ContextFrame) == 20, "ContextFrame layout");

/* The saved registers of a FOR loop (seven words). The loop variable is
 * kept relative to the stack base when it lives on the stack, and as minus
 * its slot when it is a global, so that globals added while the loop runs
 * (which move the stack up) never make it name another slot. */
struct ForFrame {
  int16_t variable;
  int16_t stepIndex;
  int16_t codeWord;
  int16_t exitOffset;
  int16_t stepSign;
  int16_t startIndex;
  int16_t limitIndex;
};
static_assert(sizeof(ForFrame) == 14, "ForFrame is seven 16-bit fields");

/* The parse state: replaced by each PARSE statement's source opcode. */
struct ParseState {
  lstring source = {};             /* at most 1,600 characters */
  int16_t length = 0;              /* the source's length */
  int16_t position = 1;            /* next character; length + 1 when used up */
  int16_t anchor = 1;              /* where relative columns count from */
  uint16_t target = 0;             /* slot receiving the next piece */
  int16_t column = 0;              /* work: the column moved to */
  int16_t pieceLength = 0;         /* work: the piece's length */
};

/* Interpreter state: the queue record, execution registers, the module table,
 * the value store. */
struct InstInterp {
  InterpreterThread *thread = nullptr;
  uint32_t threadAnchor = 0;       /* the thread's anchor block, or the window thread's */
  uint16_t idleTicks = 0;
  uint16_t breakPollCounter = 0;   /* 16-bit instruction counter of the run loop */

  /* execution registers */
  const uint8_t *codePtr = nullptr;    /* next code byte; parked on parkStub */
  uint8_t parkStub[4] = {};        /* halts; never executed */
  uint16_t argCount = 0;
  uint16_t localCount = 0;
  int16_t paramBase = 0;
  int16_t localBase = 0;
  int16_t stopFlag = 0, stopKind = 0, stopSavedDepth = 0;
  int16_t handlerFrame = 0;        /* call depth + 1 of the running ERROR_HANDLER, 0 none */
  uint8_t handlerPending = 0;      /* ERROR_HANDLER calls waiting for the next instruction boundary */
  uint8_t currentOpcode = 0;       /* the opcode byte being run */
  uint8_t handlerModule = 0;       /* where the pending handler lives */
  uint16_t handlerOffset = 0;
  int16_t traceLevel = 0;
  uint16_t commandNesting = 0;
  uint32_t afterCommandFlag = 0;
  CallFrame *callFrames = nullptr;
  ForFrame *forFrames = nullptr;
  int16_t forCapacity = 0;
  int16_t nextFreeGlobal = 0;      /* first global slot not yet bound to a symbol */
  ContextFrame contexts[10] = {};

  /* current module (mod_select) */
  const uint8_t *codeBase = nullptr;
  const uint8_t *poolBase = nullptr;
  SymbolEntry *symbols = nullptr;
  uint16_t symbolCount = 0;
  uint16_t imageSize = 0;
  ModuleBlock *modules = nullptr;  /* first block of the module table */
  lstring *rejectedModule = nullptr;   /* name added to the -290 message */
  lstring *messageObject = nullptr;    /* name added to the next raised message */
  uint8_t msgScratch[130] = {};        /* string scratch of rc_messageText (a counted string) */
  ParseState parse = {};               /* PARSE: the statement's source and where it stands */

  /* value store */
  uint32_t *slots = nullptr;       /* slot entries: string, reference or unset */
  int16_t highestSlot = 0;         /* -1, -1, -1 until vstore_init */
  int16_t topSlot = 0;
  int16_t frameCount = 0;
  int16_t frameStartB[2] = {0, 0}; /* slot just before the frame's leading empty slot */
  int16_t frameEndB[2] = {0, 0};   /* slot just after the frame's last slot */
  int16_t pad_ = 0;
  const lstring *unsetValue = nullptr;
  void *firstBlock = nullptr;
  void *curBlock = nullptr;
  uint8_t *cursor = nullptr;
  uint8_t *blockEnd = nullptr;
  int32_t ownerWord = 0;          /* -1 from vstore_init on */

  /* module files, linking and keysets */
  uint16_t moduleOptions = 0;      /* the main module's options word */
  int16_t freeGlobals = 0;         /* head of the recycled global slots, 0 none */
  KeysetSlot *keysets = nullptr;   /* the 40 keyset slots, made with the first keyset */
  uint16_t *activeProcs = nullptr; /* the active keyset's tables, NULL none */
  uint8_t *activeModules = nullptr;
  int16_t activeKeyset = -1;       /* active slot, -1 none */
  int16_t activeBase = -1;         /* its base slot */
  uint16_t activeNoInsert = 0;
  uint8_t keysetExtend = 0;        /* bit 0 of the last keyset definition read */
  uint8_t keyModule = 0xFF;        /* module of the last binding looked up */
  lstring *loaderRejected = nullptr; /* the loader's copy behind rejectedModule */

  /* FOR loops and command bookkeeping (calls.cpp) */
  ForFrame forRegs = {};           /* the innermost loop's registers, live */
  uint16_t modifyCountAtStart = 0; /* current file's modify count when the outermost command began */
  ForFrame contextForRegs[10] = {};/* each level's live FOR registers, given back when it closes */
  uint8_t codeOverrun = 0;         /* an operand was read past the end of the module image */
  uint8_t handlerPushing = 0;      /* the ERROR_HANDLER's call is being made */

  /* editor settings only the built-ins read and write */
  int16_t sentenceSpacing = 1;     /* reflow: two blanks after a sentence's end */
  int16_t pad3_ = 0;
};
