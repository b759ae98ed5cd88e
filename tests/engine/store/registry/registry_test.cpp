// The handle registry: the id sequence, growth and reuse, stale and
// wrong-kind handles, creation and destruction of files and views, the
// ring, names, counts and the modification count.
#include "store_fixture.h"

namespace {

using fixture::g_whoops;
using fixture::make;

// Undo store stand-in of this program: off unless a test turns it on.
bool g_undoOn = false;
// Fileids passed to newUndoStateIfCurrent, in call order. It outlives a single test, so SetUp
// empties it.
std::vector<uint32_t> g_newStateCalls;

}  // namespace

// Stands outside the unnamed namespace so that the store's calls link to it. The 0x1234 is only a
// marker to recognise in undoInfo, and 0 means the file has no undo store.
extern "C" uint32_t createFileUndo(EditInstance *inst) { return g_undoOn ? 0x1234 : 0; }
extern "C" void destroyFileUndo(EditInstance *inst, uint32_t info) {}
extern "C" void newUndoStateIfCurrent(EditInstance *inst, uint32_t fileid) {
  g_newStateCalls.push_back(fileid);
}

namespace {

class Registry : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    g_undoOn = false;
    g_newStateCalls.clear();
  }
};

// The low two bits of an id give its kind (0 file, 1 view, 2 window) and the bits above them
// choose the slot. In a table of four, 16 >> 2 is 4, which is slot 0, and 20 gives slot 1; the
// first view and window of slot 0 are 17 and 18.
TEST_F(Registry, FirstIdsOfEachKindFollowTheSlotSequence) {
  std::vector<uint32_t> files, views;
  for (int i = 0; i < 4; i++) {
    uint32_t fid = newFile("f" + std::to_string(i));
    ASSERT_NE(fid, HANDLE_NONE);
    files.push_back(fid);
    views.push_back(file(fid)->firstViewid);
  }
  EXPECT_EQ(files, (std::vector<uint32_t>{16, 20, 24, 28}));
  EXPECT_EQ(views, (std::vector<uint32_t>{17, 21, 25, 29}));
  EXPECT_EQ(newWindowId(I()), 18u);
  EXPECT_EQ(inst->handles.fileTableSize, 4);
}

// Doubling the table changes the slot mask from 3 to 7, so records must move for old ids to be
// found: 16 >> 2 is 4, now slot 4 instead of 0. The fifth id, 32, gives 8 & 7 = 0 and takes the
// slot that became empty.
TEST_F(Registry, FifthFileDoublesTheTableAndOldIdsStayValid) {
  for (int i = 0; i < 4; i++) newFile("f" + std::to_string(i));
  uint32_t fifth = newFile("f4");
  EXPECT_EQ(fifth, 32u);
  EXPECT_EQ(inst->handles.fileTableSize, 8);
  const uint32_t ids[] = {16, 20, 24, 28};
  for (int i = 0; i < 4; i++) {
    ASSERT_NE(fileFromId(I(), ids[i]), nullptr) << ids[i];
    EXPECT_EQ(fileAtSlot(I(), 4 + i)->fileid, ids[i]);
  }
  EXPECT_EQ(fileAtSlot(I(), 0)->fileid, 32u);
  EXPECT_EQ(fileAtSlot(I(), 8)->fileid, 32u);  // taken modulo the size
  EXPECT_EQ(fileAtSlot(I(), 1), nullptr);
  // Every id keeps slot = (id >> 2) & (size - 1).
  for (int32_t s = 0; s < 8; s++)
    if (FileRecord *f = fileAtSlot(I(), s)) {
      EXPECT_EQ((f->fileid >> 2) & 7, (uint32_t)s);
    }
}

