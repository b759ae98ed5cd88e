// The exported text functions on a plain GX window whose word 4 carries the
// test's edit-window words, over a real instance with two files.
#include <string.h>
#include <unistd.h>
#include "../../store/registry/store_fixture.h"
#include "../../store/registry/words_window.h"
#include "engine/editing/editing.h"
#include "engine/editing/textapi.h"
#include "engine/store/buffers.h"
#include "arvos.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

using fixture::make;
using fixture::str;

struct Rec {   // an attribute record as stored: 8 bytes
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

class TextApi : public fixture::Store, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    fixture::Store::SetUp();
    // A fatal failure inside openWindow only leaves that helper; the wrapper makes SetUp stop as
    // well, before files are made.
    ASSERT_NO_FATAL_FAILURE(openWindow("TextApiWin", I(), true));
    a = newFile("a.txt");
    b = newFile("b.txt", false);
    setLines(a, {"one", "two", "three"});
    setLines(b, {"b1", "b2"});
    view(a)->cursorLine = 2;
    current(view(a)->viewid);
  }
  void TearDown() override {
    // The window was opened on the store's instance, so it goes before the store does.
    closeWindow();
    fixture::Store::TearDown();
  }
  // File a back to its three lines, the cursor on line 2.
  void SetUp2() {
    setLines(a, {"one", "two", "three"});
    view(a)->cursorLine = 2;
    current(view(a)->viewid);
  }
  std::string q(uint32_t fid, int32_t line, int16_t *rc = nullptr) {
    lstring *t = nullptr;
    AttrRecord *rb = nullptr, *re = nullptr;
    int16_t r = KtkQueryText(hwnd, fid, line, &t, &rb, &re);
    if (rc) *rc = r;
    return r ? "<" + std::to_string(r) + ">" : str(t);
  }
  // Builds an attributed line from text and optional records, passed as a begin and end pointer,
  // both null when there are none. The caller releases the handle with instFree; inserting or
  // replacing does not use it up, so one handle can serve several calls.
  fhhandle attrLine(const std::string &text, const std::vector<Rec> &recs = {}) {
    lstring l = make(text);
    fhhandle h = nullptr;
    const AttrRecord *rb = recs.empty() ? nullptr : (const AttrRecord *)recs.data();
    const AttrRecord *re = recs.empty() ? nullptr : (const AttrRecord *)(recs.data() + recs.size());
    EXPECT_EQ(attrline_make(I(), &l, rb, re, &h), 0);
    return h;
  }
  uint32_t a = 0, b = 0;
};

TEST_F(TextApi, QueryTextTable) {
  struct Row {
    uint32_t fid;   // 1: a, 2: b, else as given
    int32_t line;
    const char *text;
  } rows[] = {
      {1, 0, "TOP"},   {1, 1, "one"},  {1, 3, "three"}, {1, 4, "<-323>"}, {1, -1, "<-323>"},
      {0, 2, "two"},   // fileid 0: the current file
      {2, 2, "b2"},    {2, 3, "<-323>"}, {0x7FFFFF00u, 1, "<-260>"}, {0x80000004u, 1, "<-260>"},
  };
  for (const Row &r : rows) {
    // The real fileids are known only at run time, so the table holds 1 and 2 as placeholders;
    // other values pass through unchanged.
    uint32_t fid = r.fid == 1 ? a : r.fid == 2 ? b : r.fid;
    EXPECT_EQ(q(fid, r.line), r.text) << r.fid << " line " << r.line;
  }
  // a viewid names its view's file
  EXPECT_EQ(q(view(b)->viewid, 1), "b1");
  lstring *t;
  AttrRecord *rb, *re;
  EXPECT_EQ(KtkQueryText(bare, a, 1, &t, &rb, &re), -260);
}

