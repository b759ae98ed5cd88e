/* Loading files into the ring: loadFile (one named file with its extended
 * attributes) and cmd_edit (the EDIT command's names, wildcards and
 * options). */
#include <string.h>
#include "arvos.h"
#include "engine/store/fileio.h"
#include "engine/store/store.h"
#include "engine/store/nls.h"
#include "engine/interp/interp.h"

namespace {

// EA_ENUM_BUFFER holds one batch of names at a time, EA_REQUEST_BUFFER the request for all of them
// together. FILE_KIND_LOAD_PENDING is a bit that is or-ed into the kind word, not a value of its
// own.
enum { EA_ENUM_BUFFER = 1000, EA_REQUEST_BUFFER = 65535, FILE_KIND_LOAD_PENDING = 2 };

inline void freeBlock(void *&p) {
  if (p) myfree(p);
  p = nullptr;
}

/* The file's whole attribute list as one block whose last entry's offset
 * reaches the end of the list; NULL with *rc 0 when it has none (or a list
 * too large to keep), NULL with *rc -270 on failure. */
uint8_t *readAttributes(EditInstance *inst, int32_t handle, int16_t *rc) {
  *rc = 0;
  void *enumBuf = mymalloc(EA_ENUM_BUFFER);
  void *req = mymalloc(EA_REQUEST_BUFFER);
  // Either allocation may have failed; freeBlock skips a null pointer, so both can be handed to it
  // here.
  if (!enumBuf || !req) {
    freeBlock(enumBuf);
    freeBlock(req);
    *rc = FILEIO_NO_MEMORY;
    return nullptr;
  }
  uint8_t *reqList = (uint8_t *)req;
  // The first four bytes are kept for the total length of the list, so a `used` still at 4 after
  // the loop means that no name was found.
  uint32_t used = 4, lastEntry = 0;
  bool tooMany = false;
  HFILE hf = (HFILE)handle;
  ULONG start = 1;
  for (;;) {
    // The count goes in as "as many as fit" and comes back as the number of entries delivered.
    // Adding it to the 1-based `start` makes the next call go on behind them, until a call fails
    // or delivers none.
    ULONG count = 0xFFFFFFFFu;
    if (DosEnumAttribute(ENUMEA_REF_HANDLE, &hf, start, enumBuf, EA_ENUM_BUFFER, &count,
                         ENUMEA_LEVEL_NAMES) != NO_ERROR ||
        count == 0)
      break;
    const uint8_t *e = (const uint8_t *)enumBuf;
    for (ULONG i = 0; i < count; i++) {
      const EAENUM *en = (const EAENUM *)e;
      // Offset, length byte and closing NUL take 6 bytes beside the name, and the sum is rounded
      // up to a multiple of 4 to keep the next entry aligned: a name of 5 characters takes 12
      // bytes.
      uint32_t size = ((uint32_t)en->nameLength + 6 + 3) & ~3u;
      if (used + size > EA_REQUEST_BUFFER) {
        tooMany = true;
      } else {
        EAREQ *r = (EAREQ *)(reqList + used);
        r->nextOffset = size;
        r->nameLength = en->nameLength;
        memcpy(r->name, en->name, en->nameLength);
        r->name[en->nameLength] = '\0';
        // Each entry is written with an offset to a next one; the last one's position is
        // remembered because its offset must become 0 once the loop is over.
        lastEntry = used;
        used += size;
      }
      if (en->nextOffset == 0) break;
      e += en->nextOffset;
    }
    start += count;
  }
  freeBlock(enumBuf);
  if (used == 4) {
    freeBlock(req);
    return nullptr;
  }
  ((EAREQ *)(reqList + lastEntry))->nextOffset = 0;
  *(uint32_t *)reqList = used;
  FILEINFO2 info;
  // A failed size query is no load error: *rc stays 0 and the file loads without a kept list.
  if (DosQueryFileInfo(hf, INFO_LEVEL_EASIZE, &info, sizeof info) != NO_ERROR) {
    freeBlock(req);
    return nullptr;
  }
  if (tooMany || info.eaListSize >= 65536) {
    /* Too large to keep: the file loads without a kept list, and a save
     * carries the attributes over from the file it replaces. */
    whoops();
    freeBlock(req);
    return nullptr;
  }
  // The check above keeps the size below 65536, so the cast to 16 bits loses nothing.
  void *full = mymalloc((uint16_t)info.eaListSize);
  if (!full) {
    freeBlock(req);
    *rc = FILEIO_NO_MEMORY;
    return nullptr;
  }
  *(uint32_t *)full = info.eaListSize;
  // The request list names the attributes wanted; the full list receives them, and its first word
  // has just been set to the size of the block.
  EAOP op = {(EAREQLIST *)req, (EAFULLLIST *)full, 0};
  APIRET q = DosQueryFileInfo(hf, INFO_LEVEL_EALIST, &op, sizeof op);
  if (q != NO_ERROR) {
    whoops();
    rrerror("Error (rc=0x%lx) with DosQFI(lev=3).\r\n", (unsigned long)q);
    freeBlock(req);
    freeBlock(full);
    *rc = FILEIO_NO_MEMORY;
    return nullptr;
  }
  /* Walk by offsets; the last entry's offset becomes the rest of the list. */
  uint8_t *list = (uint8_t *)full;
  // With a total of 40 the walk starts at 36 bytes: an entry with offset 20 leaves 16, and a
  // following entry with offset 0 gets 16. Adding the offsets up then lands exactly on the end,
  // where writeKeptAttributes expects it; it puts the 0 back only while writing.
  int32_t remaining = (int32_t)*(uint32_t *)list - 4;
  uint8_t *p = list + 4;
  while (remaining > 0) {
    uint32_t next = *(uint32_t *)p;
    if (next == 0) {
      *(uint32_t *)p = (uint32_t)remaining;
      break;
    }
    p += next;
    remaining -= (int32_t)next;
  }
  freeBlock(req);
  return list;
}

// A non-zero code also sets the stop flag, which ends both the word loop of cmd_edit and the loop
// over wildcard matches in handleName.
void setResult(EditInstance *inst, int16_t rc) {
  inst->options.instanceRc = rc;
  if (rc) filecmd_state(inst)->stopFlag = 1;
}

}  // namespace

