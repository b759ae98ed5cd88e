/* File and view fields by number: one numbered interface to the settings of
 * a file, of a view on it and of the edit window, for macros (queryField,
 * setField, fileid) and for other programs (the three Ktk field exports). */
#include "engine/interp/interp_internal.h"
#include <stdio.h>
#include "engine/store/registry.h"
#include "engine/store/curline.h"
#include "engine/store/lineprim.h"
#include "engine/store/linestore.h"
#include "engine/store/fileutil.h"
#include "engine/store/heap.h"
#include "engine/editing/charmark.h"
#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/editing/editing.h"

/* The attribute positions' normaliser; until it is in the library the
 * cursor offset is normalised as on a line without records. */
extern "C" __attribute__((weak)) void lco_locate(LcoPosition *pos, AttrRecord **rec,
                                                 AttrRecord *first, AttrRecord *end,
                                                 int16_t *exists);

/* Window side: while set, the window paints its pending updates before
 * every scroll. One byte for the whole process. */
extern "C" WOLQ_API uint8_t g_paintBeforeScroll;
// Fields 49 of field_query and field_set read and write this byte, so a value set through one view
// holds for the other instances in the process too.
uint8_t g_paintBeforeScroll = 0;

// The two FIELD_NO values are results of field_query, which raises nothing itself; its callers
// turn them into an RC code or hand them on. The RC values are raised as macro errors.
enum : int16_t {
  FIELD_STRING_TYPE = 2,
  FIELD_NO_QUERY = -2,
  FIELD_NO_VIEW = -3,
  RC_NO_KEYSET_NAMED = -321,
  RC_LINE_NUMBER = -323,
  RC_INVALID_VIEWID = -343,
  RC_MARGINS = -271,
  RC_TABS = -272
};

namespace {

// How op_setField turns the operand's text into the value for field_set: G_STRING passes the
// address of a counted string, G_LONG insists on a valid number, G_SHORT takes 0 for text that is
// none, and G_REFUSED raises an error.
enum Group { G_STRING, G_REFUSED, G_LONG, G_SHORT };

// Must agree with the cases of field_set: a number up to 57 that is not listed here counts as
// G_SHORT, so a new string or long field has to be added to its list, or its text is converted the
// wrong way.
Group groupOf(int16_t field) {
  switch (field) {
    case 4: case 7: case 11: case 16: case 17: case 36: case 50: case 51:
      return G_STRING;
    case 5: case 10: case 12: case 13: case 14: case 15: case 18: case 19: case 22: case 25:
    case 26: case 27: case 28: case 30: case 31: case 37: case 43: case 44: case 52:
      return G_REFUSED;
    case 6: case 32: case 39: case 40: case 42: case 47: case 48: case 55: case 56: case 57:
      return G_LONG;
    default:
      return field < 0 || field > 57 ? G_REFUSED : G_SHORT;
  }
}

/* The view an id names: a view, or for a fileid the current view when it
 * shows that file, else the file's first view; NULL unless in use. */
ViewRecord *fieldView(EditInstance *inst, uint32_t id) {
  // An id of 0 stands for the current view, for queries and settings alike.
  if (id == 0) id = inst->window.currentViewid;
  ViewRecord *v = viewFromId(inst, id, 2);
  return v && v->inUse ? v : nullptr;
}

// NULL when the instance has no window, marked by an id of all ones; windowWidth and windowHeight
// then fall back on the sizes kept in the instance.
WindowRecord *currentWindow(EditInstance *inst) {
  return inst->window.windowId == 0xFFFFFFFFu ? nullptr : windowFromId(inst, inst->window.windowId);
}
int32_t windowWidth(EditInstance *inst) {
  WindowRecord *w = currentWindow(inst);
  return w ? w->width : inst->window.widthPixels;
}
int32_t windowHeight(EditInstance *inst) {
  WindowRecord *w = currentWindow(inst);
  return w ? w->height : inst->window.rows;
}

// At least 1, because the callers divide by it; blankOf keeps the same rule for the width of a
// blank.
int32_t lineHeightOf(EditInstance *inst, FileRecord *f) {
  int32_t h = 0;
  font_lineHeight(inst, (int16_t)f->fontIndex, &h);
  return h > 0 ? h : 1;
}
int32_t blankOf(FileRecord *f) { return f->blankWidth ? f->blankWidth : 1; }

bool isCurrentFile(EditInstance *inst, FileRecord *f) {
  return f->fileid == inst->window.currentFileid;
}

/* The counted string behind a heap handle ("" for none). */
const lstring *heapString(uint32_t handle) {
  // One shared empty string lets callers read the result without a null test. A real result points
  // into the heap and goes stale once replaceHeapString frees that string.
  static const lstring empty = {};
  const lstring *s = static_cast<const lstring *>(handle_data(handle));
  return s ? s : &empty;
}

/* Replaces the counted string behind *handle of file fileid with at most
 * max characters of text; 0 or -270. */
int16_t replaceHeapString(EditInstance *inst, uint32_t fileid, size_t which, const lstring *text,
                          uint16_t max) {
  // The new string is allocated and filled before the old one is freed, so a failed allocation
  // leaves the field as it was, and text may even be the old string itself. The two extra bytes
  // hold the length word.
  uint16_t n = text->length > max ? max : text->length;
  fhhandle h = nullptr;
  if (!inst->handles.heap || fhmalloc(inst->handles.heap, (int16_t)(n + 2), &h) != 0 || !h)
    return RC_NOT_ENOUGH_MEMORY;
  lstring *s = FHDATA(lstring, h);
  s->length = n;
  memcpy(s->text, text->text, n);
  FileRecord *f = fileFromId(inst, fileid);
  // The parameter which is the byte offset of the handle inside the file record, as offsetof gives
  // it for fieldString and title.
  uint32_t *slot = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(f) + which);
  if (*slot) fhfree(inst->handles.heap, (fhhandle)(uintptr_t)*slot);
  *slot = (uint32_t)(uintptr_t)h;
  return 0;
}