// The freed slot 0 is taken before the unused slots 2 and 3. Its next id is the old one plus table
// size x 4, so 16 becomes 32 and view 17 becomes 33, which keeps the slot the same while the old
// ids stop matching.
TEST_F(Registry, DestroyedSlotIsReusedWithANewIdAndTheOldOneIsRefused) {
  uint32_t a = newFile("a");
  uint32_t va = file(a)->firstViewid;
  newFile("b");
  destroyFile(I(), a);
  uint32_t c = newFile("c");
  EXPECT_EQ(c, 32u);
  EXPECT_EQ(file(c)->firstViewid, va + 16);
  EXPECT_EQ(fileFromId(I(), a), nullptr);
  EXPECT_EQ(viewFromId(I(), va, 0), nullptr);
  EXPECT_EQ(fileFromId(I(), va), nullptr);  // a stale viewid names no file
  EXPECT_EQ(fileFromId(I(), c)->kind, 1);
}

// Comparing ids is not enough here, because the destroyed records still match. The lookups must
// also refuse records that are no longer in use, for the file, its first view and the cloned view
// alike.
TEST_F(Registry, HandlesOfADestroyedFileAreUnknownBeforeTheSlotIsReused) {
  uint32_t a = newFile("a");
  uint32_t va = file(a)->firstViewid;
  uint32_t b = newFile("b");
  setLines(b, {"b1"});
  uint32_t va2 = cloneView(I(), va);
  destroyFile(I(), a);
  // Nothing has been made since: the records still carry the old ids.
  ASSERT_EQ(fileAtSlot(I(), (int32_t)(a >> 2))->fileid, a);
  EXPECT_EQ(fileFromId(I(), a), nullptr);
  EXPECT_EQ(fileFromId(I(), va), nullptr);
  EXPECT_EQ(viewFromId(I(), va, 0), nullptr);
  EXPECT_EQ(viewFromId(I(), va2, 0), nullptr);
  EXPECT_EQ(viewFromId(I(), a, 1), nullptr);
  EXPECT_EQ(viewFromId(I(), a, 2), nullptr);
  // Starts as a non-null value so that the null check below proves the failing call writes the
  // pointer.
  lstring **p = (lstring **)1;
  EXPECT_EQ(linestore_fileLines(I(), a, &p), -260);
  EXPECT_EQ(p, nullptr);
  // The living file is still found, and its lines through its own handle.
  ASSERT_NE(fileFromId(I(), b), nullptr);
  ASSERT_EQ(linestore_fileLines(I(), b, &p), 0);
  EXPECT_EQ(fixture::str(*p), "b1");
}

// "keep" holds slot 0 and the cycled file slot 1, with ids 20, 36, 52 and so on up to 20 + 4999 *
// 16 = 80004. Cut to 16 bits that is 14468, which also maps to slot 1, so only a comparison of the
// full id can refuse it.
TEST_F(Registry, IdsOfALongSessionAreComparedAsThirtyTwoBitValues) {
  uint32_t keep = newFile("keep");
  uint32_t fid = 0;
  // One slot used over and over: each reuse adds table size x 4 = 16.
  for (int i = 0; i < 5000; i++) {
    fid = newFile("cycle");
    ASSERT_NE(fid, HANDLE_NONE) << i;
    // The last file is left alive, since the lookups below need it.
    if (i < 4999) destroyFile(I(), fid);
  }
  EXPECT_GT(fid, 65535u);
  ASSERT_NE(fileFromId(I(), fid), nullptr);
  EXPECT_EQ(fileFromId(I(), fid)->fileid, fid);
  // The low 16 bits, or the id less a multiple of 65,536, name nothing.
  EXPECT_EQ(fileFromId(I(), fid & 0xFFFF), nullptr);
  EXPECT_EQ(fileFromId(I(), fid - 65536), nullptr);
  uint32_t found = 0;
  // Upper case on purpose: the search ignores case, and it must find the living file and none of
  // the destroyed ones of the same name.
  lstring n = make("CYCLE");
  ASSERT_EQ(findFileByName(I(), &n, &found, 0), 1);
  EXPECT_EQ(found, fid);
  EXPECT_EQ(queryModifyCount(I(), fid), 0);
  EXPECT_NE(fileFromId(I(), keep), nullptr);
  EXPECT_EQ(inst->handles.fileTableSize, 4);
}