TEST_F(TextApi, InsertReplaceDeleteTable) {
  struct Row {
    const char *op;
    uint32_t fid;   // 1: a, 2: b, 0: the command file
    int32_t line, count;
    int16_t rc;
    std::vector<std::string> a;
  } rows[] = {
      {"insert", 1, 4, 0, 0, {"one", "two", "three", "new"}},   // n + 1 appends
      {"insert", 1, 5, 0, -323, {"one", "two", "three"}},
      {"insert", 1, 1, 0, 0, {"new", "one", "two", "three"}},
      {"insert", 0, 0, 0, 0, {"one", "new", "two", "three"}},   // before the cursor line
      {"insert", 1, -1, 0, -323, {"one", "two", "three"}},
      {"replace", 1, 3, 0, 0, {"one", "two", "new"}},
      {"replace", 1, 4, 0, -323, {"one", "two", "three"}},
      {"replace", 0, 0, 0, 0, {"one", "new", "three"}},         // the cursor line
      {"delete", 1, 1, -1, 0, {}},
      {"delete", 1, 0, 1, 0, {"one", "three"}},
      {"delete", 1, 4, 1, 0, {"one", "two", "three"}},
      {"delete", 1, 2, 99, 0, {"one"}},
      {"delete", 0x7FFFFF00u, 1, 1, -260, {"one", "two", "three"}},
  };
  for (const Row &r : rows) {
    SetUp2();
    uint32_t fid = r.fid == 1 ? a : r.fid == 2 ? b : r.fid;
    std::string op = r.op;
    int16_t rc;
    if (op == "delete") {
      rc = KtkDeleteText(hwnd, fid, r.line, r.count);
    } else {
      fhhandle h = attrLine("new");
      rc = op == "insert" ? KtkInsertText(hwnd, fid, r.line, h, 20) : KtkReplaceText(hwnd, fid, r.line, h, 17);
      instFree(I(), h);
    }
    EXPECT_EQ(rc, r.rc) << op << " " << r.line;
    EXPECT_EQ(lines(a), r.a) << op << " " << r.line;
    EXPECT_EQ(lines(b), (std::vector<std::string>{"b1", "b2"}));
  }
}

TEST_F(TextApi, RecordsAndTerminatorKinds) {
  fhhandle h = attrLine("abcdef", {{2, 5, 1, 77}, {4, 5, 2, 78}});
  ASSERT_EQ(KtkInsertText(hwnd, a, 2, h, 23), 0);
  instFree(I(), h);
  lstring *t;
  AttrRecord *rb, *re;
  ASSERT_EQ(KtkQueryText(hwnd, a, 2, &t, &rb, &re), 0);
  EXPECT_EQ(str(t), "abcdef");
  // The end pointer lies just past the last record: two records of 8 bytes make 16.
  ASSERT_EQ((const char *)re - (const char *)rb, 16);
  Rec r[2];
  memcpy(r, rb, sizeof r);
  EXPECT_EQ(r[0].column, 2);
  EXPECT_EQ(r[1].value, 78);
  uint8_t kind = 0;
  EXPECT_EQ(KtkQueryLineTerminator(hwnd, a, 2, &kind), 0);
  EXPECT_EQ(kind, 23);
  // kind 9 keeps the old kind; others replace it
  h = attrLine("xyz");
  ASSERT_EQ(KtkReplaceText(hwnd, a, 2, h, 9), 0);
  EXPECT_EQ(KtkQueryLineTerminator(hwnd, a, 2, &kind), 0);
  EXPECT_EQ(kind, 23);
  ASSERT_EQ(KtkReplaceText(hwnd, a, 2, h, 16), 0);
  EXPECT_EQ(KtkQueryLineTerminator(hwnd, a, 2, &kind), 0);
  EXPECT_EQ(kind, 16);
  instFree(I(), h);
  // The top line has a terminator kind too. The insertion made four lines and the replacements
  // added none, so 5 is the first line refused.
  EXPECT_EQ(KtkQueryLineTerminator(hwnd, a, 0, &kind), 0);
  EXPECT_EQ(KtkQueryLineTerminator(hwnd, a, 5, &kind), -323);
  EXPECT_EQ(KtkQueryLineTerminator(bare, a, 1, &kind), -260);
}

