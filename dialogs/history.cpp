/* History lists: insert with move-to-front, the pool's compaction, delete
 * by text, the RETRIEVEDATA value of the three main lists and a dialog's
 * own value, and the glue the history dialogs share (prefix search,
 * Ctrl+F, Ctrl+O, the deletion key, taking an entry).
 * A text that cannot fit an empty pool is refused before anything is
 * dropped; a profile value is read only within the bytes it returned. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "dialogs/history.h"
#include "gx_ctl.h"
#include "gx_dlg.h"

namespace {

// The order must match the rooms arrays in KRESSaveLists and KRESRetrieveLists. Reading does not
// compare the names, it assigns sections by position, so a changed order would load stored texts
// into the wrong list.
const char *const kSectionMarks[3] = {".** Commandline", ".** Messages", ".** FileOpen"};

/* The ring slot of entry n, 0 being the newest. */
int16_t slotOf(const RetrieveList *l, int16_t n) {
  // The ring wraps at count, not at RETRIEVE_MAX. With head 2 and count 5, entry 4 gives -2, then
  // slot 3, the oldest. n must lie in 0 to count - 1.
  int16_t s = (int16_t)(l->head - n);
  if (s < 0) s = (int16_t)(s + l->count);
  return s;
}

/* Drop the entry in one slot and lay the ring out linearly again. The pool
 * is left alone: the caller decides what becomes of it. */
void removeSlot(RetrieveList *l, int16_t slot) {
  l->count--;
  for (int16_t k = slot; k < l->count; k++) l->entries[k] = l->entries[k + 1];
  l->entries[l->count] = nullptr;
  if (l->count == 0) {
    l->head = 0;
    return;
  }
  // The newest entry moved down one slot, or was itself removed and the next older one takes its
  // place. If slot 0 was both head and removed, that next older entry is now in the last slot.
  if (l->head >= slot) l->head = l->head == 0 ? (int16_t)(l->count - 1) : (int16_t)(l->head - 1);
  char *ring[RETRIEVE_MAX];
  // With fewer than 40 entries the newest must sit in the last slot, because an insert then adds a
  // slot right after head. Count 5, head 2, slot 3 removed: the oldest is now slot 3 of 4, the
  // copy runs 3, 0, 1, 2, and head becomes 3.
  int16_t oldest = (int16_t)((l->head + 1) % l->count);
  for (int16_t i = 0; i < l->count; i++) ring[i] = l->entries[(oldest + i) % l->count];
  memcpy(l->entries, ring, sizeof(char *) * l->count);
  l->head = (int16_t)(l->count - 1);
}

void releasePool(RetrieveList *l) {
  if (l->pool) FreeMem(l->pool);
  l->pool = l->poolEnd = nullptr;
}

/* Copy the strings into a fresh pool, dropping the oldest entry first when
 * asked. 1 when no fresh pool could be had (nothing changed). */
uint32_t compact(RetrieveList *l, bool dropOldest) {
  // Allocated before anything is dropped, so that a failure leaves the list untouched.
  char *fresh = (char *)AllocMem(RETRIEVE_POOL);
  if (!fresh) return 1;
  if (dropOldest && l->count > 0) removeSlot(l, (int16_t)((l->head + 1) % l->count));
  if (l->count == 0) {
    /* the drop emptied it: the old pool goes once, the fresh one is not kept */
    FreeMem(fresh);
    releasePool(l);
    l->head = 0;
    return 0;
  }
  char *end = fresh;
  // Strings are copied in slot order and each entry keeps its slot, so head stays valid. Bytes of
  // deleted or overwritten entries are not copied, which is how their room is regained.
  for (int16_t i = 0; i < l->count; i++) {
    size_t n = strlen(l->entries[i]) + 1;
    memcpy(end, l->entries[i], n);
    l->entries[i] = end;
    end += n;
  }
  // The old pool may go only now, since the entries pointed into it until the loop ended.
  releasePool(l);
  l->pool = fresh;
  l->poolEnd = end;
  return 0;
}

