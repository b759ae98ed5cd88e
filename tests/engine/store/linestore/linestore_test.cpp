// The line store: records in text blocks, table growth, spare blocks,
// compaction and trim, record access and the bulk loader, on a real
// EditInstance.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>
#include "arvos.h"
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/interp/interp.h"

namespace {

// Line pointers held as line-level undo holds them: lists of a u16 count and
// that many pointers. The undo store is not here yet; this stands in for its
// walk over its kept-line lists.
std::vector<uint8_t *> g_keptLists;

}  // namespace

void lineundo_forEachKeptList(EditInstance *inst, LineListVisitor visit) {
  for (uint8_t *list : g_keptLists) visit(inst, list);
}

namespace {

struct Attr {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};
static_assert(sizeof(Attr) == 8, "attribute records are 8 bytes");

lstring make(const std::string &s) {
  lstring l;
  l.length = (uint16_t)s.size();
  memcpy(l.text, s.data(), s.size());
  return l;
}

std::string text(const lstring *l) { return std::string(l->text, l->length); }

class LineStore : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(linestore_init(inst.get()), 0);
    g_keptLists.clear();
  }
  void TearDown() override {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    arvos_testFailNext(ARVOS_FAULT_COMMIT, 0);
    g_keptLists.clear();
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);
  }
  EditInstance *I() { return inst.get(); }
  InstOutput &out() { return inst->output; }
  lstring **table() { return inst->lineTable.lines; }
  int32_t last() { return inst->handles.lineTableLast; }

  // Appends one line after the last used entry, as the primitives do.
  int32_t append(const std::string &s, const std::vector<Attr> &attrs = {}, uint8_t kind = 1) {
    lstring l = make(s);
    uint32_t bytes = 26 + s.size() + attrs.size() * 8;
    if (linestore_reserve(I(), 1, bytes) != 0) return -1;
    int32_t index = ++inst->handles.lineTableLast;
    const AttrRecord *b = (const AttrRecord *)attrs.data();
    const AttrRecord *e = (const AttrRecord *)(attrs.data() + attrs.size());
    if (!linestore_storeLine(I(), &l, index, b, e, kind)) return -1;
    return index;
  }
  // Fills the first block with `line` and empties every second line again,
  // so that half of it is garbage; the number of lines, 0 when that failed.
  int fillHalfGarbage(const std::string &line) {
    int n = 0;
    while (out().freePos + 26 + line.size() <= out().limit)
      if (append(line) != n++) return 0;
    for (int i = 0; i < n; i += 2) {
      lstring e = make("");
      if (!linestore_replaceText(I(), &e, i, nullptr, nullptr, 9)) return 0;
    }
    return n;
  }
  int blockCount() {
    int n = 0;
    for (TextBlock *b = out().firstBlock; b; b = b->next) n++;
    return n;
  }
  uint32_t usedSum() {
    uint32_t n = 0;
    for (TextBlock *b = out().firstBlock; b; b = b->next) n += b->used;
    return n;
  }

  std::unique_ptr<EditInstance> inst;
};

TEST_F(LineStore, InitGivesAnEmptyStore) {
  EXPECT_EQ(last(), -1);
  EXPECT_EQ(inst->handles.lineTableMax, 1999);
  EXPECT_NE(table(), nullptr);
  EXPECT_EQ(out().garbage, 0u);
  EXPECT_EQ(out().storeFull, 0);
  EXPECT_EQ(out().reserve, 2);
  ASSERT_NE(out().firstBlock, nullptr);
  EXPECT_EQ(out().curBlock, out().firstBlock);
  EXPECT_EQ(out().firstBlock->next, nullptr);
  EXPECT_EQ(out().firstBlock->used, 0);
  EXPECT_EQ(out().freePos, (uint8_t *)out().firstBlock + 6);
  EXPECT_EQ(out().limit, (uint8_t *)out().firstBlock + 30724);
  EXPECT_EQ((uintptr_t)out().firstBlock & 0xFFFF, 0u);  // a block of its own
}

