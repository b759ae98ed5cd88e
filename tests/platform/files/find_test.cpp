/* Find first/next: Arvos wildcards, attribute filtering, packed records,
 * independent handles, and the errors at the end and for missing names. */
#include "files_fixture.h"

#include <algorithm>
#include <vector>

// Searches one directory of known names through DosFindFirst and DosFindNext and compares the
// results with exact, ordered lists. SetUp fills dir with files and one folder, spec turns a
// pattern into an Arvos name below it, and names drives a whole search from the first call to the
// close. Each test opens its own handles on a fresh scratch directory, so no search carries over.
// The expected lists, counts and buffer sizes follow from the names made in SetUp, so adding a
// file there changes several tests.
class Find : public FilesTest {
 protected:
  void SetUp() override {
    // The base goes first because write and at need the root it creates.
    FilesTest::SetUp();
    /* "odd\\name" and "co:lon" are Linux names no Arvos name can reach: never listed */
    for (const char *f : {"alpha.txt", "Beta.TXT", "gamma.kx", "README", "noext", ".hidden", "z.tar.gz", "ab",
                          "odd\\name", "co:lon"})
      write(std::string("dir/") + f, "x");
    fs::create_directories(at("dir/Sub"));
  }
  // The pattern is added after the conversion, so arvos sees just the Linux path of the directory
  // and the wildcards reach DosFindFirst as written.
  std::string spec(const std::string &pattern) { return arvos(at("dir")) + "\\" + pattern; }

