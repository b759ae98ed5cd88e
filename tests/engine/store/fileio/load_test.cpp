// Loading: terminator kinds and the bottom line, the end-of-file byte, the
// reader over real files, trailing blanks, extended attributes through
// xattrs, and the EDIT command's names, wildcards and options.
#include <sys/xattr.h>
#include "arvos.h"
#include "fileio_fixture.h"
#include "engine/store/arrays.h"
#include "engine/store/attrclass.h"

namespace {

using fio::L;
using fio::Line;

class Load : public fio::Files {};

TEST_F(Load, LinesKindsAndTheBottomLine) {
  struct Case {
    std::string data;
    std::vector<Line> want;
    int eof;
  } cases[] = {
      {"a\r\nb\r\n", {{"a", 4}, {"b", 4}}, 0},
      {"a\r\nb", {{"a", 4}, {"b", 8}}, 0},
      {"a\r\n\x1a", {{"a", 4}}, 1},
      {"a\rb\nc\r\r\nd", {{"a", 2}, {"b", 3}, {"c", 5}, {"d", 8}}, 0},
      {"a\r", {{"a", 2}}, 0},
      {"", {}, 0},
      {"\r\n", {{"", 4}}, 0},
      {"x\x1a", {{"x\x1a", 8}}, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string name = path("k" + std::to_string(n++));
    fio::writeFile(name, c.data);
    uint32_t fid = load(name);
    ASSERT_NE(fid, HANDLE_NONE);
    EXPECT_EQ(klines(fid), c.want) << name;
    FileRecord *f = file(fid);
    EXPECT_EQ(f->eofFlag, c.eof) << name;
    // one empty bottom line of kind 4
    lstring *bottom = inst->lineTable.lines[f->bottomBound - 1];
    EXPECT_EQ(bottom->length, 0);
    EXPECT_EQ(line_recordOf(bottom)->termKind, 4);
    EXPECT_EQ(queryModifyCount(I(), fid), 0);
    EXPECT_EQ(view(fid)->cursorLine, 1);
    EXPECT_TRUE(f->kind & 2) << "load event pending";
  }
}

TEST_F(Load, TrailingBlanksAndSplitLines) {
  std::string longBlanks = std::string(1598, 'x') + "    ";
  fio::writeFile(path("b"), "ab  \r\n   \r\n" + longBlanks + "\r\n");
  uint32_t fid = load(path("b"));
  EXPECT_EQ(klines(fid), (std::vector<Line>{{"ab", 4},
                                            {"", 4},
                                            {std::string(1598, 'x') + "  ", 1},
                                            {"", 4}}));
  LoadOptions keep;
  keep.flags &= ~LOAD_STRIP;
  uint32_t f2 = load(path("b"), keep);
  EXPECT_EQ(klines(f2)[0], (Line{"ab  ", 4}));
}

TEST_F(Load, ReadsLongFilesAcrossBlocks) {
  std::string data;
  for (int i = 0; i < 20000; i++) data += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  fio::writeFile(path("long"), data);
  uint32_t fid = load(path("long"));
  auto v = klines(fid);
  ASSERT_EQ(v.size(), 20000u);
  EXPECT_EQ(v[12345], (Line{"line 12345", 3}));
  EXPECT_EQ(v[12346], (Line{"line 12346", 4}));
}

TEST_F(Load, FailuresLeaveNothing) {
  uint32_t before = countObjects(I(), COUNT_FILES_IN_USE);
  EXPECT_EQ(load(path("missing")), HANDLE_NONE);
  EXPECT_EQ(rc(), -2);
  EXPECT_EQ(filecmd_state(I())->stopFlag, 1);
  fio::writeFile(path("r"), "abc\r\n");
  arvos_testFileFault(ARVOS_FAULT_READ, 1);
  EXPECT_EQ(load(path("r")), HANDLE_NONE);
  arvos_testFileFault(ARVOS_FAULT_READ, 0);
  EXPECT_EQ(rc(), -286);
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), before);
}

