/* The handle registry: slot allocation and reuse, lookups, creation and
 * destruction of files and views, the ring, and the small services. See
 * registry.h. */
#include "engine/store/registry.h"
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/lineprim.h"
#include "engine/store/arrays.h"
#include "engine/store/fileutil.h"
#include "engine/display/display.h"
#include "engine/display/htree.h"
#include "engine/interp/interp.h"


namespace {

// The creation functions return this value when no object could be made, and the lookups turn it
// down before they look at its kind bits.
const uint32_t kNone = HANDLE_NONE;
const int16_t RC_TOO_MANY_FILES = -277;

// The low two bits of an id are its kind and the bits above them give the slot. With a table of 8
// entries, id (11 << 2) | kind lands in slot 11 & 7 = 3. The mask works as a remainder only while
// the size is a power of two. The record found may carry another id, so callers have to compare
// it.
inline void *slotData(uint32_t *table, int32_t size, uint32_t id) {
  if (!table || size <= 0) return nullptr;
  uint32_t slot = (uint16_t)(id >> 2) & (uint32_t)(size - 1);
  return handle_data(table[slot]);
}

/* Every record kind keeps its u16 first word at +0 and its id at +4. */
inline uint16_t &firstWord(void *r) { return *(uint16_t *)r; }
inline uint32_t &recordId(void *r) { return *(uint32_t *)((uint8_t *)r + 4); }

// Records and tables keep heap handles as 32-bit numbers, so this round trip holds only while
// handle addresses fit into 32 bits.
inline uint32_t handleOf(fhhandle h) { return (uint32_t)(uintptr_t)h; }

/* The record that carries exactly this id, in use or not: only creation,
 * which fills a record before it marks it used, looks records up this way. */
ViewRecord *viewSlotRec(EditInstance *inst, uint32_t viewid) {
  // The kind bits are tested first because files, views and windows have tables of their own, and
  // the same slot number exists in each.
  if ((viewid & 3) != HANDLE_VIEW || viewid == kNone) return nullptr;
  ViewRecord *v = (ViewRecord *)slotData(inst->handles.viewTable, inst->handles.viewTableSize, viewid);
  // The whole id is compared because several ids share a slot. An id from an earlier use of the
  // slot fails here and does not reach its successor.
  return v && v->viewid == viewid ? v : nullptr;
}

// The file counterpart of viewSlotRec. It also finds a record whose kind is still 0, which
// makeFile needs between newFileId and setting the kind.
FileRecord *fileSlotRec(EditInstance *inst, uint32_t fileid) {
  if ((fileid & 3) != HANDLE_FILE || fileid == kNone) return nullptr;
  FileRecord *f = (FileRecord *)slotData(inst->handles.fileTable, inst->handles.fileTableSize, fileid);
  return f && f->fileid == fileid ? f : nullptr;
}

/* A destroyed object keeps its id until its slot is reused, but its handle
 * is unknown from the moment it was destroyed. */
ViewRecord *viewRec(EditInstance *inst, uint32_t viewid) {
  ViewRecord *v = viewSlotRec(inst, viewid);
  return v && v->inUse ? v : nullptr;
}

// The usual way to a file record. The pointer is good only until the next heap allocation, which
// may move the record, so callers keep the id and look it up again.
FileRecord *fileRec(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileSlotRec(inst, fileid);
  return f && f->kind != 0 ? f : nullptr;
}

/* The heap handle in the file table's entry for a fileid. */
uint32_t fileEntry(EditInstance *inst, uint32_t fileid) {
  // Returns the handle, not the record address: a handle stays valid when the heap moves the
  // block. The id is not compared, so the caller must know that the file exists.
  InstHandles &h = inst->handles;
  if (!h.fileTable || h.fileTableSize <= 0) return 0;
  return h.fileTable[(uint16_t)(fileid >> 2) & (uint32_t)(h.fileTableSize - 1)];
}

/* A counted string of `length` 0 in a block of its own. */
uint32_t newEmptyString(EditInstance *inst) {
  fhhandle h = nullptr;
  if (!inst->handles.heap || fhmalloc(inst->handles.heap, 4, &h) != 0 || !h) return 0;
  FHDATA(lstring, h)->length = 0;
  return handleOf(h);
}

// Sets the caller's handle to 0, so a second call on the same field does nothing.
void freeString(EditInstance *inst, uint32_t &handle) {
  if (handle && inst->handles.heap) fhfree(inst->handles.heap, (fhhandle)(uintptr_t)handle);
  handle = 0;
}

void startAttrCache(FileRecord *f) {
  for (int i = 0; i < FILE_ATTR_CACHE_SLOTS; i++) {
    f->attrCache[i].marker = 7;
    f->attrCache[i].slotWord = (uint16_t)(8 + i);
    f->attrCache[i].line = 0;
    f->attrCache[i].distance = 0;
  }
  f->attrCache[ATTRCACHE_GUARD] = AttrCacheSlot{0, 0, 0, 0};
}

/* Joins the view's ring neighbours and leaves it alone in a ring of its own. */
void unlinkFromRing(EditInstance *inst, ViewRecord *v) {
  // Both neighbours are looked up before anything is written. A view alone in its ring is its own
  // neighbour and skips the joining; a neighbour no longer in use also leaves the other links as
  // they are.
  ViewRecord *prev = viewRec(inst, v->prevInRing);
  ViewRecord *next = viewRec(inst, v->nextInRing);
  if (prev && next && prev != v) {
    prev->nextInRing = next->viewid;
    next->prevInRing = prev->viewid;
  }
  v->prevInRing = v->nextInRing = v->viewid;
}

/* Links `v` into the ring right after the current view, when one is in use. */
void linkAfterCurrent(EditInstance *inst, ViewRecord *v) {
  // Expects a view that stands alone, as newViewId leaves it. Without a usable current view it
  // stays alone.
  ViewRecord *cur = viewRec(inst, inst->window.currentViewid);
  if (!cur || !cur->inUse || cur == v) return;
  // The old successor is read before the links change. From A, B the result is A, v, B. If A was
  // alone, its successor is A itself and both links of A end up at v, a ring of two.
  ViewRecord *next = viewRec(inst, cur->nextInRing);
  if (!next) next = cur;
  v->prevInRing = cur->viewid;
  v->nextInRing = next->viewid;
  cur->nextInRing = v->viewid;
  next->prevInRing = v->viewid;
}

uint8_t newFileEofFlag(EditInstance *inst);

/* Name of at most FILE_NAME_MAX characters. */
void setName(FileRecord *f, const lstring *name) {
  // A null name counts as empty and a longer one is cut to the limit without notice.
  uint16_t n = name ? name->length : 0;
  if (n > FILE_NAME_MAX) n = FILE_NAME_MAX;
  if (n) memcpy(f->name, name->text, n);
  f->nameLength = n;
}

/* Upper-cased copy of a name without a final NUL character. */
void upperName(lstring *out, const char *text, uint16_t length, uint16_t max) {
  // The length is cut before the final NUL is looked for, so a NUL beyond the limit plays no part.
  // The file's stored name stays as it was, since only the copy is changed.
  if (length > max) length = max;
  if (length && text[length - 1] == '\0') length--;
  memcpy(out->text, text, length);
  out->length = length;
  lstrtranslate(out);
}

/* Height-tree records as the display side lays them out. */
using RunNode = HeightTreeNode;
using RunMetrics = HeightRunMetrics;
using RunGroup = HeightRunGroup;

}  // namespace