// The line store makes the instance's value store, so it frees it too; the
// interpreter's teardown running as well frees nothing twice.
TEST_F(LineStore, FreeAllFreesTheValueStoreItMade) {
  ASSERT_NE(inst->interp.slots, nullptr);
  ASSERT_NE(inst->interp.firstBlock, nullptr);
  linestore_freeAll(I());
  EXPECT_EQ(inst->interp.slots, nullptr);
  EXPECT_EQ(inst->interp.firstBlock, nullptr);
  EXPECT_EQ(out().firstBlock, nullptr);
  vm_freeAll(I());
  linestore_freeAll(I());  // TearDown's own call: nothing left to free
  myfree(inst->lineTable.lines);
  ASSERT_EQ(linestore_init(I()), 0);  // a store for TearDown
  vm_freeAll(I());                    // the other order
  EXPECT_EQ(inst->interp.slots, nullptr);
}

TEST_F(LineStore, InitWithoutMemoryFails) {
  linestore_freeAll(I());
  myfree(inst->lineTable.lines);
  EditInstance fresh(g_editInstanceTemplate);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1);
  EXPECT_EQ(linestore_init(&fresh), -1);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  EXPECT_EQ(fresh.lineTable.lines, nullptr);
  EXPECT_EQ(fresh.output.firstBlock, nullptr);
  EXPECT_EQ(fresh.interp.slots, nullptr);  // the value store made first is given back
  // the fixture's own store again, for TearDown
  ASSERT_EQ(linestore_init(I()), 0);
}

