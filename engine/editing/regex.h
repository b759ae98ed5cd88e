/* Regular expressions: a compiler into a compact byte program, a
 * backtracking matcher over a counted buffer (any byte, NUL included),
 * forwards or backwards, and the substitution built from the last match.
 * The compile state and the match record live in the instance, so one
 * instance compiles and matches one expression at a time. Errors are logged
 * ("zyp.log") and give NULL or 0; callers turn them into -263. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct EditInstance;

enum { REGEXP_MAGIC = 0x9C, REGEXP_GROUPS = 10 };

/* One mymalloc block (freed with myfree): this header, then the nodes, then
 * the set of bytes a match can begin with where there is one. */
struct RegexpProgram {
  uint8_t startChar;     /* every match begins with it; 0 unknown */
  uint8_t anchored;      /* every match begins at the buffer start */
  uint8_t pad_[2];       /* the first-byte set's distance from the nodes, 0 none */
  const uint8_t *must;   /* a literal every match contains, NULL none */
  int16_t mustLength;
  uint8_t hasWidth;      /* every match is at least one character long */
  uint8_t magic;         /* REGEXP_MAGIC */
  uint8_t nodes[1];
};
static_assert(sizeof(void *) != 4 || __builtin_offsetof(RegexpProgram, nodes) == 12,
              "the nodes follow the magic byte");

RegexpProgram *rxcompile(EditInstance *inst, const char *expression);
/* 1 when a match was found in text .. text + length. Set the match base
 * (regexp_setBase) first: the match record's offsets count from it. */
int16_t rxexec(EditInstance *inst, RegexpProgram *program, const char *text, int32_t length,
               int16_t backward);
/* Builds the replacement for the last match in result; returns the
 * template's length. The match offsets must count from line's text. */
int16_t rxsubst(EditInstance *inst, const lstring *line, const lstring *tmpl, lstring *result);

void regexp_setBase(EditInstance *inst, const char *base);