/* ---- slots ---- */

extern "C" void *allocIdSlot(EditInstance *inst, uint32_t **table, uint16_t recordSize,
                             int32_t *tableSize, uint16_t kind, int16_t *outcome) {
  // The record returned still has 0 in its first word and so still counts as free. The caller must
  // mark it used before asking for another slot of the same table, or the same record is handed
  // out again under a new id.
  fhheap *heap = inst->handles.heap;
  if (!heap) return nullptr;
  if (!*table) {
    uint32_t *t = (uint32_t *)mymalloc(HANDLE_TABLE_START * sizeof(uint32_t));
    if (!t) return nullptr;
    memset(t, 0, HANDLE_TABLE_START * sizeof(uint32_t));
    *table = t;
    *tableSize = HANDLE_TABLE_START;
  }
  // Each pass takes the first slot that is empty or holds a free record. When there is none the
  // table doubles and the search starts again, now with empty slots to find.
  for (;;) {
    uint32_t *t = *table;
    int32_t s = *tableSize;
    for (int32_t i = 0; i < s; i++) {
      if (!t[i]) {
        fhhandle h = nullptr;
        if (fhmalloc(heap, (int16_t)recordSize, &h) != 0 || !h) return nullptr;
        t[i] = handleOf(h);
        void *r = *h;
        memset(r, 0, recordSize);
        // The partner is the slot half a table away, which held the same ids before the last
        // doubling. Its id plus half the table size leads back to slot i: with size 16 and i = 3,
        // partner 11 holding number 11 gives 19, and 19 & 15 = 3. Without a partner the number is
        // size + i, here also 19.
        int32_t j = (i + s / 2) % s;
        void *partner = handle_data(t[j]);
        uint32_t id = partner ? recordId(partner) + (uint32_t)(s / 2) * 4u
                              : ((uint32_t)(s + i) << 2) | kind;
        recordId(r) = id;
        // Clearing the record already made this 0. It marks the slot as free until the caller has
        // finished filling it.
        firstWord(r) = 0;
        if (outcome) *outcome = SLOT_FRESH;
        return r;
      }
      void *r = handle_data(t[i]);
      if (firstWord(r) == 0) {
        // Adding the table size to the slot number keeps the slot but changes the id, so handles
        // to the previous object stop matching. With size 8, number 11 becomes 19 and both give
        // slot 3.
        uint32_t id = recordId(r) + (uint32_t)s * 4u;
        // When the id runs into the sign bit, only its slot and kind bits are kept and counting
        // starts over, so ids stay positive.
        if ((int32_t)id < 0) id &= (uint32_t)s * 4u - 1u;
        recordId(r) = id;
        if (outcome) *outcome = SLOT_REUSED;
        return r;
      }
    }
    /* Full: double in place; records whose id carries the bit s x 4 move to
     * the upper half, so that slot = (id >> 2) & (size - 1) keeps holding. */
    if (s >= HANDLE_TABLE_MAX) return nullptr;
    // The caller's table pointer and size are replaced only after the records have been moved, so
    // a failed growth leaves both as they were.
    uint32_t *grown = (uint32_t *)myrealloc(t, (uint16_t)(2 * s * sizeof(uint32_t)));
    if (!grown) return nullptr;
    memset(grown + s, 0, s * sizeof(uint32_t));
    for (int32_t i = 0; i < s; i++) {
      void *r = handle_data(grown[i]);
      // With size 8 growing to 16, number 11 has bit 8 set and moves from slot 3 to 11, while
      // number 19 has it clear and stays in 3. Only the handle moves; the record and its id are
      // unchanged.
      if (r && (recordId(r) & ((uint32_t)s * 4u))) {
        grown[i + s] = grown[i];
        grown[i] = 0;
      }
    }
    *table = grown;
    *tableSize = 2 * s;
  }
}

