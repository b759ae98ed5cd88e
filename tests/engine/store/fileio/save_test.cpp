// Saving: byte-exact round trips of real files and of variants made from
// them, the save flags, TAB packing, extended attributes through xattrs, the
// kept handle, and failed saves that must leave the previous file as it was
// (the layer's fault hooks and a child under a file-size limit).
#include <errno.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include "arvos.h"
#include "fileio_fixture.h"

namespace {

using fio::L;
using fio::Line;

class Save : public fio::Files {
 protected:
  LoadOptions keepBlanks() {
    LoadOptions o;
    o.flags &= ~LOAD_STRIP;
    return o;
  }
  // Loads with /NS and saves per line to another name; the bytes written.
  std::string roundTrip(const std::string &data, int16_t extra = 0) {
    std::string in = path("in" + std::to_string(n)), out = path("out" + std::to_string(n));
    n++;
    fio::writeFile(in, data);
    uint32_t fid = load(in, keepBlanks());
    EXPECT_NE(fid, HANDLE_NONE);
    int16_t flags = SAVE_PERLINE | extra;
    if (file(fid)->eofFlag) flags |= SAVE_EOF;
    EXPECT_EQ(save(fid, out, flags), 0);
    return fio::readFile(out);
  }
  int n = 0;
};

std::vector<std::string> realTexts() {
  std::vector<std::string> out;
  for (const char *p : {WOLQ_SOURCE_DIR "/README.md", WOLQ_SOURCE_DIR "/CMakeLists.txt",
                        WOLQ_SOURCE_DIR "/engine/store/linestore.cpp",
                        WOLQ_SOURCE_DIR "/docs/platform-files.md", "/etc/services",
                        "/usr/share/common-licenses/GPL-3"}) {
    std::string t = fio::readFile(p);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// Variants of a text: its lines re-ended with every terminator mix, with
// NUL, ^Z and tabs in the text, long lines, no final terminator, a lone
// final CR.
std::vector<std::string> variants(const std::string &text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  const char *ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
  std::vector<std::string> out;
  for (int mix = 0; mix < 6; mix++) {
    std::string v;
    for (size_t i = 0; i < lines.size(); i++) {
      std::string l = lines[i];
      if (mix == 4 && i % 7 == 3) l += std::string("\0x\x1a", 3);
      if (mix == 5 && i % 5 == 1) l = std::string(i % 2 ? 1601 : 5000, 'L') + "\t" + l;
      v += l;
      v += mix < 4 ? ends[mix] : ends[i % 4];
    }
    out.push_back(v);
  }
  out.push_back(out[0] + "tail without end");
  out.push_back(out[0] + "lone CR\r");
  out.push_back(out[0] + "\x1a");
  out.push_back(out[1] + "\r\n\x1a");
  return out;
}

TEST_F(Save, RealFilesComeBackByteForByte) {
  auto texts = realTexts();
  ASSERT_FALSE(texts.empty());
  for (const std::string &t : texts) {
    EXPECT_TRUE(roundTrip(t) == t) << "a real file of " << t.size() << " bytes";
    for (const std::string &v : variants(t))
      ASSERT_TRUE(roundTrip(v) == v) << "a variant of " << v.size() << " bytes";
  }
}

TEST_F(Save, EdgeFilesComeBack) {
  const std::string cases[] = {"",
                               "\r",
                               "\n",
                               "\r\n",
                               "\r\n\x1a",
                               "\x1a",
                               std::string("\0", 1),
                               std::string(1600, 'a') + "\r\n",
                               std::string(1601, 'a') + "\r\n",
                               std::string(5000, 'a'),
                               std::string(1600, ' ') + "\r\n" + std::string(1601, ' ') + "\n",
                               "a\r\r\r\nb\r\n\r\n\x1a",
                               "tabs\tin\t\ttext\r\n"};
  for (const std::string &c : cases) EXPECT_TRUE(roundTrip(c) == c) << c.size() << " bytes";
}

// Damaged and binary input: random bytes, dense in CR, LF, NUL and ^Z,
// come back byte for byte.
TEST_F(Save, RandomBytesComeBack) {
  uint32_t seed = 12345;
  const char specials[] = {'\r', '\n', '\0', '\x1a', ' ', '\t'};
  for (int round = 0; round < 40; round++) {
    std::string d;
    seed = seed * 1103515245u + 12345u;
    size_t n = (seed >> 8) % (round < 20 ? 300 : 9000);
    for (size_t i = 0; i < n; i++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t r = seed >> 16;
      d += r % 3 == 0 ? specials[r % 6] : (char)(r & 0xFF);
    }
    ASSERT_TRUE(roundTrip(d) == d) << "round " << round << ", " << d.size() << " bytes";
  }
}

TEST_F(Save, FlagsChooseTheLineEnds) {
  fio::writeFile(path("m"), "a\rb\nc\r\nd");
  uint32_t fid = load(path("m"));
  struct {
    int16_t flags;
    std::string want;
  } rows[] = {
      {SAVE_PERLINE, "a\rb\nc\r\nd"},
      {0, "a\r\nb\r\nc\r\nd\r\n"},
      {SAVE_LF, "a\nb\nc\nd\n"},
      {SAVE_PERLINE | SAVE_EOF, "a\rb\nc\r\nd\x1a"},
      {SAVE_LF | SAVE_EOF, "a\nb\nc\nd\n\x1a"},
  };
  for (auto &r : rows) {
    ASSERT_EQ(save(fid, path("o"), r.flags), 0);
    EXPECT_EQ(fio::readFile(path("o")), r.want) << r.flags;
  }
  // kinds made by editing take the file's own line end, and so does the
  // line that ended with the data once it is no longer last
  lstring t = L("e");
  ASSERT_EQ(line_insert(I(), &t, file(fid)->bottomBound - 1, fid, nullptr, nullptr, 17), 0);
  save(fid, path("o"), SAVE_PERLINE);
  EXPECT_EQ(fio::readFile(path("o")), "a\rb\nc\r\nd\r\ne\r\n");
  save(fid, path("o"), SAVE_PERLINE | SAVE_LF);
  EXPECT_EQ(fio::readFile(path("o")), "a\rb\nc\r\nd\r\ne\r\n");
  // CR LF, or LF under 0x40, only where no line has a line end
  fio::writeFile(path("none"), "x");
  uint32_t g = load(path("none"));
  ASSERT_EQ(line_insert(I(), &t, file(g)->bottomBound - 1, g, nullptr, nullptr, 20), 0);
  save(g, path("o"), SAVE_PERLINE);
  EXPECT_EQ(fio::readFile(path("o")), "x\r\ne\r\n");
  save(g, path("o"), SAVE_PERLINE | SAVE_LF);
  EXPECT_EQ(fio::readFile(path("o")), "x\ne\n");
}

TEST_F(Save, StripKeepsTheLinesInMemory) {
  fio::writeFile(path("s"), "a  \r\n   \r\nb \n");
  uint32_t fid = load(path("s"), keepBlanks());
  ASSERT_EQ(save(fid, path("o"), SAVE_PERLINE | SAVE_STRIP), 0);
  EXPECT_EQ(fio::readFile(path("o")), "a\r\n\r\nb\n");
  EXPECT_EQ(klines(fid), (std::vector<Line>{{"a  ", 4}, {"   ", 4}, {"b ", 3}}));
}

// A line split at load has no line end: stripping and packing keep the
// blanks at its split point.
TEST_F(Save, SplitLinesKeepTheirBlanksWhenStrippedOrPacked) {
  std::string line = std::string(1596, 'x') + "        y   ";
  fio::writeFile(path("sp"), line + "\r\nz\r\n");
  uint32_t fid = load(path("sp"), keepBlanks());
  ASSERT_EQ(klines(fid)[0].kind, 1);
  ASSERT_EQ(save(fid, path("o1"), SAVE_PERLINE | SAVE_STRIP), 0);
  EXPECT_EQ(fio::readFile(path("o1")), std::string(1596, 'x') + "        y\r\nz\r\n");
  ASSERT_EQ(save(fid, path("o2"), SAVE_PERLINE | SAVE_TABS), 0);
  std::string packed = fio::readFile(path("o2"));
  EXPECT_EQ(packed, std::string(1596, 'x') + "\t    y\r\nz\r\n");
  // a split chain whose rest is blank: its end is the joined line's end
  std::string blanks = std::string(1598, 'x') + std::string(10, ' ');
  fio::writeFile(path("sb"), blanks + "\r\n");
  uint32_t g = load(path("sb"), keepBlanks());
  ASSERT_EQ(save(g, path("o3"), SAVE_PERLINE | SAVE_STRIP), 0);
  EXPECT_EQ(fio::readFile(path("o3")), std::string(1598, 'x') + "\r\n");
}

// A line split at load stays one line when every line gets the same line
// end (it was once cut in two there); a part whose continuation went is a
// line of its own.
TEST_F(Save, SplitLinesStayWholeWithOneLineEndForAll) {
  std::string a = std::string(1700, 'a'), b = std::string(1601, 'b') + "  ";
  fio::writeFile(path("w"), a + "\r\n" + b + "\nshort\r");
  uint32_t fid = load(path("w"), keepBlanks());
  ASSERT_EQ(klines(fid).size(), 5u);
  struct {
    int16_t flags;
    std::string want;
  } rows[] = {
      {0, a + "\r\n" + b + "\r\nshort\r\n"},
      {SAVE_LF, a + "\n" + b + "\nshort\n"},
      {SAVE_LF | SAVE_STRIP, a + "\n" + std::string(1601, 'b') + "\nshort\n"},
      {SAVE_LF | SAVE_TABS, a + "\n" + std::string(1601, 'b') + "\nshort\n"},
  };
  for (auto &r : rows) {
    ASSERT_EQ(save(fid, path("o"), r.flags), 0);
    EXPECT_TRUE(fio::readFile(path("o")) == r.want) << r.flags;
  }
  FileRecord *f = file(fid);
  ASSERT_EQ(lines_delete(I(), f->topBound + 3, f->topBound + 3, fid), 0);
  ASSERT_EQ(save(fid, path("o"), SAVE_LF), 0);
  EXPECT_TRUE(fio::readFile(path("o")) == std::string(1600, 'a') + "\n" + b + "\nshort\n");
}

TEST(SaveLine, Packing) {
  struct {
    std::string in, out;
  } rows[] = {
      {"x       y", "x\ty"},
      {"1234567 y", "1234567 y"},
      {"x      z", "x      z"},
      {"a \"       b\"        c", "a \"       b\"        c"},
      {"a       'b       c'", "a\t'b       c'"},
      {"trail   ", "trail"},
      {"                y", "\t\ty"},
      {"", ""},
  };
  for (auto &r : rows) {
    char buf[4000];
    int32_t pos = 0;
    lstring l = L(r.in);
    saveline(buf, &l, &pos, SAVELINE_TABS);
    EXPECT_EQ(std::string(buf, pos), r.out) << r.in;
  }
  char buf[100];
  int32_t pos = 3;
  lstring l = L("ab  ");
  saveline(buf, &l, &pos, SAVELINE_CR | SAVELINE_LF | SAVELINE_NUL);
  EXPECT_EQ(std::string(buf + 3, pos - 3), std::string("ab  \r\n\0", 7));
}

TEST(LoadLine, Modes) {
  struct Row {
    std::string in;
    int16_t flags;
    std::string line;
    int16_t result;
    size_t consumed;
  } rows[] = {
      {"ab\r\ncd", 0, "ab", 0, 4},
      {"a\rb\r\n", 0, "a\rb", 0, 5},
      {"a\tb\r\n", 0, "a       b", 0, 5},
      {"a\nb\r\n", 0, "a\nb", 0, 5},
      {"ab\rc", 1, "ab", 0, 3},
      {"a\rb\nc", 2, "a\rb", 0, 4},
      {"a\rb\nc", 3, "ab", 0, 4},
      {"ab\ncd", 0x40 | 1, "ab", 0, 3},
      {std::string("a\nb\0c", 5), 4, "a\nb", 0, 4},
      {std::string("a\nb\0c", 5), 6, "ab", 0, 4},
      {std::string("a\r\nb\0c", 6), 7, "ab", 0, 5},
      {"a\tb\n", 2 | 0x08, "a       b", 0, 4},
      {"a\tb\n", 2, "a\tb", 0, 4},
  };
  for (const Row &r : rows) {
    std::string in = r.in + "\n";
    const char *src = in.data();
    char out[1700];
    char *dst = out;
    uint16_t len = 0;
    int16_t res = loadline(&src, &dst, &len, r.flags);
    EXPECT_EQ(res, r.result) << r.in << " flags " << r.flags;
    EXPECT_EQ(std::string(out, len), r.line) << r.in << " flags " << r.flags;
    EXPECT_EQ((size_t)(src - in.data()), r.consumed) << r.in;
    EXPECT_EQ(dst, out + len + 1);
  }
  // a full line: 1,600 characters, the next byte stays unread unless a line end
  std::string l = std::string(1600, 'a') + "b";
  const char *src = l.data();
  char out[1700];
  char *dst = out;
  uint16_t len = 0;
  EXPECT_EQ(loadline(&src, &dst, &len, 2), 1);
  EXPECT_EQ(len, 1600);
  EXPECT_EQ(*src, 'b');
  std::string l2 = std::string(1600, 'a') + "\r\nb";
  src = l2.data();
  dst = out;
  len = 0;
  EXPECT_EQ(loadline(&src, &dst, &len, 2), 0);
  EXPECT_EQ(*src, 'b');
  // a TAB that no longer fits ends the line
  std::string t = std::string(1595, 'a') + "\tb";
  src = t.data();
  dst = out;
  len = 0;
  EXPECT_EQ(loadline(&src, &dst, &len, 0x08 | 2), 1);
  EXPECT_EQ(len, 1595);
  EXPECT_EQ(*src, 'b');
}

TEST_F(Save, RefusesANameTooLongAndWritesNothing) {
  fio::writeFile(path("t"), "t\r\n");
  uint32_t fid = load(path("t"));
  std::string longName = dir + "/" + std::string(300, 'n');
  EXPECT_NE(save(fid, longName), 0);
  std::string cut = (absDir + "/" + std::string(300, 'n')).substr(0, 255);
  DIR *d = opendir(absDir.c_str());
  int entries = 0;
  while (readdir(d)) entries++;
  closedir(d);
  EXPECT_EQ(entries, 3) << "only . .. and t";
}

TEST_F(Save, ExtendedAttributesThroughXattrs) {
  std::string p = path("ea");
  fio::writeFile(p, "text\r\n");
  if (setxattr(p.c_str(), "user.TYPE", "Plain", 5, 0) != 0) GTEST_SKIP() << "no user xattrs";
  uint32_t fid = load(p);
  // elsewhere: the kept list goes with the text
  ASSERT_EQ(save(fid, path("copy")), 0);
  char v[64];
  ssize_t n = getxattr(path("copy").c_str(), "user.TYPE", v, sizeof v);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(v, 5), "Plain");
  // in place: kept ones and ones added since both stay
  ASSERT_EQ(setxattr(p.c_str(), "user.LATER", "L", 1, 0), 0);
  ASSERT_EQ(save(fid, p), 0);
  EXPECT_EQ(getxattr(p.c_str(), "user.TYPE", v, sizeof v), 5);
  EXPECT_EQ(getxattr(p.c_str(), "user.LATER", v, sizeof v), 1);
  // none: a file without attributes writes none
  fio::writeFile(path("plain"), "p\r\n");
  uint32_t g = load(path("plain"));
  ASSERT_EQ(save(g, path("pcopy")), 0);
  EXPECT_EQ(listxattr(path("pcopy").c_str(), v, sizeof v), 0);
}

TEST_F(Save, KeptHandleAgainstAnotherName) {
  fio::writeFile(path("k"), "one\r\n");
  uint32_t fid = load(path("k"), LoadOptions(), 2);
  ASSERT_NE(file(fid)->keptFileHandle, 0);
  uint16_t kept = file(fid)->keptFileHandle;
  lstring t = L("two");
  ASSERT_EQ(line_replaceInFile(I(), &t, file(fid)->topBound + 2, fid, nullptr, nullptr, 9), 0);
  // another name: a new file, the kept handle left alone
  ASSERT_EQ(save(fid, path("other")), 0);
  EXPECT_EQ(fio::readFile(path("other")), "two\r\n");
  EXPECT_EQ(fio::readFile(path("k")), "one\r\n");
  EXPECT_EQ(file(fid)->keptFileHandle, kept);
  // its own name: written, and the file stays kept (held against writers)
  ASSERT_EQ(save(fid, path("k")), 0);
  EXPECT_EQ(fio::readFile(path("k")), "two\r\n");
  EXPECT_NE(file(fid)->keptFileHandle, 0);
  lstring k = L(path("k"));
  k.text[k.length++] = '\0';
  EXPECT_LT(openfh(&k, 1), 0) << "another writer is still kept out";
  // and again through it
  ASSERT_EQ(save(fid, path("k"), 0), 0);
  EXPECT_EQ(fio::readFile(path("k")), "two\r\n");
}

// ---- failed saves keep the old file ----

class FailedSave : public Save {
 protected:
  void SetUp() override {
    Save::SetUp();
    old = "the previous text\r\nof the file\r\n";
    target = path("target");
    fio::writeFile(target, old);
    chmod(target.c_str(), 0640);
    hasXattr = setxattr(target.c_str(), "user.OLD", "kept", 4, 0) == 0;
    std::string big;
    for (int i = 0; i < 5000; i++) big += "a longer new text line number " + std::to_string(i) + "\r\n";
    fio::writeFile(path("src"), big);
    fid = load(path("src"));
  }
  void TearDown() override {
    arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 0);
    arvos_testFileFault(ARVOS_FAULT_SHORT_WRITE, 0);
    filesave_setBeforeReplaceHook(nullptr);
    Save::TearDown();
  }
  void expectOldIntact(const std::string &p) {
    EXPECT_EQ(fio::readFile(p), old);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (hasXattr) {
      char v[16];
      EXPECT_EQ(getxattr(p.c_str(), "user.OLD", v, sizeof v), 4);
    }
    DIR *d = opendir(absDir.c_str());
    while (dirent *e = readdir(d))
      EXPECT_EQ(std::string(e->d_name).find("zypsave"), std::string::npos) << e->d_name;
    closedir(d);
  }
  std::string old, target;
  bool hasXattr = false;
  uint32_t fid = 0;
};

TEST_F(FailedSave, DiskFullAndShortWritesReport287) {
  for (ULONG kind : {ARVOS_FAULT_DISK_FULL, ARVOS_FAULT_SHORT_WRITE}) {
    arvos_testFileFault(kind, 1);
    EXPECT_EQ(save(fid, target), -287) << kind;
    arvos_testFileFault(kind, 0);
    expectOldIntact(target);
  }
  // a later fault, after some blocks were written
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 0);
  struct Later {
    static int hook(int32_t) { return 1; }
  };
  filesave_setBeforeReplaceHook(Later::hook);
  EXPECT_EQ(save(fid, target), -285);
  expectOldIntact(target);
  filesave_setBeforeReplaceHook(nullptr);
  // and the save that works afterwards replaces it, keeping mode and xattrs
  ASSERT_EQ(save(fid, target), 0);
  EXPECT_EQ(fio::readFile(target), fio::readFile(path("src")));
  struct stat st;
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (hasXattr) {
    char v[16];
    EXPECT_EQ(getxattr(target.c_str(), "user.OLD", v, sizeof v), 4);
  }
}

