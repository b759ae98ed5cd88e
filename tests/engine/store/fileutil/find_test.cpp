// Wildcard lists with findfirst/findnext: the name part replaced, only
// normal files, the end of the list, limits, and each search on a handle of
// its own, so that two searches at once (two edit windows, two threads) do
// not disturb each other.
#include "fixture.h"

#include <thread>

namespace {

// Each test writes a pattern into an lstring, and findfirst and findnext replace it with the name
// found, so one string is both the input and the result. The FindState passed along carries the
// open search from call to call, which is why findnext must get the state that findfirst filled. A
// result of 0 means another name is in the string; any other code ends the list.
class FileFind : public FileUtilTest {
 protected:
  void SetUp() override {
    FileUtilTest::SetUp();
    // Made out of name order, while the expected lists run a, b, c. c.TXT must match *.txt despite
    // its case, and .hidden.txt fits the pattern yet appears in no expected list.
    for (const char *f : {"list/b.txt", "list/a.txt", "list/c.TXT", "list/d.log", "list/.hidden.txt"})
      write(std::string("work/") + f, "x");
    // A folder whose name fits *.txt, so a search that let folders through would show an extra
    // entry.
    fs::create_directories(onD("work/list/folder.txt"));
    for (const char *f : {"other/x1.dat", "other/x2.dat", "other/x3.dat"})
      write(std::string("work/") + f, "y");
  }

  /* Every name the pattern lists, through one state. */
  static std::vector<std::string> listAll(const std::string &pattern, FindState *s, int16_t *endRc) {
    std::vector<std::string> out;
    lstring p = L(pattern);
    int16_t rc = findfirst(&p, 1600, s);
    // A findfirst that fails skips the loop, giving an empty list with its code in endRc.
    while (rc == 0) {
      out.push_back(S(p));
      rc = findnext(&p, 1600, s);
    }
    *endRc = rc;
    return out;
  }
};

// The path part comes back as it was typed, whether absolute, relative, drive-relative or with a
// forward slash: list/b* gives list/b.txt.
TEST_F(FileFind, ListsNormalFilesInPlaceOfTheNamePart) {
  const struct {
    const char *pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"D:\\work\\list\\*.txt", {"D:\\work\\list\\a.txt", "D:\\work\\list\\b.txt", "D:\\work\\list\\c.TXT"}},
      {"list\\?.log", {"list\\d.log"}},
      {"D:list\\a.*", {"D:list\\a.txt"}},
      {"list/b*", {"list/b.txt"}},
  };
  for (auto &c : cases) {
    int16_t end = 0;
    EXPECT_EQ(listAll(c.pattern, &st, &end), c.want) << c.pattern;
    EXPECT_EQ(end, -18) << c.pattern;
    EXPECT_EQ(st.searchHandle, HDIR_CREATE) << c.pattern << ": the end of the list closes the search";
  }
}

TEST_F(FileFind, BarePatternGivesBareNames) {
  ASSERT_EQ(DosSetCurrentDir("D:\\work\\list"), NO_ERROR);
  int16_t end = 0;
  std::vector<std::string> want = {"a.txt", "b.txt", "c.TXT"};
  EXPECT_EQ(listAll("*.txt", &st, &end), want);
  EXPECT_EQ(end, -18);
}

TEST_F(FileFind, FailuresAndLimits) {
  lstring p = L("D:\\work\\list\\*.none");
  EXPECT_EQ(findfirst(&p, 1600, &st), -18) << "no match: No more files";
  EXPECT_EQ(st.searchHandle, HDIR_CREATE);
  p = L("D:\\work\\nofolder\\*.txt");
  // System errors come back negated, here 3 for path not found, while the two limit failures below
  // return a plain 1.
  EXPECT_EQ(findfirst(&p, 1600, &st), -3);
  // 13 characters of path plus 250 make 263.
  p = L("D:\\work\\list\\" + std::string(250, 'a'));
  EXPECT_EQ(findfirst(&p, 1600, &st), 1) << "a pattern over 260 characters";
  p = L("D:\\work\\list\\*.txt");
  // The first match would be D:\work\list\a.txt, 18 characters against a limit of 15.
  EXPECT_EQ(findfirst(&p, 15, &st), 1) << "the found name does not fit the limit";
  EXPECT_EQ(st.searchHandle, HDIR_CREATE) << "a search that gave up holds no handle";
  EXPECT_EQ(findnext(&p, 1600, &st), -18) << "findnext without an open search";
}