extern "C" uint32_t newFileId(EditInstance *inst) {
  // The kind is left at 0, so the file is unknown to fileRec and its slot is free until makeFile
  // sets the kind.
  int16_t outcome = 0;
  FileRecord *f = (FileRecord *)allocIdSlot(inst, &inst->handles.fileTable, sizeof(FileRecord),
                                            &inst->handles.fileTableSize, HANDLE_FILE, &outcome);
  if (!f) return kNone;
  f->kind = 0;
  // A reused record still holds the string handles of the destroyed file. They are kept here so
  // that makeFile can free them.
  if (outcome == SLOT_FRESH) f->fieldString = f->title = 0;
  return f->fileid;
}

extern "C" uint32_t newViewId(EditInstance *inst) {
  // The view starts out not in use, alone in the ring and as the only view in its file's chain.
  // The caller sets the file and marks it used.
  ViewRecord *v = (ViewRecord *)allocIdSlot(inst, &inst->handles.viewTable, sizeof(ViewRecord),
                                            &inst->handles.viewTableSize, HANDLE_VIEW, nullptr);
  if (!v) return kNone;
  v->inUse = 0;
  v->cursorColumn = 1;
  v->cursorOffset = 0;
  v->wantedColumn = 1;
  v->cursorLine = -1;
  v->fileid = 0;
  v->fileHandle = 0;
  v->nextViewOfFile = v->viewid;
  v->topLine = 0;
  v->pixelOffset = 0;
  v->hscroll = 1;
  v->prevInRing = v->nextInRing = v->viewid;
  return v->viewid;
}