TEST_F(FailedSave, ASymbolicLinkStaysALink) {
  std::string link = path("link");
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 1);
  EXPECT_EQ(save(fid, link), -287);
  expectOldIntact(target);
  ASSERT_EQ(save(fid, link), 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fio::readFile(target), fio::readFile(path("src")));
}

// A device or a pipe as the target is written to and stays what it was (it
// was once replaced by a plain file holding the text). The device nodes are
// the test's own, where it may make them.
TEST_F(FailedSave, DevicesAndPipesAreWrittenToNotReplaced) {
  const std::string text = "a text that fits\r\nin a pipe\n";
  fio::writeFile(path("small"), text);
  uint32_t small = load(path("small"), keepBlanks());
  ASSERT_NE(small, HANDLE_NONE);
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(save(small, fifo), 0);
  std::string got(text.size() + 10, '\0');
  ssize_t n = read(reader, &got[0], got.size());
  close(reader);
  EXPECT_TRUE(n >= 0 && got.substr(0, (size_t)n) == text) << n;
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  struct Node {
    const char *name;
    int minor;  // of the memory devices: 3 the null device, 7 the full one
    int16_t rc;
  } nodes[] = {{"null", 3, 0}, {"full", 7, -287}};
  for (const Node &d : nodes) {
    std::string p = path(d.name);
    if (mknod(p.c_str(), S_IFCHR | 0600, makedev(1, d.minor)) != 0) continue;
    EXPECT_EQ(save(small, p), d.rc) << d.name;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << d.name;
    EXPECT_EQ(st.st_rdev, makedev(1, d.minor)) << d.name;
  }
  expectOldIntact(target);
}