TEST_F(Load, KeepsExtendedAttributes) {
  std::string p = path("ea");
  fio::writeFile(p, "text\r\n");
  if (setxattr(p.c_str(), "user.TYPE", "Plain Text", 10, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  ASSERT_EQ(setxattr(p.c_str(), "user.COMMENTS", "c", 1, 0), 0);
  uint32_t fid = load(p);
  uint8_t *list = (uint8_t *)(uintptr_t)file(fid)->eaBuffer;
  ASSERT_NE(list, nullptr);
  uint32_t total = *(uint32_t *)list;
  // walk by offsets alone: the last offset reaches the end of the list
  std::vector<std::string> names;
  uint32_t at = 4;
  while (at < total) {
    const EAFULL *e = (const EAFULL *)(list + at);
    names.push_back(std::string(e->name, e->nameLength));
    ASSERT_NE(e->nextOffset, 0u);
    at += e->nextOffset;
  }
  EXPECT_EQ(at, total);
  EXPECT_EQ(names, (std::vector<std::string>{"COMMENTS", "TYPE"}));
  // none: no kept list
  fio::writeFile(path("plain"), "x");
  EXPECT_EQ(file(load(path("plain")))->eaBuffer, 0u);
}

// A list of 64 KB or more is not kept, the file still loads, and a save in
// place keeps every attribute all the same. Tried in the scratch folder,
// else in /dev/shm (whose file system keeps that much).
TEST_F(Load, AttributeListOf64KBStillLoadsAndASaveKeepsIt) {
  std::string v(4000, 'v');
  auto fill = [&](const std::string &p) {
    fio::writeFile(p, "x\r\n");
    for (int i = 0; i < 20; i++)
      if (setxattr(p.c_str(), ("user.BIG" + std::to_string(i)).c_str(), v.data(), v.size(), 0) != 0)
        return false;
    return true;
  };
  std::string p = absDir + "/bigea";
  std::string shm;
  if (!fill(p)) {
    shm = "/dev/shm/fileio-" + std::to_string(getpid());
    p = shm;
    if (!fill(p)) {
      unlink(p.c_str());
      GTEST_SKIP() << "no file system here keeps 64 KB of attributes";
    }
  }
  int whoopsBefore = fixture::g_whoops;
  uint32_t fid = load(p);
  ASSERT_NE(fid, HANDLE_NONE);
  EXPECT_EQ(file(fid)->eaBuffer, 0u);
  EXPECT_GT(fixture::g_whoops, whoopsBefore);
  EXPECT_EQ(klines(fid), (std::vector<Line>{{"x", 4}}));
  EXPECT_EQ(save(fid, p), 0);
  char buf[4096];
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(getxattr(p.c_str(), ("user.BIG" + std::to_string(i)).c_str(), buf, sizeof buf), 4000)
        << i;
  EXPECT_EQ(fio::readFile(p), "x\r\n");
  if (!shm.empty()) unlink(shm.c_str());
}

// ---- EDIT ----

class Edit : public fio::Files {
 protected:
  std::string nameOf(uint32_t fid) {
    FileRecord *f = file(fid);
    std::string n(f->name, f->nameLength);
    if (!n.empty() && n.back() == '\0') n.pop_back();
    return n;
  }
  std::string full(const std::string &rel) {
    lstring r, n = L(rel);
    makefilename(&r, &n);
    std::string s(r.text, r.length);
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
};

TEST_F(Edit, TwoNamesLoadBothFirstIsTheOutView) {
  fio::writeFile(path("a.txt"), "A\r\n");
  fio::writeFile(path("b.txt"), "B\r\n");
  uint32_t vid;
  uint32_t cur = edit(path("a.txt") + " " + path("b.txt"), &vid);
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(nameOf(cur), full(path("b.txt")));
  EXPECT_EQ(nameOf(viewFromId(I(), vid, 0)->fileid), full(path("a.txt")));
  EXPECT_EQ(klines(cur), (std::vector<Line>{{"B", 4}}));
}

TEST_F(Edit, SameNameSwitchesEqualsAndReload) {
  fio::writeFile(path("a.txt"), "A\r\n");
  uint32_t a = edit(path("a.txt"));
  uint16_t files = countObjects(I(), COUNT_FILES_IN_USE);
  fio::writeFile(path("other"), "O\r\n");
  edit(path("other"));
  EXPECT_EQ(edit(path("a.txt")), a);
  EXPECT_EQ(edit("="), a);
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), files + 1);
  uint32_t copy = edit("/D =");
  EXPECT_NE(copy, a);
  EXPECT_EQ(nameOf(copy), nameOf(a));
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), files + 2);
  // "=name": the directory of the last full name of this call
  fio::writeFile(path("c.txt"), "C\r\n");
  uint32_t c = edit(path("a.txt") + " =c.txt");
  EXPECT_EQ(nameOf(c), full(path("c.txt")));
}