// Success gives a view id and instanceRc 0. On failure *viewid stays 0, the code is in instanceRc,
// and what was opened or created up to then is undone in the branch that fails.
extern "C" void loadFile(EditInstance *inst, const lstring *name, int16_t openMode,
                         const LoadOptions *opts, uint32_t *viewid) {
  *viewid = 0;
  int32_t h = openfh(name, openMode);
  // A negative handle is itself the engine code and is passed on; 0 carries no reason and becomes
  // the general read error.
  if (h <= 0) {
    setResult(inst, h == 0 ? (int16_t)FILEIO_READ_ERROR : (int16_t)h);
    return;
  }
  filesave_removeStaleTempsAtLoad(h);
  int16_t rc = 0;
  uint8_t *eaList = readAttributes(inst, h, &rc);
  if (rc) {
    closefh(h);
    setResult(inst, rc);
    return;
  }
  uint32_t vid = createFile(inst, name);
  // A failure comes back as a negative number in the unsigned id. No file record holds the
  // attribute list yet, so it has to be freed here.
  if ((int32_t)vid < 0) {
    if (eaList) myfree(eaList);
    closefh(h);
    setResult(inst, FILEIO_TOO_MANY_FILES);
    return;
  }
  ViewRecord *v = viewFromId(inst, vid, 0);
  uint32_t fid = v->fileid;
  FileRecord *f = fileFromId(inst, fid);
  f->eaBuffer = (uint32_t)(uintptr_t)eaList;
  if (openMode == 2) f->keptFileHandle = (uint16_t)h;

  char *buffer = (char *)mymalloc(FILEIO_BUFFER);
  int16_t r = buffer ? readFileBlocks(inst, h, buffer, opts) : (int16_t)FILEIO_NO_MEMORY;
  if (buffer) myfree(buffer);
  f = fileFromId(inst, fid);
  if (r == 0) {
    f->bottomBound = inst->handles.lineTableLast + 1;
    int32_t last = f->bottomBound - 1;
    const lstring *bottom = (const lstring *)&inst->fileTexts.bottom;
    // The file needs its bottom line behind the text. An empty last line is turned into it; after
    // a line with text a new one is inserted. The code below relies on bottomBound - 2 being the
    // last text line.
    if (inst->lineTable.lines[last]->length != 0) {
      if (line_insert(inst, bottom, f->bottomBound, fid, nullptr, nullptr, TERMKIND_CRLF) != 0)
        r = FILEIO_NO_MEMORY;
    } else if (!linestore_replaceText(inst, bottom, last, nullptr, nullptr, TERMKIND_CRLF)) {
      r = FILEIO_NO_MEMORY;
    }
  } else {
    /* Whatever was read belongs to the file, so that its destruction takes it. */
    if (inst->handles.lineTableLast + 1 > f->bottomBound)
      f->bottomBound = inst->handles.lineTableLast + 1;
  }
  if (r != 0) {
    // The reader's 1 means that the store ran out of room; it is no engine code and is translated.
    setResult(inst, r == 1 ? (int16_t)FILEIO_NO_MEMORY : r);
    f = fileFromId(inst, fid);
    // The record must give up the handle before it is destroyed, since closefh below closes it.
    if (openMode == 2) f->keptFileHandle = 0;
    destroyFile(inst, fid);
    closefh(h);
    return;
  }
  v = viewFromId(inst, vid, 0);
  v->cursorLine = 1;
  file_buildHeightTree(inst, fid);
  uint32_t undo = createFileUndo(inst);
  f = fileFromId(inst, fid);
  f->undoInfo = undo;
  lstring *lastText = inst->lineTable.lines[f->bottomBound - 2];
  LineRecord *lr = line_recordOf(lastText);
  f->eofFlag = 0;
  // topBound + 1 is the top line, so this holds only when there is at least one text line: with
  // topBound 10 the first text line is 12, and bottomBound must be 14 or more.
  if (f->bottomBound - 2 > f->topBound + 1) {
    // The ^Z moves from the last line's kind to the file's eofFlag. Left in the kind, it would be
    // written by a per-line save right after this line, even if lines had been added behind it.
    if (lr->termKind == TERMKIND_EOF) {
      lr->termKind = TERMKIND_NONE;
      f->eofFlag = 1;
    } else if (lr->termKind == TERMKIND_CRLFEOF) {
      lr->termKind = TERMKIND_CRLF;
      f->eofFlag = 1;
    }
  }
  setModifyCount(inst, fid, 0);
  f = fileFromId(inst, fid);
  for (int i = FILE_ATTR_CACHE_SLOTS - 1; i >= 0; i--) {
    f->attrCache[i].marker = 7;
    f->attrCache[i].slotWord = (uint16_t)(i + 8);
    f->attrCache[i].line = 0;
    f->attrCache[i].distance = 0;
  }
  f->attrCache[ATTRCACHE_GUARD] = AttrCacheSlot{0, 0, 0, 0};
  // In mode 2 the handle stays open in keptFileHandle, which a save later compares, uses and
  // renews.
  if (openMode != 2) closefh(h);
  inst->options.instanceRc = 0;
  v = viewFromId(inst, vid, 0);
  if (v && v->inUse) f->kind = (uint16_t)(f->kind | FILE_KIND_LOAD_PENDING);
  *viewid = vid;
}