extern "C" uint32_t newWindowId(EditInstance *inst) {
  WindowRecord *w = (WindowRecord *)allocIdSlot(inst, &inst->handles.windowTable,
                                                sizeof(WindowRecord),
                                                &inst->handles.windowTableSize, HANDLE_WINDOW,
                                                nullptr);
  if (!w) return kNone;
  // The id lies inside the record, so it is saved across the clearing; windowFromId would
  // otherwise not find the window again.
  uint32_t id = w->windowid;
  memset(w, 0, sizeof *w);
  w->windowid = id;
  w->width = w->height = 1;
  w->textColour = 15;
  w->secondColour = 0x71;
  w->lastCursor.height = -50;
  w->lastScroll.pixelOffset = -50;
  w->lastMark.firstLine = 3;
  return id;
}

/* ---- lookups ---- */

extern "C" FileRecord *fileFromId(EditInstance *inst, uint32_t id) {
  // Accepts a file id or a view id and follows a view to its file. A window id is a caller's error
  // and is reported through whoops.
  if (id == kNone) return nullptr;
  switch (id & 3) {
    case HANDLE_FILE:
      return fileRec(inst, id);
    case HANDLE_VIEW: {
      ViewRecord *v = viewRec(inst, id);
      return v ? fileRec(inst, v->fileid) : nullptr;
    }
    default:
      whoops();
      return nullptr;
  }
}

// A view id is answered directly, whatever the mode. For a file id, mode 0 gives nothing, mode 2
// prefers the current view when it shows that file, and other modes give the file's first view.
extern "C" ViewRecord *viewFromId(EditInstance *inst, uint32_t id, int16_t mode) {
  if (id == kNone) return nullptr;
  switch (id & 3) {
    case HANDLE_VIEW:
      return viewRec(inst, id);
    case HANDLE_FILE: {
      if (mode == 0) return nullptr;
      FileRecord *f = fileRec(inst, id);
      if (!f) return nullptr;
      if (mode == 2) {
        ViewRecord *cur = viewRec(inst, inst->window.currentViewid);
        if (cur && cur->inUse && cur->fileid == id) return cur;
      }
      return viewRec(inst, f->firstViewid);
    }
    case HANDLE_WINDOW:
      whoops();
      return nullptr;
    default:
      return nullptr;
  }
}

extern "C" WindowRecord *windowFromId(EditInstance *inst, uint32_t id) {
  if (id == kNone) return nullptr;
  if ((id & 3) != HANDLE_WINDOW) {
    whoops();
    return nullptr;
  }
  WindowRecord *w =
      (WindowRecord *)slotData(inst->handles.windowTable, inst->handles.windowTableSize, id);
  // Unlike files and views, a window is matched by its id alone. newWindowId leaves the first word
  // at 0, so an in-use test would turn down a window just made.
  return w && w->windowid == id ? w : nullptr;
}

// Meant for walking the table by number. The slot wraps at the table size, and records of
// destroyed files are returned too, so the caller has to test the kind.
extern "C" FileRecord *fileAtSlot(EditInstance *inst, int32_t slot) {
  InstHandles &h = inst->handles;
  if (!h.fileTable || h.fileTableSize <= 0) return nullptr;
  return (FileRecord *)handle_data(h.fileTable[(uint32_t)slot & (uint32_t)(h.fileTableSize - 1)]);
}

// As fileAtSlot, for views: the caller has to test inUse.
extern "C" ViewRecord *viewAtSlot(EditInstance *inst, int32_t slot) {
  InstHandles &h = inst->handles;
  if (!h.viewTable || h.viewTableSize <= 0) return nullptr;
  return (ViewRecord *)handle_data(h.viewTable[(uint32_t)slot & (uint32_t)(h.viewTableSize - 1)]);
}

/* ---- files ---- */

namespace {

uint8_t newFileEofFlag(EditInstance *inst) { return (inst->interp.moduleOptions & 4) ? 1 : 0; }

}  // namespace

