// The window side's first form as the text store and editing see it: the
// instance template, the repaint range, the changed-line list, the refresh's
// handling of its requests, the empty height tree and the fixed font 1.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <utility>
#include <vector>
#include "engine/display/display.h"

namespace {

// A real instance with its heap, a line store, and one file (fileid 16, in
// slot 0) with its view (viewid 17) in the registry's tables.
class Display : public ::testing::Test {
 public:
  // Some tests call TearDown and SetUp in the middle of a loop to get a fresh instance, so the
  // pair must stay repeatable within one test.
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(I()), 0);
    // Stores twelve one-character lines, a to l, at indexes 0 to 11. Index 12 is therefore the
    // first one past the end, and bottomBound below is set to it. Room is reserved before each
    // store.
    for (int i = 0; i < 12; i++) {
      lstring l;
      l.length = 1;
      l.text[0] = (char)('a' + i);
      ASSERT_EQ(linestore_reserve(I(), 1, 30), 0);
      int32_t index = ++inst->handles.lineTableLast;
      ASSERT_NE(linestore_storeLine(I(), &l, index, nullptr, nullptr, 4), nullptr);
    }
    files = (uint32_t *)mymalloc(16);
    views = (uint32_t *)mymalloc(16);
    memset(files, 0, 16);
    memset(views, 0, 16);
    inst->handles.fileTable = files;
    inst->handles.viewTable = views;
    inst->handles.fileTableSize = inst->handles.viewTableSize = 4;
    fhhandle fh, vh;
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(FileRecord), &fh), 0);
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(ViewRecord), &vh), 0);
    files[0] = (uint32_t)(uintptr_t)fh;
    views[0] = (uint32_t)(uintptr_t)vh;
    FileRecord *f = file();
    memset(f, 0, sizeof *f);
    f->kind = 1;
    f->fileid = 16;
    f->firstViewid = 17;
    f->topBound = -1;
    f->bottomBound = 12;
    // An even generation means the cached values are current, an odd one that they are stale, so
    // both start out current.
    f->positionGeneration = f->heightGeneration = 2;
    ViewRecord *v = view();
    memset(v, 0, sizeof *v);
    v->inUse = 1;
    v->viewid = 17;
    v->fileid = 16;
    v->cursorLine = 5;
    inst->window.currentFileid = 16;
    inst->window.currentViewid = 17;
  }
  // The file and view records go with the heap. The two tables came from mymalloc and are freed on
  // their own, as is the array of lines once its contents have been released.
  void TearDown() override {
    linestore_freeAll(I());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(inst->handles.heap);
    myfree(files);
    myfree(views);
  }
  EditInstance *I() { return inst.get(); }
  FileRecord *file() { return FHDATA(FileRecord, (fhhandle)(uintptr_t)files[0]); }
  ViewRecord *view() { return FHDATA(ViewRecord, (fhhandle)(uintptr_t)views[0]); }
  // Follows the file's first reference list from its head until a handle of 0 ends it. New entries
  // go in at the head, so marking 4 and then 9 reads as 9, 4.
  std::vector<int32_t> changedList() {
    std::vector<int32_t> v;
    for (uint32_t h = file()->lineRefs[0]; h; h = FHDATA(LineRefNode, (fhhandle)(uintptr_t)h)->next)
      v.push_back(FHDATA(LineRefNode, (fhhandle)(uintptr_t)h)->value);
    return v;
  }
  std::pair<int32_t, int32_t> range() { return {inst->window.repaintFirst, inst->window.repaintLast}; }

  std::unique_ptr<EditInstance> inst;
  uint32_t *files = nullptr, *views = nullptr;
};