void repaintAll(EditInstance *inst) { inst->window.repaintAll = 1; }

/* Moves view `moved` out of the ring and back in after (before) `at`. */
void ringMove(EditInstance *inst, ViewRecord *at, uint32_t movedId, bool after) {
  // A view cannot be its own neighbour: unlinking it first would leave nothing in the ring to link
  // it back to.
  if (at->viewid == movedId) return;
  ViewRecord *m = viewFromId(inst, movedId, 0);
  if (!m) return;
  /* unlink */
  ViewRecord *p = viewFromId(inst, m->prevInRing, 0), *n = viewFromId(inst, m->nextInRing, 0);
  if (p) p->nextInRing = m->nextInRing;
  if (n) n->prevInRing = m->prevInRing;
  /* link next to at */
  uint32_t atId = at->viewid;
  // The neighbours of at are read after the unlinking, since that may have changed them. In a ring
  // of A and B, moving B after A first makes A its own neighbour; linking then sets B between A
  // and A, which restores the ring of two.
  at = viewFromId(inst, atId, 0);
  if (after) {
    ViewRecord *an = viewFromId(inst, at->nextInRing, 0);
    m->prevInRing = atId;
    m->nextInRing = at->nextInRing;
    if (an) an->prevInRing = movedId;
    at->nextInRing = movedId;
  } else {
    ViewRecord *ap = viewFromId(inst, at->prevInRing, 0);
    m->nextInRing = atId;
    m->prevInRing = at->prevInRing;
    if (ap) ap->nextInRing = movedId;
    at->prevInRing = movedId;
  }
}

/* The keyset slot of that (upper-case) name, -1 for none. */
int16_t keysetSlotNamed(EditInstance *inst, const lstring *name) {
  // Without a table no keyset is active yet, which sends setKeyset on to look for a definition.
  if (!IV(inst).keysets) return -1;
  for (int16_t i = 0; i < KEYSET_SLOTS; i++) {
    const KeysetSlot &k = IV(inst).keysets[i];
    if (k.inUse && k.nameLength == name->length && memcmp(k.name, name->text, name->length) == 0)
      return i;
  }
  return -1;
}

// Looks for an active keyset of that name first and activates a definition from a module only when
// there is none. The file then keeps the slot number, not the name; field 4 turns it back into the
// name.
int16_t setKeyset(EditInstance *inst, FileRecord *f, const lstring *value) {
  // Tested before the copy, since the name buffer has room for little more than the longest legal
  // name.
  if (value->length > KEYSET_NAME_MAX) {
    rc_raise(inst, RC_NO_KEYSET_NAMED);
    return RC_NO_KEYSET_NAMED;
  }
  LBuf<KEYSET_NAME_MAX + 2> name;
  lbuf_set(name.ls(), value->text, value->length);
  // The slot names are compared byte by byte, so the name must be in upper case before the search.
  lstrtranslate(name.ls());
  uint32_t fid = f->fileid;
  int16_t slot = keysetSlotNamed(inst, name.ls());
  if (slot < 0) {
    int16_t symbol = mod_keysetDefIndex(inst, name.ls());
    if (symbol > 0) {
      slot = keyset_activate(inst, symbol);
      if (slot < 0) return RC_NO_KEYSET_NAMED;   /* raised there */
    }
  }
  if (slot < 0) {
    rc_raise(inst, RC_NO_KEYSET_NAMED);
    return RC_NO_KEYSET_NAMED;
  }
  // Activation may have come in between, so the file is looked up again by its id and skipped if
  // it is gone. The keyset is selected either way.
  f = fileFromId(inst, fid);
  if (f) f->keysetIndex = (uint16_t)slot;
  keyset_select(inst, slot);
  return 0;
}