namespace {

/* createFile; *noSlot := 1 when no file or view slot could be had. */
uint32_t makeFile(EditInstance *inst, const lstring *name, int *noSlot) {
  *noSlot = 1;
  // If the view slot cannot be had, the file record needs no undoing: its kind is still 0, so the
  // next newFileId can take it.
  uint32_t fid = newFileId(inst);
  if (fid == kNone) return kNone;
  uint32_t vid = newViewId(inst);
  if (vid == kNone) return kNone;
  FileRecord *f = fileSlotRec(inst, fid);
  ViewRecord *v = viewSlotRec(inst, vid);
  if (!f || !v) return kNone;
  *noSlot = 0;

  setName(f, name);
  // Set early because the fileRec calls below, also those inside setModifyCount, know the file
  // only when its kind is not 0.
  f->kind = 1;
  f->displayFlags = 0;
  // Both bounds lie outside the file, so the line count is bottomBound - topBound - 1, here 0. The
  // file is placed behind the last line of the table.
  f->topBound = inst->handles.lineTableLast;
  f->bottomBound = f->topBound + 1;
  f->eofFlag = newFileEofFlag(inst);
  f->lineRefs[0] = f->lineRefs[1] = f->lineRefs[2] = 0;
  f->positionGeneration = f->heightGeneration = 3;
  f->firstViewid = vid;
  f->tabCount = FILE_TAB_STOPS;
  // Gives tab stops at columns 1, 9, 17 and so on.
  for (int i = 0; i < FILE_TAB_STOPS; i++) f->tabs[i] = (uint16_t)(1 + 8 * i);
  f->undoInfo = 0;
  f->heightTree = 0;
  startAttrCache(f);
  f->keysetIndex = 0;
  f->ringVisible = 1;
  f->leftMargin = 1;
  f->rightMargin = FILE_RIGHT_MARGIN;
  f->paragraphMargin = 1;
  f->modifyThreshold = 0;
  f->modifyCountAtEntries = 0;
  f->keptFileHandle = 0;
  f->fontIndex = 1;
  const int32_t *widths = font_widthTable(inst, 1);
  // Without a width table for font 1 a blank counts as one unit wide.
  f->blankWidth = widths ? (uint16_t)widths[' '] : 1;
  f->codePage = FILE_CODE_PAGE;
  f->eaBuffer = 0;
  f->cursorColumn = 1;
  // undoInfo is 0 at this point, so this only clears the count and the saved undo state.
  setModifyCount(inst, fid, 0);

  /* The strings may move the records: fetch them again afterwards. */
  freeString(inst, f->fieldString);
  // These may be strings left from the file that used the slot before; on a fresh record both are
  // 0 and nothing is freed.
  freeString(inst, f->title);
  uint32_t fieldString = newEmptyString(inst);
  uint32_t title = newEmptyString(inst);
  f = fileRec(inst, fid);
  // The view is not marked used yet, so viewRec would not find it.
  v = viewSlotRec(inst, vid);
  f->fieldString = fieldString;
  f->title = title;

  v->inUse = 1;
  v->fileid = fid;
  // The view keeps the file's heap handle and not its address, so it still reaches the record
  // after the heap has moved it.
  v->fileHandle = fileEntry(inst, fid);
  v->nextViewOfFile = vid;
  linkAfterCurrent(inst, v);

  // Inserts the top-of-file line. The file and view are complete by now, so on failure destroyFile
  // can take both apart.
  if (line_insert(inst, (const lstring *)&inst->fileTexts.top, f->bottomBound, fid, nullptr,
                  nullptr, TERM_NEWFILE) != 0) {
    destroyFile(inst, fid);
    inst->options.instanceRc = RC_NOT_ENOUGH_MEMORY;
    return kNone;
  }
  f = fileRec(inst, fid);
  f->cursorColumn = 1;
  return vid;
}

}  // namespace

extern "C" uint32_t createFile(EditInstance *inst, const lstring *name) {
  int noSlot;
  return makeFile(inst, name, &noSlot);
}

namespace {
// Laid out like a counted string so that it can be cast to one. The length of 9 leaves out the
// closing NUL.
const struct {
  uint16_t length;
  char text[10];
} kUntitled = {9, ".Untitled"};
}  // namespace

// True for an empty name, a lone NUL or exactly the default name, with or without a final NUL. The
// comparison is case-sensitive.
bool file_isUntitled(const FileRecord *f) {
  uint16_t n = f->nameLength;
  if (n && f->name[n - 1] == '\0') n--;
  return n == 0 || (n == kUntitled.length && memcmp(f->name, kUntitled.text, n) == 0);
}