TEST_F(Edit, NewFiles) {
  // a missing name: a new file, "New file"
  uint32_t vid;
  uint32_t nf = edit(path("none.txt"), &vid);
  EXPECT_EQ(rc(), -282);
  EXPECT_EQ(nameOf(nf), full(path("none.txt")));
  EXPECT_EQ(klines(nf), (std::vector<Line>{{"", 4}}));
  // /N last: untitled
  uint32_t u = edit("/N");
  EXPECT_EQ(nameOf(u), ".Untitled");
  EXPECT_EQ(rc(), -282);
  // /N name: the full name, the disk not read
  fio::writeFile(path("exists"), "E\r\n");
  uint32_t n = edit("/N " + path("exists"));
  EXPECT_EQ(nameOf(n), full(path("exists")));
  EXPECT_EQ(klines(n), (std::vector<Line>{{"", 4}}));
  EXPECT_EQ(edit("/N " + path("exists")), n) << "in the ring: switched to";
  // /C: exactly as typed
  uint32_t c = edit("/C typed\\as.is");
  EXPECT_EQ(nameOf(c), "typed\\as.is");
}

TEST_F(Edit, Wildcards) {
  fio::writeFile(path("w1.txt"), "1\r\n");
  fio::writeFile(path("w2.txt"), "2\r\n");
  fio::writeFile(path("w.dat"), "d\r\n");
  uint16_t before = countObjects(I(), COUNT_FILES_IN_USE);
  uint32_t vid;
  uint32_t cur = edit(path("w*.txt"), &vid);
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), before + 2);
  EXPECT_EQ(nameOf(cur), full(path("w2.txt")));
  EXPECT_EQ(nameOf(viewFromId(I(), vid, 0)->fileid), full(path("w1.txt")));
  edit(path("q*.none"), &vid);
  EXPECT_EQ(rc(), -2);
  EXPECT_EQ(vid, 0u);
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), before + 2) << "no file created";
}

