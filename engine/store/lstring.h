/* Counted strings: a u16 length followed by that many bytes, positions
 * 1-based. The engine's standard buffer is an `lstring` of 1,602 bytes (1,600
 * characters); operations that can lengthen a string stop at 1,600. Some
 * callers use smaller buffers and pass their size; nothing here allocates.
 * Attribute records handled by sainsert/sadelete are 8-byte records whose
 * first field is the i16 column; they are taken untyped so that any record
 * type of that shape can be passed. Layer: text store, lowest level (no
 * engine header below it but the platform types). */
#pragma once
#include <stdint.h>

#include "engine/wolq_api.h"

enum {
  LSTR_MAX = 1600,          /* characters of the standard buffer */
  LSTR_ATTR_BYTES = 2040,   /* record area of one line: 255 records */
  LSTR_ATTR_SIZE = 8        /* bytes of one attribute record */
};

/* Packed: counted strings live at any byte inside stored records (line
 * records, value-store records, module pools), so the compiler must not
 * assume their length word is aligned. */
typedef struct __attribute__((packed)) lstring {
  uint16_t length;
  char text[LSTR_MAX];
} lstring;
static_assert(sizeof(lstring) == 1602, "the standard counted-string buffer is 1,602 bytes");
static_assert(alignof(lstring) == 1, "a counted string may start at any byte");

/* Process-wide double-byte state the searches step by. The national-language
 * set-up fills it when an edit window is made (all windows of a process
 * share it): up to 5 inclusive lead-byte pairs ended by a pair with a 0 byte,
 * and the double-byte mode flag. */
struct LstrDbcsState {
  uint8_t leadRanges[10];
  uint8_t pad_[2];
  int32_t enabled;
};
extern LstrDbcsState g_lstrDbcs;
/* Sets both fields; ranges NULL clears them. */
void lstr_setDbcs(int on, const uint8_t *ranges);

extern "C" {

/* ---- exported: copying and cutting ---- */
WOLQ_API void lstr_copy(lstring *result, const lstring *src, int16_t start, int16_t count,
                        int16_t size) __asm__("copy");
WOLQ_API void lstr_delete(lstring *s, int16_t start, int16_t count) __asm__("delete");
WOLQ_API int16_t lstrcmp(const lstring *a, const lstring *b);
WOLQ_API int16_t lstreq_test(const lstring *a, const lstring *b);
WOLQ_API void lstrncpy(lstring *result, const lstring *src, uint16_t size);
WOLQ_API void lstrncat(lstring *s, const lstring *add, uint16_t size);
WOLQ_API void lzstrcpy(lstring *result, const char *cstr);
WOLQ_API void lzstrncat(lstring *s, const char *cstr, uint16_t size);
WOLQ_API void zlstrcpy(char *result, const lstring *s);
WOLQ_API uint32_t fstrlen(const char *cstr);
WOLQ_API void lstrupcase(lstring *s);

/* ---- exported: searching and parsing ---- */
WOLQ_API int16_t lstr_verify(int16_t start, const lstring *s, char c) __asm__("verify");
WOLQ_API int16_t revpos(int16_t start, const lstring *needle, const lstring *hay);
WOLQ_API int16_t parsew(int16_t pos, const lstring *s, lstring *word);
WOLQ_API void parsearg(lstring *s, lstring *rest);

/* ---- exported: insert and delete with attribute records ----
 * srcRecs/srcEnd and tgtRecs are record arrays; tgtEndAddr (sainsert) and
 * endAddr (sadelete) are the address of the caller's end-of-records pointer,
 * which is updated. */
WOLQ_API int16_t sinsert(const lstring *src, lstring *tgt, int16_t tpos, int16_t count,
                         int16_t spos, int16_t overwrite, char pad);
WOLQ_API int16_t sainsert(const lstring *src, lstring *tgt, int16_t tpos, int16_t count,
                          int16_t spos, int16_t overwrite, const void *srcRecs,
                          const void *srcEnd, void *tgtRecs, void *tgtEndAddr);
WOLQ_API void sadelete(lstring *s, int16_t pos, int16_t count, void *recs, void *endAddr);

/* ---- exported: number texts (str and longstr write a NUL after the digits) ---- */
WOLQ_API void str(int16_t value, lstring *result);
WOLQ_API void longstr(int32_t value, lstring *result);
WOLQ_API void rightjustify(lstring *result, int16_t width, uint32_t value);
WOLQ_API void ryhstr(uint8_t value, lstring *result);
WOLQ_API int16_t val(const lstring *s, int16_t *ok);

} /* extern "C" */

/* ---- internal ---- */
void zlstrncpy(char *result, const lstring *s, uint16_t size);
int16_t lstrchr(int16_t start, char c, const lstring *s);
int16_t lstrchrend(int16_t pos, char c, const lstring *s);
int16_t lstrpos0(int16_t start0, const lstring *needle, const lstring *hay);
int16_t lstrpos(int16_t start, const lstring *needle, const lstring *hay);
/* 0-based start (in/out), end (exclusive) and rest of the first argument. */
void parseargpos(const lstring *s, int16_t *start, int16_t *end, int16_t *rest);
int isblankat(const lstring *s, int16_t pos);
int isdbcslead(uint8_t byte);
/* 1 lead byte, 2 trail byte, 0 single byte or past the length. */
int dbcscharpos(const char *text, int32_t length, int32_t pos);
int ldbcscharpos(const lstring *s, int16_t pos);
void ulongstr(uint32_t value, lstring *result);
int ulval(const lstring *s, uint32_t *value);
uint32_t ulvalue(const lstring *s, int16_t *flag);
int lval(const lstring *s, int32_t *value);
int32_t lvalue(const lstring *s, int16_t *flag);
int32_t lvalnum(const lstring *s);
uint32_t ulvalnum(const lstring *s);