extern "C" uint32_t newFileNamed(EditInstance *inst, const lstring *name) {
  if (!name || name->length == 0 || name->text[0] == '\0') name = (const lstring *)&kUntitled;
  int noSlot;
  uint32_t vid = makeFile(inst, name, &noSlot);
  if (vid == kNone) {
    // When a slot was had but the top line failed, makeFile has already set its own return code,
    // which must not be overwritten.
    if (noSlot) inst->options.instanceRc = RC_TOO_MANY_FILES;
    return kNone;
  }
  ViewRecord *v = viewRec(inst, vid);
  uint32_t fid = v->fileid;
  static const lstring *const kEmpty = (const lstring *)"\0\0";
  FileRecord *f = fileRec(inst, fid);
  // Adds an empty line and then the bottom-of-file line, each at the file's current end. The
  // second bound is read through a new lookup because the first insert may change both the bound
  // and the record's place.
  if (line_insert(inst, kEmpty, f->bottomBound, fid, nullptr, nullptr, TERM_NEWFILE) != 0 ||
      line_insert(inst, (const lstring *)&inst->fileTexts.bottom, fileRec(inst, fid)->bottomBound,
                  fid, nullptr, nullptr, TERM_NEWFILE) != 0) {
    destroyFile(inst, fid);
    inst->options.instanceRc = RC_NOT_ENOUGH_MEMORY;
    return kNone;
  }
  viewRec(inst, vid)->cursorLine = 1;
  // Built only after the inserts, since the tree takes its line count from the file's bounds.
  file_buildHeightTree(inst, fid);
  uint32_t info = createFileUndo(inst);
  f = fileRec(inst, fid);
  f->undoInfo = info;
  // With undoInfo now set, this also starts a new undo state and records it as the saved one, so
  // the file counts as unmodified in spite of the inserts above.
  setModifyCount(inst, fid, 0);
  f = fileRec(inst, fid);
  f->modifyCountAtEntries = 0;
  startAttrCache(f);
  return vid;
}

// Makes one leaf covering all lines of the file, linked to a metrics block and a group that points
// back to it. If memory runs out, the file's heightTree is left untouched.
extern "C" void file_buildHeightTree(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileRec(inst, fileid);
  if (!f) return;
  uint32_t root = newRunNode(inst);
  if (!root) return;
  uint32_t metricsHandle = 0, groupHandle = 0;
  RunMetrics *m = (RunMetrics *)htree_allocLeafInfo(inst, &metricsHandle);
  if (!m || htree_allocNode(inst, &groupHandle) != 0 || !groupHandle) {
    /* No tree: give back what was made. */
    if (metricsHandle) fhfree(inst->handles.heap, (fhhandle)(uintptr_t)metricsHandle);
    if (groupHandle) fhfree(inst->handles.heap, (fhhandle)(uintptr_t)groupHandle);
    fhfree(inst->handles.heap, (fhhandle)(uintptr_t)root);
    return;
  }
  // Addresses are taken only after the last of the three allocations, because each allocation may
  // move the earlier blocks. That is why the metrics pointer is fetched again below.
  f = fileRec(inst, fileid);
  RunNode *n = (RunNode *)handle_data(root);
  // The bounds themselves are not lines. A new file with its top, empty and bottom line gives 3,
  // and the split below then gets 2.
  int32_t count = f->bottomBound - f->topBound - 1;
  n->count = count;
  n->metrics = metricsHandle;
  n->kind = 1;
  m = (RunMetrics *)handle_data(metricsHandle);
  m->next = 0;
  m->y = 0;
  m->group = groupHandle;
  m->height = 210;
  m->heightStamp = m->positionStamp = 0;
  RunGroup *g = (RunGroup *)handle_data(groupHandle);
  g->zero = g->unused = 0;
  g->firstRun = root;
  f->heightTree = root;
  htree_splitLeaf(inst, root, count - 1);
  htree_noteLeaf(inst, root, fileid);
}