TEST(DisplayTemplate, NewInstanceStartsWithTheWindowSideDefaults) {
  const EditInstance &t = g_editInstanceTemplate;
  EXPECT_EQ(t.mark.firstLine, -1);
  EXPECT_EQ(t.mark.lastLine, -2);
  EXPECT_EQ(t.mark.commandFileid, -1);
  // insert: a 2-pixel bar over the line; replace: a box over the cell
  EXPECT_EQ(t.mark.insertCursorHeight, -128);
  EXPECT_EQ(t.mark.insertCursorWidth, 2);
  EXPECT_EQ(t.mark.replaceCursorHeight, -128);
  EXPECT_EQ(t.mark.replaceCursorWidth, -128);
  EXPECT_EQ(t.mark.viewMoved, 1);
  EXPECT_EQ(t.mark.markChanged, 1);
  EXPECT_EQ(t.mark.titleChanged, 1);
  EXPECT_EQ(t.mark.reposition, 1);
  EXPECT_EQ(t.options.displayCounter, 1);
  // An empty range has its first line far above its last. Widening takes the lower first and the
  // higher last, so adding 7 to 7 to the empty range gives exactly 7 to 7.
  EXPECT_EQ(t.window.repaintFirst, 0x7FFFFFF0);
  EXPECT_EQ(t.window.repaintLast, -1);
  EXPECT_EQ(t.window.repaintAll, 0);
  EXPECT_EQ(t.window.cursorRequest, 0);
  EXPECT_EQ(t.window.currentFileid, 0xFFFFFFFFu);
  EXPECT_EQ(t.window.currentViewid, 0xFFFFFFFFu);
  EXPECT_EQ(t.window.windowId, 0xFFFFFFFFu);
  EXPECT_EQ(t.window.charWidth, 1);
  EXPECT_EQ(t.window.lineHeight, 1);
  EXPECT_EQ(t.window.widthPixels, 1);
  EXPECT_EQ(t.window.rows, 1);
  EXPECT_EQ(t.window.fieldValues[0], 1u);
  EXPECT_EQ(t.window.fieldValues[1], 1u);
  EXPECT_EQ(t.window.circleState, 0);
  EXPECT_EQ(t.fileTexts.top.length, 0);
  EXPECT_EQ(t.fileTexts.bottom.length, 0);
  for (void *b : t.windowBuffers.buffers) EXPECT_EQ(b, nullptr);
  EXPECT_EQ(sizeof(EditInstance), 20492u);
}

TEST_F(Display, RepaintRangeWidensAndEndOfFileStandInsReadAsOne) {
  struct Step { int32_t first, last; int32_t wantFirst, wantLast; };
  const Step steps[] = {
      {7, 7, 7, 7},
      {9, 9, 7, 9},
      {3, 5, 3, 9},              // first below: replaces; last not above: stays
      {4, 8, 3, 9},              // inside: nothing
      {6, 0x6FFFFFFF, 3, 0x7FFFFFFF},
      {-2, 0x7FFF0000, -2, 0x7FFFFFFF},
  };
  // The steps build on one another with no reset between them: 3 to 5 arrives when the range is 7
  // to 9 and makes it 3 to 9.
  for (const Step &s : steps) {
    repaint_addLines(I(), s.first, s.last);
    EXPECT_EQ(range(), std::make_pair(s.wantFirst, s.wantLast)) << s.first << "," << s.last;
  }
  for (int32_t end : {0x7FFFFFFF, 0x7FFFFFFE, 0x7FFF0000, 0x6FFFFFFF}) {
    // Adding lines never lowers the stored last line, so without this reset the later values would
    // pass merely because the first had already pushed it to 0x7FFFFFFF.
    repaint_reset(I());
    repaint_addLines(I(), 2, end);
    EXPECT_EQ(range(), std::make_pair(2, 0x7FFFFFFF)) << std::hex << end;
  }
  repaint_reset(I());
  repaint_addLines(I(), 2, 0x6FFFFFFE);  // not a stand-in
  EXPECT_EQ(range(), std::make_pair(2, 0x6FFFFFFE));
}

TEST_F(Display, CursorLineOfTheCurrentViewIsAdded) {
  repaint_addCursorLine(I());
  EXPECT_EQ(range(), std::make_pair(5, 5));
  // The earlier line stays in the range, so a cursor going from 5 to 11 asks for 5 to 11, the
  // lines between included.
  view()->cursorLine = 11;
  repaint_addCursorLine(I());
  EXPECT_EQ(range(), std::make_pair(5, 11));
  inst->window.currentViewid = 21;  // no such view: nothing
  repaint_addCursorLine(I());
  EXPECT_EQ(range(), std::make_pair(5, 11));
}

