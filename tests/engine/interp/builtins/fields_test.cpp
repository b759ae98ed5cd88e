// File and view fields by number: the field table as rows (query type and
// text, sets with their side effects, refusals), ids of files, views and
// unknown ids, fileid by name, and the three exports from other programs.
#include "files_fixture.h"
#include "gx.h"
#include "engine/display/display.h"

#include <thread>

extern "C" {
// Answers a type code, or a negative code on failure. The tests below see 1, 3 and 4 for numbers
// and 2 for a string, where value holds the address of an lstring squeezed into 32 bits.
int16_t field_query(EditInstance *inst, uint32_t id, int16_t field, int32_t *value);
// Has its own failure codes, unlike the built-ins: -2 for a field that can't be queried, -3 for an
// unknown id.
int16_t KtkQueryFileField(HWND client, uint8_t field, uint32_t id, int32_t *value);
// Writes the field as text followed by a NUL, and the length counts that NUL: 17 comes out as
// three bytes. Answers 0, or -2 for a field that can't be queried.
int16_t KtkQueryFileFieldString(HWND client, uint8_t field, uint32_t id, lstring *out);
// Answers 0 even if the set was refused; the reason is found in the instance's return code.
int16_t KtkSetFileField(HWND client, int16_t field, uint32_t id, int32_t value);
extern uint8_t g_paintBeforeScroll;
}

namespace {

using std::string;

// Gives the tests a three-line file that is both the current and the command file. Fields are
// reached on two paths: through an assembled program, which shows rc and whether execution went
// on, and through direct calls, which show return values and flags.
struct FieldsTest : FilesTest {
  uint32_t fid = 0, vid = 0;
  void SetUp() override {
    FilesTest::SetUp();
    fid = makeFile("c:\\fields.txt", {"one", "two", "three"}, &vid);
    makeCurrent(vid);
    // Id 0 stands for the command file, so the programs and calls below that pass 0 depend on this
    // assignment.
    inst->mark.commandFileid = (int32_t)fid;
  }
  // Sets field k from the value (unless value is NULL), then queries it.
  void setAndQuery(int k, const char *value) {
    string src = ".main m\n.global a\n.proc m\n.param x\n";
    if (value)
      src += "pushString " + kxQuote(value) + "\nsetField 0, " + std::to_string(k) + "\n";
    // The query comes after the set in the same procedure. If the set halts the program, a is
    // never assigned and stays "<unbound>".
    src += "queryField 0, " + std::to_string(k) + "\nassign a\nreturn\n.endproc\n";
    load(src);
    run("m", {""});
  }
};

struct FieldCase {
  int field;
  const char *set;        // NULL: query only
  const char *expected;   // the query's text afterwards; NULL: the program halted
  // A code here does not by itself mean a halt: field 6 set to "4" raises -323 and the query still
  // answers "0", while -255 and -263 in this table stop the program.
  const char *rc;
};
// GoogleTest finds this by argument type and uses it to print a failing row as field and value
// instead of raw bytes.
void PrintTo(const FieldCase &c, std::ostream *os) {
  *os << "field " << c.field << " set " << (c.set ? c.set : "(none)");
}

struct FieldRows : FieldsTest, ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldRows, Row) {
  const FieldCase &c = GetParam();
  setAndQuery(c.field, c.set);
  EXPECT_EQ(rc(), c.rc);
  // Both sides are quoted before the comparison, so control characters stay readable in a failure
  // message.
  if (c.expected) EXPECT_EQ(kxQuote(global("a")), kxQuote(c.expected));
  else EXPECT_EQ(global("a"), "<unbound>");
  // This flag is a global outside the instance, so a value set by one row would otherwise last
  // into the following tests.
  g_paintBeforeScroll = 0;
}