TEST_F(LineStore, StoreLineLaysDownTheRecord) {
  std::vector<Attr> attrs = {{1, 16, 1, 7}, {5, 2, 3, -1}};
  uint8_t *at = out().freePos;
  int32_t i = append("hello world", attrs, 4);
  ASSERT_EQ(i, 0);
  lstring *s = table()[0];
  LineRecord *r = line_recordOf(s);
  EXPECT_EQ((uint8_t *)r, at);
  EXPECT_EQ(r->backLink, -1);
  EXPECT_EQ(r->capacity, 11);
  EXPECT_EQ(r->termKind, 4);
  EXPECT_EQ(r->changed, 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(r->attrMarkers[k], 7);
  EXPECT_EQ(text(s), "hello world");
  EXPECT_EQ(r->end, at + 26 + 11 + 16);
  EXPECT_EQ(r->attrEnd, r->end);
  EXPECT_EQ(memcmp(r->text + 11, attrs.data(), 16), 0);
  EXPECT_EQ(out().freePos, r->end);
  EXPECT_EQ(out().firstBlock->used, 26 + 11 + 16);
  EXPECT_EQ(out().lastRecord, r);

  lstring *t;
  AttrRecord *b, *e;
  line_access(I(), &t, 0, &b, &e);
  EXPECT_EQ(t, s);
  EXPECT_EQ((uint8_t *)e - (uint8_t *)b, 16);
  EXPECT_EQ(memcmp(b, attrs.data(), 16), 0);

  lstring buf;
  Attr abuf[255];
  AttrRecord *aend;
  line_copyOut(I(), &buf, 0, (AttrRecord *)abuf, &aend);
  EXPECT_EQ(text(&buf), "hello world");
  EXPECT_EQ((Attr *)aend - abuf, 2);
  EXPECT_EQ(abuf[1].value, -1);
  line_copyAttributes(I(), 0, (AttrRecord *)abuf, &aend);
  EXPECT_EQ((Attr *)aend - abuf, 2);
}

TEST_F(LineStore, TextIsCutAt1600) {
  lstring l;
  l.length = 1600;
  memset(l.text, 'x', 1600);
  ASSERT_EQ(linestore_reserve(I(), 1, 2000), 0);
  int32_t i = ++inst->handles.lineTableLast;
  l.length = 1700;  // a caller's bad length word: only 1,600 are taken
  ASSERT_NE(linestore_storeLine(I(), &l, i, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(table()[i]->length, 1600);
  EXPECT_EQ(line_recordOf(table()[i])->capacity, 1600);
}

TEST_F(LineStore, ReplaceCountsGarbageAndKeepsChangedFlagAndKind) {
  struct Case { uint8_t oldKind, newKind, wantKind; };
  const Case cases[] = {{1, 9, 1}, {3, 9, 3}, {1, 5, 5}};
  for (const Case &c : cases) {
    int32_t i = append("old text", {{2, 1, 1, 0}}, c.oldKind);
    ASSERT_GE(i, 0);
    line_recordOf(table()[i])->changed = 1;
    uint32_t g = out().garbage;
    lstring n = make("new");
    ASSERT_EQ(linestore_reserve(I(), 0, 40), 0);
    lstring *s = linestore_replaceText(I(), &n, i, nullptr, nullptr, c.newKind);
    ASSERT_EQ(s, table()[i]);
    EXPECT_EQ(text(s), "new");
    EXPECT_EQ(out().garbage - g, 26u + 8 + 8);
    EXPECT_EQ(line_recordOf(s)->termKind, c.wantKind);
    EXPECT_EQ(line_recordOf(s)->changed, 1);
  }
}

// Fills the store with lines over several blocks, replaces every other one
// (the old records become garbage), and keeps some old records in undo lists.
TEST_F(LineStore, CompactionKeepsEveryEntryAndEveryUndoPointer) {
  std::vector<std::string> want;
  for (int i = 0; i < 900; i++) {
    std::string s = "line " + std::to_string(i) + std::string(i % 97, 'a' + i % 26);
    std::vector<Attr> a;
    for (int k = 0; k < i % 4; k++) a.push_back({(int16_t)k, 1, (uint8_t)k, i * 10 + k});
    ASSERT_EQ(append(s, a), i);
    want.push_back(s);
  }
  ASSERT_GE(blockCount(), 2);
  // Undo keeps the old records of lines 10 and 500 and the record of line 11,
  // which stays in the table too (list 1), and the old record of line 3
  // (list 2).
  struct KeptList {
    uint16_t count;
    lstring *p[3];
  } __attribute__((packed));
  KeptList l1{3, {table()[10], table()[11], table()[500]}}, l2{1, {table()[3], nullptr, nullptr}};
  g_keptLists = {(uint8_t *)&l1, (uint8_t *)&l2};
  const std::string k10 = want[10], k11 = want[11], k500 = want[500], k3 = want[3];
  for (int i = 0; i < 900; i += 2) {
    lstring n = make("R" + std::to_string(i));
    ASSERT_EQ(linestore_reserve(I(), 0, 40), 0);
    ASSERT_NE(linestore_replaceText(I(), &n, i, nullptr, nullptr, 9), nullptr);
    want[i] = "R" + std::to_string(i);
  }
  ASSERT_GT(out().garbage, 0u);
  // Line 1 was shortened in place: its record keeps room it no longer uses,
  // with its attribute record behind that room.
  LineRecord *r1 = line_recordOf(table()[1]);
  ASSERT_GT(r1->length, 3);
  r1->length = 3;
  want[1] = want[1].substr(0, 3);
  int blocksBefore = blockCount();

  linestore_compact(I());

  EXPECT_EQ(out().garbage, 0u);
  EXPECT_LE(blockCount(), blocksBefore);
  EXPECT_EQ(out().curBlock->next, nullptr);
  for (int i = 0; i < 900; i++) {
    ASSERT_EQ(text(table()[i]), want[i]) << i;
    LineRecord *r = line_recordOf(table()[i]);
    EXPECT_EQ(r->backLink, -1) << i;
    EXPECT_EQ(r->capacity, r->length) << i;
    if (i % 2) {  // attributes came along with the text
      int n = i % 4;
      ASSERT_EQ(r->attrEnd - ((uint8_t *)r->text + r->length), n * 8) << i;
      for (int k = 0; k < n; k++) {
        Attr a;
        memcpy(&a, r->text + r->length + k * 8, 8);
        EXPECT_EQ(a.value, i * 10 + k) << i;
      }
    }
  }
  EXPECT_EQ(text(l1.p[0]), k10);
  EXPECT_EQ(l1.p[1], table()[11]);  // one record, two holders
  EXPECT_EQ(text(l1.p[1]), k11);
  EXPECT_EQ(text(l1.p[2]), k500);
  EXPECT_EQ(text(l2.p[0]), k3);
  EXPECT_EQ(line_recordOf(l1.p[2])->backLink, -1);
  // Every block's records are back to back and the counters agree.
  uint32_t live = 0;
  for (TextBlock *b = out().firstBlock; b; b = b->next) {
    uint8_t *p = b->area, *stop = b->area + b->used;
    while (p < stop) {
      LineRecord *r = (LineRecord *)p;
      live += r->end - p;
      p = r->end;
    }
    EXPECT_EQ(p, stop);
    EXPECT_LE(b->used, 30718);
  }
  EXPECT_EQ(live, usedSum());
  EXPECT_EQ(out().freePos, out().curBlock->area + out().curBlock->used);
  // The store goes on working after compaction.
  ASSERT_EQ(append("after"), 900);
  EXPECT_EQ(text(table()[900]), "after");
}

int g_whoops = 0;
void countWhoops() { g_whoops++; }

TEST_F(LineStore, EmptyKeptListIsReportedAndSkipped) {
  ASSERT_EQ(append("a"), 0);
  uint16_t empty[3] = {0, 0, 0};
  g_keptLists = {(uint8_t *)empty};
  WhoopsHook old = log_setWhoopsHook(countWhoops);
  g_whoops = 0;
  linestore_compact(I());
  log_setWhoopsHook(old);
  EXPECT_EQ(g_whoops, 1);
  EXPECT_EQ(text(table()[0]), "a");
}

// The trim compacts only above 10,000 bytes of garbage.
TEST_F(LineStore, TrimCompactsAboveTenThousandBytesOfGarbage) {
  struct Case { int lines74, lines75; uint32_t garbage; bool compacts; };
  const Case cases[] = {{100, 0, 10000, false}, {99, 1, 10001, true}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    int n = c.lines74 + c.lines75;
    for (int i = 0; i < n; i++) ASSERT_EQ(append(std::string(i < c.lines74 ? 74 : 75, 'g')), i);
    for (int i = 0; i < n; i++) {
      lstring e = make("");
      ASSERT_NE(linestore_replaceText(I(), &e, i, nullptr, nullptr, 9), nullptr);
    }
    ASSERT_EQ(out().garbage, c.garbage);
    linestore_reserve(I(), 0, 40000);  // a spare block to give back
    ASSERT_NE(out().curBlock->next, nullptr);
    lstring *first = table()[0];
    linestore_trim(I());
    EXPECT_EQ(table()[0] != first, c.compacts) << c.garbage;
    EXPECT_EQ(out().garbage, c.compacts ? 0u : c.garbage);
    EXPECT_EQ(out().curBlock->next, nullptr);  // spares given back either way
    for (int i = 0; i < n; i++) EXPECT_EQ(table()[i]->length, 0);
  }
}

TEST_F(LineStore, ARecordThatFitsTheSpareBlockUsesItWithoutCompaction) {
  // Fill the first block up to less than one long line's room.
  std::string line(1500, 'q');
  int n = 0;
  while (out().freePos + 26 + 1500 <= out().limit) ASSERT_EQ(append(line), n++);
  // Some garbage, which a compaction would reclaim.
  lstring e = make("");
  ASSERT_NE(linestore_replaceText(I(), &e, 0, nullptr, nullptr, 9), nullptr);
  ASSERT_EQ(linestore_addSpareBlocks(I(), 100), 0);
  TextBlock *first = out().firstBlock, *spare = first->next;
  ASSERT_NE(spare, nullptr);
  uint16_t usedBefore = first->used;
  uint32_t garbage = out().garbage;
  lstring *line1 = table()[1];

  ASSERT_EQ(append(line), n);
  EXPECT_EQ(out().curBlock, spare);
  EXPECT_EQ((uint8_t *)line_recordOf(table()[n]), spare->area);
  EXPECT_EQ(first->used, usedBefore);  // the old block's tail stays empty
  EXPECT_EQ(out().garbage, garbage);   // no compaction ran
  EXPECT_EQ(table()[1], line1);
  EXPECT_EQ(out().limit, (uint8_t *)spare + 30724);
}

TEST_F(LineStore, SpareBlocksCountAgainstWhatIsThereAlready) {
  struct Case { uint32_t bytes; int blocksAfter; };
  // n = (bytes + 3,666 x (bytes / 30,718 + 1)) / 30,718 + 1
  const Case cases[] = {{1, 2}, {27051, 2}, {27052, 3}, {61436, 4}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    EXPECT_EQ(linestore_addSpareBlocks(I(), c.bytes), 0);
    EXPECT_EQ(blockCount(), c.blocksAfter) << c.bytes;
    EXPECT_EQ(linestore_addSpareBlocks(I(), c.bytes), 0);  // nothing more to add
    EXPECT_EQ(blockCount(), c.blocksAfter) << c.bytes;
  }
}

TEST_F(LineStore, ReserveGrowsTheTableInStepsUpToTheMaximum) {
  struct Step { int32_t lines; int16_t rc; int32_t max; };
  const Step steps[] = {
      {2000, 0, 1999},            // fits as it is
      {2001, 0, 3999},            // one step of 2,000
      {9000, 0, 8999},            // at least what is needed
      {1047000, 0, 1046999},
      {1047001, 0, 1048576},      // H + 2,000 passes the maximum: the maximum
      {1048577, 0, 1048576},      // 1,048,577 entries: the most there can be
      {1048578, -2, 1048576},     // more: refused, nothing changed
      {0x7FFFFFFF, -2, 1048576},
  };
  lstring **t = table();
  for (const Step &s : steps) {
    EXPECT_EQ(linestore_reserve(I(), s.lines, 0), s.rc) << s.lines;
    EXPECT_EQ(inst->handles.lineTableMax, s.max) << s.lines;
    EXPECT_EQ(table(), t);  // grown in place
    EXPECT_EQ(last(), -1);
  }
  table()[1048576] = nullptr;  // committed up to the last entry
}

TEST_F(LineStore, ReserveRefusedWhenTheTableCannotGrowChangesNothing) {
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 1);
  EXPECT_EQ(linestore_reserve(I(), 2001, 0), -2);
  EXPECT_EQ(inst->handles.lineTableMax, 1999);
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 0);
  EXPECT_EQ(linestore_reserve(I(), 2001, 0), 0);
  EXPECT_EQ(inst->handles.lineTableMax, 3999);
}

TEST_F(LineStore, ReserveWithoutBlocksCompactsThenFails) {
  std::string line(1000, 'z');
  const int n = fillHalfGarbage(line);
  ASSERT_GT(n, 0);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100);
  // Room after compaction: 0.
  EXPECT_EQ(linestore_reserve(I(), 0, 5000), 0);
  EXPECT_EQ(out().garbage, 0u);
  EXPECT_EQ(blockCount(), 1);
  // More than a block can hold: -1.
  EXPECT_EQ(linestore_reserve(I(), 0, 40000), -1);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  for (int i = 1; i < n; i += 2) EXPECT_EQ(text(table()[i]), line);
}

