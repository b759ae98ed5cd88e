/* FileRecord (584 bytes), ViewRecord (72 bytes) and WindowRecord (104
 * bytes): a file of the ring, a view on it and the window that shows views,
 * each a movable block of the instance heap reached through the
 * handle tables. Fields are in the registry's order with natural alignment;
 * the tail pads each record to its fixed size, so fields may be added
 * without changing it. Handles are u32 (the address of a heap slot; the slot
 * holds the block's data address). The display side reads the display
 * flags, the line-reference lists, the two generations and the height
 * tree; the line store reads the bounds. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/store/lstring.h"

struct EditInstance;

enum {
  FILE_RECORD_SIZE = 584,
  VIEW_RECORD_SIZE = 72,
  FILE_NAME_MAX = 260,
  FILE_TAB_STOPS = 32,
  FILE_ATTR_CACHE_SLOTS = 7
};

/* Handle kinds in the low two bits. */
enum { HANDLE_FILE = 0, HANDLE_VIEW = 1, HANDLE_WINDOW = 2 };

/* Display flags of a file. */
enum {
  FILE_DISP_OWN = 1,        /* the display side's */
  FILE_DISP_ATTRS = 2,      /* keeps attribute records; changed-line list kept */
  FILE_DISP_PROPORTIONAL = 4
};

/* Kinds of the display side's line-reference lists. */
enum { LINEREF_CHANGED = 1, LINEREF_EARLIEST_RUN = 2, LINEREF_THIRD = 3 };

/* A slot of the attribute-search cache: the tag lines covered by it carry,
 * the next label it hands out, its reach (a file line) and its distance.
 * A line's label l refers to slot l mod 8; slot 7 is the guard, whose tag 0
 * no label 7 (the label of every new line) ever matches. */
struct AttrCacheSlot {
  uint16_t marker;     /* the tag: 7 at creation */
  uint16_t slotWord;   /* the counter: 8 + slot at creation */
  int32_t line;
  uint32_t distance;
};
enum { ATTRCACHE_GUARD = FILE_ATTR_CACHE_SLOTS, ATTRCACHE_EMPTY_TAG = 7 };

struct FileRecordFields {
  uint16_t kind;                 /* 0 free, 1 text, 4 named array; +2 renamed */
  uint32_t fileid;
  uint16_t displayFlags;
  uint32_t firstViewid;
  uint32_t lineRefs[3];          /* heads of the line-reference lists (heap handles) */
  uint16_t positionGeneration;   /* odd: cached positions stale; 3 at creation */
  uint16_t heightGeneration;     /* odd: cached heights stale; 3 at creation */
  uint32_t undoInfo;             /* FileUndoInfo handle */
  uint32_t savedUndoState;
  AttrCacheSlot attrCache[FILE_ATTR_CACHE_SLOTS + 1];  /* seven slots and the guard */
  uint16_t modifyCount;
  uint32_t heightTree;           /* root handle, 0: no tree */
  int32_t topBound;              /* exclusive bounds in the LineTable */
  int32_t bottomBound;
  uint16_t nameLength;           /* the name as a counted string */
  char name[FILE_NAME_MAX];
  uint16_t cursorColumn;
  uint32_t fieldString;
  uint16_t keptFileHandle;
  uint16_t blankWidth;
  uint16_t fontIndex;
  uint16_t keysetIndex;
  uint16_t modifyThreshold;
  uint8_t tabCount;
  uint8_t eofFlag;
  uint16_t tabs[FILE_TAB_STOPS];
  uint16_t leftMargin, rightMargin, paragraphMargin;
  uint16_t modifyCountAtEntries;
  uint16_t ringVisible;
  uint32_t codePage;
  uint32_t eaBuffer;
  uint32_t title;
};

struct FileRecord : FileRecordFields {
  uint8_t tail_[FILE_RECORD_SIZE - sizeof(FileRecordFields)];
};
static_assert(sizeof(FileRecord) == FILE_RECORD_SIZE, "FileRecord is 584 bytes");
static_assert(offsetof(FileRecordFields, fileid) == 4, "fileid after the kind word");
static_assert(offsetof(FileRecordFields, lineRefs) == 16, "line-reference heads");
static_assert(offsetof(FileRecordFields, attrCache) == 40, "attribute-search cache");
static_assert(offsetof(FileRecordFields, modifyCount) == 136, "the guard before the count");
static_assert(offsetof(FileRecordFields, topBound) == 144, "line bounds");
static_assert(offsetof(FileRecordFields, nameLength) == 152, "name");

