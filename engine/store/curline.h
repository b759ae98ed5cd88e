/* The current-line buffer and the current file and view. The line under
 * the cursor is copied into the instance and changed there; it is written
 * back (one line_replace, one undo record) when the cursor leaves the line,
 * a command needs the stored text, or the macros ask for it.
 * States: 0 not loaded, 1 being edited (the buffer is the line's text),
 * 2 loaded and written back. Whoever changes the current line index, the
 * current file or lines other than through the buffer releases it first.
 * Layer: text store (the view positioning it calls is the editing side's). */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"
#include "engine/store/file_record.h"

struct EditInstance;

enum { CURLINE_NOT_LOADED = 0, CURLINE_EDITING = 1, CURLINE_SAVED = 2 };

extern "C" {
void curline_load(EditInstance *inst);
void curline_beginEdit(EditInstance *inst);
/* Write-back; 0, or -270 (raised) with the buffer still the line's text in
 * state 1, so that the next write-back tries again. */
int16_t curline_save(EditInstance *inst);
int16_t curline_saveChecked(EditInstance *inst);
/* curline_release is declared in lineprim.h. */
const lstring *lineText(EditInstance *inst, int32_t index);
void act_file(EditInstance *inst, uint32_t fileid, int16_t mode);
/* act_view is declared in lineprim.h. */
ViewRecord *act_viewEntry(EditInstance *inst, uint32_t viewid, int16_t mode);
int16_t edit_initialFile(EditInstance *inst, const lstring *spec);
/* The EDIT command of the file loader (its own header has it too). */
void cmd_edit(EditInstance *inst, const lstring *argument, uint32_t *viewid);
}