// Out-of-range values are treated differently by field: field 1 is clamped (0 becomes 1, 2000
// becomes 1600), field 45 turns 5 into 1, field 46 ignores the set and stays 850, and field 6
// raises. The file has three lines, so "3" is the last line accepted for fields 6 and 42, and "4"
// reads back as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldRows,
    ::testing::Values(
        FieldCase{5, nullptr, "3", ""},
        FieldCase{5, "9", nullptr, "-263"},
        FieldCase{10, nullptr, nullptr, "-263"},
        FieldCase{22, nullptr, nullptr, "-263"},
        FieldCase{58, nullptr, nullptr, "-263"},
        FieldCase{14, nullptr, "0", ""},
        FieldCase{40, nullptr, "0", ""},
        FieldCase{46, nullptr, "850", ""},
        FieldCase{46, "437", "850", ""},
        FieldCase{45, "5", "1", ""},
        FieldCase{45, "0", "0", ""},
        FieldCase{1, "0", "1", ""},
        FieldCase{1, "2000", "1600", ""},
        FieldCase{1, "12", "12", ""},
        FieldCase{1, "abc", "1", ""},           // short fields: not a number stores 0
        FieldCase{37, "3", nullptr, "-263"},
        FieldCase{6, "3", "3", ""},
        FieldCase{6, "0", "0", ""},
        FieldCase{42, "2", "2", ""},
        FieldCase{6, "4", "0", "-323"},         // one past the last line
        FieldCase{42, "4", "0", "-323"},
        FieldCase{39, "abc", nullptr, "-255"},  // long fields: not a number raises
        FieldCase{47, "x1", nullptr, "-255"},
        FieldCase{47, "-150", "-150", ""},
        FieldCase{48, "20", "20", ""},
        FieldCase{16, "c:\\renamed.txt", "c:\\renamed.txt", ""},
        FieldCase{16, "", nullptr, "-263"},
        FieldCase{17, "", "", ""},
        FieldCase{17, "user text", "user text", ""},
        FieldCase{36, "A title", "A title", ""},
        FieldCase{50, "top text", "top text", ""},
        FieldCase{51, "bottom text", "bottom text", ""},
        FieldCase{9, "5", "5", ""},
        FieldCase{0, "4", "4", ""},
        FieldCase{21, "0", "0", ""},
        FieldCase{23, "12", "12", ""},
        FieldCase{24, "2", "2", ""},
        FieldCase{29, "7", "7", ""},
        FieldCase{35, "0", "0", ""},
        FieldCase{49, "1", "1", ""},
        FieldCase{53, "1", "1", ""},
        FieldCase{54, "9", "9", ""},
        FieldCase{8, "3", "3", ""},
        FieldCase{7, "abc", "1 1599 1", "-271"},
        FieldCase{7, "5 70 8", "5 70 8", ""},
        FieldCase{4, "no_such_keyset", "", "-321"},
        FieldCase{4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "", "-321"}));

TEST_F(FieldsTest, TabsFailureRaisesAndASetRepaintsAll) {
  setAndQuery(11, "x");
  EXPECT_EQ(rc(), "-272");
  // Cleared after the failing set, so that the 1 below can come only from the valid tabs.
  inst->window.repaintAll = 0;
  LStr tabs("4 8");
  // String fields take the address of an lstring as their 32-bit value, so the LStr object must
  // live until the call returns.
  EXPECT_EQ(field_set(inst.get(), 11, 0, nullptr, (int32_t)(uintptr_t)tabs.ls()), 0);
  EXPECT_EQ(inst->window.repaintAll, 1);
}

// The excess is dropped without an error: 300 characters go in, field_set answers 0 and 258 are
// stored.
TEST_F(FieldsTest, UserStringKeepsAtMost258Characters) {
  LStr s(string(300, 'u'));
  ASSERT_EQ(field_set(inst.get(), 17, 0, nullptr, (int32_t)(uintptr_t)s.ls()), 0);
  int32_t v = 0;
  ASSERT_EQ(field_query(inst.get(), 0, 17, &v), 2);
  EXPECT_EQ(reinterpret_cast<const lstring *>((uintptr_t)v)->length, 258);
}