// A text longer than a line may be keeps its first 1,600 characters and
// says so with -278 "Line(s) truncated"; one of exactly 1,600 is whole.
TEST_F(TextApi, ALongerTextIsCutToALineAndReported) {
  struct Row {
    const char *op;
    uint16_t length;
    int16_t rc;
    size_t kept;
  } rows[] = {{"insert", 1600, 0, 1600}, {"insert", 1601, -278, 1600},
              {"insert", 5000, -278, 1600}, {"replace", 5000, -278, 1600},
              {"replace", 1600, 0, 1600}};
  for (const Row &r : rows) {
    SetUp2();
    fhhandle h = nullptr;
    ASSERT_EQ(attrline_alloc(I(), &h, r.length, 0), 0);
    AttrLine *l = attrline_of(h);
    // The line is filled by hand here, with the length set to match the room asked for.
    l->length = r.length;
    // The repeating alphabet makes a cut at the wrong place visible: the character at index 1599
    // is 'n', and the next would be 'o'.
    for (uint16_t i = 0; i < r.length; i++) l->text[i] = (char)('a' + i % 26);
    // Taken before the handle is freed, since the expected text is read from the line itself.
    std::string want(l->text, r.kept);
    std::string op = r.op;
    int16_t rc = op == "insert" ? KtkInsertText(hwnd, a, 2, h, 20) : KtkReplaceText(hwnd, a, 2, h, 17);
    instFree(I(), h);
    EXPECT_EQ(rc, r.rc) << op << " " << r.length;
    std::vector<std::string> got = lines(a);
    // The part cut off must not spill into a line of its own: an insertion gives 3 + 1 lines, a
    // replacement still 3.
    ASSERT_EQ(got.size(), op == "insert" ? 4u : 3u) << op << " " << r.length;
    EXPECT_EQ(got[1], want) << op << " " << r.length;
  }
}

// All three edits return 0 in browse mode, so the return code alone does not tell a caller whether
// the file changed.
TEST_F(TextApi, BrowseModeChangesNothingAndSucceeds) {
  inst->handles.browseMode = 1;
  fhhandle h = attrLine("new");
  EXPECT_EQ(KtkInsertText(hwnd, a, 1, h, 20), 0);
  EXPECT_EQ(KtkReplaceText(hwnd, a, 1, h, 17), 0);
  EXPECT_EQ(KtkDeleteText(hwnd, a, 1, -1), 0);
  instFree(I(), h);
  inst->handles.browseMode = 0;
  EXPECT_EQ(lines(a), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(TextApi, QueryTextBufferSizes) {
  char buf[64];
  memset(buf, 'x', sizeof buf);
  // A last line of 0 asks for the whole file, whatever the first line says; 5 is past the end
  // here. The count leaves out the NUL: 5 + 5 + 7 = 17.
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, a, 5, 0, sizeof buf, buf), 17u);
  EXPECT_EQ(std::string(buf, 18), std::string("one\r\ntwo\r\nthree\r\n\0", 18));
  // exactly text + CR LF + NUL for one line, and one byte less
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, a, 2, 2, 6, buf), 5u);
  EXPECT_EQ(std::string(buf, 6), std::string("two\r\n\0", 6));
  memset(buf, 'x', sizeof buf);
  // Five bytes would hold "two" and its CR LF but not the NUL, so the whole line is left out and
  // only the NUL is written.
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, a, 2, 2, 5, buf), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'x');
  // a size of 0 has no room even for the NUL
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, a, 2, 2, 0, buf), 0u);
  EXPECT_EQ(buf[0], 'x');
  // last beyond the file is lowered; first beyond it gives 0 untouched
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, a, 3, 9, sizeof buf, buf), 7u);
  // The call before wrote text here, so the mark is set again to show that the next one writes
  // nothing.
  buf[0] = 'x';
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, a, 4, 9, sizeof buf, buf), 0u);
  EXPECT_EQ(buf[0], 'x');
  // The result is an unsigned count, so a bad fileid or window looks the same as a range without
  // text.
  EXPECT_EQ(KtkQueryTextBuffer(hwnd, 0x7FFFFF00u, 0, 0, sizeof buf, buf), 0u);
  EXPECT_EQ(KtkQueryTextBuffer(bare, a, 0, 0, sizeof buf, buf), 0u);
}