struct ViewRecordFields {
  uint16_t inUse;
  uint32_t viewid;
  int16_t cursorColumn;
  int16_t cursorOffset;
  int16_t wantedColumn;
  int32_t cursorLine;        /* file-relative */
  uint32_t fileid;
  uint32_t fileHandle;       /* the file's table entry */
  uint32_t nextViewOfFile;
  int32_t topLine;
  int32_t pixelOffset;
  int16_t hscroll;
  uint32_t prevInRing;
  uint32_t nextInRing;
};

struct ViewRecord : ViewRecordFields {
  uint8_t tail_[VIEW_RECORD_SIZE - sizeof(ViewRecordFields)];
};
static_assert(sizeof(ViewRecord) == VIEW_RECORD_SIZE, "ViewRecord is 72 bytes");
static_assert(offsetof(ViewRecordFields, cursorLine) == 16, "cursor line");

/* The last display packets a window was sent, kept in its WindowRecord so
 * that the refresh sends only what changed. */
struct CursorPacket {
  int32_t xLeft;
  int32_t unused;
  int32_t xRight;
  int32_t height;
};
static_assert(sizeof(CursorPacket) == 16, "CursorPacket is 16 bytes");

struct ScrollPacket {
  int32_t pixelOffset;
  int32_t topLine;
  int32_t hOffset;
};
static_assert(sizeof(ScrollPacket) == 12, "ScrollPacket is 12 bytes");

struct MarkPacket {
  int32_t firstLine;
  int32_t lastLine;
  int32_t firstOffset;
  int32_t lastOffset;
  uint16_t firstX;
  uint16_t lastX;
  uint8_t kind;
  uint8_t colour;
  uint8_t reserved[2];
};
static_assert(sizeof(MarkPacket) == 24, "MarkPacket is 24 bytes");

struct StatusSnapshot {
  uint8_t insertMode;
  uint8_t modifiedLow;
  uint8_t charAtCursor;
  uint8_t reserved;
  uint16_t modifyCount;
  uint16_t filesShown;
  int32_t cursorLine;
  int32_t cursorColumn;
  int32_t lineCount;
};
static_assert(sizeof(StatusSnapshot) == 20, "StatusSnapshot is 20 bytes");

enum { WINDOW_RECORD_SIZE = 104 };

/* WindowRecord (104 bytes): what one edit window shows. */
struct WindowRecord {
  uint16_t first;              /* 0: nothing marks a window record as used */
  uint32_t windowid;
  uint32_t currentViewid;
  uint32_t editWindow;
  uint16_t width, height;      /* window size in pixels, at least 1 */
  uint8_t textColour;          /* 15 at creation */
  uint8_t secondColour;
  CursorPacket lastCursor;     /* height -50 at creation: the first refresh differs */
  ScrollPacket lastScroll;     /* pixel offset -50 at creation */
  MarkPacket lastMark;         /* first byte 3 at creation */
  uint8_t ringFlag;            /* the last ring flag sent */
  uint8_t pad_;
  uint16_t filesShown;
  StatusSnapshot status;
  uint32_t displayState;
};
static_assert(sizeof(WindowRecord) == WINDOW_RECORD_SIZE, "WindowRecord is 104 bytes");
static_assert(offsetof(WindowRecord, windowid) == 4, "window id after the first word");
static_assert(offsetof(WindowRecord, lastCursor) == 24, "cursor packet");
static_assert(offsetof(WindowRecord, displayState) == 100, "display state last");

/* The data of a heap handle: a handle is the address of a slot that holds
 * the block's current data address. */
inline void *handle_data(uint32_t handle) {
  return handle ? (void *)(uintptr_t) * (uint32_t *)(uintptr_t)handle : nullptr;
}

/* Lookups of the handle registry (its own file defines them). C names, so
 * that a differing declaration is an error instead of an overload. */
extern "C" {
FileRecord *fileFromId(EditInstance *inst, uint32_t id);
ViewRecord *viewFromId(EditInstance *inst, uint32_t id, int16_t mode);
WindowRecord *windowFromId(EditInstance *inst, uint32_t id);
}