TEST_F(FieldsTest, SetSideEffects) {
  inst->mark.titleChanged = 0;
  LStr name("c:\\t2.txt");
  EXPECT_EQ(field_set(inst.get(), 16, 0, nullptr, (int32_t)(uintptr_t)name.ls()), 0);
  EXPECT_EQ(inst->mark.titleChanged, 1);
  // the bit value 2 of the kind: the load events run for it at the command's end
  EXPECT_EQ(fileFromId(inst.get(), fid)->kind, 3);
  inst->window.repaintAll = 0;
  // Starting from a known 0 makes the first set below a true no-change case, which must not ask
  // for a repaint; the change to 6 must.
  inst->window.markColour = 0;
  int32_t v = 0;
  field_set(inst.get(), 8, 0, nullptr, 0);
  EXPECT_EQ(inst->window.repaintAll, 0);   // unchanged: no repaint
  field_set(inst.get(), 8, 0, nullptr, 6);
  EXPECT_EQ(inst->window.repaintAll, 1);
  EXPECT_EQ(field_query(inst.get(), 0, 8, &v), 3);
  EXPECT_EQ(v, 6);
}

// As with the user string, the cut is silent: rc stays empty, but the limit for a name is 260.
TEST_F(FieldsTest, LongNameIsCutTo260Characters) {
  setAndQuery(16, string(1600, 'n').c_str());
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), string(260, 'n'));
}

TEST_F(FieldsTest, StoredNameEndingInNulIsReturnedWithoutIt) {
  FileRecord *f = fileFromId(inst.get(), fid);
  // The five bytes are the four characters of the name and one NUL, and the stored length counts
  // them all.
  memcpy(f->name, "c:\\z\0", 5);
  f->nameLength = 5;
  setAndQuery(16, nullptr);
  EXPECT_EQ(global("a"), "c:\\z");
  // The query also corrects the record: the stored length drops from 5 to 4, so reading this field
  // can write to the file record.
  EXPECT_EQ(fileFromId(inst.get(), fid)->nameLength, 4);
}