extern "C" void destroyFile(EditInstance *inst, uint32_t fileid) {
  if ((int32_t)fileid < 0) return;
  FileRecord *f = fileRec(inst, fileid);
  if (!f || f->kind == 0) return;
  if (f->keptFileHandle) {
    closefh(f->keptFileHandle);
    f->keptFileHandle = 0;
  }
  if (f->eaBuffer) {
    myfree((void *)(uintptr_t)f->eaBuffer);
    f->eaBuffer = 0;
  }
  InstHandles &h = inst->handles;
  // The whole table is searched, so views made by cloneView go too. Each is unlinked while the
  // file's remaining views are still in use; if all were marked free first, neighbouring views of
  // this file could not be looked up and the ring would not be closed around them.
  for (int32_t i = 0; h.viewTable && i < h.viewTableSize; i++) {
    ViewRecord *v = (ViewRecord *)handle_data(h.viewTable[i]);
    if (!v || !v->inUse || v->fileid != fileid) continue;
    unlinkFromRing(inst, v);
    v->inUse = 0;
  }
  uint32_t tree = f->heightTree, undo = f->undoInfo;
  // The handles are taken out of the record before they are freed, so code that reaches the file
  // meanwhile does not find freed blocks.
  f->heightTree = f->undoInfo = 0;
  freeHeightTree(inst, tree);
  destroyFileUndo(inst, undo);
  f = fileRec(inst, fileid);
  // A difference of 1 means there are no lines between the bounds, and then there is no range to
  // delete.
  if (f->bottomBound - f->topBound > 1)
    lines_delete(inst, f->topBound + 1, f->bottomBound - 1, fileid);
  f = fileRec(inst, fileid);
  // Done last, because the lookups between the steps find the file only while its kind is not 0.
  // The id and the two string handles stay in the record until the slot is reused.
  f->kind = 0;
  inst->window.repaintAll = 1;
}

// Accepts a view id or a file id; for a file its first view is copied. The copy shares the file
// and takes over cursor and scroll position, after which the two views move independently.
extern "C" uint32_t cloneView(EditInstance *inst, uint32_t id) {
  ViewRecord *src = viewFromId(inst, id, 1);
  if (!src || !src->inUse) return kNone;
  uint32_t srcId = src->viewid;
  uint32_t vid = newViewId(inst);
  if (vid == kNone) return kNone;
  // Making the new view may move the records, so the source is looked up again by the id saved
  // before.
  src = viewRec(inst, srcId);
  ViewRecord *v = viewSlotRec(inst, vid);
  v->inUse = 1;
  v->fileid = src->fileid;
  v->fileHandle = src->fileHandle;
  v->cursorColumn = src->cursorColumn;
  v->cursorOffset = src->cursorOffset;
  v->wantedColumn = src->wantedColumn;
  v->cursorLine = src->cursorLine;
  v->topLine = src->topLine;
  v->pixelOffset = src->pixelOffset;
  v->hscroll = src->hscroll;
  // The copy goes into the file's chain of views right after its source, but into the ring after
  // the current view, which may be another one.
  v->nextViewOfFile = src->nextViewOfFile;
  src->nextViewOfFile = vid;
  linkAfterCurrent(inst, v);
  return vid;
}

/* ---- names and counts ---- */

namespace {

// Compares upper-cased names in slot order and answers with the first match. When nothing matches,
// fileid is left unchanged.
int16_t findNamed(EditInstance *inst, const lstring *name, uint32_t *fileid, int16_t part,
                  bool ringOnly) {
  lstring want, have;
  upperName(&want, name->text, name->length, 258);
  InstHandles &h = inst->handles;
  for (int32_t i = 0; h.fileTable && i < h.fileTableSize; i++) {
    FileRecord *f = (FileRecord *)handle_data(h.fileTable[i]);
    if (!f || f->kind == 0) continue;
    if (ringOnly && (f->kind & FILE_KIND_ARRAY)) continue;
    upperName(&have, f->name, f->nameLength, FILE_NAME_MAX);
    bool match = have.length == want.length && memcmp(have.text, want.text, want.length) == 0;
    if (!match && part && want.length) {
      int16_t pos = lstrpos(1, &want, &have);
      // A partial name must start the file name or follow a backslash, but need not reach the end.
      // FOO is found in C:\FOO.TXT at position 4, and the character before it is text[2] because
      // positions are 1-based and text is 0-based.
      match = pos == 1 || (pos > 1 && have.text[pos - 2] == '\\');
    }
    if (match) {
      *fileid = f->fileid;
      return 1;
    }
  }
  return 0;
}

}  // namespace