// Raises the error for the macro and also returns it, so a case of field_set can end with one
// statement.
int16_t refuse(EditInstance *inst) {
  rc_raise(inst, RC_INVALID_ARGUMENT);
  return RC_INVALID_ARGUMENT;
}

}  // namespace

/* ---- the field table ---- */

extern "C" int16_t field_query(EditInstance *inst, uint32_t id, int16_t field, int32_t *value) {
  // The return value tells how to read *value: 1 an unsigned number, 2 the address of a counted
  // string, 3 a 16-bit number, 4 a signed number. A negative result means there is no value, and
  // *value is left untouched.
  ViewRecord *v = fieldView(inst, id);
  if (!v) return FIELD_NO_VIEW;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return FIELD_NO_VIEW;
  /* text results live here until the next query on this thread */
  static thread_local LBuf<LSTR_MAX + 2> text;
  // Hands out the address of a string that lives in the file record or the heap, without a copy,
  // so the caller must use it before that field is set again.
  auto str = [&](const lstring *s) {
    *value = (int32_t)(uintptr_t)s;
    return (int16_t)2;
  };
  auto built = [&]() {
    *value = (int32_t)(uintptr_t)text.ls();
    return (int16_t)2;
  };
  // Leaves out the line at topBound + 1 and the one at bottomBound - 1, which fields 50 and 51
  // reach. With bounds 10 and 20 the numbered lines are indexes 12 to 18, and 20 - 10 - 3 gives 7.
  int32_t lines = f->bottomBound - f->topBound - 3;
  switch (field) {
    case 0: *value = (int16_t)f->modifyThreshold; return 3;
    case 1: case 37: *value = v->cursorColumn; return 3;
    case 2: {
      // The cursor's column in the window, counted from 1 in blank widths: x 80, hscroll 16 and a
      // blank of 8 give 64 / 8 + 1 = 9.
      int32_t x = 0, err = 0;
      metric_columnToPixel(inst, f, v->cursorLine, v->cursorColumn, v->cursorOffset, &x, &err);
      *value = (int16_t)((x - v->hscroll) / blankOf(f) + 1);
      return 3;
    }
    case 3: {
      // The cursor's row in the window, counted from 1: a distance of 64 pixels from the top line,
      // no pixel offset and a line height of 16 give row 5. Field 41 gives the same distance in
      // pixels.
      int32_t d = metric_distance(inst, v->topLine, v->cursorLine, 0x7FFFFFFF, f);
      *value = (d - v->pixelOffset) / lineHeightOf(inst, f) + 1;
      return 4;
    }
    case 4:
      // A file without an active keyset gives an empty text rather than an error.
      text.length = 0;
      if (IV(inst).keysets && f->keysetIndex < KEYSET_SLOTS &&
          IV(inst).keysets[f->keysetIndex].inUse) {
        const KeysetSlot &k = IV(inst).keysets[f->keysetIndex];
        lbuf_set(text.ls(), k.name, k.nameLength);
      }
      return built();
    case 5: *value = lines; return 1;
    case 6: case 42: *value = v->cursorLine; return 1;
    case 7: margins_query(inst, f->fileid, text.ls()); return built();
    case 8: *value = inst->window.markColour; return 3;
    case 9: *value = (int16_t)queryModifyCount(inst, f->fileid); return 3;
    case 11: tabs_query(inst, f->fileid, text.ls()); return built();
    // Whole lines that fit: a height of 100 and lines of 16 give 6. Field 13 does the same across
    // with the blank width.
    case 12: *value = (int16_t)(windowHeight(inst) / lineHeightOf(inst, f)); return 3;
    case 13: *value = (int16_t)(windowWidth(inst) / blankOf(f)); return 3;
    case 14: case 15: *value = 0; return 3;
    case 16:
      // A trailing NUL is dropped from the stored length, so this query can change the record. The
      // length and the name are then read in place as one counted string, which needs nameLength
      // to stay directly in front of name.
      if (f->nameLength && f->name[f->nameLength - 1] == 0) f->nameLength--;
      return str(reinterpret_cast<const lstring *>(&f->nameLength));
    case 17: return str(heapString(f->fieldString));
    case 18: *value = inst->curline.mouseX; return 4;
    case 19: *value = inst->curline.mouseY; return 4;
    case 20: {
      WindowRecord *w = currentWindow(inst);
      *value = w ? w->textColour : 0;
      return 3;
    }
    case 21: *value = (int16_t)f->ringVisible; return 3;
    case 23: *value = inst->curline.dragMarkColour; return 3;
    case 24: *value = inst->curline.dragMarkKind; return 3;
    case 25: *value = (int16_t)f->blankWidth; return 3;
    case 26: *value = (int16_t)lineHeightOf(inst, f); return 3;
    case 29: *value = (int16_t)f->keptFileHandle; return 3;
    case 32: *value = (int32_t)f->eaBuffer; return 1;
    case 33: *value = (int16_t)f->displayFlags; return 3;
    case 34: *value = v->cursorOffset; return 3;
    case 35: *value = cmd_externalSearchWord(inst); return 3;
    case 36: return str(heapString(f->title));
    case 38: *value = (int16_t)f->fontIndex; return 3;
    case 39: *value = v->hscroll; return 4;
    case 40: whoops(); *value = 0; return 1;
    case 41:
      *value = metric_distance(inst, v->topLine, v->cursorLine, 0x7FFFFFFF, f) - v->pixelOffset;
      return 4;
    case 43: *value = (int16_t)windowWidth(inst); return 3;
    case 44: *value = (int16_t)windowHeight(inst); return 3;
    case 45: *value = inst->handles.browseMode; return 3;
    case 46: *value = 850; return 3;
    case 47: *value = inst->curline.hPlacement; return 4;
    case 48: *value = inst->curline.vPlacement; return 4;
    case 49: *value = g_paintBeforeScroll; return 1;
    case 50: {
      const lstring *s = lineText(inst, f->topBound + 1);
      text.length = 0;
      if (s) lbuf_set(text.ls(), s->text, s->length > LSTR_MAX ? (uint16_t)LSTR_MAX : s->length);
      return built();
    }
    case 51: {
      const lstring *s = lineText(inst, f->bottomBound - 1);
      text.length = 0;
      if (s) lbuf_set(text.ls(), s->text, s->length > LSTR_MAX ? (uint16_t)LSTR_MAX : s->length);
      return built();
    }
    case 53: *value = f->eofFlag; return 1;
    case 54: *value = inst->curline.repeatLimit; return 1;
    case 55: *value = (int32_t)v->nextInRing; return 1;
    case 56: *value = (int32_t)v->prevInRing; return 1;
    case 57: {
      ViewRecord *w = v;
      // A view's own id asks for the view after it. A fileid, or 0, starts from the file's first
      // view instead, whichever view fieldView chose.
      if (id != v->viewid) w = viewFromId(inst, f->firstViewid, 0);
      *value = w ? (int32_t)w->nextViewOfFile : 0;
      return 1;
    }
    default:
      return FIELD_NO_QUERY;
  }
}

