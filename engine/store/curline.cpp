/* The current-line buffer and the current file and view (curline.h).
 * A write-back that fails keeps the buffer in state 1 as the line's text, so
 * nothing typed is lost: the failure is raised and the next write-back
 * tries again. */
#include "engine/store/curline.h"
#include <string.h>
#include "engine/store/store.h"
#include "engine/interp/interp.h"
#include "engine/editing/editing.h"

namespace {

InstCurLine &CL(EditInstance *inst) { return inst->curline; }

AttrRecord *attrBuf(EditInstance *inst) { return (AttrRecord *)CL(inst).attrs; }

// Fills text, attributes and termKind together but leaves the state alone, so the caller decides
// whether the copy counts as loaded. After curline_load the state is still 0, and a later
// curline_beginEdit copies the line again.
void copyIn(EditInstance *inst) {
  InstCurLine &c = CL(inst);
  int32_t index = inst->handles.currentLine;
  line_copyOut(inst, &c.text, index, attrBuf(inst), &c.attrEnd);
  lstring *entry = inst->lineTable.lines ? inst->lineTable.lines[index] : nullptr;
  c.termKind = entry ? line_recordOf(entry)->termKind : 0;
}

/* The write-back of state 1. */
int16_t writeBack(EditInstance *inst) {
  // The target is whatever currentLine and commandFileid hold now, so both must still name the
  // line the buffer was loaded from.
  InstCurLine &c = CL(inst);
  int16_t r = line_replaceInFile(inst, &c.text, inst->handles.currentLine,
                                 (uint32_t)inst->mark.commandFileid, attrBuf(inst), c.attrEnd,
                                 c.termKind);
  if (r == LINEPRIM_NO_ROOM) {
    // curline_save has already set state 2 by now; going back to 1 is what makes the next
    // write-back try again.
    c.state = CURLINE_EDITING;
    rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    return RC_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

}  // namespace

extern "C" void curline_load(EditInstance *inst) {
  if (CL(inst).state == CURLINE_NOT_LOADED) copyIn(inst);
}

extern "C" void curline_beginEdit(EditInstance *inst) {
  InstCurLine &c = CL(inst);
  int16_t was = c.state;
  if (was == CURLINE_NOT_LOADED) copyIn(inst);
  // In browse mode the buffer is filled but the state stays as it was, so no write-back can
  // follow.
  if (inst->handles.browseMode) return;
  // Going from 2 back to 1 continues the same visit to the line: the undo state and edit
  // generation taken on leaving state 0 are kept.
  if (was == CURLINE_NOT_LOADED) {
    if (inst->settings.undoOptions & 4)
      newUndoStateIfCurrent(inst, (uint32_t)inst->mark.commandFileid);
    c.editGeneration = (uint32_t)inst->settings.editGeneration;
    c.lineUndoState = 0;
  }
  c.state = CURLINE_EDITING;
}

extern "C" int16_t curline_save(EditInstance *inst) {
  InstCurLine &c = CL(inst);
  if (c.state != CURLINE_EDITING) return 0;
  // Set before the call, because a failing writeBack puts 1 back; set afterwards, it would hide
  // the unsaved text.
  c.state = CURLINE_SAVED;
  return writeBack(inst);
}

extern "C" int16_t curline_saveChecked(EditInstance *inst) {
  whoops();
  return curline_save(inst);
}

extern "C" void curline_release(EditInstance *inst) {
  InstCurLine &c = CL(inst);
  // On failure the buffer stays in state 1, which callers can test, as act_view does. States 0 and
  // 2 have nothing to write.
  if (c.state == CURLINE_EDITING && writeBack(inst) != 0) return;
  c.state = CURLINE_NOT_LOADED;
  c.editGeneration = 0;
}

extern "C" const lstring *lineText(EditInstance *inst, int32_t index) {
  // In states 1 and 2 the result points into the shared buffer, so the next copyIn overwrites it.
  if (index == inst->handles.currentLine && CL(inst).state != CURLINE_NOT_LOADED)
    return &CL(inst).text;
  return inst->lineTable.lines[index];
}

extern "C" void act_file(EditInstance *inst, uint32_t fileid, int16_t mode) {
  if (fileid == HANDLE_NONE) return;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || f->kind == 0) {
    rrprintf("act_file 1 fid=0x%lx \r\n", (unsigned long)fileid);
    return;
  }
  inst->mark.commandFileid = (int32_t)fileid;
  // The bounds are exclusive: with topBound 10 and bottomBound 20 the file's entries run from 11
  // to 19.
  inst->handles.currentFirst = f->topBound + 1;
  inst->handles.currentBottom = f->bottomBound - 1;
  if (mode <= 1) inst->window.repaintAll = 1;
  keyset_select(inst, (int16_t)f->keysetIndex);
  // Compared before it is overwritten, so fileChanged is set only on a real switch; selecting the
  // same file again leaves it alone.
  if (inst->window.currentFileid != fileid) {
    inst->window.currentFileid = fileid;
    inst->window.fileChanged = 1;
  }
}

extern "C" ViewRecord *act_view(EditInstance *inst, uint32_t viewid, int16_t mode) {
  if (viewid == HANDLE_NONE) return nullptr;
  ViewRecord *v = viewFromId(inst, viewid, 0);
  if (!v || !fileFromId(inst, v->fileid)) {
    rrprintf("act_view 1 vid=0x%lx \r\n", (unsigned long)viewid);
    return nullptr;
  }
  /* the buffer belongs to the line it was loaded from, in the old file */
  int32_t index = fileFromId(inst, v->fileid)->topBound + 1 + v->cursorLine;
  // With topBound 10 and cursorLine 3 the index is 14. If that is already the current line, the
  // buffer and its unsaved edits stay.
  if (index != inst->handles.currentLine) {
    curline_release(inst);
    /* the edited line could not be stored: it stays current */
    if (CL(inst).state == CURLINE_EDITING) return nullptr;
  }
  // Must follow the release: act_file changes commandFileid, and a later write-back would put the
  // old line's text into the new file.
  act_file(inst, v->fileid, mode);
  inst->handles.currentLine = index;
  inst->window.currentViewid = viewid;
  view_setCursorLine(inst, v, index);
  // Records are movable heap blocks, so the pointer is fetched again by id after a call that may
  // move them.
  v = viewFromId(inst, viewid, 0);
  view_setCursorColumn(inst, v, v->cursorColumn);
  view_scrollToCursor(inst, v, 0, 0);
  WindowRecord *w = windowFromId(inst, inst->window.windowId);
  if (w) w->currentViewid = viewid;
  return viewFromId(inst, viewid, 0);
}

extern "C" ViewRecord *act_viewEntry(EditInstance *inst, uint32_t viewid, int16_t mode) {
  return act_view(inst, viewid, mode);
}

extern "C" int16_t edit_initialFile(EditInstance *inst, const lstring *spec) {
  curline_release(inst);
  uint32_t vid = HANDLE_NONE;
  int16_t before = inst->options.instanceRc;
  int16_t errorBefore = inst->options.lastError;
  // Both codes are cleared so that whatever is found after cmd_edit comes from this call; the
  // earlier rc is put back afterwards.
  inst->options.instanceRc = 0;
  inst->options.lastError = 0;
  cmd_edit(inst, spec, &vid);
  int16_t left = inst->options.instanceRc;
  inst->options.instanceRc = before;
  /* EDIT shows most of its failures (and "New file" of a missing name) as
   * they happen; raising the code again would show its message twice */
  bool shown = left != 0 && inst->options.lastError == left;
  // Runs after `shown` is computed; otherwise an older error equal to the new code would pass for
  // one already displayed.
  if (inst->options.lastError == 0) inst->options.lastError = errorBefore;
  if (left != 0 && !shown) rc_raise(inst, left);
  // Falls back in order: the view EDIT returned, the window's current view, then a new file whose
  // name is a single NUL character.
  if (!viewFromId(inst, vid, 0)) vid = inst->window.currentViewid;
  if (!viewFromId(inst, vid, 0)) {
    static const struct {
      uint16_t length;
      char text[2];
    } nul = {1, {0, 0}};
    vid = newFileNamed(inst, (const lstring *)&nul);
    if (vid == HANDLE_NONE) return RC_NOT_ENOUGH_MEMORY;
    inst->mark.commandFileid = (int32_t)viewFromId(inst, vid, 0)->fileid;
  }
  act_view(inst, vid, 0);
  return 0;
}