TEST_F(Display, MarkChangedSetsTheFlagAndListsTheIndexOnce) {
  line_markChanged(I(), 4, 16);
  line_markChanged(I(), 9, 16);
  line_markChanged(I(), 4, 16);
  EXPECT_EQ(changedList(), (std::vector<int32_t>{9, 4}));
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[4])->changed, 1);
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[9])->changed, 1);
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[5])->changed, 0);
  // A replaced line keeps the flag.
  lstring n;
  n.length = 0;
  ASSERT_EQ(linestore_reserve(I(), 0, 30), 0);
  ASSERT_NE(linestore_replaceText(I(), &n, 4, nullptr, nullptr, 9), nullptr);
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[4])->changed, 1);
  // Bad input changes nothing.
  line_markChanged(I(), 12, 16);   // past the last used entry
  line_markChanged(I(), -1, 16);
  line_markChanged(I(), 6, 20);    // unknown file
  EXPECT_EQ(changedList(), (std::vector<int32_t>{9, 4}));
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[6])->changed, 0);
}

TEST_F(Display, ChangedLineIndexesFollowInsertionsAndDeletions) {
  struct Case { int32_t delta, at; std::vector<int32_t> want; };
  // listed: 10, 6, 5, 2 (front first)
  const Case cases[] = {
      {+2, 5, {12, 8, 7, 2}},     // at or after the insertion point moves
      {+1, 11, {10, 6, 5, 2}},
      {-2, 5, {8, -1, -1, 2}},    // 5 and 6 deleted
      {-1, 2, {9, 5, 4, -1}},
      {-3, 7, {7, 6, 5, 2}},      // 7..9 deleted, 10 moves to 7
  };
  for (const Case &c : cases) {
    // The previous case has altered the list and left its lines flagged as changed, so each case
    // starts from a new instance.
    TearDown();
    SetUp();
    for (int32_t i : {2, 5, 6, 10}) line_markChanged(I(), i, 16);
    file()->displayFlags = FILE_DISP_ATTRS;
    file_adjustLineRefs(I(), c.delta, c.at);
    EXPECT_EQ(changedList(), c.want) << c.delta << " at " << c.at;
  }
}

TEST_F(Display, ChangedLineIndexesStayWithoutDisplayFlagTwoOrCurrentFile) {
  for (int32_t i : {2, 5}) line_markChanged(I(), i, 16);
  file()->displayFlags = FILE_DISP_OWN | FILE_DISP_PROPORTIONAL;
  // If it applied, this would turn 5, 2 into 8, 5. Here the flags lack FILE_DISP_ATTRS; below, the
  // flag is set but the file is not the current one. Either is enough to leave the list alone.
  file_adjustLineRefs(I(), 3, 0);
  EXPECT_EQ(changedList(), (std::vector<int32_t>{5, 2}));
  file()->displayFlags = FILE_DISP_ATTRS;
  inst->window.currentFileid = 0xFFFFFFFFu;
  file_adjustLineRefs(I(), 3, 0);
  EXPECT_EQ(changedList(), (std::vector<int32_t>{5, 2}));
}

TEST_F(Display, RefreshDoesNothingWhileTheDisplayIsOffOrNoViewIsShown) {
  // The fixture's members are public because these lambdas reach them through a Display pointer,
  // which protected access would not allow from the derived test class.
  struct Case { const char *what; void (*spoil)(Display *); };
  const Case cases[] = {
      {"display counter 0", [](Display *t) { t->inst->options.displayCounter = 0; }},
      {"display counter -1", [](Display *t) { t->inst->options.displayCounter = -1; }},
      {"no current view", [](Display *t) { t->inst->window.currentViewid = 0xFFFFFFFFu; }},
      {"view not in use", [](Display *t) { t->view()->inUse = 0; }},
      {"file not in use", [](Display *t) { t->file()->kind = 0; }},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    c.spoil(this);
    // Together with the requests the template starts with, this leaves something pending for each
    // check below, so a refresh that went ahead even in part would show.
    repaint_addLines(I(), 1, 4);
    inst->window.repaintAll = 1;
    inst->window.circleState = 1;
    screen_refresh(I());
    EXPECT_EQ(range(), std::make_pair(1, 4)) << c.what;
    EXPECT_EQ(inst->window.repaintAll, 1) << c.what;
    EXPECT_EQ(inst->window.circleState, 1) << c.what;
    EXPECT_EQ(inst->mark.markChanged, 1) << c.what;
    EXPECT_EQ(inst->mark.titleChanged, 1) << c.what;
    EXPECT_EQ(inst->mark.viewMoved, 1) << c.what;
  }
  TearDown();
  SetUp();
  repaint_addLines(I(), 1, 4);
  file()->blankWidth = 7;
  screen_refresh(I());
  EXPECT_EQ(range(), std::make_pair(0x7FFFFFF0, -1));
  EXPECT_EQ(inst->window.repaintAll, 0);
  EXPECT_EQ(inst->window.cursorRequest, 0);
  EXPECT_EQ(inst->mark.markChanged, 0);
  EXPECT_EQ(inst->mark.titleChanged, 0);
  EXPECT_EQ(inst->mark.viewMoved, 0);
  EXPECT_EQ(inst->mark.commandFileid, 16);  // the shown file is the command file
  EXPECT_EQ(inst->window.charWidth, 7);     // its blank width
}