TEST_F(FieldsTest, MinusOneLeavesTheCursorLine) {
  load(".main m\n.global a\n.global b\n.proc m\n.param x\npushString \"2\"\nsetField 0, 6\n"
       "pushString \"-1\"\nsetField 0, 6\nqueryField 0, 6\nassign a\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "2");
}

TEST_F(FieldsTest, IdsOfFilesViewsAndUnknownIds) {
  uint32_t v2 = 0;
  uint32_t f2 = makeFile("c:\\other.txt", {"a", "b", "c", "d", "e"}, &v2);
  // The same program runs with a file id, a view id and unknown ids. The assignment to b at its
  // end shows whether execution got that far.
  load(".main m\n.global id\n.global a\n.global b\n.proc m\n.param x\n"
       "queryField id, 5\nassign a\npushString \"1\"\nsetField id, 42\n"
       "pushString \"kept\"\nassign b\nreturn\n.endproc\n");
  setGlobal("id", std::to_string(f2));
  run("m", {""});
  EXPECT_EQ(global("a"), "5");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(viewFromId(inst.get(), v2, 0)->cursorLine, 1);
  setGlobal("id", std::to_string(v2));
  run("m", {""});
  EXPECT_EQ(global("a"), "5");
  // an id above 32,767 is an id like any other: not in use gives -260 / -343,
  // the query pushes "" and the set pops its value, and the program goes on
  for (const char *unknown : {"40000", "4000000000"}) {
    setGlobal("id", unknown);
    // Emptied before each pass, or the "kept" of an earlier run would pass the check below.
    setGlobal("b", "");
    run("m", {""});
    EXPECT_EQ(global("a"), "");
    // The query raises -260 first and the set then replaces it with -343, so only the later code
    // is left to see.
    EXPECT_EQ(rc(), "-343");
    EXPECT_EQ(global("b"), "kept");
    // An empty stack shows that the failed set still took its value; a leftover would shift the
    // operands of later instructions.
    EXPECT_EQ(stack().size(), 0u);
  }
  setGlobal("id", "12x");
  run("m", {""});
  EXPECT_EQ(rc(), "-255");
}

// With no set after the query, its own code -260 remains visible, and a receives the empty text
// that was pushed.
TEST_F(FieldsTest, QueryOfAnUnknownIdRaisesInvalidFileid) {
  load(".main m\n.global id\n.global a\n.proc m\n.param x\nqueryField id, 5\nassign a\n"
       "return\n.endproc\n");
  setGlobal("id", "40000");
  run("m", {""});
  EXPECT_EQ(rc(), "-260");
  EXPECT_EQ(global("a"), "");
}

TEST_F(FieldsTest, RingNextAndPreviousKeepTheRing) {
  uint32_t v2 = 0, v3 = 0;
  uint32_t f2 = makeFile("c:\\b.txt", {"b"}, &v2);
  makeFile("c:\\c.txt", {"c"}, &v3);
  // Follows the next links from vid until they return to it. The limit of five steps keeps a
  // broken ring from looping forever and makes it show up as a wrong list.
  auto ring = [&]() {
    std::vector<uint32_t> order;
    uint32_t at = vid;
    for (int i = 0; i < 5; i++) {
      order.push_back(at);
      at = viewFromId(inst.get(), at, 0)->nextInRing;
      if (at == vid) break;
    }
    return order;
  };
  ASSERT_EQ(ring().size(), 3u);
  // v3 becomes the next view of vid: the ring is vid, v3, v2 and still closed
  EXPECT_EQ(field_set(inst.get(), 55, vid, nullptr, (int32_t)v3), 0);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{vid, v3, v2}));
  // The walk follows next links alone, so the previous links are checked here: a view's successor
  // must point back to it.
  for (uint32_t v : ring()) {
    ViewRecord *r = viewFromId(inst.get(), v, 0);
    EXPECT_EQ(viewFromId(inst.get(), r->nextInRing, 0)->prevInRing, v);
  }
  // a fileid names its view; v2 becomes the previous view of v3
  EXPECT_EQ(field_set(inst.get(), 56, v3, nullptr, (int32_t)f2), 0);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{vid, v2, v3}));
  int32_t value = 0;
  EXPECT_EQ(field_query(inst.get(), v2, 55, &value), 1);
  EXPECT_EQ((uint32_t)value, v3);
  EXPECT_EQ(field_query(inst.get(), v2, 56, &value), 1);
  EXPECT_EQ((uint32_t)value, vid);
  // A refused id must leave the links untouched, so the ring is compared again afterwards.
  EXPECT_EQ(field_set(inst.get(), 55, vid, nullptr, 40000), -343);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{vid, v2, v3}));
}