TEST_F(FileFind, EachSearchHasItsOwnHandleAndClosesIt) {
  FindState other;
  lstring p1 = L("D:\\work\\list\\*.txt"), p2 = L("D:\\work\\other\\*.dat");
  ASSERT_EQ(findfirst(&p1, 1600, &st), 0);
  ASSERT_EQ(findfirst(&p2, 1600, &other), 0);
  EXPECT_NE(st.searchHandle, other.searchHandle);
  EXPECT_NE(st.searchHandle, HDIR_SYSTEM) << "never the process's one shared handle";

  /* interleaved: each state goes on with its own list */
  std::vector<std::string> a = {S(p1)}, b = {S(p2)};
  // Runs until both searches fail in the same round, so one list ending early would not cut the
  // other short. With three names each, two rounds add names and the third stops.
  for (;;) {
    bool more = false;
    if (findnext(&p1, 1600, &st) == 0) a.push_back(S(p1)), more = true;
    if (findnext(&p2, 1600, &other) == 0) b.push_back(S(p2)), more = true;
    if (!more) break;
  }
  EXPECT_EQ(a, (std::vector<std::string>{"D:\\work\\list\\a.txt", "D:\\work\\list\\b.txt",
                                        "D:\\work\\list\\c.TXT"}));
  EXPECT_EQ(b, (std::vector<std::string>{"D:\\work\\other\\x1.dat", "D:\\work\\other\\x2.dat",
                                        "D:\\work\\other\\x3.dat"}));

  /* a new first search closes the handle of the one it replaces */
  lstring p = L("D:\\work\\other\\*.dat");
  ASSERT_EQ(findfirst(&p, 1600, &st), 0);
  // Saved before the second findfirst overwrites it. The check below also needs the new search to
  // have a different handle number, or the old one would still reach an open search.
  HDIR old = st.searchHandle;
  ASSERT_EQ(findfirst(&p, 1600, &st), 0);
  FINDREC1 rec;
  ULONG count = 1;
  EXPECT_EQ(DosFindNext(old, &rec, sizeof rec, &count), ERROR_INVALID_HANDLE) << "the old handle is gone";
  findclose(&st);
  EXPECT_EQ(DosFindNext(st.searchHandle, &rec, sizeof rec, &count), ERROR_INVALID_HANDLE);
}

TEST_F(FileFind, AFileSearchBetweenFirstAndNextLeavesTheListAlone) {
  lstring p = L("D:\\work\\list\\*.txt");
  ASSERT_EQ(findfirst(&p, 1600, &st), 0);
  /* a program search on the same state, as the window's command line does */
  lstring n = L("D:\\work\\other\\x2.dat");
  // Uses its own string, so p still holds a.txt and the next name must be b.txt.
  EXPECT_EQ(findfile_ext(&n, 1600, FIND_EXT_ASIS, &st), 0);
  ASSERT_EQ(findnext(&p, 1600, &st), 0);
  EXPECT_EQ(S(p), "D:\\work\\list\\b.txt");
}

TEST_F(FileFind, TwoThreadsSearchingAtOnce) {
  std::vector<std::string> wantA = {"D:\\work\\list\\a.txt", "D:\\work\\list\\b.txt", "D:\\work\\list\\c.TXT"};
  std::vector<std::string> wantB = {"D:\\work\\other\\x1.dat", "D:\\work\\other\\x2.dat", "D:\\work\\other\\x3.dat"};
  int badA = 0, badB = 0;
  // Each thread has its own state and counter and only reads its expected list, so nothing here
  // needs a lock; the counters are read after both joins.
  auto run = [](const char *pattern, const std::vector<std::string> &want, int *bad) {
    FindState s;
    for (int round = 0; round < 200; round++) {
      int16_t end = 0;
      // A disturbed search would show up as missing or foreign names, or as an end code other than
      // -18.
      if (listAll(pattern, &s, &end) != want || end != -18) ++*bad;
    }
  };
  std::thread ta(run, "D:\\work\\list\\*.txt", std::cref(wantA), &badA);
  std::thread tb(run, "D:\\work\\other\\*.dat", std::cref(wantB), &badB);
  ta.join();
  tb.join();
  EXPECT_EQ(badA, 0);
  EXPECT_EQ(badB, 0);
}

}  // namespace