/* Append a list's entries, oldest first, each cut to 511 bytes. */
char *appendEntries(char *out, RetrieveList *l) {
  // Oldest first, because reading inserts the strings one by one and the last one inserted becomes
  // the newest. A list's strings fit in 1,500 bytes with their NULs, so even three lists stay far
  // below the RETRIEVE_WORK buffer.
  for (int16_t n = (int16_t)(l->count - 1); n >= 0; n--) {
    const char *e = RetrieveListAt(l, n);
    size_t len = strnlen(e, RETRIEVE_SAVE_CUT);
    memcpy(out, e, len);
    out += len;
    *out++ = 0;
  }
  return out;
}

char *appendString(char *out, const char *s) {
  size_t n = strlen(s) + 1;
  memcpy(out, s, n);
  return out + n;
}

/* Reads the NUL-terminated strings of a profile value, never past its end;
 * a last string without its NUL is not taken. */
struct ValueReader {
  // The strings returned point into the caller's buffer and are good only until it is freed;
  // readSection's inserts copy them.
  const char *p, *end;
  const char *next() {
    if (p >= end) return nullptr;
    const char *nul = (const char *)memchr(p, 0, (size_t)(end - p));
    if (!nul) {
      p = end;
      return nullptr;
    }
    const char *s = p;
    p = nul + 1;
    return s;
  }
};

// Two characters are enough to tell a mark, so the closing ".** END" counts as one too. An empty
// string fails on its first character and the second is not looked at.
bool isMark(const char *s) { return s[0] == '.' && s[1] == '*'; }

/* Insert every string up to the next mark; the mark read, or nullptr at the end. */
const char *readSection(ValueReader &r, RetrieveList *l) {
  const char *s;
  while ((s = r.next()) != nullptr) {
    if (isMark(s)) return s;
    KRESRetrieveListInsert(l, s, 0);
  }
  return nullptr;
}

}  // namespace

// Frees nothing, so it suits a list that owns no pool yet. It has to run before the first insert
// into fresh storage, which reads count and pool.
extern "C" void RetrieveListClear(RetrieveList *list) {
  list->head = 0;
  list->count = 0;
  list->pool = list->poolEnd = nullptr;
}

extern "C" char *RetrieveListNewest(RetrieveList *list, int16_t *head) {
  if (head) *head = list->head;
  return list->count > 0 ? list->entries[list->head] : nullptr;
}

extern "C" int16_t RetrieveListCount(RetrieveList *list) { return list->count; }

// The pointer leads into the pool and goes stale when an insert compacts the pool or the last
// entry is deleted.
extern "C" char *RetrieveListAt(RetrieveList *list, int16_t n) {
  if (n < 0 || n >= list->count) return nullptr;
  return list->entries[slotOf(list, n)];
}

// Removes only the newest entry with this text; older duplicates stay. text may be the list's own
// entry, since it is last read before the pool can be released. The result is 1 whether or not
// anything matched.
extern "C" uint32_t RetrieveListDelete(RetrieveList *list, const char *text) {
  if (!text || !*text) return 1;
  for (int16_t n = 0; n < list->count; n++) {
    int16_t s = slotOf(list, n);
    if (strcmp(list->entries[s], text) != 0) continue;
    removeSlot(list, s);
    if (list->count == 0) releasePool(list);
    break;
  }
  return 1;
}

// Returns 0 when the text was stored, moved to the front or ignored as empty, and 1 when it could
// not be stored.
KRES_API uint32_t KRESRetrieveListInsert(RetrieveList *list, const char *text, uint32_t always) {
  if (!list || !text || !*text) return 0;
  if (!always) {
    for (int16_t n = 0; n < list->count; n++) {
      if (strcmp(RetrieveListAt(list, n), text) != 0) continue;
      /* move to front: the newer entries step one older, in order */
      char *found = list->entries[slotOf(list, n)];
      // Only pointers move, the pool is untouched. With A, B, C, D from the newest on, a repeated
      // C gives C, A, B, D.
      for (int16_t j = n; j > 0; j--) list->entries[slotOf(list, j)] = list->entries[slotOf(list, (int16_t)(j - 1))];
      list->entries[list->head] = found;
      return 0;
    }
  }
  uint32_t length = (uint32_t)strlen(text);
  // 1,499 characters and the NUL are the longest text a pool can take.
  if (length + 1 > RETRIEVE_POOL) return 1;   /* could never fit: keep the list as it is */
  // Each round drops the oldest entry and packs the rest. With 1,400 bytes used, a 200-character
  // text needs 1,601, so at least one round runs. An emptied list has no pool and counts as 0
  // used, which ends the loop.
  for (int tries = 0;; tries++) {
    uint32_t used = list->pool ? (uint32_t)(list->poolEnd - list->pool) : 0;
    if (used + length + 1 <= RETRIEVE_POOL || tries >= 50) break;
    if (compact(list, true)) return 1;
  }
  if (!list->pool) {
    list->pool = (char *)AllocMem(RETRIEVE_POOL);
    if (!list->pool) return 1;
    list->poolEnd = list->pool;
  }
  if (list->count >= RETRIEVE_MAX) {
    // In a full ring the slot after head holds the oldest entry, which is overwritten. Its bytes
    // stay in the pool until the next compaction.
    list->head = (int16_t)((list->head + 1) % list->count);
  } else {
    // count grows before the modulo, so head reaches the new slot: count 3, head 2 become 4 and 3.
    // An empty list becomes count 1, head 0.
    list->count++;
    list->head = (int16_t)((list->head + 1) % list->count);
  }
  list->entries[list->head] = list->poolEnd;
  memcpy(list->poolEnd, text, length + 1);
  list->poolEnd += length + 1;
  return 0;
}