TEST_F(Display, RefreshClearsRequestsAndKeepsACircleUntilTheRefreshAfterNext) {
  // The template starts with requests pending. Spending them here means the steps below see only
  // the requests they make themselves.
  screen_refresh(I());  // the template's first refresh
  // A circle in state 1 survives one refresh as state 2, and the next refresh sets it back to 0.
  inst->window.circleState = 1;
  screen_refresh(I());
  EXPECT_EQ(inst->window.circleState, 2);
  screen_refresh(I());
  EXPECT_EQ(inst->window.circleState, 0);

  // A moved view alone asks for nothing; with a request it is consumed.
  inst->mark.viewMoved = 1;
  screen_refresh(I());
  EXPECT_EQ(inst->mark.viewMoved, 1);
  inst->mark.markChanged = 1;
  screen_refresh(I());
  EXPECT_EQ(inst->mark.viewMoved, 0);
  EXPECT_EQ(inst->mark.markChanged, 0);

  // With the display on, both requests are made and consumed within the one call, so they read 0
  // afterwards. With the counter at 0 the same call leaves them set.
  screen_refreshAll(I());
  EXPECT_EQ(inst->window.repaintAll, 0);
  EXPECT_EQ(inst->window.cursorRequest, 0);
  inst->options.displayCounter = 0;
  screen_refreshAll(I());  // requests set, nothing drawn: they stay
  EXPECT_EQ(inst->window.repaintAll, 1);
  EXPECT_EQ(inst->window.cursorRequest, 1);
}

TEST_F(Display, AFileWithoutATreeTakesTheTreeCallsAndChangesMarkCachesStale) {
  // SetUp zeroes the file record, so it has no tree. The calls below pass 0 as the tree or the
  // leaf and must return without touching the generations.
  ASSERT_EQ(file()->heightTree, 0u);
  // The calls the primitives make on a file without a tree are harmless.
  adjustRunPath(3, 1, file()->heightTree);
  removeRunLines(I(), 3, 2, file()->heightTree);
  htree_splitLeaf(I(), 0, 1);
  htree_noteLeaf(I(), 0, 16);
  freeHeightTree(I(), 0);
  EXPECT_EQ(file()->positionGeneration, 2);
  EXPECT_EQ(file()->heightGeneration, 2);
  htree_lineChanged(I(), 4, file());
  EXPECT_EQ(file()->positionGeneration, 3);  // odd: stale
  EXPECT_EQ(file()->heightGeneration, 3);
  // The heights are stale already at 3 and must stay there: one more step would give 4, an even
  // number that reads as current.
  htree_heightsStale(file());
  EXPECT_EQ(file()->heightGeneration, 3);
  file()->positionGeneration = 6;
  htree_positionsStale(file());
  EXPECT_EQ(file()->positionGeneration, 7);
}

TEST_F(Display, FontOneIsAFixedFontAndEveryIndexFallsBackToIt) {
  // The test sets up no font, so 0, 1, higher numbers and -1 must all lead to usable widths. The
  // table is indexed by character code and read here as far as 255, so it needs an entry for each
  // byte value.
  for (int16_t index : {0, 1, 5, 31, 32, -1}) {
    const int32_t *w = font_widthTable(I(), index);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[32], FONT_FIXED_WIDTH) << index;  // the blank
    EXPECT_EQ(w['M'], FONT_FIXED_WIDTH) << index;
    EXPECT_EQ(w[255], FONT_FIXED_WIDTH) << index;
    int32_t height = 0;
    font_lineHeight(I(), index, &height);
    EXPECT_EQ(height, FONT_FIXED_HEIGHT) << index;
  }
}

}  // namespace