/* ---- EDIT ---- */

namespace {

// MODE_CREATE makes the file under the word as typed, without a look at the ring or the disk.
// MODE_CREATE_FULL expands the name and searches the ring first. MODE_LOAD searches the ring, then
// the disk; MODE_RELOAD skips the ring, so a file already there is read again.
enum { MODE_CREATE = 0, MODE_LOAD = 1, MODE_RELOAD = 2, MODE_CREATE_FULL = 3 };

// One state serves the whole command line: an option holds for the names after it until another
// one changes it, and does not touch the names before it.
struct EditState {
  int mode = MODE_LOAD;
  bool newView = false;
  int16_t openMode = 0;
  lstring lastDir;
  LoadOptions opts;
  uint32_t *out;
};

inline char upper(EditInstance *inst, char c) {
  lstring one;
  one.length = 1;
  one.text[0] = c;
  text_upcase(inst, &one);
  return one.text[0];
}

// The old 3 bits must be cleared before the new action goes in. Setting LF to SPLIT_END (2 at
// shift 9) turns the binary word 0xDB724 into 0xDB524; the default word has 2 there already and
// stays as it is.
inline void setField(LoadOptions &o, int shift, int action) {
  o.word = (o.word & ~(7u << shift)) | ((uint32_t)action << shift);
}

/* Handles an option word; false when the word is a file name. Only the
 * whole forms count: "/" and a letter, "/N" and a letter, the four-letter
 * binary form, "/" and a number. Any other word beginning with "/" (such as
 * a Linux name) is a name. */
bool takeOption(EditInstance *inst, EditState &st, const lstring &w, const lstring &rest) {
  if (w.length < 2 || w.text[0] != '/') return false;
  char c = upper(inst, w.text[1]);
  if (w.text[1] >= '1' && w.text[1] <= '9') {
    lstring num;
    lstr_copy(&num, &w, 2, (int16_t)(w.length - 1), (int16_t)sizeof num);
    uint32_t v;
    // Lengths above 1600 are cut to 1600. A number that ulval refuses leaves the length unchanged,
    // but the word still counts as an option.
    if (ulval(&num, &v) == 0) st.opts.recordLength = (uint16_t)(v > 1600 ? 1600 : v);
    return true;
  }
  if (c == 'B' && w.length == 4 && upper(inst, w.text[2]) == 'I') {
    st.opts.word = SPLIT_WORD_BINARY;
    st.opts.flags = (st.opts.flags | LOAD_TEXT) & ~(LOAD_STRIP | LOAD_UNIX);
    return true;
  }
  if (c == 'N') {
    // With words behind it, "/N" switches the mode for them. As the last word it returns false,
    // and cmd_edit then makes the word empty so that handleName creates the untitled file.
    if (w.length == 2) {
      if (rest.length) {
        st.mode = MODE_CREATE_FULL;
      } else {
        st.mode = MODE_CREATE;
        return false; /* the untitled file: handled as an empty name */
      }
      return true;
    }
    if (w.length != 3) return false;
    switch (upper(inst, w.text[2])) {
      case 'K': st.openMode = 0; return true;
      case 'S': st.opts.flags &= ~LOAD_STRIP; return true;
      // The two flags run opposite ways: "/NT" sets LOAD_TEXT and "/T" clears it, while "/S" sets
      // LOAD_STRIP and "/NS" clears it.
      case 'T': st.opts.flags |= LOAD_TEXT; return true;
      case 'V': st.newView = false; return true;
      case 'Q': return true;
      default: return false;
    }
  }
  if (w.length != 2) return false;
  switch (c) {
    case 'B': st.mode = MODE_LOAD; return true;
    case 'C': st.mode = MODE_CREATE; return true;
    case 'D': st.mode = MODE_RELOAD; return true;
    case 'K': st.openMode = 2; return true;
    case 'L':
      st.opts.flags &= ~LOAD_UNIX;
      setField(st.opts, SPLIT_SHIFT_LF, SPLIT_END);
      return true;
    // Accepted without effect, like "/NQ", so that it is not taken for a file name.
    case 'Q': return true;
    case 'S': st.opts.flags |= LOAD_STRIP; return true;
    case 'T': st.opts.flags &= ~LOAD_TEXT; return true;
    case 'U':
      st.opts.flags |= LOAD_UNIX;
      // These four fields are already SPLIT_END in the default word; setting them matters after
      // the binary form, which gives them other actions.
      setField(st.opts, SPLIT_SHIFT_CR, SPLIT_END);
      setField(st.opts, SPLIT_SHIFT_LF, SPLIT_END);
      setField(st.opts, SPLIT_SHIFT_CRLF, SPLIT_END);
      setField(st.opts, SPLIT_SHIFT_CRLFEOF, SPLIT_END);
      return true;
    case 'V': st.newView = true; return true;
    default: return false;
  }
}

void appendNul(lstring &s) {
  // A string already at LSTR_MAX stays without the NUL.
  if (s.length < LSTR_MAX) s.text[s.length++] = '\0';
}

void noteView(EditState &st, EditInstance *inst, uint32_t vid) {
  if (*st.out == 0 && inst->options.instanceRc == 0) *st.out = vid;
}

/* A file already in the ring: its view (or a new one) made current. */
void switchTo(EditInstance *inst, EditState &st, uint32_t fid) {
  FileRecord *f = fileFromId(inst, fid);
  if (!f) return;
  uint32_t vid = f->firstViewid;
  ViewRecord *cur = viewFromId(inst, inst->window.currentViewid, 0);
  // If the current view already shows the file, it is kept rather than changed for the file's
  // first view.
  if (cur && cur->inUse && cur->fileid == fid) vid = cur->viewid;
  if (st.newView) {
    uint32_t nv = cloneView(inst, vid);
    // When no clone can be made, the existing view is used instead.
    if ((int32_t)nv >= 0) vid = nv;
  }
  act_view(inst, vid, 0);
  if (*st.out == 0) *st.out = vid;
}

void createNamed(EditInstance *inst, EditState &st, const lstring &name) {
  uint32_t vid = newFileNamed(inst, &name);
  if ((int32_t)vid < 0) {
    // The reason left in instanceRc wins; without one the failure counts as too many files.
    int16_t rc = inst->options.instanceRc ? inst->options.instanceRc : (int16_t)FILEIO_TOO_MANY_FILES;
    setResult(inst, rc);
    return;
  }
  ViewRecord *v = viewFromId(inst, vid, 0);
  FileRecord *f = fileFromId(inst, v->fileid);
  f->kind = (uint16_t)(f->kind | FILE_KIND_LOAD_PENDING);
  act_view(inst, vid, 0);
  if (*st.out == 0) *st.out = vid;
  // Success also leaves a non-zero code: callers compare with FILEIO_NEW_FILE, not with 0, to tell
  // whether the file was made.
  inst->options.instanceRc = FILEIO_NEW_FILE;
}

void handleName(EditInstance *inst, EditState &st, lstring word) {
  FileCmdState *fs = filecmd_state(inst);
  if (st.mode == MODE_CREATE) {
    appendNul(word);
    createNamed(inst, st, word);
    if (inst->options.instanceRc != FILEIO_NEW_FILE) fs->stopFlag = 1;
    return;
  }
  lstring typed = word;
  appendNul(typed);
  uint32_t fid;
  // This first search uses the word as typed and so can find files created under an unexpanded
  // name; the second one, further down, uses the full name.
  if (st.mode != MODE_RELOAD && findRingFileByName(inst, &typed, &fid)) {
    switchTo(inst, st, fid);
    return;
  }
  lstring full;
  int16_t rc = makefilename(&full, &word);
  if (rc) {
    inst->options.instanceRc = rc;
    rc_raise(inst, rc);
    fs->stopFlag = 1;
    return;
  }
  /* The directory part, for "=name" words that follow. */
  uint16_t n = full.length;
  if (n && full.text[n - 1] == '\0') n--;
  int16_t cut = -1;
  for (int16_t i = (int16_t)n - 1; i >= 0; i--)
    if (full.text[i] == '\\') {
      cut = i;
      break;
    }
  // The backslash itself is left out, because cmd_edit puts one back: "C:\DIR\A.TXT" has its last
  // one at index 6 and gives "C:\DIR".
  st.lastDir.length = cut > 0 ? (uint16_t)(cut > 260 ? 260 : cut) : 0;
  if (st.lastDir.length) memcpy(st.lastDir.text, full.text, st.lastDir.length);
  if (st.mode != MODE_RELOAD && findRingFileByName(inst, &full, &fid)) {
    switchTo(inst, st, fid);
    return;
  }
  if (st.mode == MODE_CREATE_FULL) {
    createNamed(inst, st, full);
    if (inst->options.instanceRc != FILEIO_NEW_FILE) fs->stopFlag = 1;
    return;
  }
  /* Load: the name itself or every match of a pattern. */
  full.length = n;
  bool wild = iswildcard(&full) != 0;
  if (wild) {
    rc = findfirst(&full, FU_MAX_FULLNAME, &inst->findState);
    if (rc) {
      // A pattern without any match is reported like a plain name that does not exist.
      if (rc == FU_NO_MORE_FILES || rc == 1) rc = FU_FILE_NOT_FOUND;
      inst->options.instanceRc = rc;
      rc_raise(inst, rc);
      fs->stopFlag = 1;
      return;
    }
  }
  linestore_trim(inst);
  for (;;) {
    // The NUL goes on a copy, as `full` is passed on to findnext, which replaces it with the next
    // match.
    lstring cand = full;
    appendNul(cand);
    if (st.mode != MODE_RELOAD && findRingFileByName(inst, &cand, &fid)) {
      switchTo(inst, st, fid);
    } else {
      uint32_t vid = 0;
      loadFile(inst, &cand, st.openMode, &st.opts, &vid);
      // For a plain name a missing file is no error: the stop flag that loadFile set is taken back
      // and an empty file gets the name. For a match of a pattern the error stands.
      if (inst->options.instanceRc == FU_FILE_NOT_FOUND && !wild) {
        fs->stopFlag = 0;
        inst->options.instanceRc = 0;
        createNamed(inst, st, cand);
      } else if (vid) {
        act_view(inst, vid, 0);
        noteView(st, inst, vid);
      }
      int16_t res = inst->options.instanceRc;
      if (res < 0 && res != FILEIO_NEW_FILE) rc_raise(inst, res);
      else if (res == FILEIO_NEW_FILE) rc_raise(inst, res);
    }
    if (!wild || fs->stopFlag) break;
    rc = findnext(&full, FU_MAX_FULLNAME, &inst->findState);
    // Running out of matches is the normal end and leaves instanceRc as the last match set it.
    if (rc == FU_NO_MORE_FILES) break;
    if (rc) {
      inst->options.instanceRc = rc == 1 ? (int16_t)FU_PATH_NOT_FOUND : rc;
      fs->stopFlag = 1;
      break;
    }
  }
}

}  // namespace