// Held, nothing compacts: what only a compaction could give is refused and
// every record stays where it is; room at hand is still given. Released,
// the same reservation compacts.
TEST_F(LineStore, HeldCompactionRefusesWhatOnlyItCouldGive) {
  std::string line(1000, 'h');
  const int n = fillHalfGarbage(line);
  ASSERT_GT(n, 0);
  std::vector<lstring *> before(table(), table() + n);
  const uint32_t garbage = out().garbage;
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100);
  linestore_holdCompaction(I(), 1);
  EXPECT_EQ(linestore_reserve(I(), 0, 5000), -1);
  EXPECT_EQ(linestore_reserve(I(), 0, 10), 0);  // at hand
  lstring l = make(line);
  EXPECT_EQ(linestore_replaceText(I(), &l, 1, nullptr, nullptr, 9), nullptr);
  EXPECT_EQ(out().storeFull, -1);
  linestore_compact(I());
  linestore_trim(I());
  EXPECT_EQ(out().garbage, garbage);
  EXPECT_EQ(std::vector<lstring *>(table(), table() + n), before);
  linestore_holdCompaction(I(), 0);
  EXPECT_EQ(linestore_reserve(I(), 0, 5000), 0);
  EXPECT_EQ(out().garbage, 0u);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  for (int i = 1; i < n; i += 2) EXPECT_EQ(text(table()[i]), line);
}