// A viewid is accepted where a file is wanted and leads to its owner, but a fileid is no view in
// mode 0. The consistency hook fires for an id of an unsuitable kind, such as 16 | 3 = 19, and
// stays silent for HANDLE_NONE.
TEST_F(Registry, LookupsByKind) {
  uint32_t fid = newFile("a");
  uint32_t vid = file(fid)->firstViewid;
  uint32_t wid = newWindowId(I());
  struct Case {
    uint32_t id;
    bool file, view, window;
    int whoops;  // calls of the hook by fileFromId
  } cases[] = {
      {fid, true, false, false, 0},
      {vid, true, true, false, 0},
      {wid, false, false, true, 1},
      {HANDLE_NONE, false, false, false, 0},
      {fid | 3, false, false, false, 1},
  };
  for (const Case &c : cases) {
    g_whoops = 0;
    EXPECT_EQ(fileFromId(I(), c.id) != nullptr, c.file) << c.id;
    EXPECT_EQ(g_whoops, c.whoops) << c.id;
    EXPECT_EQ(viewFromId(I(), c.id, 0) != nullptr, c.view) << c.id;
    // Reset again because the view lookup may have called the hook; its calls are not checked
    // here.
    g_whoops = 0;
    EXPECT_EQ(windowFromId(I(), c.id) != nullptr, c.window) << c.id;
    EXPECT_EQ(g_whoops, c.window || c.id == HANDLE_NONE ? 0 : 1) << c.id;
  }
  EXPECT_EQ(fileFromId(I(), vid)->fileid, fid);
}

// Mode 0 takes viewids only, and mode 1 gives the file's first view. Mode 2 prefers the current
// view if it belongs to the file and otherwise falls back to the first view, as the last check
// shows for a file that is not current.
TEST_F(Registry, ViewFromFileidByMode) {
  uint32_t fid = newFile("a");
  uint32_t first = file(fid)->firstViewid;
  uint32_t second = cloneView(I(), fid);
  ASSERT_NE(second, HANDLE_NONE);
  current(second);
  EXPECT_EQ(viewFromId(I(), fid, 0), nullptr);
  EXPECT_EQ(viewFromId(I(), fid, 1)->viewid, first);
  EXPECT_EQ(viewFromId(I(), fid, 2)->viewid, second);
  uint32_t other = newFile("b");
  EXPECT_EQ(viewFromId(I(), other, 2)->viewid, file(other)->firstViewid);
}

// A name of one NUL counts as no name. File line k is at table index topBound + 1 + k, so with
// topBound -1 the top text, the empty line and the bottom text are at 0, 1 and 2, and bottomBound
// 3 is one past them.
TEST_F(Registry, NewUntitledFileHasOneEmptyLine) {
  lstring nul = make(std::string(1, '\0'));
  uint32_t vid = newFileNamed(I(), &nul);
  ASSERT_NE(vid, HANDLE_NONE);
  ViewRecord *v = viewFromId(I(), vid, 0);
  FileRecord *f = file(v->fileid);
  EXPECT_EQ(fixture::str(file_name(f)), ".Untitled");
  EXPECT_EQ(f->topBound, -1);
  EXPECT_EQ(f->bottomBound, 3);  // n = B - T - 3 = 1
  EXPECT_EQ(line(0), "TOP");
  EXPECT_EQ(line(1), "");
  EXPECT_EQ(line(2), "BOT");
  for (int i = 0; i < 3; i++) EXPECT_EQ(line_recordOf(inst->lineTable.lines[i])->termKind, 4);
  EXPECT_EQ(v->cursorLine, 1);
  EXPECT_EQ(v->inUse, 1);
  EXPECT_EQ(f->modifyCount, 0);
  EXPECT_EQ(f->kind, 1);
  EXPECT_EQ(f->ringVisible, 1);
  EXPECT_EQ(f->tabCount, 32);
  EXPECT_EQ(f->tabs[0], 1);
  // The first and last stops fit a step of eight columns: 1 + 31 * 8 = 249.
  EXPECT_EQ(f->tabs[31], 249);
  EXPECT_EQ(f->rightMargin, 1599);
  EXPECT_EQ(f->codePage, 850u);
  EXPECT_EQ(f->positionGeneration, 3);
  EXPECT_EQ(f->attrCache[6].slotWord, 14);
  EXPECT_EQ(f->cursorColumn, 1);
  EXPECT_NE(f->fieldString, 0u);
  EXPECT_EQ(FHDATA(lstring, (fhhandle)(uintptr_t)f->title)->length, 0);
  EXPECT_EQ(v->hscroll, 1);
  // The views of a file form a closed ring, so a single view points to itself.
  EXPECT_EQ(v->nextViewOfFile, vid);
}