KRES_API uint32_t KRESSaveLists(KResStruct *k) {
  HINI hini = OpenProfile(k);
  if (!hini) return 1;
  char *buffer = (char *)AllocMem(RETRIEVE_WORK);
  if (!buffer) return 1;
  RetrieveListRoom *rooms[3] = {&k->commandList, &k->messageList, &k->fileList};
  char *out = buffer;
  for (int i = 0; i < 3; i++) {
    out = appendString(out, kSectionMarks[i]);
    out = appendEntries(out, kres_list(rooms[i]));
  }
  out = appendString(out, ".** END");
  BOOL32 ok = PrfWriteProfileData(hini, k->appName, "RETRIEVEDATA", buffer, (ULONG)(out - buffer));
  FreeMem(buffer);
  return ok ? 0 : 1;
}

KRES_API uint32_t KRESRetrieveLists(KResStruct *k) {
  HINI hini = OpenProfile(k);
  if (!hini) return 1;
  char *buffer = (char *)AllocMem(RETRIEVE_WORK);
  if (!buffer) return 1;
  // On input the size of the buffer, on output the bytes read, which then bound the reader.
  ULONG size = RETRIEVE_WORK;
  if (PrfQueryProfileData(hini, k->appName, "RETRIEVEDATA", buffer, &size) && size <= RETRIEVE_WORK) {
    ValueReader r{buffer, buffer + size};
    const char *s = r.next();
    RetrieveListRoom *rooms[3] = {&k->commandList, &k->messageList, &k->fileList};
    // Each readSection returns the mark that opens the next section, so the loop ends early when
    // the value does. Entries are added to what the lists already hold.
    for (int i = 0; i < 3 && s && isMark(s); i++) s = readSection(r, kres_list(rooms[i]));
  }
  FreeMem(buffer);
  return 0;
}

// Returns 1 for success, the reverse of KRESSaveLists. The same mark opens and closes the value,
// so the reader stops at the second one.
KRES_API uint32_t KRESSaveDlgList(HINI hini, RetrieveList *list, const char *app, const char *key) {
  if (!hini || !list || !app || !key) return 0;
  char mark[300];
  snprintf(mark, sizeof mark, ".** %s", key);
  char *buffer = (char *)AllocMem(RETRIEVE_WORK);
  if (!buffer) return 0;
  char *out = appendString(buffer, mark);
  out = appendEntries(out, list);
  out = appendString(out, mark);
  BOOL32 ok = PrfWriteProfileData(hini, app, key, buffer, (ULONG)(out - buffer));
  FreeMem(buffer);
  return ok ? 1 : 0;
}

KRES_API uint32_t KRESRetrieveDlgList(HINI hini, RetrieveList *list, const char *app,
                                      const char *key) {
  if (!hini || !list || !app || !key) return 0;
  char *buffer = (char *)AllocMem(RETRIEVE_WORK);
  if (!buffer) return 0;
  ULONG size = RETRIEVE_WORK;
  uint32_t got = 0;
  if (PrfQueryProfileData(hini, app, key, buffer, &size) && size <= RETRIEVE_WORK) {
    ValueReader r{buffer, buffer + size};
    const char *s = r.next();
    // A value that does not begin with a mark adds nothing, but still counts as read.
    if (s && isMark(s)) readSection(r, list);
    got = 1;
  }
  FreeMem(buffer);
  return got;
}