TEST_F(LineStore, NewRecordWithoutRoomSetsStoreFullAndLeavesTheEntry) {
  std::string line(1600, 'f');
  int n = 0;
  while (out().freePos + 1626 <= out().limit) ASSERT_EQ(append(line), n++);
  lstring *before = table()[0];
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100);
  lstring l = make(line);
  EXPECT_EQ(linestore_replaceText(I(), &l, 0, nullptr, nullptr, 9), nullptr);
  EXPECT_EQ(out().storeFull, -1);
  EXPECT_EQ(table()[0], before);
  EXPECT_EQ(out().garbage, 0u);
}

TEST_F(LineStore, FileLinesGivesTheEntryOfLineOne) {
  for (int i = 0; i < 8; i++) ASSERT_EQ(append("l" + std::to_string(i)), i);
  // A file with bounds 2 and 7 in slot 1 of a four-slot table.
  FileRecord *f = (FileRecord *)mymalloc(sizeof(FileRecord));
  ASSERT_NE(f, nullptr);
  f->kind = 1;
  f->fileid = 20;
  f->topBound = 2;
  f->bottomBound = 7;
  uint32_t slot = (uint32_t)(uintptr_t)f;  // a heap slot holds the data address
  uint32_t files[4] = {0, (uint32_t)(uintptr_t)&slot, 0, 0};
  inst->handles.fileTable = files;
  inst->handles.fileTableSize = 4;
  lstring **p = nullptr;
  EXPECT_EQ(linestore_fileLines(I(), 20, &p), 0);
  EXPECT_EQ(p, &table()[4]);
  EXPECT_EQ(text(*p), "l4");
  EXPECT_EQ(linestore_fileLines(I(), 36, &p), -260);  // same slot, other id
  EXPECT_EQ(p, nullptr);
  inst->handles.fileTable = nullptr;
  inst->handles.fileTableSize = 0;
  myfree(f);
}