TEST_F(FieldsTest, FileidByNameAndPartOfName) {
  // Made without becoming current, so fileid without a name still answers the fixture's first
  // file. The name searched for lacks the directory, and a name with no match gives an empty text,
  // not an error.
  makeFile("c:\\dir\\second.txt", {"x"});
  load(".main m\n.global a\n.global b\n.global c\n.proc m\n.param x\n"
       "pushString \"second.txt\"\nfileid 2, a\npushString \"nothing.txt\"\nfileid 2, b\n"
       "fileid 1, c\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(global("a"), std::to_string(files.back()));
  EXPECT_EQ(global("b"), "");
  EXPECT_EQ(global("c"), std::to_string(fid));
}

// The exports: the instance from the client window's word 4.
struct FieldExports : FieldsTest {
  HWND client = 0;
  // The window stores the address of this record, so it is a member and outlives the window.
  EditWindowWords words = {};
  void SetUp() override {
    FieldsTest::SetUp();
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    string cls = "BltFieldClient" + std::to_string(getpid());
    // The 28 extra window bytes leave room for the pointer stored at offset 4, where the exports
    // look for it.
    WinRegisterClass(hab, cls.c_str(), WinDefWindowProc, 0, 28);
    client = WinCreateWindow(0, cls.c_str(), "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(client, 0u);
    words.inst = inst.get();
    WinSetWindowPtr(client, 4, &words);
  }
  void TearDown() override {
    // The window goes before the fixture's own cleanup, because its words still point at the
    // instance.
    WinDestroyWindow(client);
    FieldsTest::TearDown();
  }
};

TEST_F(FieldExports, QueryTypeValueAndString) {
  int32_t value = 0;
  EXPECT_EQ(KtkQueryFileField(client, 5, fid, &value), 1);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(KtkQueryFileField(client, 10, fid, &value), -2);
  EXPECT_EQ(KtkQueryFileField(client, 5, 40000, &value), -3);
  struct { uint16_t length; char text[1602]; } out;
  setModifyCount(inst.get(), fid, 17);
  ASSERT_EQ(KtkQueryFileFieldString(client, 9, 0, reinterpret_cast<lstring *>(&out)), 0);
  EXPECT_EQ(string(out.text, out.length), string("17\0", 3));
  EXPECT_EQ(KtkQueryFileFieldString(client, 22, 0, reinterpret_cast<lstring *>(&out)), -2);
}

// The view's left margin is a negative horizontal offset: fields 2 and 39
// read it signed, and a screen column set through field 2 lands there.
TEST_F(FieldExports, NegativeHorizontalOffsetReadsSigned) {
  // where a cursor motion at column 1 leaves a window's view
  ASSERT_EQ(KtkSetFileField(client, 39, 0, -2), 0);
  // Confirms that the set stored a signed -2, so the queries that follow test the reading side.
  ASSERT_EQ(viewFromId(inst.get(), vid, 0)->hscroll, -2);
  int32_t value = 0;
  ASSERT_EQ(KtkQueryFileField(client, 39, fid, &value), 4);
  EXPECT_EQ(value, -2);
  setAndQuery(39, nullptr);
  EXPECT_EQ(global("a"), "-2");
  // At offset -2 the screen column and the text column agree: a cursor at column 5 reads as 5, and
  // setting 1 puts it at column 1.
  ASSERT_EQ(KtkQueryFileField(client, 2, fid, &value), 3);
  EXPECT_EQ(value, 1);
  view_setCursorColumn(inst.get(), viewFromId(inst.get(), vid, 0), 5);
  ASSERT_EQ(KtkQueryFileField(client, 2, fid, &value), 3);
  EXPECT_EQ(value, 5);
  ASSERT_EQ(KtkSetFileField(client, 2, 0, 1), 0);
  EXPECT_EQ(viewFromId(inst.get(), vid, 0)->cursorColumn, 1);
}

TEST_F(FieldExports, LongStringFitsTheCallersBuffer) {
  string longText(1600, 'q');
  LStr s(longText);
  ASSERT_EQ(field_set(inst.get(), 50, 0, nullptr, (int32_t)(uintptr_t)s.ls()), 0);
  struct { uint16_t length; char text[1600]; char guard[4]; } out;
  // The guard sits right behind the 1,602 bytes that the export may use, so a write one byte too
  // far would change its first byte.
  memset(out.guard, 0x5A, 4);
  ASSERT_EQ(KtkQueryFileFieldString(client, 50, 0, reinterpret_cast<lstring *>(&out)), 0);
  EXPECT_EQ(out.length, 1600);   // 1,599 characters and the NUL: 1,602 bytes in all
  EXPECT_EQ(out.text[1598], 'q');
  EXPECT_EQ(out.text[1599], 0);
  EXPECT_EQ(out.guard[0], 0x5A);
}

TEST_F(FieldExports, SetReturnsZeroWhateverTheSetterDidAndRunsOnAnyThread) {
  EXPECT_EQ(KtkSetFileField(client, 1, 0, 7), 0);   // id 0: the command file
  EXPECT_EQ(viewFromId(inst.get(), vid, 0)->cursorColumn, 7);
  EXPECT_EQ(KtkSetFileField(client, 5, 0, 7), 0);   // refused: -263 raised, still 0
  // Since the return value hides the refusal, this is where a caller's failed set can be seen.
  EXPECT_EQ(inst->options.instanceRc, -263);
  int16_t r = 1;
  int32_t value = 0;
  // The set and the query both run on another thread than the one that made the window. The
  // results are read after join, so no lock is needed.
  std::thread t([&] {
    r = KtkSetFileField(client, 6, fid, 2);
    KtkQueryFileField(client, 6, fid, &value);
  });
  t.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(value, 2);
}

}  // namespace