// Writes the value as decimal text according to its type. Type 1 goes through the unsigned
// conversion so that a large id does not come out negative, while types 3 and 4 keep their sign.
// Returns 0, or the negative code of field_query with out unchanged.
extern "C" int16_t field_queryText(EditInstance *inst, uint32_t id, int16_t field, lstring *out) {
  int32_t value = 0;
  int16_t type = field_query(inst, id, field, &value);
  if (type < 0) return type;
  switch (type) {
    case 1: ulongstr((uint32_t)value, out); break;
    case 2: {
      const lstring *s = reinterpret_cast<const lstring *>((uintptr_t)value);
      uint16_t n = s->length > LSTR_MAX ? (uint16_t)LSTR_MAX : s->length;
      // Allows for source and target overlapping, as the source may be a string that the caller
      // also holds.
      memmove(out->text, s->text, n);
      out->length = n;
      break;
    }
    case 3: str((int16_t)value, out); break;
    default: longstr(value, out); break;
  }
  return 0;
}

// A view passed in v takes precedence over id. For the string fields value is the address of a
// counted string, for the others the number itself; no conversion from text happens here,
// op_setField does that beforehand.
extern "C" int16_t field_set(EditInstance *inst, int16_t field, uint32_t id, ViewRecord *v,
                             int32_t value) {
  if (!v) v = fieldView(inst, id);
  if (!v) {
    rc_raise(inst, RC_INVALID_VIEWID);
    return RC_INVALID_VIEWID;
  }
  // The ids are kept because several cases call into other modules and then look the view and the
  // file up again by them, instead of trusting v and f.
  uint32_t viewid = v->viewid;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) {
    rc_raise(inst, RC_INVALID_VIEWID);
    return RC_INVALID_VIEWID;
  }
  uint32_t fid = f->fileid;
  const lstring *s = reinterpret_cast<const lstring *>((uintptr_t)value);
  int16_t r = 0;
  switch (field) {
    case 0: {
      uint16_t old = f->modifyThreshold, nv = (uint16_t)value;
      f->modifyThreshold = nv;
      // A count that has reached the new threshold but had not passed the old one is set just
      // below the new one. Old 10, count 7, new 5 gives count 4; a count of 12 would stay, and so
      // does the count when the new threshold is 0.
      if (nv && f->modifyCountAtEntries >= nv && f->modifyCountAtEntries < old + 1)
        f->modifyCountAtEntries = (uint16_t)(nv - 1);
      break;
    }
    case 1: {
      // Out-of-range columns are brought into 1 to 1600 instead of being refused: 5000 becomes
      // 1600.
      int32_t c = value < 1 ? 1 : value > 1600 ? 1600 : value;
      view_setCursorColumn(inst, v, (int16_t)c);
      view_scrollToCursor(inst, viewFromId(inst, viewid, 0), 0, 0);
      break;
    }
    case 2: {
      if (value < 1 || value > windowWidth(inst)) return refuse(inst);
      // Turns a window column into a column of the line by adding the scrolled-off blanks, rounded
      // to the nearest: hscroll 20 and a blank of 8 give (4 + 20) / 8 = 3, so window column 5 is
      // column 8.
      int32_t b = blankOf(f);
      view_setCursorColumn(inst, v, (int16_t)((b / 2 + v->hscroll) / b + value));
      break;
    }
    case 3: {
      // The scroll position is passed through view_scrollByPixels and stored back before the row
      // is worked out, so that line and pixels are the ones the row is counted from.
      int32_t pixels = v->pixelOffset, line = v->topLine, flags = 0;
      view_scrollByPixels(inst, fid, &pixels, &line, &flags);
      v = viewFromId(inst, viewid, 0);
      v->topLine = line;
      v->pixelOffset = pixels;
      int32_t target = line + value - 1 + (pixels > 0 ? 1 : 0);
      f = fileFromId(inst, fid);
      view_setCursorLine(inst, v, f->topBound + 1 + target);
      break;
    }
    case 4: r = setKeyset(inst, f, s); break;
    case 6: case 42: {
      if (value == -1) break;
      int32_t index = f->topBound + 1 + value;
      if (value < -1 || !(index > f->topBound && index < f->bottomBound - 1)) {
        rc_raise(inst, RC_LINE_NUMBER);
        return RC_LINE_NUMBER;
      }
      // Both fields share the range test and differ in the call that moves the cursor.
      if (field == 6) view_gotoLine(inst, v, index);
      else view_setCursorLine(inst, v, index);
      break;
    }
    case 7:
      if (margins_set(inst, fid, s)) {
        rc_raise(inst, RC_MARGINS);
        return RC_MARGINS;
      }
      break;
    case 8:
      if (inst->window.markColour != (uint8_t)value) repaintAll(inst);
      inst->window.markColour = (uint8_t)value;
      break;
    case 9:
      // The current line is released before the count is set, so whatever the release does to the
      // count is overwritten by the 0.
      if ((uint16_t)value == 0) curline_release(inst);
      setModifyCount(inst, fid, (uint16_t)value);
      break;
    case 11:
      if (tabs_set(inst, fid, s)) {
        rc_raise(inst, RC_TABS);
        return RC_TABS;
      }
      // Tab stops affect how lines are laid out, so the whole window is painted again.
      repaintAll(inst);
      break;
    case 16: {
      // An empty name is refused and an overlong one is cut to FILE_NAME_MAX. The copy tolerates
      // overlap, since a query of this field hands out the address of this very name.
      if (s->length == 0) return refuse(inst);
      uint16_t n = s->length > FILE_NAME_MAX ? (uint16_t)FILE_NAME_MAX : s->length;
      memmove(f->name, s->text, n);
      f->nameLength = n;
      f->kind |= 2;
      inst->mark.titleChanged = 1;
      break;
    }
    case 17: r = replaceHeapString(inst, fid, offsetof(FileRecordFields, fieldString), s, 258); break;
    case 20: {
      WindowRecord *w = currentWindow(inst);
      // Without a window the value is dropped silently, and an unchanged colour causes no repaint.
      if (w && w->textColour != (uint8_t)value) {
        w->textColour = (uint8_t)value;
        repaintAll(inst);
      }
      break;
    }
    case 21: f->ringVisible = (uint16_t)value; break;
    case 23: inst->curline.dragMarkColour = (uint8_t)value; break;
    case 24: inst->curline.dragMarkKind = (uint8_t)value; break;
    case 29: f->keptFileHandle = (uint16_t)value; break;
    case 32:
      // -1 leaves the stored value alone, as it does for fields 6 and 42.
      if (value != -1) f->eaBuffer = (uint32_t)value;
      break;
    case 33: {
      uint16_t old = f->displayFlags, nv = (uint16_t)value;
      // The exclusive or leaves the bits that differ. A change of the attribute bit in either
      // direction resets the cursor offset, which counts among attribute records; a change of the
      // proportional bit makes the line heights stale. The own bit causes a repaint only when it
      // is switched on.
      if ((old ^ nv) & FILE_DISP_ATTRS) v->cursorOffset = 0;
      if ((old ^ nv) & FILE_DISP_PROPORTIONAL) {
        htree_heightsStale(f);
        if (isCurrentFile(inst, f)) repaint_addLines(inst, 1, 0x6FFFFFFF);
      }
      if ((nv & FILE_DISP_OWN) && !(old & FILE_DISP_OWN) && isCurrentFile(inst, f))
        repaint_addLines(inst, 1, 0x6FFFFFFF);
      f->displayFlags = nv;
      break;
    }
    case 34: {
      // Saving the current line first lets line_access read its latest text and records. The view
      // and the file are looked up again afterwards.
      curline_saveChecked(inst);
      v = viewFromId(inst, viewid, 0);
      f = fileFromId(inst, fid);
      lstring *text = nullptr;
      AttrRecord *b = nullptr, *e = nullptr;
      line_access(inst, &text, f->topBound + 1 + v->cursorLine, &b, &e);
      /* the offset, normalised against the line's records at the column */
      LcoPosition pos = {v->cursorLine, v->cursorColumn, (int16_t)value, 0};
      AttrRecord *rec = nullptr;
      int16_t exists = 0;
      // Without the normaliser or without records the offset cannot stay: a positive one moves the
      // cursor a column to the right, a negative one is dropped. Column 5 with offset 2 becomes
      // column 6, with offset -1 it stays 5, and the offset ends as 0.
      if (lco_locate && b && e) lco_locate(&pos, &rec, b, e, &exists);
      else if (pos.offset != 0) pos.column = (int16_t)(pos.column + (pos.offset > 0)), pos.offset = 0;
      v = viewFromId(inst, viewid, 0);
      v->cursorColumn = pos.column;
      v->cursorOffset = pos.offset;
      break;
    }
    case 35: cmd_setExternalSearchWord(inst, (int16_t)value); break;
    case 36:
      r = replaceHeapString(inst, fid, offsetof(FileRecordFields, title), s, FILE_NAME_MAX);
      if (!r) inst->mark.titleChanged = 1;
      break;
    case 38: {
      if (f->fontIndex == (uint16_t)value) break;
      f->fontIndex = (uint16_t)value;
      // The blank's width comes from the new font's table and is kept in the file, because the
      // column calculations here divide by it. The window's character width follows only for the
      // current file.
      const int32_t *widths = font_widthTable(inst, (int16_t)value);
      if (widths) f->blankWidth = (uint16_t)widths[(uint8_t)' '];
      if (isCurrentFile(inst, f)) inst->window.charWidth = f->blankWidth;
      line_markChanged(inst, f->topBound + 1, fid);
      f = fileFromId(inst, fid);
      htree_lineChanged(inst, 0, f);
      repaintAll(inst);
      // Line heights and pixel positions worked out with the former font no longer hold.
      htree_heightsStale(f);
      htree_positionsStale(f);
      break;
    }
    case 39: view_setScroll(inst, v, v->topLine, v->pixelOffset, (int16_t)value); break;
    case 40:
      if (v->topLine != 0) whoops();
      break;
    case 41:
      if (value < 1 || value > windowHeight(inst)) return refuse(inst);
      view_setScroll(inst, v, v->topLine, v->pixelOffset - value, (int16_t)v->hscroll);
      break;
    // Any nonzero value is stored as 1.
    case 45: inst->handles.browseMode = value ? 1 : 0; break;
    case 46: f->codePage = (uint32_t)value; break;
    case 47: inst->curline.hPlacement = (int16_t)value; break;
    case 48: inst->curline.vPlacement = (int16_t)value; break;
    case 49: g_paintBeforeScroll = (uint8_t)value; break;
    case 50: case 51: {
      int32_t index = field == 50 ? f->topBound + 1 : f->bottomBound - 1;
      // The line number for the repaint, counted from topBound + 1: with bounds 10 and 20 the last
      // line is number 8, index 19.
      int32_t line = field == 50 ? 0 : f->bottomBound - f->topBound - 2;
      // Worked out before the replacement, after which f is not used again.
      bool current = isCurrentFile(inst, f);
      if (!linestore_replaceText(inst, s, index, nullptr, nullptr, 9)) {
        rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
        return RC_NOT_ENOUGH_MEMORY;
      }
      if (current) repaint_addLines(inst, line, line);
      break;
    }
    case 53: f->eofFlag = (uint8_t)value; break;
    case 54: inst->curline.repeatLimit = (uint8_t)value; break;
    case 55: case 56: {
      ViewRecord *named = fieldView(inst, (uint32_t)value);
      // 0 is refused here although fieldView would take it as the current view: the neighbour has
      // to be named.
      if (!named || (uint32_t)value == 0) {
        rc_raise(inst, RC_INVALID_VIEWID);
        return RC_INVALID_VIEWID;
      }
      // Field 55 puts the named view after v, field 56 before it; v itself keeps its place.
      ringMove(inst, v, named->viewid, field == 55);
      break;
    }
    case 57:
      // Accepted without effect, so setting it raises no error.
      break;
    default:
      return refuse(inst);
  }
  return r;
}