// ---- bulk loader ----

TEST_F(LineStore, LoaderAppendsLinesInPlace) {
  ASSERT_EQ(append("top"), 0);
  LoaderState st;
  loader_begin(I(), &st);
  EXPECT_EQ(out().reserve, 1602);
  EXPECT_EQ(out().limit, (uint8_t *)out().curBlock + 29124);
  EXPECT_EQ(loader_position(&st), nullptr);

  struct Line { std::string bytes; bool trim; uint8_t kind; std::string stored; };
  const Line lines[] = {
      {"plain", false, 1, "plain"},
      {"trailing   ", true, 2, "trailing"},
      {"     ", true, 8, ""},          // all blanks trim to nothing
      {"kept  ", false, 3, "kept  "},
      {"", false, 8, ""},
      {" \t ", true, 1, " \t"},        // only byte 32 is a blank
  };
  uint32_t used = out().curBlock->used;
  for (const Line &l : lines) {
    char *pos = nullptr;
    ASSERT_EQ(loader_newLine(&st, &pos), 0);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(loader_position(&st), pos);
    EXPECT_EQ((uint8_t *)pos, out().freePos);  // right behind the empty record
    memcpy(pos, l.bytes.data(), l.bytes.size());
    if (l.trim)
      loader_endLineTrim(&st, pos + l.bytes.size(), l.kind);
    else
      loader_endLine(&st, pos + l.bytes.size(), l.kind);
    EXPECT_EQ(loader_position(&st), nullptr);
    lstring *s = table()[last()];
    EXPECT_EQ(s->text, pos);  // the bytes were not copied
    EXPECT_EQ(text(s), l.stored);
    LineRecord *r = line_recordOf(s);
    EXPECT_EQ(r->capacity, l.stored.size());
    EXPECT_EQ(r->termKind, l.kind);
    EXPECT_EQ(r->end, (uint8_t *)pos + l.stored.size());
    EXPECT_EQ(r->attrEnd, r->end);
    EXPECT_EQ(out().freePos, r->end);
    used += 26 + l.stored.size();
    EXPECT_EQ(out().curBlock->used, used);
  }
  EXPECT_EQ(st.rc, 0);
  loader_end(I());
  EXPECT_EQ(out().reserve, 2);
  EXPECT_EQ(out().limit, (uint8_t *)out().curBlock + 30724);
  EXPECT_EQ(last(), 6);
}

