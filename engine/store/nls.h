/* National-language and double-byte services: the case tables shared by all
 * edit windows in "\SHAREMEM\ZYPGNLS", the double-byte set-up of an edit
 * window, and the small double-byte helpers the editing code calls.
 * The layer reports no lead-byte ranges yet, so every window runs in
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
/* Upper-cases in place through the instance's upper map (plain ASCII when
 * the instance has no tables). */
void text_upcase(EditInstance *inst, lstring *s);
/* Lower-cases in place through the lower map; returns the length. */
int16_t text_lowcase(EditInstance *inst, lstring *s);
uint8_t charLower(EditInstance *inst, uint8_t c);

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
/* The unshifted character of a keyboard scan code, 0 for none. */
uint8_t scanToBaseChar(uint8_t scan);