/* ---- the glue the history dialogs share ---- */

extern "C" RetrieveList *RetrieveDlgListOpen(RetrieveList *given, RetrieveList *own, HINI hini,
                                             const char *app, const char *key) {
  // A given list is used as it stands and the profile is not read. own must already be
  // initialised, because the stored strings are inserted into it.
  if (given) return given;
  KRESRetrieveDlgList(hini, own, app, key);
  return own;
}

extern "C" void RetrieveDlgListClose(const RetrieveList *given, RetrieveList *own, HINI hini,
                                     const char *app, const char *key) {
  // A given list belongs to the caller, so it is neither saved nor emptied. For the dialog's own
  // list, deleting entry 0 until none is left also releases the pool.
  if (given) return;
  KRESSaveDlgList(hini, own, app, key);
  while (own->count) RetrieveListDelete(own, RetrieveListAt(own, 0));
}

extern "C" void RetrieveListFill(HWND dialog, uint16_t listBox, RetrieveList *list) {
  for (int16_t n = 0; n < list->count; n++)
    WinSendDlgItemMsg(dialog, listBox, LM_INSERTITEM, (MPARAM)(uint32_t)LIT_END,
                      (MPARAM)(uintptr_t)RetrieveListAt(list, n));
  list->notifyLock = 0;
}

namespace {

bool hasFocus(HWND dialog, uint16_t id) {
  return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(dialog, id);
}

int16_t selection(HWND dialog, uint16_t listBox) {
  return (int16_t)WinSendDlgItemMsg(dialog, listBox, LM_QUERYSELECTION, (MPARAM)(uint32_t)LIT_FIRST, 0);
}

/* The selected item's text (at most 512 bytes); empty when none is selected. */
void selectedText(HWND dialog, uint16_t listBox, char *text) {
  text[0] = 0;
  int16_t sel = selection(dialog, listBox);
  if (sel < 0) return;
  // The high half carries the buffer size, so every caller's text needs 512 bytes.
  WinSendDlgItemMsg(dialog, listBox, LM_QUERYITEMTEXT, (MPARAM)((uint16_t)sel | (512u << 16)),
                    (MPARAM)(uintptr_t)text);
}

void selectLocked(HWND dialog, uint16_t listBox, RetrieveList *list, int16_t index) {
  // The list box reports LN_SELECT while the message is still being handled. The lock keeps
  // RetrieveDlgListControl from putting the item's text over what the user is typing.
  list->notifyLock = 1;
  WinSendDlgItemMsg(dialog, listBox, LM_SELECTITEM, (MPARAM)(uint16_t)index, TRUE);
  list->notifyLock = 0;
}

}  // namespace

extern "C" int16_t RetrieveDlgSearch(HWND dialog, RetrieveList *list, const char *text,
                                     int16_t start, uint16_t listBox) {
  static const uint32_t kTries[3] = {LSS_PREFIX | LSS_CASESENSITIVE,
                                     LSS_SUBSTRING | LSS_CASESENSITIVE, LSS_SUBSTRING};
  // The strictest search goes first. Typing "dir" picks "dir c:" by prefix even when "xdir" stands
  // above it, while "DIR" finds either of them only in the last, case-blind pass.
  for (uint32_t how : kTries) {
    int16_t found = (int16_t)WinSendDlgItemMsg(dialog, listBox, LM_SEARCHSTRING,
                                               (MPARAM)(how | ((uint32_t)(uint16_t)start << 16)),
                                               (MPARAM)(uintptr_t)text);
    if (found >= 0) {
      selectLocked(dialog, listBox, list, found);
      return found;
    }
  }
  return -1;
}

