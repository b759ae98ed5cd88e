/* The locate-and-change region of the EditInstance: the search state that
 * one locate or change leaves for the next repeat-find, the change buffer
 * (the real text of a line being changed while the current-line buffer
 * holds its searched form) and the two pattern areas. Default member
 * initialisers are the template values. Only inst_regions.h includes this. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct AttrRecord;

struct InstSearchRepaint {
  int16_t lineDirection = 1;      /* +1 towards the end of the file, -1 towards its start */
  int16_t reverseInLine = 0;      /* 1: each line right to left */
  int32_t defaultExactCase = 1;   /* the case mode every command starts with */
  int32_t exactCase = 1;          /* 0: compare upper-cased */
  int32_t markedOnly = 0;
  int32_t grepMode = 0;           /* the string is a grep pattern */
  int32_t regexMode = 0;          /* cleared by both commands; no letter sets it yet */
  int32_t fromTop = 0, fromBottom = 0, centreFound = 0;
  int32_t changeOnce = 1;         /* 0: change every occurrence */
  int32_t storeOnly = 0;          /* parse and store only */
  int32_t endIndex = 0;           /* line-table index the search stops at */
  int32_t foundIndex = 0;         /* = endIndex: nothing found */
  int16_t foundColumn = 0;        /* 0: nothing more of this line is searched */
  int16_t foundLength = 0;
  int16_t lowerColumn = 1, upperColumn = 1601;  /* where an occurrence may begin */
  int16_t nextLineColumn = 1;     /* start column of every line after the first */
  int16_t locateScroll = 0;       /* how a find is scrolled into view */
  int32_t changeContinues = 0;
  uint32_t *grepWork = nullptr;   /* 2,048-byte compile area */
  uint32_t *grepProgram = nullptr;/* 2,048-byte program area */
  lstring searchString = {};      /* the last string or pattern */
  lstring lastSearchCommand = {}; /* the whole last L, C or "/" command */
  /* the change buffer */
  lstring changeText = {};
  uint8_t changeAttrs[255 * 8] = {};
  AttrRecord *changeAttrEnd = nullptr;
};
