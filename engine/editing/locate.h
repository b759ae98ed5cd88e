/* Locate and change, and the grep patterns they search with (option G).
 * The search state lives in the instance (InstSearchRepaint), so a later
 * repeat-find, the built-ins that store or return the last search command
 * and the window's field query all see what the last locate or change left.
 * Pattern programs are arrays of 32-bit words compiled into the instance's
 * work area and copied into its program area (2,048 bytes each). Every
 * search widens its own copies of pattern and text on its own stack, so the
 * interpreter threads of two edit windows can search at the same time.
 * Layer: editing, over the line store, the line primitives and the current
 * line buffer. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct EditInstance;

/* ---- grep patterns ---- */

enum : uint32_t {
  GREP_CHAR = 0xFFFFu,       /* character, or a class header's word count */
  GREP_NEGATED = 0x10000u,   /* negated class (header) */
  GREP_LITERAL = 0x20000u,
  GREP_ANY = 0x40000u,
  GREP_EOL = 0x80000u,       /* end anchor, only with GREP_END */
  GREP_REPEAT = 0x100000u,   /* zero or more times */
  GREP_CLASS = 0x200000u,    /* class header; also marks a class's last member */
  GREP_END = 0x400000u
};

enum {
  GREP_AREA_BYTES = 2048,
  GREP_AREA_WORDS = 512,
  GREP_TEXT_MAX = 1600        /* characters of a scratch copy, plus its NUL */
};

/* GrepPattern flags. */
enum : uint8_t { GREP_F_ERROR = 2, GREP_F_BOL = 4, GREP_F_EOL = 8 };

enum : int16_t {
  RC_GREP_MEMORY = -314,      /* "Grep: memory error" */
  RC_GREP_MISSING_BRACKET = -315,
  RC_GREP_BAD_RANGE = -316,
  RC_GREP_EMPTY_CLASS = -317,
  RC_GREP_TOO_LONG = -318
};

struct GrepMemo;

/* The compiled pattern as its caller holds it. After an error `program`
 * points to the message text instead. The two fields after `matchEnd` are
 * the matcher's own: the abandon flag (the recovery point) and the memo of
 * failed continuations that keeps backtracking polynomial. */
struct GrepPattern {
  const uint32_t *program;
  uint8_t flags;
  const uint16_t *text;
  const uint16_t *matchStart;
  const uint16_t *matchEnd;
  uint8_t abandoned;
  GrepMemo *memo;
};

extern "C" {
/* The instance's two pattern areas; 0, or -270 when they cannot be had.
 * The window side makes them with the instance and frees them with it;
 * a compile makes them when they are missing. */
int16_t grep_allocAreas(EditInstance *inst);
void grep_freeAreas(EditInstance *inst);

/* 1-based column of the match, 0 for none; foundLength := length matched. */
int16_t grepSearch(EditInstance *inst, int16_t column, const lstring *pattern,
                   const lstring *text, int16_t forward);
int16_t grepSearchBackward(EditInstance *inst, int16_t column, const lstring *pattern,
                           const lstring *text);
/* 0 compiled, else the error code (also in flags, program and the rc). */
int16_t grepCompile(EditInstance *inst, const char *pattern, GrepPattern *pat);
/* 1 when a match was found (matchStart and matchEnd set), else 0. Mode 7
 * tries start positions from `start` down to 0. */
int16_t grepExecute(EditInstance *inst, GrepPattern *pat, const char *text, int16_t start,
                    int16_t mode);
/* Matches the program from word `program` (its start when NULL) at one
 * position of pat->text. */
int16_t grepMatchHere(EditInstance *inst, GrepPattern *pat, const uint16_t *text,
                      const uint32_t *program);
}

enum { GREP_MODE_FORWARD = 1, GREP_MODE_BACKWARD = 7 };

/* ---- locate and change ----
 * Positions in command strings are 1-based. The commands return 0 in
 * store-only mode, else 1; their outcome is the instance rc: 0 found (and
 * changed), -273 "String not found", a pattern error -314..-318, -270 or
 * -278 when a change stopped. */
extern "C" {
/* The text between the delimiter at `position` and the next one (or the
 * end) into result, then the option letters behind it; the position of the
 * closing delimiter (the length + 1 when there is none). */
int16_t search_parseOptions(EditInstance *inst, const lstring *command, int16_t position,
                            lstring *result, char delimiter);
/* The search window from the current line and `column`, then the search. */
void search_setRange(EditInstance *inst, int16_t column, lstring *string);
/* From foundIndex/foundColumn towards endIndex; foundIndex = endIndex
 * when nothing is found. */
void search_run(EditInstance *inst, const lstring *string);
/* L/string/options: `position` is that of the delimiter. */
int16_t locate_command(EditInstance *inst, const lstring *command, char delimiter,
                       int16_t position);
/* C/string/replacement/options: `position` is the one after the first
 * delimiter. */
int16_t change_command(EditInstance *inst, int16_t position, char delimiter,
                       const lstring *command);
/* The repeat-find with the stored string and letters; the instance rc. */
int16_t locate_run(EditInstance *inst, int16_t column);
void change_one(EditInstance *inst, const lstring *replacement, int16_t sourcePosition,
                int16_t insertMode);
void change_all(EditInstance *inst, int16_t *lastColumn, const lstring *replacement,
                const lstring *string, int16_t sourcePosition, int16_t insertMode);
}