TEST_F(LineStore, LoaderFillsBlockAfterBlockAndLeavesRoomForAWholeLine) {
  LoaderState st;
  loader_begin(I(), &st);
  std::string line(1600, 'L');
  const int n = 200;
  for (int i = 0; i < n; i++) {
    char *pos;
    ASSERT_EQ(loader_newLine(&st, &pos), 0) << i;
    // the whole longest line and its length word fit before the block's end
    EXPECT_LE((uint8_t *)pos + 1600, (uint8_t *)out().curBlock + 30724);
    memcpy(pos, line.data(), 1600);
    line[0] = (char)('a' + i % 26);
    loader_endLine(&st, pos + 1600, 8);
  }
  loader_end(I());
  EXPECT_EQ(usedSum(), (uint32_t)n * 1626);
  EXPECT_GE(blockCount(), n / 18);
  for (int i = 1; i < n; i++) EXPECT_EQ(table()[i]->text[0], (char)('a' + (i - 1) % 26)) << i;
}

// The loader claims the entry behind the last used one before it makes the
// record. After lines were deleted at the end of the table that entry still
// holds a dead line's old address; when the record cannot be had and the
// store compacts meanwhile, that address must not be taken for a line.
TEST_F(LineStore, LoaderOutOfStoreGivesTheEntryBackAndKeepsEveryLine) {
  LoaderState st;
  loader_begin(I(), &st);
  std::string shortLine(500, 's');
  while (out().freePos + 26 + 500 <= out().limit) {
    char *pos;
    ASSERT_EQ(loader_newLine(&st, &pos), 0);
    memcpy(pos, shortLine.data(), shortLine.size());
    loader_endLine(&st, pos + shortLine.size(), 8);
  }
  loader_end(I());
  ASSERT_EQ(blockCount(), 1);
  // The last 20 lines are deleted as the primitives delete: the entries
  // behind the last used one keep their old addresses.
  const int32_t dead = 20;
  ASSERT_GT(last(), dead);
  for (int32_t i = last() - dead + 1; i <= last(); i++) out().garbage += 526;
  inst->handles.lineTableLast -= dead;
  linestore_compact(I());
  ASSERT_EQ(out().garbage, 0u);

  // Longer lines into the freed room, with no block to be had, until the
  // store is full.
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100);
  loader_begin(I(), &st);
  std::vector<std::string> want;
  for (int32_t i = 0; i <= last(); i++) want.push_back(text(table()[i]));
  int rc = 0;
  for (int k = 0; k < dead && rc == 0; k++) {
    char *pos;
    int32_t lastBefore = last();
    // the entry about to be claimed names a dead line
    ASSERT_NE(table()[lastBefore + 1], nullptr);
    rc = loader_newLine(&st, &pos);
    if (rc != 0) {
      EXPECT_EQ(st.rc, -270);
      EXPECT_EQ(pos, nullptr);
      EXPECT_EQ(out().storeFull, -1);  // the record, not the table, failed
      EXPECT_EQ(last(), lastBefore);   // the entry was given back
      EXPECT_EQ(table()[lastBefore + 1], nullptr);
      EXPECT_EQ(loader_endLine(&st, pos, 8), 0);
      break;
    }
    // The last line ends just short of the limit: the next line's table
    // entry can be claimed, its record cannot be made.
    size_t n = 1500;
    if ((uint8_t *)pos + n + 26 > out().limit) {
      ptrdiff_t room = out().limit - (uint8_t *)pos - 10;
      n = room > 0 ? (size_t)room : 0;
    }
    std::string l(n, (char)('A' + k));
    memcpy(pos, l.data(), l.size());
    loader_endLine(&st, pos + l.size(), 8);
    want.push_back(l);
  }
  loader_end(I());
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  ASSERT_NE(rc, 0) << "the store never filled";
  ASSERT_EQ(last() + 1, (int32_t)want.size());
  for (int32_t i = 0; i <= last(); i++) EXPECT_TRUE(text(table()[i]) == want[i]) << "line " << i;
  // and the store is still sound: it compacts and takes lines again
  linestore_compact(I());
  for (int32_t i = 0; i <= last(); i++) EXPECT_TRUE(text(table()[i]) == want[i]) << "line " << i;
  EXPECT_GE(append("after"), 0);
}