/* ---- built-ins ---- */

namespace {

/* The id operand of queryField and setField: 0 the current view, else the
 * variable's text as an unsigned 32-bit id. false when the program halted
 * reading it. */
bool fieldId(EditInstance *inst, uint32_t *id) {
  // The call depth is noted first because a changed depth is the sign that reading the variable
  // halted the program.
  int16_t depth = IS(inst).callDepth;
  uint16_t operand = vm_fetchWord(inst);
  if (operand == 0) {
    *id = inst->window.currentViewid;
    return true;
  }
  int16_t slot = vm_decodeSource(inst, operand);
  if (IS(inst).callDepth != depth) return false;
  LBuf<LSTR_MAX> text;
  const lstring *s = vstore_string(inst, slot);
  // The variable's text is copied so that the parsing does not work on the variable's own storage.
  lbuf_set(text.ls(), s->text, s->length);
  *id = vm_parseNumber(inst, text.ls());
  return IS(inst).callDepth == depth;
}

}  // namespace

void op_queryField(EditInstance *inst) {
  uint32_t id = 0;
  bool ok = fieldId(inst, &id);
  // Fetched before ok is tested, so the instruction's operands are consumed in either case.
  uint8_t field = vm_fetchByte(inst);
  if (!ok) return;
  LBuf<LSTR_MAX + 2> text;
  int16_t r = field_queryText(inst, id, field, text.ls());
  if (r == 0) {
    vm_push(inst, text.ls());
  } else if (r == FIELD_NO_VIEW) {
    rc_raise(inst, RC_INVALID_FILEID);
    vm_pushText(inst, "", 0);   /* the compiled code expects a value */
  } else {
    rc_raise(inst, RC_INVALID_ARGUMENT);
  }
}

