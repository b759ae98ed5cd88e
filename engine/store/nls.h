/* National-language and double-byte services: the case tables shared by all
 * edit windows in "\SHAREMEM\ZYPGNLS", the double-byte set-up of an edit
 * window, and the small double-byte helpers the editing code calls.
 * Without lead-byte ranges (the default country) every window runs in
 * single-byte mode: the helpers then behave as their plain counterparts.
 * Positions on counted strings are 1-based, on plain text 0-based. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct EditInstance;

enum { NLS_MAP_SIZE = 257, NLS_TABLES_SIZE = 2 * NLS_MAP_SIZE };

/* Attaches (creating and filling when missing) the shared case tables and
 * points the instance at them. 1, or 0 when they cannot be created. */
int16_t nls_init(EditInstance *inst);
/* This process's shared upper map, NULL before the first nls_init. */
const uint8_t *nls_upperMap();
/* Upper-cases in place through the instance's upper map (plain ASCII when
 * the instance has no tables). */
void text_upcase(EditInstance *inst, lstring *s);
/* Lower-cases in place through the lower map; returns the length. */
int16_t text_lowcase(EditInstance *inst, lstring *s);
uint8_t charLower(EditInstance *inst, uint8_t c);

/* The search and case routines the editing code calls through: the plain
 * ones, or their double-byte-aware forms once a window found lead bytes.
 * One table per process, set by every new edit window. */
struct NlsRoutines {
  int16_t (*pos)(int16_t start, const lstring *needle, const lstring *hay);
  int16_t (*revpos)(int16_t start, const lstring *needle, const lstring *hay);
  int16_t (*grepSearch)(EditInstance *inst, int16_t column, const lstring *pattern,
                        const lstring *text, int16_t forward);
  int16_t (*grepSearchBackward)(EditInstance *inst, int16_t column, const lstring *pattern,
                                const lstring *text);
  void (*upcase)(lstring *s);
};
extern NlsRoutines g_nlsRoutines;

/* Process-wide country state (kept by initNationalSupport). */
struct NlsCountryState {
  uint8_t leadTable[256];
  uint8_t smallestLead, largestLead;
  uint32_t country, codePage;
  int32_t dbcs;
  /* NLSFINDWORD of module GXNLS, or none: for the 0-based offset of a
   * character it answers non-zero and the columns where its word starts,
   * where the word's last character is and where the next word starts */
  uint32_t (*findWord)(uint32_t codePage, const char *text, uint32_t length, uint32_t offset,
                       uint32_t *start, uint32_t *limit, uint32_t *finish);
};
extern NlsCountryState g_nlsCountry;

int16_t posDbcs(int16_t start, const lstring *needle, const lstring *hay);
int16_t revposDbcs(int16_t start, const lstring *needle, const lstring *hay);
int16_t grepSearchDbcs(EditInstance *inst, int16_t column, const lstring *pattern,
                       const lstring *text, int16_t forward);
int16_t grepSearchBackwardDbcs(EditInstance *inst, int16_t column, const lstring *pattern,
                               const lstring *text);
void upcaseNls(lstring *s);

/* Double-byte set-up when an edit window is made; returns the instance's
 * double-byte flag. */
int16_t initNationalSupport(EditInstance *inst);
/* Switches the window's input method in double-byte mode; nothing otherwise. */
void setDbcsInputMode(EditInstance *inst);

/* 0 single byte, 1 lead byte, 2 trail byte at the 0-based position. */
int dbcsCharType(const char *text, int32_t position);
/* Blanks a double-byte character around the position (see nls.cpp). */
void blankSplitDbcs(lstring *s, int16_t position, int16_t mode);
/* Forward: the first non-blank from the position, 0 when none. Backward: the
 * position of the last non-blank before or at it, 1 when only blanks. */
int16_t skipBlanksDbcs(int16_t position, const lstring *s, int16_t forward);
int16_t trimmedLengthDbcs(const lstring *s);
int16_t lastNonBlankDbcs(const lstring *s);
/* A new 0-ended array of 16-bit characters (mymalloc), NULL without memory. */
uint16_t *widenDbcsString(const char *text);
/* sainsert that keeps double-byte characters whole (mode 1 overwrites). */
int16_t sainsertDbcs(const lstring *source, lstring *target, int16_t position, int16_t count,
                     int16_t from, int16_t mode, const void *srcRecs, const void *srcEnd,
                     void *tgtRecs, void *tgtEndAddr);
struct FileRecord;
/* The column a word-wrap breaks at, from the platform's word-break routine;
 * the column itself when there is none or it answers 0. */
int16_t findWordBreakDbcs(EditInstance *inst, uint32_t codePage, const char *text,
                          int16_t length, int16_t column, const FileRecord *file);
/* 1 when the registered font of the index (0 or unknown: font 1) is a
 * double-byte font, else 0. */
int16_t fontIsDbcs(EditInstance *inst, uint32_t unused, int16_t index);
/* The unshifted character of a keyboard scan code, 0 for none. */
uint8_t scanToBaseChar(uint8_t scan);