// A line that could not be opened must not be closed: the splitter calls
// the close whatever the open answered.
TEST_F(LineStore, LoaderCloseWithoutAnOpenLineChangesNothing) {
  struct Case { const char *what; ULONG fault; int linesBefore; int lineLength; int blocks; };
  const Case cases[] = {
      {"table cannot grow", ARVOS_FAULT_COMMIT, 2000, 0, 2},
      {"no block for the record", ARVOS_FAULT_ALLOCMEM, 18, 1600, 1},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    LoaderState st;
    loader_begin(I(), &st);
    std::string line(c.lineLength, 'k');
    for (int i = 0; i < c.linesBefore; i++) {
      char *pos;
      ASSERT_EQ(loader_newLine(&st, &pos), 0) << c.what << i;
      memcpy(pos, line.data(), line.size());
      loader_endLine(&st, pos + line.size(), 8);
    }
    ASSERT_EQ(blockCount(), c.blocks) << c.what;
    arvos_testFailNext(c.fault, 100);
    uint16_t used = out().curBlock->used;
    uint8_t *freePos = out().freePos;
    int32_t lastBefore = last();
    LineRecord *lastRec = line_recordOf(table()[lastBefore]);
    uint16_t lastLen = lastRec->length;

    char *pos = (char *)1;
    EXPECT_EQ(loader_newLine(&st, &pos), 1) << c.what;
    EXPECT_EQ(st.rc, -270) << c.what;
    EXPECT_EQ(pos, nullptr) << c.what;
    EXPECT_EQ(loader_position(&st), nullptr) << c.what;
    EXPECT_EQ(last(), lastBefore) << c.what;  // the entry was given back
    // The splitter closes the line it thinks it wrote.
    EXPECT_EQ(loader_endLine(&st, (char *)freePos + 500, 8), 0);
    EXPECT_EQ(loader_endLineTrim(&st, (char *)freePos + 500, 8), 0);
    EXPECT_EQ(out().curBlock->used, used) << c.what;
    EXPECT_EQ(out().freePos, freePos) << c.what;
    EXPECT_EQ(lastRec->length, lastLen) << c.what;
    EXPECT_EQ(lastRec->end, (uint8_t *)lastRec + 26 + lastLen) << c.what;
    arvos_testFailNext(c.fault, 0);
    loader_end(I());
  }
}

}  // namespace