void op_setField(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint32_t id = 0;
  bool ok = fieldId(inst, &id);
  uint8_t field = vm_fetchByte(inst);
  if (!ok) return;
  ViewRecord *v = fieldView(inst, id);
  if (!v) {
    rc_raise(inst, RC_INVALID_VIEWID);
    if (IS(inst).callDepth == depth) vm_pop(inst);   /* keep the stack balanced */
    return;
  }
  // The value is only looked at here and popped after field_set. The copy gives the string fields
  // an address that stays valid for the whole call, whatever happens to the stack meanwhile.
  const lstring *top = vm_top(inst);
  LBuf<LSTR_MAX> copy;
  lbuf_set(copy.ls(), top->text, top->length);
  int32_t value = 0;
  switch (groupOf(field)) {
    case G_STRING: value = (int32_t)(uintptr_t)copy.ls(); break;
    case G_REFUSED: rc_raise(inst, RC_INVALID_ARGUMENT); return;
    case G_LONG: {
      int16_t flag = 0;
      // A nonzero flag from lvalue means bad text, and the field is left as it was.
      value = lvalue(copy.ls(), &flag);
      if (flag) {
        rc_raise(inst, RC_INVALID_NUMBER);
        return;
      }
      break;
    }
    case G_SHORT: {
      // The flag of val has the opposite sense, nonzero for success. Text that is no number counts
      // as 0 here, so "abc" sets the field to 0 without an error.
      int16_t okv = 0;
      value = val(copy.ls(), &okv);
      if (!okv) value = 0;
      break;
    }
  }
  field_set(inst, field, id, v, value);
  // After an error that ended the call, the depth differs and the stack is no longer this call's
  // to pop.
  if (IS(inst).callDepth == depth) vm_pop(inst);
}