extern "C" void cmd_edit(EditInstance *inst, const lstring *argument, uint32_t *viewid) {
  FileCmdState *fs = filecmd_state(inst);
  // Browse mode is off while the command runs and is restored at the end; the loop has no early
  // return that would skip this.
  int16_t browse = inst->handles.browseMode;
  inst->handles.browseMode = 0;
  inst->output.reserve = LINESTORE_LOADER_RESERVE;
  *viewid = 0;
  fs->stopFlag = 0;
  inst->options.instanceRc = 0;
  EditState st;
  st.lastDir.length = 0;
  st.out = viewid;
  // instanceRc is cleared before each name, so the last non-zero code is kept here and a later
  // success does not hide it.
  int16_t lastRc = 0;

  lstring word, rest;
  lstrncpy(&word, argument, sizeof word);
  parsearg(&word, &rest);
  while (word.length && !fs->stopFlag) {
    bool isName = true;
    if (word.text[0] == '=') {
      if (word.length == 1) {
        const lstring *cur = currentFileName(inst);
        uint16_t n = cur->length;
        if (n && cur->text[n - 1] == '\0') n--;
        memcpy(word.text, cur->text, n);
        word.length = n;
      } else {
        lstring w;
        w.length = 0;
        // After "C:\DIR\A.TXT" the word "=B.TXT" becomes "C:\DIR\B.TXT"; copying from position 2
        // drops the "=".
        lstrncat(&w, &st.lastDir, sizeof w);
        lzstrncat(&w, "\\", sizeof w);
        lstring tail;
        lstr_copy(&tail, &word, 2, (int16_t)(word.length - 1), (int16_t)sizeof tail);
        lstrncat(&w, &tail, sizeof w);
        word = w;
      }
    } else if (word.text[0] == '/') {
      int modeBefore = st.mode;
      if (takeOption(inst, st, word, rest)) {
        isName = false;
      } else if (word.length == 2 && upper(inst, word.text[1]) == 'N') {
        /* "/N" as the last word: a new untitled file. */
        word.length = 0;
        (void)modeBefore;
      }
    }
    if (isName) {
      inst->options.instanceRc = 0;
      handleName(inst, st, word);
      if (inst->options.instanceRc) lastRc = inst->options.instanceRc;
    }
    // The remainder is copied before the next split, because parsearg cuts `word` down to its
    // first word and writes the new remainder into `rest`.
    lstring next = rest;
    word = next;
    parsearg(&word, &rest);
  }
  inst->options.instanceRc = lastRc;
  inst->output.reserve = LINESTORE_RESERVE;
  loader_end(inst);
  inst->handles.browseMode = browse;
}