// The bounds of neighbours overlap: the first file has -1 and 3, the second 2 and 6, and its three
// lines are at 3 to 5. Code that moves lines must keep topBound equal to the previous bottomBound
// - 1.
TEST_F(Registry, SecondFileFollowsTheFirstInTheTable) {
  uint32_t a = newFile("a"), b = newFile("b");
  EXPECT_EQ(file(b)->topBound, file(a)->bottomBound - 1);
  EXPECT_EQ(file(b)->bottomBound, file(b)->topBound + 4);
  EXPECT_EQ(inst->handles.lineTableLast, file(b)->bottomBound - 1);
}

// The file and view records are made before the lines, so the failure has to release both again
// and leave its code in instanceRc.
TEST_F(Registry, CreationFailingForLinesDestroysTheFile) {
  inst->handles.lineTableMax = LINETABLE_MAX_INDEX;
  inst->handles.lineTableLast = LINETABLE_MAX_INDEX;  // the table cannot take a line
  lstring n = make("x");
  EXPECT_EQ(newFileNamed(I(), &n), HANDLE_NONE);
  EXPECT_EQ(inst->options.instanceRc, -270);
  EXPECT_EQ(fileAtSlot(I(), 0)->kind, 0);
  EXPECT_EQ(viewAtSlot(I(), 0)->inUse, 0);
  // The limits go back to those of an empty table before TearDown frees the line store, because
  // the forced values describe lines that do not exist.
  inst->handles.lineTableMax = 1999;
  inst->handles.lineTableLast = -1;
}

TEST_F(Registry, FullTableRefusesAFileWithTooManyFiles) {
  // Fill all 8,192 slots with files in use (kind set, no lines).
  for (int i = 0; i < HANDLE_TABLE_MAX; i++) {
    uint32_t fid = newFileId(I());
    ASSERT_NE(fid, HANDLE_NONE) << i;
    // newFileId only hands out an id; a slot whose kind is still 0 counts as free and could be
    // given out again, so the table would never fill.
    fileAtSlot(I(), (int32_t)(fid >> 2))->kind = 1;
  }
  EXPECT_EQ(inst->handles.fileTableSize, HANDLE_TABLE_MAX);
  EXPECT_EQ(newFileId(I()), HANDLE_NONE);
  lstring n = make("x");
  // Cleared so that the -277 checked below must come from newFileNamed.
  inst->options.instanceRc = 0;
  EXPECT_EQ(newFileNamed(I(), &n), HANDLE_NONE);
  EXPECT_EQ(inst->options.instanceRc, -277);
}

TEST_F(Registry, WindowRecordCreationValues) {
  uint32_t wid = newWindowId(I());
  WindowRecord *w = windowFromId(I(), wid);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->first, 0);
  EXPECT_EQ(w->currentViewid, 0u);
  EXPECT_EQ(w->width, 1);
  EXPECT_EQ(w->height, 1);
  EXPECT_EQ(w->textColour, 15);
  EXPECT_EQ(w->lastCursor.height, -50);
  EXPECT_EQ(w->lastScroll.pixelOffset, -50);
  EXPECT_EQ(*(uint8_t *)&w->lastMark, 3);
  EXPECT_EQ(w->displayState, 0u);
}