TEST_F(FailedSave, TheKeptHandleKeepsWorking) {
  uint32_t kfid = load(target, LoadOptions(), 2);
  ASSERT_NE(kfid, HANDLE_NONE);
  lstring t = L("changed");
  ASSERT_EQ(line_replaceInFile(I(), &t, file(kfid)->topBound + 2, kfid, nullptr, nullptr, 9), 0);
  arvos_testFileFault(ARVOS_FAULT_SHORT_WRITE, 1);
  EXPECT_EQ(save(kfid, target), -287);
  arvos_testFileFault(ARVOS_FAULT_SHORT_WRITE, 0);
  expectOldIntact(target);
  ASSERT_EQ(save(kfid, target), 0);
  EXPECT_EQ(fio::readFile(target), "changed\r\nof the file\r\n");
}

TEST_F(FailedSave, ANewTargetIsNotLeftBehind) {
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 1);
  EXPECT_EQ(save(fid, path("fresh")), -287);
  EXPECT_FALSE(fio::exists(path("fresh")));
}

TEST_F(FailedSave, OpenFailuresWriteNothing) {
  chmod(target.c_str(), 0440);
  EXPECT_EQ(save(fid, target), -5);
  chmod(target.c_str(), 0640);
  expectOldIntact(target);
  EXPECT_EQ(save(fid, path("nodir/x")), -3);
}

