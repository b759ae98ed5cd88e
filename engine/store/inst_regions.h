/* The text store's regions of the EditInstance: file search, mark, handles,
 * output buffer and text blocks, line table. Only instance.h includes this.
 * Default member initialisers are the template values of a new instance.
 * The line store (linestore.cpp) is the only writer of the text-block and
 * line-table fields; everyone else goes through its functions. */
#pragma once
#include <stdint.h>

struct fhheap;
struct lstring;
struct TextBlock;
struct LineRecord;

/* The file-search state: one per instance, handed to every search
 * (fileutil.h). Each find-first opens a search handle of its own, kept here
 * for find-next and closed when the list ends or the next find-first starts,
 * so that windows searching at once never share one. */
struct FindState {
  uint32_t searchHandle = 0xFFFFFFFFu; /* open find handle; 0xFFFFFFFF: none */
  uint8_t findBuffer[286] = {};        /* level-1 find record: name at +29, length at +28 */
  uint32_t matchCount = 1;             /* records asked for per find call */
  uint16_t kind = 0;          /* last hit: 0 none, 1 internal command, 2 module,
                                 3 .COM, 4 .EXE, 5 name as given, 6 .CMD */
  int16_t rejectedCount = 0;  /* modules rejected for their version since the last accepted */
  uint16_t highestVersion = 60001;     /* accepted module versions */
  uint16_t lowestVersion = 60001;
  uint16_t versionOffset = 164;        /* where a module file holds its version word */
  int32_t moduleHandle = 0;   /* read handle of the last accepted module, 0: none;
                                 whoever takes it sets this to 0 */
  lstring *rejectedName = nullptr;     /* gets the first rejected module's name when empty */
};

/* The mark's kind flags. */
enum : uint16_t { MARK_KIND_CHAR = 1, MARK_KIND_LINE = 2, MARK_KIND_BLOCK = 4 };

struct InstMark {
  int32_t firstLine = -1;   /* no mark: first line index -1, last -2 */
  int32_t lastLine = -2;
  int32_t commandFileid = -1;
  /* The rest of the mark (Part of the mark code). */
  int16_t firstColumn = 0, lastColumn = 0;
  int16_t firstOffset = 0, lastOffset = 0;
  uint32_t markFileid = 0;
  uint16_t markKind = 0;    /* kind flags, at most one set: MARK_KIND_* */
  /* Cursor shapes: insert pair then replace pair, each height then width;
   * >= 0 pixels, -n means n/128 of the line height or character width. */
  int16_t insertCursorHeight = -128, insertCursorWidth = 2;
  int16_t replaceCursorHeight = -128, replaceCursorWidth = -128;
  /* Refresh requests the first refresh must see set: rebuild the display,
   * send the mark, post the title, re-position the view. */
  uint16_t viewMoved = 1;
  uint16_t markChanged = 1;
  uint16_t titleChanged = 1;
  uint16_t reposition = 1;
  /* Template values of the mark and current-line fields their own code
   * names: four words 1 and a byte pair 1, 3. */
  uint16_t markOnes[4] = {1, 1, 1, 1};
  uint8_t markPair[2] = {1, 3};
};

struct InstHandles {
  uint32_t *fileTable = nullptr;   /* entries: heap handles of the records */
  uint32_t *viewTable = nullptr;
  uint32_t *windowTable = nullptr;
  int32_t fileTableSize = 0, viewTableSize = 0, windowTableSize = 0;
  fhheap *heap = nullptr;   /* the instance's movable-block heap */
  /* LineTable bounds: highest allowed index (capacity - 1) and last used
   * index (-1 while the table is empty). */
  int32_t lineTableMax = 0;
  int32_t lineTableLast = -1;
  /* The current position, kept current by the line primitives after every
   * shift: the table index of the current view's cursor line and the
   * current file's line 0 (T+1) and bottom pseudo-line (B-1). */
  int32_t currentLine = 0;
  int32_t currentFirst = 0;
  int32_t currentBottom = 0;
  int16_t browseMode = 0;   /* while set the line primitives change nothing */
  int16_t blockMove = 0;    /* set while a column-block move runs */
  /* the attribute-class registry: its array (0 until first needed) and the
   * next free class id (taken as 64 while 0) */
  uint32_t classArray = 0;
  uint16_t nextClassId = 0;
};

/* The text-block allocator, fields in this order. */
struct InstOutput {
  uint8_t *limit = nullptr;        /* the next record must end at or below this */
  TextBlock *curBlock = nullptr;   /* block records are carved from */
  uint8_t *freePos = nullptr;      /* where the next record begins */
  LineRecord *lastRecord = nullptr;/* the record made last */
  TextBlock *firstBlock = nullptr; /* head of the chain; later blocks are spares */
  int16_t storeFull = 0;           /* -1 once a record could not be made */
  uint32_t garbage = 0;            /* bytes of records no entry refers to */
  int16_t reserve = 0;             /* 2 normally, 1,602 while bulk loading */
  int16_t compactionHeld = 0;      /* 1: nothing compacts (linestore_holdCompaction) */
};

struct InstLineTable {
  lstring **lines = nullptr;   /* entry i: the text of table line i's record */
  /* the shared case tables ("\SHAREMEM\ZYPGNLS"): 257-byte upper and lower maps */
  uint8_t *upperMap = nullptr;
  uint8_t *lowerMap = nullptr;
};