  /* All names of one search, taken one per call as the checker does. */
  std::vector<std::string> names(const std::string &pattern, ULONG attributes, APIRET *first = nullptr) {
    std::vector<std::string> r;
    HDIR h = HDIR_CREATE;
    FINDREC1 rec;
    ULONG count = 1;
    APIRET rc = DosFindFirst(spec(pattern).c_str(), &h, attributes, &rec, sizeof rec, &count, FIND_LEVEL_STANDARD);
    if (first) *first = rc;
    // A failed first call makes no handle, so there is nothing to close here.
    if (rc) return r;
    while (rc == NO_ERROR) {
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(rec.nameLength, strlen(rec.name));
      r.push_back(rec.name);
      // The count is the number wanted on the way in and the number returned on the way out, so it
      // is set again before each call.
      count = 1;
      rc = DosFindNext(h, &rec, sizeof rec, &count);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
    return r;
  }
};

TEST_F(Find, WildcardsAndAttributes) {
  using V = std::vector<std::string>;
  const ULONG D = FILE_ATTR_DIRECTORY, H = FILE_ATTR_HIDDEN;
  // Matching and order both ignore case, so Beta.TXT comes between alpha.txt and gamma.kx. A
  // pattern ending in a dot takes names without one, and *.* takes those too. A plain attribute
  // bit widens the search, as D adds Sub, . and .. to the files, while FILE_ATTR_MUST narrows it
  // to entries having that bit.
  struct Case {
    const char *pattern;
    ULONG attributes;
    V expect;
  } cases[] = {
      {"*", 0, {"ab", "alpha.txt", "Beta.TXT", "gamma.kx", "noext", "README", "z.tar.gz"}},
      {"*.*", 0, {"ab", "alpha.txt", "Beta.TXT", "gamma.kx", "noext", "README", "z.tar.gz"}},
      {"*.", 0, {"ab", "noext", "README"}},
      {"*.txt", 0, {"alpha.txt", "Beta.TXT"}},
      {"*.KX", 0, {"gamma.kx"}},
      {"?????.txt", 0, {"alpha.txt"}},
      {"????.txt", 0, {"Beta.TXT"}},
      {"a?", 0, {"ab"}},
      {"B*", 0, {"Beta.TXT"}},
      {"*.gz", 0, {"z.tar.gz"}},
      {"*a*.*t", 0, {"alpha.txt", "Beta.TXT"}},
      {"readme", 0, {"README"}},
      {"*", D, {".", "..", "ab", "alpha.txt", "Beta.TXT", "gamma.kx", "noext", "README", "Sub", "z.tar.gz"}},
      {"*", D | FILE_ATTR_MUST(D), {".", "..", "Sub"}},
      {"s*", D | FILE_ATTR_MUST(D), {"Sub"}},
      {"*", H, {".hidden", "ab", "alpha.txt", "Beta.TXT", "gamma.kx", "noext", "README", "z.tar.gz"}},
      {"*", H | FILE_ATTR_MUST(H), {".hidden"}},
      {"*.exe", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " attributes 0x" << std::hex << c.attributes);
    APIRET first;
    V got = names(c.pattern, c.attributes, &first);
    EXPECT_EQ(first, c.expect.empty() ? (APIRET)ERROR_NO_MORE_FILES : (APIRET)NO_ERROR);
    EXPECT_EQ(got, c.expect);
  }
}

TEST_F(Find, ReadOnlyFilesAreFoundAsNormalFiles) {
  chmod(at("dir/alpha.txt").c_str(), 0444);
  EXPECT_EQ(names("alpha.txt", 0), std::vector<std::string>{"alpha.txt"});
  // Both .txt files match the pattern, but Beta.TXT is still writable, so the required bit leaves
  // just alpha.txt.
  EXPECT_EQ(names("*.txt", FILE_ATTR_MUST(FILE_ATTR_READONLY)), std::vector<std::string>{"alpha.txt"});
}

TEST_F(Find, ManyRecordsInOneCallArePackedAndChained) {
  alignas(4) char buf[4096];
  HDIR h = HDIR_CREATE;
  // Asking for more than the directory holds must give the true number, 7, and not an error.
  ULONG count = 100;
  ASSERT_EQ(DosFindFirst(spec("*").c_str(), &h, 0, buf, sizeof buf, &count, FIND_LEVEL_STANDARD), NO_ERROR);
  ASSERT_EQ(count, 7u);
  std::vector<std::string> got;
  size_t pos = 0;
  for (ULONG i = 0; i < count; ++i) {
    const FINDREC1 *r = (const FINDREC1 *)(buf + pos);
    got.push_back(std::string(buf + pos + 29, buf[pos + 28]));  /* name at byte 29, length at 28 */
    EXPECT_EQ(r->info.fileSize, 1u);
    if (i + 1 < count) {
      // A record takes 29 fixed bytes, the name and its zero byte, rounded up to 4. For "ab" that
      // is 29 + 2 + 1 = 32.
      ASSERT_GE(r->nextOffset, 29u + r->nameLength + 1);
      EXPECT_EQ(r->nextOffset % 4, 0u);
    } else {
      EXPECT_EQ(r->nextOffset, 0u);
    }
    pos += r->nextOffset;
  }
  EXPECT_EQ(got.front(), "ab");
  EXPECT_EQ(got.back(), "z.tar.gz");
  count = 100;
  EXPECT_EQ(DosFindNext(h, buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
  DosFindClose(h);

  /* a buffer that holds two records gets two */
  h = HDIR_CREATE;
  count = 100;
  // The 74 bytes hold "ab" in bytes 0 to 31 and "alpha.txt" from 32 to 70 (29 + 9 + 1). "Beta.TXT"
  // would start at 72 and need 38 more, so it stays out.
  ASSERT_EQ(DosFindFirst(spec("*").c_str(), &h, 0, buf, 29 + 3 + 3 + 29 + 10, &count, FIND_LEVEL_STANDARD), NO_ERROR);
  EXPECT_EQ(count, 2u);
  DosFindClose(h);
}

TEST_F(Find, LevelTwoRecordsCarryTheEaSize) {
  FINDREC2 rec;
  HDIR h = HDIR_CREATE;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst(spec("gamma.kx").c_str(), &h, 0, &rec, sizeof rec, &count, FIND_LEVEL_EASIZE), NO_ERROR);
  EXPECT_STREQ(rec.name, "gamma.kx");
  EXPECT_EQ(rec.nameLength, 8u);
  EXPECT_EQ(rec.eaListSize, 4u);
  DosFindClose(h);
}

TEST_F(Find, SearchesAreIndependent) {
  HDIR a = HDIR_CREATE, b = HDIR_CREATE;
  FINDREC1 ra, rb;
  ULONG ca = 1, cb = 1;
  ASSERT_EQ(DosFindFirst(spec("*.txt").c_str(), &a, 0, &ra, sizeof ra, &ca, FIND_LEVEL_STANDARD), NO_ERROR);
  ASSERT_EQ(DosFindFirst(spec("*").c_str(), &b, 0, &rb, sizeof rb, &cb, FIND_LEVEL_STANDARD), NO_ERROR);
  EXPECT_NE(a, b);
  EXPECT_STREQ(ra.name, "alpha.txt");
  EXPECT_STREQ(rb.name, "ab");
  ASSERT_EQ(DosFindNext(b, &rb, sizeof rb, &cb), NO_ERROR);
  EXPECT_STREQ(rb.name, "alpha.txt");
  ASSERT_EQ(DosFindNext(a, &ra, sizeof ra, &ca), NO_ERROR);
  EXPECT_STREQ(ra.name, "Beta.TXT");
  // The end of the matches does not close the handle; the DosFindClose that follows still
  // succeeds.
  EXPECT_EQ(DosFindNext(a, &ra, sizeof ra, &ca), ERROR_NO_MORE_FILES);
  ASSERT_EQ(DosFindClose(a), NO_ERROR);
  /* closing one leaves the other going */
  ASSERT_EQ(DosFindNext(b, &rb, sizeof rb, &cb), NO_ERROR);
  EXPECT_STREQ(rb.name, "Beta.TXT");
  EXPECT_EQ(DosFindNext(a, &ra, sizeof ra, &ca), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindClose(a), ERROR_INVALID_HANDLE);
  ASSERT_EQ(DosFindClose(b), NO_ERROR);
}

TEST_F(Find, TheSystemHandleIsReusedByEachFirstSearch) {
  HDIR h = HDIR_SYSTEM;
  FINDREC1 r;
  ULONG c = 1;
  ASSERT_EQ(DosFindFirst(spec("*.txt").c_str(), &h, 0, &r, sizeof r, &c, FIND_LEVEL_STANDARD), NO_ERROR);
  EXPECT_EQ(h, HDIR_SYSTEM);
  c = 1;
  ASSERT_EQ(DosFindFirst(spec("*.kx").c_str(), &h, 0, &r, sizeof r, &c, FIND_LEVEL_STANDARD), NO_ERROR);
  EXPECT_STREQ(r.name, "gamma.kx");
  // Had the *.txt search survived, this call would return Beta.TXT.
  EXPECT_EQ(DosFindNext(h, &r, sizeof r, &c), ERROR_NO_MORE_FILES);  /* the first search is gone */
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(Find, RelativeAndCurrentDirectorySpecs) {
  ASSERT_EQ(DosSetCurrentDir(arvos(at("dir")).c_str()), NO_ERROR);
  HDIR h = HDIR_CREATE;
  FINDREC1 r;
  ULONG c = 1;
  ASSERT_EQ(DosFindFirst("*.kx", &h, 0, &r, sizeof r, &c, FIND_LEVEL_STANDARD), NO_ERROR);
  EXPECT_STREQ(r.name, "gamma.kx");
  DosFindClose(h);
  h = HDIR_CREATE;
  c = 1;
  // The path part is resolved before matching, so going into Sub and back out searches dir itself.
  ASSERT_EQ(DosFindFirst("Sub\\..\\b*", &h, 0, &r, sizeof r, &c, FIND_LEVEL_STANDARD), NO_ERROR);
  EXPECT_STREQ(r.name, "Beta.TXT");
  DosFindClose(h);
}

TEST_F(Find, Errors) {
  FINDREC1 r;
  // A wildcard that matches nothing reports no more files, while a plain name that is missing
  // reports file not found. A file used as a directory counts as a bad path.
  struct Case {
    std::string spec;
    APIRET rc;
  } cases[] = {
      {spec("*.none"), ERROR_NO_MORE_FILES},
      {spec("missing.txt"), ERROR_FILE_NOT_FOUND},
      {arvos(at("nodir")) + "\\*", ERROR_PATH_NOT_FOUND},
      {arvos(at("dir/alpha.txt")) + "\\*", ERROR_PATH_NOT_FOUND},
      {"Q:\\*", ERROR_INVALID_DRIVE},
      {spec(""), ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    HDIR h = HDIR_CREATE;
    ULONG count = 1;
    EXPECT_EQ(DosFindFirst(c.spec.c_str(), &h, 0, &r, sizeof r, &count, FIND_LEVEL_STANDARD), c.rc);
    EXPECT_EQ(h, HDIR_CREATE);  /* no handle is made */
  }
  HDIR h = HDIR_CREATE;
  ULONG count = 1;
  // 20 bytes cannot hold even the 29 fixed bytes of one record.
  EXPECT_EQ(DosFindFirst(spec("*").c_str(), &h, 0, &r, 20, &count, FIND_LEVEL_STANDARD), ERROR_BUFFER_OVERFLOW);
  count = 1;
  EXPECT_EQ(DosFindFirst(spec("*").c_str(), &h, 0, &r, sizeof r, &count, 7), ERROR_INVALID_LEVEL);
  count = 0;
  EXPECT_EQ(DosFindFirst(spec("*").c_str(), &h, 0, &r, sizeof r, &count, FIND_LEVEL_STANDARD), ERROR_INVALID_PARAMETER);
  // A handle value that is neither HDIR_CREATE nor an open search is refused, not replaced by a
  // new one.
  h = 12345;
  count = 1;
  EXPECT_EQ(DosFindFirst(spec("*").c_str(), &h, 0, &r, sizeof r, &count, FIND_LEVEL_STANDARD), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindNext(12345, &r, sizeof r, &count), ERROR_INVALID_HANDLE);
}