// The first file stays current throughout, so b goes in after a, and then c goes between them: a,
// c, b.
TEST_F(Registry, RingLinksNewViewsAfterTheCurrentAndDestructionUnlinks) {
  uint32_t a = newFile("a");
  uint32_t va = file(a)->firstViewid;
  uint32_t b = newFile("b");
  uint32_t vb = file(b)->firstViewid;
  uint32_t c = newFile("c");
  uint32_t vc = file(c)->firstViewid;
  // Each new view went in right after the current one (a's).
  auto ring = [&](uint32_t from) {
    std::vector<uint32_t> out{from};
    // The limit of ten makes a broken ring fail the comparison instead of looping forever.
    for (uint32_t v = viewFromId(I(), from, 0)->nextInRing; v != from && out.size() < 10;
         v = viewFromId(I(), v, 0)->nextInRing)
      out.push_back(v);
    return out;
  };
  EXPECT_EQ(ring(va), (std::vector<uint32_t>{va, vc, vb}));
  EXPECT_EQ(viewFromId(I(), va, 0)->prevInRing, vb);
  EXPECT_EQ(countObjects(I(), COUNT_RING_VIEWS), 3);
  // Hiding a file takes its view out of the ring counts only; the file remains in use, and the
  // table size counts slots, used or not.
  file(b)->ringVisible = 0;
  EXPECT_EQ(countObjects(I(), COUNT_RING_VIEWS), 2);
  EXPECT_EQ(countObjects(I(), COUNT_RING_TEXT_FILES), 2);
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), 3);
  EXPECT_EQ(countObjects(I(), COUNT_FILE_TABLE_SIZE), 4);
  destroyFile(I(), c);
  EXPECT_EQ(ring(va), (std::vector<uint32_t>{va, vb}));
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), 2);
  EXPECT_EQ(inst->window.repaintAll, 1);
}

// With three text lines plus top and bottom, b takes five table entries, and its bounds 2 and 8
// give 8 - 2 - 1 = 5. The topBound of c so falls from 7 to 2, which is again a's bottomBound - 1.
TEST_F(Registry, DestroyingAFileRemovesItsLinesAndMovesLaterFilesDown) {
  uint32_t a = newFile("a"), b = newFile("b"), c = newFile("c");
  setLines(b, {"b1", "b2", "b3"});
  setLines(c, {"c1"});
  // Read before the destruction, which changes c's bounds and ends b's.
  int32_t cTop = file(c)->topBound;
  int32_t bSize = file(b)->bottomBound - file(b)->topBound - 1;
  destroyFile(I(), b);
  EXPECT_EQ(file(c)->topBound, cTop - bSize);
  EXPECT_EQ(file(c)->topBound, file(a)->bottomBound - 1);
  EXPECT_EQ(lines(c), (std::vector<std::string>{"c1"}));
  EXPECT_EQ(inst->handles.lineTableLast, file(c)->bottomBound - 1);
  EXPECT_EQ(fileAtSlot(I(), (int32_t)(b >> 2))->kind, 0);
  // A second shift by b's size would put c over a's lines, so a stale id must leave the table as
  // it is.
  destroyFile(I(), b);  // again: nothing
  destroyFile(I(), HANDLE_NONE);
  EXPECT_EQ(file(c)->topBound, file(a)->bottomBound - 1);
}

// The copy starts at the same place as its source and is linked right after it in the ring of the
// file's views and in the ring of all views. With two views, each points to the other; an unknown
// id gives HANDLE_NONE.
TEST_F(Registry, CloneViewCopiesThePositionAndJoinsBothLists) {
  uint32_t a = newFile("a");
  setLines(a, {"1", "2", "3", "4"});
  ViewRecord *v = view(a);
  v->cursorLine = 3;
  v->cursorColumn = 7;
  v->wantedColumn = 9;
  v->topLine = 2;
  v->pixelOffset = 5;
  v->hscroll = 11;
  uint32_t first = v->viewid;
  uint32_t second = cloneView(I(), first);
  ViewRecord *w = viewFromId(I(), second, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->inUse, 1);
  EXPECT_EQ(w->fileid, a);
  EXPECT_EQ(w->cursorLine, 3);
  EXPECT_EQ(w->cursorColumn, 7);
  EXPECT_EQ(w->wantedColumn, 9);
  EXPECT_EQ(w->topLine, 2);
  EXPECT_EQ(w->pixelOffset, 5);
  EXPECT_EQ(w->hscroll, 11);
  EXPECT_EQ(viewFromId(I(), first, 0)->nextViewOfFile, second);
  EXPECT_EQ(w->nextViewOfFile, first);
  EXPECT_EQ(viewFromId(I(), first, 0)->nextInRing, second);
  EXPECT_EQ(cloneView(I(), 0x7FFFFFF1u), HANDLE_NONE);
}