extern "C" int16_t findFileByName(EditInstance *inst, const lstring *name, uint32_t *fileid,
                                  int16_t part) {
  return findNamed(inst, name, fileid, part, false);
}

extern "C" int16_t findRingFileByName(EditInstance *inst, const lstring *name, uint32_t *fileid) {
  return findNamed(inst, name, fileid, 0, true);
}

extern "C" uint16_t countObjects(EditInstance *inst, int16_t what) {
  InstHandles &h = inst->handles;
  if (what == COUNT_FILE_TABLE_SIZE) return (uint16_t)h.fileTableSize;
  if (what == COUNT_FILES_IN_USE || what == COUNT_RING_TEXT_FILES) {
    uint16_t n = 0;
    for (int32_t i = 0; h.fileTable && i < h.fileTableSize; i++) {
      FileRecord *f = (FileRecord *)handle_data(h.fileTable[i]);
      if (!f || f->kind == 0) continue;
      // The text-file count wants a kind of exactly 1, so a file with further kind bits set is
      // left out.
      if (what == COUNT_FILES_IN_USE || (f->kind == 1 && f->ringVisible == 1)) n++;
    }
    return n;
  }
  ViewRecord *cur = viewRec(inst, inst->window.currentViewid);
  if (!cur) return 0;
  // Any other request counts views in the ring, so a file shown in two views counts twice. The
  // current view counts even when its file is hidden from the ring.
  uint16_t n = 1;
  uint32_t start = cur->viewid;
  ViewRecord *v = viewRec(inst, cur->nextInRing);
  /* A broken ring cannot hold more views than the table. */
  for (int32_t steps = 0; v && v->viewid != start && steps < h.viewTableSize; steps++) {
    FileRecord *f = fileRec(inst, v->fileid);
    if (f && f->ringVisible) n++;
    v = viewRec(inst, v->nextInRing);
  }
  return n;
}

/* ---- modification count ---- */

/* Counting alone never makes a changed file unmodified: past 65,535 the
 * count goes on at 1; only a save or an explicit reset gives 0. */
extern "C" uint16_t nextModifyCount(uint16_t count) {
  return count == 0xFFFF ? 1 : (uint16_t)(count + 1);
}

extern "C" void bumpModifyCount(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileRec(inst, fileid);
  if (f) f->modifyCount = nextModifyCount(f->modifyCount);
}

extern "C" uint16_t queryModifyCount(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileRec(inst, fileid);
  return f ? f->modifyCount : 0;
}

extern "C" void setModifyCountRaw(FileRecord *file, uint16_t count) {
  if (file) file->modifyCount = count;
}

// A count of 0 declares the file unmodified and therefore also records the current undo state as
// the saved one. Other counts leave that record alone.
extern "C" void setModifyCount(EditInstance *inst, uint32_t fileid, uint16_t count) {
  FileRecord *f = fileRec(inst, fileid);
  if (!f) return;
  f->modifyCount = count;
  if (count != 0) return;
  if (f->undoInfo) {
    newUndoStateIfCurrent(inst, fileid);
    // Starting an undo state may move the file record, so it is fetched again before the
    // generation is stored.
    f = fileRec(inst, fileid);
    f->savedUndoState = (uint32_t)inst->settings.editGeneration;
  } else {
    f->savedUndoState = 0;
  }
}

/* ---- current file ---- */

extern "C" const lstring *currentFileName(EditInstance *inst) {
  static const uint16_t empty[2] = {0, 0};
  // Only a file id is accepted here. A view id, or the id of a destroyed file, gives the empty
  // name.
  FileRecord *f = fileRec(inst, (uint32_t)inst->mark.commandFileid);
  return f && f->kind ? file_name(f) : (const lstring *)empty;
}

// Takes a file or view id, with 0 standing for the command file.
extern "C" void activateFile(EditInstance *inst, uint32_t fileid) {
  if (fileid == 0) fileid = (uint32_t)inst->mark.commandFileid;
  curline_release(inst);
  // Mode 2 keeps the current view when it already shows the file, so activating that file does not
  // jump to its first view. If no view is found, the screen is still repainted.
  ViewRecord *v = viewFromId(inst, fileid, 2);
  if (v) act_view(inst, v->viewid, 0);
  inst->window.repaintAll = 1;
  screen_refresh(inst);
}