TEST_F(Edit, Options) {
  std::string l = std::string(1700, 'r') + "\r\n";
  fio::writeFile(path("rl"), l + "a  \r\n");
  uint32_t f = edit("/2000 " + path("rl"));
  EXPECT_EQ(klines(f)[0].text.size(), 1600u);
  uint32_t g = edit("/D /10 " + path("rl"));
  EXPECT_EQ(klines(g)[0], (Line{std::string(10, 'r'), 1}));
  uint32_t h = edit("/D /12x " + path("rl"));
  EXPECT_EQ(klines(h)[0].text.size(), 1600u) << "unchanged record length";
  uint32_t ns = edit("/D /NS " + path("rl"));
  EXPECT_EQ(klines(ns).back(), (Line{"a  ", 4}));
  uint32_t bin = edit("/D /BIN " + path("rl"));
  EXPECT_EQ(klines(bin).back(), (Line{"a  \r\n", 8}));
  // an unlisted letter is a name, and so is a number from 0 (once a record
  // length of 0, which put every character on a line of its own)
  for (const char *w : {"/Z", "/0", "/05"}) {
    uint32_t z = edit(w);
    EXPECT_EQ(rc(), -282) << w;
    EXPECT_EQ(nameOf(z).substr(nameOf(z).size() - strlen(w)), "\\" + std::string(w + 1)) << w;
  }
  // empty: nothing
  uint32_t vid = 7;
  uint16_t files = countObjects(I(), COUNT_FILES_IN_USE);
  edit("", &vid);
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(vid, 0u);
  EXPECT_EQ(countObjects(I(), COUNT_FILES_IN_USE), files);
}

// A Linux absolute name is a name, not an option.
TEST_F(Edit, LinuxAbsoluteNamesAreNames) {
  fio::writeFile(absDir + "/abs.txt", "abs\r\n");
  uint32_t f = edit(absDir + "/abs.txt");
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(klines(f), (std::vector<Line>{{"abs", 4}}));
  // "/T" whole is still the option
  uint32_t cur = inst->window.currentFileid;
  edit("/T");
  EXPECT_EQ(inst->window.currentFileid, cur);
  EXPECT_EQ(rc(), 0);
}

TEST_F(Edit, KeepOpenHoldsTheHandle) {
  fio::writeFile(path("k"), "k\r\n");
  uint32_t f = edit("/K " + path("k"));
  EXPECT_NE(file(f)->keptFileHandle, 0);
  uint32_t g = edit("/D /NK " + path("k"));
  EXPECT_EQ(file(g)->keptFileHandle, 0);
}

// Named arrays are hidden files: EDIT of an array's name edits a text file
// of that name and leaves the array alone (found once switching to the
// array showed its count line and let QUIT destroy it).
TEST_F(Edit, ArrayNamesAreNeverEdited) {
  fio::writeFile(path("kept.txt"), "K\r\n");
  struct Row {
    std::string array, edit;
    int16_t rc;
  } rows[] = {
      {"notes", "notes", -282},                                 // the name as typed
      {full(path("kept.txt")), path("kept.txt"), 0},            // the full name
      {"ClassRegistrationArray", "ClassRegistrationArray", -282},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.array);
    uint32_t id = 0;
    if (r.array == "ClassRegistrationArray") {
      id = attrclass_array(I());
    } else {
      lstring n = L(r.array);
      ASSERT_EQ(array_create(I(), &n, &id), 0);
    }
    ASSERT_NE(id, 0u);
    uint32_t arrayFid = fileFromId(I(), id)->fileid;
    uint32_t vid;
    uint32_t cur = edit(r.edit, &vid);
    EXPECT_EQ(rc(), r.rc);
    ASSERT_NE(cur, arrayFid);
    EXPECT_EQ(file(cur)->kind & FILE_KIND_ARRAY, 0);
    EXPECT_EQ(viewFromId(I(), vid, 0)->fileid, cur);
    EXPECT_EQ(file(arrayFid)->kind, FILE_KIND_ARRAY) << "the array stays";
    // the second EDIT switches to the text file, not to the array
    EXPECT_EQ(edit(r.edit), cur);
  }
}

TEST_F(Edit, StopsAtTheFirstFailure) {
  fio::writeFile(path("ok"), "k\r\n");
  ASSERT_EQ(mkdir((absDir + "/sub").c_str(), 0755), 0);
  edit(path("sub") + " " + path("ok"));
  EXPECT_NE(rc(), 0);
  uint32_t fid;
  lstring n = L(full(path("ok")) + std::string(1, '\0'));
  EXPECT_EQ(findFileByName(I(), &n, &fid, 0), 0) << "later names not handled";
}

}  // namespace