TEST_F(TextApi, LowLevelEntriesMatchQueryText) {
  uint32_t addr = 0;
  ASSERT_EQ(KtkAccessLowLevelData(hwnd, a, &addr), 0);
  lstring **entries = (lstring **)(uintptr_t)addr;
  for (int32_t k = 1; k <= 3; k++) {
    lstring *t;
    AttrRecord *rb, *re;
    ASSERT_EQ(KtkQueryText(hwnd, a, k, &t, &rb, &re), 0);
    // The very same pointer, not merely equal text: both functions hand out the stored line.
    EXPECT_EQ(entries[k - 1], t) << k;
    // the terminator kind lies two bytes before the length word
    uint8_t kind;
    ASSERT_EQ(KtkQueryLineTerminator(hwnd, a, k, &kind), 0);
    EXPECT_EQ(((uint8_t *)entries[k - 1])[-2], kind);
  }
  // Fileid 0 is refused here, although KtkQueryText takes it as the current file.
  EXPECT_EQ(KtkAccessLowLevelData(hwnd, 0, &addr), -260);
  EXPECT_EQ(KtkAccessLowLevelData(bare, a, &addr), -260);
}

TEST_F(TextApi, SelectionAndFileid) {
  EXPECT_EQ(KtkSetSelection(hwnd, 1, 2, 1, 1, 0, 0, 0, a), 0);
  // A value the call must overwrite; further down the same 9 must survive a refused call.
  int16_t type = 9;
  EXPECT_EQ(KtkQuerySelectionType(hwnd, &type), 0);
  EXPECT_EQ(type, 0);
  int32_t first = 0, last = 0;
  int16_t fc = 0, lc = 0;
  uint32_t fid = 0;
  EXPECT_EQ(KtkQuerySelection(hwnd, &first, &last, &fc, &lc, &fid, 1, 1), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(fid, a);
  EXPECT_EQ(KtkQuerySelection(hwnd, &first, &last, &fc, &lc, &fid, 1, 0), 0);
  EXPECT_EQ(first, file(a)->topBound + 2);
  EXPECT_EQ(KtkSetSelection(hwnd, 1, 1, 1, 1, 0, 0, 0, 0x80000000u), -260);
  EXPECT_EQ(KtkSetSelection(bare, 1, 1, 1, 1, 0, 0, 0, a), -260);
  type = 9;
  EXPECT_EQ(KtkQuerySelectionType(bare, &type), -260);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(KtkQueryFileID(hwnd, &fid), 0);
  EXPECT_EQ(fid, (uint32_t)inst->mark.commandFileid);
  EXPECT_EQ(KtkQueryFileID(bare, &fid), -260);
  EXPECT_EQ(KtkProcessEditKey(bare, 200, 1), -260);
  EXPECT_EQ(KtkInvalidateText(bare, 1, 2), -260);
  EXPECT_EQ(KtkExecuteCommand(bare, "X"), -260);
}

TEST_F(TextApi, InsertTextBufferTable) {
  PVOID obj = nullptr;
  ASSERT_EQ(DosAllocMem(&obj, 4096, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE), 0u);
  // The header fills the first 32 bytes of the object and the text follows it; used counts the
  // text bytes alone, 4 for "p", CR, LF and "q".
  SharedBufferHeader hd{};
  hd.capacity = 100;
  hd.used = 4;
  hd.flags = 19;
  memcpy(obj, &hd, sizeof hd);
  memcpy((char *)obj + 32, "p\r\nq", 4);
  // The same header in memory that did not come from DosAllocMem, for the row that must be
  // refused.
  char onStack[64] = {};
  memcpy(onStack, &hd, sizeof hd);
  struct Row {
    const char *what;
    int32_t line;
    std::string text;
    uint16_t options;
    const char *at;   // the text pointer: "raw" the row's text, "obj" the object, "stack"
    int32_t result;
    std::vector<std::string> a;
  } rows[] = {
      {"cursor line", 0, "x\ny", 0, "raw", 2, {"one", "two", "x", "y", "three"}},
      {"line 1", 1, "x\ny", 0, "raw", 2, {"one", "x", "y", "two", "three"}},
      {"n + 1: after the last line", 4, "x\ny", 0, "raw", 2, {"one", "two", "three", "x", "y"}},
      {"n + 2", 5, "x\ny", 0, "raw", 0, {"one", "two", "three"}},
      {"negative", -1, "x\ny", 0, "raw", 0, {"one", "two", "three"}},
      {"CR LF ends with 0x107", 0, "a\r\nb", 0x107, "raw", 2, {"one", "two", "a", "b", "three"}},
      {"CR LF kept with 0x103", 0, "a\r\nb", 0x103, "raw", 2,
       {"one", "two", "a\r\n", "b", "three"}},
      {"length 0", 0, "", 0, "raw", 0, {"one", "two", "three"}},
      {"headered object", 0, "", 0x13, "obj", 2, {"one", "two", "p", "q", "three"}},
      {"headered, no memory object", 0, "", 0x13, "stack", 0, {"one", "two", "three"}},
  };
  for (const Row &r : rows) {
    SetUp2();
    const char *text = !strcmp(r.at, "raw") ? r.text.data() : !strcmp(r.at, "obj") ? (const char *)obj : onStack;
    // The headered rows pass a length of 0, so their text length has to come from the header.
    EXPECT_EQ(KtkInsertTextBuffer(hwnd, r.line, (int32_t)r.text.size(), text, r.options), r.result)
        << r.what;
    EXPECT_EQ(lines(a), r.a) << r.what;
    EXPECT_EQ(lines(b), (std::vector<std::string>{"b1", "b2"})) << r.what;
  }
  // the cursor moved to the line given (n + 1 clamps to n)
  SetUp2();
  EXPECT_EQ(KtkInsertTextBuffer(hwnd, 4, 1, "x", 0), 1);
  EXPECT_EQ(view(a)->cursorLine, 3);
  EXPECT_EQ(KtkInsertTextBuffer(bare, 0, 1, "x", 0), 0);
  // a used word beyond the object: only the object's bytes are read
  hd.used = 60000;
  memcpy(obj, &hd, sizeof hd);
  memset((char *)obj + 32, 'z', 4096 - 32);
  setLines(a, {});
  view(a)->cursorLine = 0;
  current(view(a)->viewid);
  // The object holds 4096 - 32 = 4064 text bytes without a line end, which break at the line limit
  // into 1600 + 1600 + 864, hence three lines.
  EXPECT_EQ(KtkInsertTextBuffer(hwnd, 0, 0, (const char *)obj, 0x13), 3);
  size_t chars = 0;
  for (auto &l : lines(a)) chars += l.size();
  EXPECT_EQ(chars, 4096u - 32u);
  DosFreeMem(obj);
}

// The file must come back byte for byte, which needs text in the form the query writes: CR LF
// after every line, the last included. It also needs lines of at most 1,600 characters, since
// longer ones would be broken up.
TEST_F(TextApi, InsertAndQueryTextBufferRoundTripOfARealFile) {
  std::string path = std::string(WOLQ_SOURCE_DIR) + "/../shared/data/exe/README.md";
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp) GTEST_SKIP() << "shared data absent: no file " << path;
  std::string text;
  int c;
  while ((c = fgetc(fp)) != EOF) {
    // A lone LF gets its CR here; one that already follows a CR is left as it is.
    if (c == '\n' && (text.empty() || text.back() != '\r')) text.push_back('\r');
    text.push_back((char)c);
  }
  fclose(fp);
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
  size_t n = 0;
  for (size_t i = 0; i + 1 < text.size(); i++) n += text[i] == '\r' && text[i + 1] == '\n';
  setLines(a, {});
  view(a)->cursorLine = 0;
  current(view(a)->viewid);
  // the text ends with its line end: no empty line more
  EXPECT_EQ(KtkInsertTextBuffer(hwnd, 0, (int32_t)text.size(), text.data(), 0x107), (int32_t)n);
  // Needs at least one byte more than the text, or the last line would be left out for want of
  // room for the NUL.
  std::vector<char> out(text.size() + 16);
  uint32_t got = KtkQueryTextBuffer(hwnd, a, 0, 0, (uint32_t)out.size(), out.data());
  EXPECT_EQ(std::string(out.data(), got), text);
}

}  // namespace