void op_fileid(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint8_t n = vm_fetchByte(inst);
  int16_t target = vm_targetSlot(inst);
  if (IS(inst).callDepth != depth) return;
  LBuf<16> text;
  // Stays empty when no file is found, so the target variable is assigned an empty text instead of
  // an error being raised.
  text.length = 0;
  // One operand is the target alone and asks for the file of the command; otherwise a name is
  // popped and looked up.
  if (n == 1) {
    uint32_t cmd = (uint32_t)inst->mark.commandFileid;
    FileRecord *f = cmd == 0xFFFFFFFFu ? nullptr : fileFromId(inst, cmd);
    if (f && f->kind) ulongstr(cmd, text.ls());
  } else {
    const lstring *s = vm_pop(inst);
    LBuf<LSTR_MAX + 2> name;
    uint16_t len = s->length > LSTR_MAX ? (uint16_t)LSTR_MAX : s->length;
    lbuf_set(name.ls(), s->text, len);
    // The NUL is counted in the length for the search: a name of 5 characters is passed with
    // length 6. The buffer is 2 larger than the longest text to leave room for it.
    name.text[name.length++] = 0;
    lstrtranslate(name.ls());
    uint32_t fid = 0;
    if (findFileByName(inst, name.ls(), &fid, 1)) ulongstr(fid, text.ls());
  }
  vm_assignSlot(inst, text.ls(), target);
}

