/* Making and filling the EditInstance of an edit window: a copy of the
 * static template, the scratch block and the three handle tables beside it,
 * and the window-side fields taken from the creation record. */
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/editing/locate.h"   /* the pattern areas made and freed with the instance */

namespace {

// Builds an edit instance in steps. inst_alloc has to come first, since the other functions write
// into the block it returns; inst_allocBuffers then hangs the scratch block, handle tables and
// pattern areas on it, and inst_applyCreateParams fills in the window fields. Those two set
// different fields, so neither needs the other's results. inst_freeBuffers undoes only
// inst_allocBuffers and leaves the instance block allocated.
const char kDefaultMacroVar[] = "ZYPPATH";

/* The first blank-delimited word of the macro-path field, or ZYPPATH. */
void macroVarOf(const EditWindowCreateRecord *r, const char **text, uint16_t *length) {
  const char *v = r ? r->macroPathVars : nullptr;
  if (v) {
    while (*v == ' ') v++;
    // The word is not copied or terminated, so its length must travel with the pointer: "  LIBS
    // MORE" gives LIBS and 4. A longer word is cut at 259 characters.
    uint16_t n = 0;
    while (v[n] && v[n] != ' ' && n < 259) n++;
    if (n) {
      *text = v;
      *length = n;
      return;
    }
  }
  *text = kDefaultMacroVar;
  *length = sizeof kDefaultMacroVar - 1;
}

// A null string gives length 0. A text of 80 characters fills the array with no closing zero, so
// readers must go by the length.
void copyText(InstText &t, const char *s) {
  size_t n = s ? strlen(s) : 0;
  if (n > INST_TEXT_MAX) n = INST_TEXT_MAX;
  t.length = (uint16_t)n;
  if (n) memcpy(t.text, s, n);
}

}  // namespace

extern "C" int16_t inst_alloc(EditInstance **out) {
  *out = nullptr;
  void *block = mymalloc(sizeof(EditInstance));
  if (!block) return 1;
  memcpy(block, &g_editInstanceTemplate, sizeof(EditInstance));
  *out = (EditInstance *)block;
  return 0;
}

extern "C" int16_t inst_allocBuffers(EditInstance *inst, const EditWindowCreateRecord *record) {
  const char *var;
  uint16_t varLength;
  macroVarOf(record, &var, &varLength);
  uint8_t *scratch = (uint8_t *)mymalloc((uint16_t)(SCRATCH_BASE_SIZE + varLength));
  uint32_t *tables[3] = {};
  bool ok = scratch != nullptr;
  // Stops at the first failure with the later slots still null, which the clean-up below relies
  // on. The instance has not been written to yet, so this failure leaves it unchanged.
  for (int i = 0; ok && i < 3; i++) {
    tables[i] = (uint32_t *)mymalloc(HANDLE_TABLE_START * sizeof(uint32_t));
    ok = tables[i] != nullptr;
  }
  if (!ok) {
    if (scratch) myfree(scratch);
    for (uint32_t *t : tables)
      if (t) myfree(t);
    return 1;
  }
  memset(scratch, 0, SCRATCH_BASE_SIZE + varLength);
  // Low byte first: a length of 259 is stored as 3, then 1.
  scratch[SCRATCH_MACRO_VAR] = (uint8_t)varLength;
  scratch[SCRATCH_MACRO_VAR + 1] = (uint8_t)(varLength >> 8);
  memcpy(scratch + SCRATCH_MACRO_VAR + 2, var, varLength);
  inst->window.scratch = scratch;
  inst->window.macroPathName = (const char *)scratch + SCRATCH_MACRO_VAR + 2;
  for (uint32_t *t : tables) memset(t, 0, HANDLE_TABLE_START * sizeof(uint32_t));
  inst->handles.fileTable = tables[0];
  inst->handles.viewTable = tables[1];
  inst->handles.windowTable = tables[2];
  inst->handles.fileTableSize = inst->handles.viewTableSize = inst->handles.windowTableSize =
      HANDLE_TABLE_START;
  if (grep_allocAreas(inst) != 0) {   /* the pattern compiler's two areas */
    inst_freeBuffers(inst);
    return 1;
  }
  return 0;
}

void inst_freeBuffers(EditInstance *inst) {
  grep_freeAreas(inst);
  if (inst->window.scratch) myfree(inst->window.scratch);
  inst->window.scratch = nullptr;
  inst->window.macroPathName = nullptr;
  uint32_t **tables[3] = {&inst->handles.fileTable, &inst->handles.viewTable,
                          &inst->handles.windowTable};
  for (uint32_t **t : tables) {
    if (*t) myfree(*t);
    *t = nullptr;
  }
}

// The record must not be null here, although inst_allocBuffers accepts that. The file, profile,
// top and bottom pointers are kept, so their strings must outlive that use; the home directory is
// copied.
extern "C" void inst_applyCreateParams(EditInstance *inst, const EditWindowCreateRecord *r) {
  InstWindowSide &w = inst->window;
  w.fileSpec = r->fileSpec;
  w.modeFlags = r->modeFlags;
  w.profileName = r->profileName;
  w.topTextPtr = r->topText;
  w.bottomTextPtr = r->bottomText;
  copyText(inst->fileTexts.top, r->topText);
  copyText(inst->fileTexts.bottom, r->bottomText);
  size_t n = r->homeDirectory ? strlen(r->homeDirectory) : 0;
  if (n > sizeof w.homeDir - 1) n = sizeof w.homeDir - 1;
  w.homeDirLength = (uint16_t)n;
  memcpy(w.homeDir, r->homeDirectory ? r->homeDirectory : "", n);
  w.homeDir[n] = 0;
  w.mouse = MouseState{};
  w.frame = 0;
  w.fieldValues[0] = w.fieldValues[1] = 1;
  w.currentFileid = w.currentViewid = w.windowId = 0xFFFFFFFFu;
  w.charWidth = w.lineHeight = 1;
  w.circleState = 0;
  w.currentPointer = w.defaultPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE);
}
