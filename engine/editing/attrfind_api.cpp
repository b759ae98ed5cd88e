/* KtkFindAttribute: an item of a line of an edit window's file, for other
 * programs. Runs on the caller's thread with no lock, like the other
 * exported functions. */
#include "engine/store/store.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {
enum : int16_t { FIND_BAD_FILEID = -260, FIND_BAD_LINE = -323 };
}

extern "C" int16_t KtkFindAttribute(uint32_t window, uint32_t fileid, int32_t line, int16_t column,
                                    int16_t offset, AttrRecord **rec, int16_t *found) {
  auto *w = static_cast<EditWindowWords *>(WinQueryWindowPtr((HWND)window, 4));
  EditInstance *inst = w ? w->inst : nullptr;
  if (!inst || (int32_t)fileid <= 0) return FIND_BAD_FILEID;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || f->kind == 0) return FIND_BAD_FILEID;
  if (line < 0 || line > f->bottomBound - f->topBound - 3) return FIND_BAD_LINE;
  AttrRecord *r = nullptr;
  int16_t exists = 0;
  attr_findAtPosition(inst, f->topBound + 1 + line, column, offset, &r, &exists, 1);
  if (rec) *rec = r;
  if (found) *found = exists;
  return 0;
}