/* ---- exports: on the caller's thread, the instance from window word 4 ---- */

namespace {
// NULL for a window without window words, which the exports test before they touch the instance.
EditInstance *clientInstance(HWND client) {
  auto *w = static_cast<EditWindowWords *>(WinQueryWindowPtr(client, 4));
  return w ? w->inst : nullptr;
}
}  // namespace

// Returns the type code of field_query, or a negative code. A null value pointer is allowed and
// asks for the type alone. For a string field the value is an address in the engine's own storage,
// so KtkQueryFileFieldString is the way to get a copy.
extern "C" WOLQ_API int16_t KtkQueryFileField(HWND client, uint8_t field, uint32_t id,
                                             int32_t *value) {
  EditInstance *inst = clientInstance(client);
  if (!inst) return FIELD_NO_VIEW;
  int32_t dummy = 0;
  return field_query(inst, id, field, value ? value : &dummy);
}

extern "C" WOLQ_API int16_t KtkQueryFileFieldString(HWND client, uint8_t field, uint32_t id,
                                                   lstring *out) {
  EditInstance *inst = clientInstance(client);
  if (!inst) return FIELD_NO_VIEW;
  LBuf<LSTR_MAX + 2> text;
  int16_t r = field_queryText(inst, id, field, text.ls());
  if (r != 0 || !out) return r;
  /* callers size out at 1,602 bytes: 1,599 characters and the NUL */
  uint16_t n = text.length > 1599 ? (uint16_t)1599 : text.length;
  memcpy(out->text, text.text, n);
  out->text[n] = 0;
  // The length includes the NUL: a text of 5 characters is returned with length 6.
  out->length = (uint16_t)(n + 1);
  return 0;
}

// Returns 0 whatever happens; a refused value shows only as an error raised in the instance. The
// value goes to field_set as it is, so a string field needs the address of a counted string.
extern "C" WOLQ_API int16_t KtkSetFileField(HWND client, int16_t field, uint32_t id,
                                           int32_t value) {
  EditInstance *inst = clientInstance(client);
  if (!inst) return 0;
  // Here 0 means the file of the command, unlike the two query exports, where it means the current
  // view.
  if (id == 0) id = (uint32_t)inst->mark.commandFileid;
  field_set(inst, field, id, nullptr, value);
  return 0;
}