TEST_F(Registry, FindFileByName) {
  uint32_t readme = newFile("C:\\TEXT\\README.TXT");
  uint32_t notes = newFile(std::string("notes.txt") + '\0');  // a counted NUL
  struct Case {
    std::string name;
    int16_t part;
    uint32_t found;  // HANDLE_NONE: not found
  } cases[] = {
      {"c:\\text\\readme.txt", 0, readme},
      {"README.TXT", 0, HANDLE_NONE},
      {"README.TXT", 1, readme},
      {"EADME.TXT", 1, HANDLE_NONE},
      {"C:\\TEXT", 1, readme},
      {"NOTES.TXT", 0, notes},
      {std::string("notes.txt") + '\0', 0, notes},
      {"nothing", 1, HANDLE_NONE},
  };
  for (const Case &c : cases) {
    lstring n = make(c.name);
    uint32_t fid = HANDLE_NONE;
    int16_t r = findFileByName(I(), &n, &fid, c.part);
    EXPECT_EQ(r, c.found == HANDLE_NONE ? 0 : 1) << c.name << " part " << c.part;
    EXPECT_EQ(fid, c.found) << c.name;
  }
}

TEST_F(Registry, ModifyCountAndTheSavedUndoState) {
  uint32_t plain = newFile("plain");
  FileRecord *f = file(plain);
  bumpModifyCount(I(), plain);
  bumpModifyCount(I(), plain);
  EXPECT_EQ(queryModifyCount(I(), plain), 2);
  setModifyCountRaw(f, 9);
  EXPECT_EQ(queryModifyCount(I(), plain), 9);
  // A non-zero start value, so that the 0 below shows that setModifyCount wrote the field.
  f->savedUndoState = 77;
  setModifyCount(I(), plain, 0);
  EXPECT_EQ(f->savedUndoState, 0u);  // no undo store
  EXPECT_TRUE(g_newStateCalls.empty());

  // Must be on before the file is made, since undoInfo is filled at creation.
  g_undoOn = true;
  uint32_t undone = newFile("with undo");
  EXPECT_EQ(file(undone)->undoInfo, 0x1234u);
  g_newStateCalls.clear();
  inst->settings.editGeneration = 41;
  setModifyCount(I(), undone, 5);
  EXPECT_TRUE(g_newStateCalls.empty());
  EXPECT_EQ(queryModifyCount(I(), undone), 5);
  // Only a count of 0 records the saved state: a new undo state is asked for and editGeneration is
  // stored in savedUndoState. The count of 5 above did neither.
  setModifyCount(I(), undone, 0);
  EXPECT_EQ(g_newStateCalls, (std::vector<uint32_t>{undone}));
  EXPECT_EQ(file(undone)->savedUndoState, 41u);
  file(undone)->undoInfo = 0;  // the stand-in has nothing to destroy
}

// Without a current file the name is an empty string, not a null pointer. newFile makes only the
// first file current, so alpha stays current after beta is made.
TEST_F(Registry, CurrentFileNameAndActivation) {
  EXPECT_EQ(currentFileName(I())->length, 0);
  uint32_t a = newFile("alpha");
  uint32_t b = newFile("beta");
  EXPECT_EQ(fixture::str(currentFileName(I())), "alpha");
  inst->window.repaintAll = 0;
  activateFile(I(), b);
  EXPECT_EQ(inst->window.currentViewid, file(b)->firstViewid);
  EXPECT_EQ(inst->window.currentFileid, b);
  EXPECT_EQ(fixture::str(currentFileName(I())), "beta");
  activateFile(I(), 0);  // the command file: stays
  EXPECT_EQ(inst->window.currentFileid, b);
  EXPECT_EQ(inst->handles.currentFirst, file(b)->topBound + 1);
  EXPECT_EQ(inst->handles.currentLine, file(b)->topBound + 2);
  (void)a;
}

}  // namespace