// A real short write: a child limited to a file size below the new text.
TEST_F(FailedSave, RealShortWriteUnderAFileSizeLimit) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int16_t r = save(fid, target);
    _exit(r == -287 ? 0 : (r == 0 ? 10 : 20 + (-r % 200)));
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  expectOldIntact(target);
}

}  // namespace

namespace {

// Blocks of memory into lines of the store, the open line carried from one
// block to the next.
TEST_F(Save, LoadLinesFromBlocks) {
  lstring n = L("blocks");
  uint32_t vid = createFile(I(), &n);
  ASSERT_NE(vid, HANDLE_NONE);
  ASSERT_EQ(linestore_reserve(I(), 1, 1626), 0);
  int32_t first = inst->handles.lineTableLast + 1;
  inst->lineTable.lines[first] = nullptr;
  lstring *open = linestore_newRecord(I(), 0, first, nullptr, nullptr, 4);
  ASSERT_NE(open, nullptr);
  inst->handles.lineTableLast = first;
  char *dst = open->text;
  uint16_t pending = 0;
  int32_t used = first;
  int16_t err = 0;
  std::string b1 = "ab\r\ncd\te\r\nef", b2 = "gh\r\n" + std::string(1605, 'x') + "\r\nz";
  const char *src = b1.data();
  EXPECT_EQ(loadLinesFromBlock(I(), &src, &dst, &err, &pending, (uint32_t)b1.size(), b1.data(),
                               &used, 0, 0),
            0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(pending, 2);
  EXPECT_EQ(used, first + 2);
  src = b2.data();
  EXPECT_EQ(loadLinesFromBlock(I(), &src, &dst, &err, &pending, (uint32_t)b2.size(), b2.data(),
                               &used, 0, 0),
            0);
  EXPECT_EQ(pending, 1);
  std::vector<Line> got;
  for (int32_t i = first; i < used; i++) {
    lstring *t = inst->lineTable.lines[i];
    got.push_back({std::string(t->text, t->length), line_recordOf(t)->termKind});
  }
  EXPECT_EQ(got, (std::vector<Line>{{"ab", 4},
                                    {"cd      e", 4},
                                    {"efgh", 4},
                                    {std::string(1600, 'x'), 1},
                                    {"xxxxx", 4}}));
}

}  // namespace

namespace {

// ---- saves that fail for want of room, or of a new file ----

// The file system's own word, through a small tmpfs of the test's own;
// mounting needs root (CI runs as root) and a system that allows it.
class RoomSave : public FailedSave {
 protected:
  void TearDown() override {
    filesave_setTempFault(0);
    if (!mnt.empty()) umount2(mnt.c_str(), MNT_DETACH);
    FailedSave::TearDown();
  }
  // A tmpfs of `kb` kilobytes and `inodes` inodes at dir/small; false (and
  // the reason in `why`) where none can be had.
  bool mountSmall(int kb, int inodes) {
    if (geteuid() != 0) {
      why = "mounting a small tmpfs needs root";
      return false;
    }
    std::string at = absDir + "/small";
    mkdir(at.c_str(), 0755);
    std::string opts = "size=" + std::to_string(kb) + "k,nr_inodes=" + std::to_string(inodes);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
      why = std::string("no small tmpfs here: ") + strerror(errno);
      return false;
    }
    mnt = at;
    return true;
  }
  // Takes the rest of the blocks, leaving about `leaveKb` kilobytes.
  void fill(const std::string &name, int leaveKb) {
    struct statvfs vf;
    ASSERT_EQ(statvfs(mnt.c_str(), &vf), 0);
    long long free = (long long)vf.f_bavail * vf.f_frsize - leaveKb * 1024LL;
    std::string chunk(4096, 'f');
    int fd = open((mnt + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    for (long long done = 0; done + 4096 <= free; done += 4096)
      if (write(fd, chunk.data(), chunk.size()) != (ssize_t)chunk.size()) break;
    close(fd);
  }
  std::string mnt, why;
};

TEST_F(RoomSave, NoFreeInodeKeepsTheFileWhole) {
  if (!mountSmall(1024, 16)) GTEST_SKIP() << why;
  std::string t = "small/target";
  fio::writeFile(path(t), old);
  fill("filler", 0);
  for (int i = 0;; i++) {
    int fd = open((mnt + "/i" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) break;
    close(fd);
  }
  EXPECT_EQ(save(fid, path(t)), -287);
  EXPECT_EQ(fio::readFile(path(t)), old);
}

// Every failure to make the new file but a folder's refusal is the save's
// own: nothing is written in place.
TEST_F(RoomSave, OnlyARefusingFolderWritesInPlace) {
  struct {
    int err;
    int16_t rc;
  } rows[] = {{ENOSPC, -287}, {EDQUOT, -287}, {EMFILE, -4}, {ENFILE, -4}, {EIO, -284}};
  for (auto &r : rows) {
    filesave_setTempFault(r.err);
    EXPECT_EQ(save(fid, target), r.rc) << strerror(r.err);
    expectOldIntact(target);
  }
  // a new target is not left behind either
  filesave_setTempFault(ENOSPC);
  EXPECT_EQ(save(fid, path("fresh")), -287);
  EXPECT_FALSE(fio::exists(path("fresh")));
  // a refusing folder: the text goes in place, longer or shorter than before
  for (int err : {EACCES, EROFS, EPERM}) {
    filesave_setTempFault(err);
    ASSERT_EQ(save(fid, target), 0) << strerror(err);
    EXPECT_TRUE(fio::readFile(target) == fio::readFile(path("src")));
  }
  fio::writeFile(path("short"), "short\r\n");
  uint32_t s = load(path("short"));
  ASSERT_EQ(save(s, target), 0);
  EXPECT_EQ(fio::readFile(target), "short\r\n");
}

// In place, the room is made sure of first; without it the save is refused
// and the original stays whole.
TEST_F(RoomSave, InPlaceWithoutRoomLeavesTheOriginal) {
  if (!mountSmall(512, 100)) GTEST_SKIP() << why;
  std::string t = "small/target";
  std::string before;
  for (int i = 0; i < 2000; i++) before += "the original line " + std::to_string(i) + "\n";
  fio::writeFile(path(t), before);
  fill("filler", 40);
  filesave_setTempFault(EACCES);
  std::string big = fio::readFile(path("src"));
  ASSERT_GT(big.size(), before.size() + 100 * 1024);
  EXPECT_EQ(save(fid, path(t)), -287);
  EXPECT_TRUE(fio::readFile(path(t)) == before);
  // with room enough it is written
  unlink((mnt + "/filler").c_str());
  ASSERT_EQ(save(fid, path(t)), 0);
  EXPECT_TRUE(fio::readFile(path(t)) == big);
}

// A file-size limit below the new text: refused before anything is cut.
TEST_F(RoomSave, InPlaceUnderAFileSizeLimitLeavesTheOriginal) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    filesave_setTempFault(EACCES);
    struct rlimit lim = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int16_t r = save(fid, target);
    _exit(r == -287 ? 0 : (r == 0 ? 10 : 20 + (-r % 200)));
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  expectOldIntact(target);
}

// ---- leftovers of killed saves ----

pid_t deadPid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

TEST_F(Save, LeftoversOfDeadSavesGo) {
  std::string t = path("target");
  fio::writeFile(t, "old\r\n");
  std::string dead = path(".target.zypsave-" + std::to_string(deadPid()) + "-3");
  std::string live = path(".target.zypsave-" + std::to_string(getppid()) + "-3");
  std::string other = path(".other.zypsave-" + std::to_string(deadPid()) + "-1");
  std::string unlike = path(".target.zypsave-x-1");
  for (const std::string &p : {dead, live, other, unlike}) fio::writeFile(p, "partial");
  fio::writeFile(path("src"), "new\r\n");
  uint32_t fid = load(path("src"));
  ASSERT_NE(fid, HANDLE_NONE);
  // the first load from the folder clears it of every dead save's file
  EXPECT_FALSE(fio::exists(dead));
  EXPECT_FALSE(fio::exists(other));
  EXPECT_TRUE(fio::exists(live));
  EXPECT_TRUE(fio::exists(unlike));
  // later, the save of a file clears its own
  fio::writeFile(dead, "partial");
  fio::writeFile(other, "partial");
  ASSERT_EQ(save(fid, t), 0);
  EXPECT_EQ(fio::readFile(t), "new\r\n");
  EXPECT_FALSE(fio::exists(dead));
  EXPECT_TRUE(fio::exists(other));
  EXPECT_TRUE(fio::exists(live));
  EXPECT_TRUE(fio::exists(unlike));
}

// ---- attributes Linux holds apart ----

TEST_F(Save, EmptyAndTwinAttributesSurviveASave) {
  std::string p = path("ea2");
  fio::writeFile(p, "text\r\n");
  if (setxattr(p.c_str(), "user.note", "lower", 5, 0) != 0) GTEST_SKIP() << "no user xattrs";
  ASSERT_EQ(setxattr(p.c_str(), "user.NOTE", "UPPER", 5, 0), 0);
  ASSERT_EQ(setxattr(p.c_str(), "user.flag", "", 0, 0), 0);
  uint32_t fid = load(p);
  lstring t = L("edited");
  ASSERT_EQ(line_replaceInFile(I(), &t, file(fid)->topBound + 2, fid, nullptr, nullptr, 9), 0);
  for (bool inPlace : {false, true}) {
    filesave_setTempFault(inPlace ? EACCES : 0);
    ASSERT_EQ(save(fid, p), 0);
    filesave_setTempFault(0);
    EXPECT_EQ(fio::readFile(p), "edited\r\n");
    char v[16];
    ASSERT_EQ(getxattr(p.c_str(), "user.note", v, sizeof v), 5) << inPlace;
    EXPECT_EQ(std::string(v, 5), "lower");
    ASSERT_EQ(getxattr(p.c_str(), "user.NOTE", v, sizeof v), 5) << inPlace;
    EXPECT_EQ(std::string(v, 5), "UPPER");
    EXPECT_EQ(getxattr(p.c_str(), "user.flag", v, sizeof v), 0) << inPlace;
  }
}

}  // namespace