extern "C" uint32_t RetrieveDlgChar(HWND dialog, MPARAM mp1, MPARAM mp2, RetrieveList *list,
                                    uint16_t listBox, uint16_t entryField, uint16_t command) {
  uint32_t flags = mp1 & 0xFFFF;
  uint32_t ch = mp2 & 0xFFFF, vk = mp2 >> 16;
  /* Ctrl+F and Ctrl+O on the press only: the release carries the same flags */
  bool press = !(flags & KC_KEYUP);
  bool ctrlScan = (flags & (KC_CTRL | KC_SCANCODE)) == (KC_CTRL | KC_SCANCODE);
  if (ctrlScan && press && (ch == 'F' || ch == 'f') && hasFocus(dialog, entryField)) {
    // Comes back as a notification of the entry field with code 0x1001, which
    // RetrieveDlgEntryControl takes as a search from the last hit.
    WinPostMsg(dialog, WM_CONTROL, (MPARAM)(entryField | (0x1001u << 16)), 0);
    return 1;
  }
  if (ctrlScan && press && (ch == 'O' || ch == 'o')) {
    char text[512];
    selectedText(dialog, listBox, text);
    if (text[0]) {
      WinSetDlgItemText(dialog, entryField, text);
      WinPostMsg(dialog, WM_COMMAND, command, 0);
    }
    return 1;
  }
  if ((flags & (KC_CTRL | KC_KEYUP)) == (KC_CTRL | KC_KEYUP) && (vk & 5) && selection(dialog, listBox) >= 0) {
    char text[512];
    // Index and text are both fetched before anything is removed: the history list deletes by
    // text, the list box by index.
    int16_t sel = selection(dialog, listBox);
    selectedText(dialog, listBox, text);
    RetrieveListDelete(list, text);
    WinSendDlgItemMsg(dialog, listBox, LM_DELETEITEM, (MPARAM)(uint16_t)sel, 0);
    if (list->count > 0) {
      // With the focus in the entry field the new selection must not replace its text, so it is
      // made under the lock. Otherwise the selected item is meant to fill the field.
      if (hasFocus(dialog, entryField)) selectLocked(dialog, listBox, list, 0);
      else WinSendDlgItemMsg(dialog, listBox, LM_SELECTITEM, 0, TRUE);
    }
    return 1;
  }
  return 0;
}

extern "C" uint32_t RetrieveDlgEntryControl(HWND dialog, uint16_t code, RetrieveList *list,
                                            uint16_t listBox, uint16_t entryField) {
  if (code != EN_CHANGE && code != 0x1001) return 0;
  // Taking a list item also changes the field and raises EN_CHANGE. Without this test that change
  // would start a search and move the selection again.
  if (!hasFocus(dialog, entryField)) return 1;
  char text[512];
  text[0] = 0;
  WinQueryDlgItemText(dialog, entryField, sizeof text, text);
  // Typing searches from the top, a repeat from the last hit. After a miss lastFound is -1, the
  // value of LIT_FIRST, so the next repeat starts at the top as well.
  int16_t start = code == EN_CHANGE ? (int16_t)LIT_FIRST : list->lastFound;
  list->lastFound = RetrieveDlgSearch(dialog, list, text, start, listBox);
  return 1;
}

extern "C" uint32_t RetrieveDlgListControl(HWND dialog, uint16_t code, RetrieveList *list,
                                           uint16_t listBox, uint16_t entryField,
                                           uint16_t command) {
  if (code == LN_SELECT || code == LN_SETFOCUS) {
    if (!list->notifyLock) {
      char text[512];
      selectedText(dialog, listBox, text);
      WinSetDlgItemText(dialog, entryField, text);
    }
    // Here 1 means that the default handling should still run, the reverse of
    // RetrieveDlgEntryControl; RetrieveDlgInput tests the two results accordingly.
    return code == LN_SETFOCUS ? 1 : 0;
  }
  if (code == LN_ENTER) WinPostMsg(dialog, WM_COMMAND, command, 0);
  return 0;
}

extern "C" MRESULT RetrieveDlgInput(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2,
                                    RetrieveList *list, uint16_t listBox, uint16_t entryField,
                                    uint16_t command) {
  if (msg == WM_CONTROL) {
    uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
    if (id == entryField && RetrieveDlgEntryControl(dialog, code, list, listBox, entryField)) return 0;
    if (id == listBox && !RetrieveDlgListControl(dialog, code, list, listBox, entryField, command))
      return 0;
  } else if (msg == WM_CHAR) {
    // The result is not used, so the key also reaches the default dialog procedure.
    RetrieveDlgChar(dialog, mp1, mp2, list, listBox, entryField, command);
  }
  return WinDefDlgProc(dialog, msg, mp1, mp2);
}
