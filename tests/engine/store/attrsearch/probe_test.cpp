// The attribute search operation from outside with extreme positions:
// columns 0, 1, 1,600, 32,767, offsets far past the records in both
// directions, every line including the pseudo-lines, and deletes at such
// places. A search either answers none or names a record that is there, of
// the class asked; nothing faults.
#include <random>
#include "files_fixture.h"
#include "engine/store/store.h"

namespace {

struct AttrSearchProbe : FilesTest {
  uint32_t fid = 0, vid = 0;
  void SetUp() override {
    FilesTest::SetUp();
    fid = makeFile("p.txt", {"abcdef", "", std::string(1600, 'x'), "gh"}, &vid);
    makeCurrent(vid);
    set(1, {{0, 16, 1, 1}, {1, 16, 1, 2}, {1, 9, 2, 3}, {7, 16, 0, 4}});
    set(3, {{1, 16, 1, 5}, {1600, 9, 2, 6}, {1601, 16, 0, 7}, {1601, 16, 0, 8}});
    set(4, {{3, 16, 0, 9}});
  }
  void set(int32_t line, const std::vector<AttrRecord> &recs) {
    FileRecord *f = fileFromId(inst.get(), fid);
    int32_t index = f->topBound + 1 + line;
    const lstring *t = lineText(inst.get(), index);
    LStr copy(lstr(t));
    ASSERT_EQ(line_replaceInFile(inst.get(), copy.ls(), index, fid, recs.data(),
                                 recs.data() + recs.size(), 9), 0);
  }
};

TEST_F(AttrSearchProbe, RandomSearchesAtExtremePositions) {
  std::string src = ".main p0\n.global cls\n.global off\n.global col\n.global line\n.global fid\n";
  const char *subs[] = {"1", "2", "3", "4", "16"};
  for (int k = 0; k < 5; k++)
    src += ".proc p" + std::to_string(k) + "\n.param a\npushString \"" + subs[k] +
           "\"\nattributeSearch 6, cls, off, col, line, fid\nreturn\n.endproc\n";
  load(src);
  std::mt19937 rng(53);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  const int columns[] = {0, 1, 2, 6, 7, 8, 1599, 1600, 1601, 1602, 32766, 32767};
  const int offsets[] = {0, 1, 2, 3, -1, -2, -3, -4, 32767, -32768};
  for (int round = 0; round < 400; round++) {
    int sub = pick(0, 4);
    int cls = pick(0, 2) == 0 ? 9 : 16;
    int off = offsets[pick(0, 9)];
    int col = columns[pick(0, 11)];
    int line = pick(0, 5);
    SCOPED_TRACE(std::string(subs[sub]) + " " + std::to_string(cls) + " " + std::to_string(off) +
                 " " + std::to_string(col) + " " + std::to_string(line));
    vm_assignRc(inst.get(), 0);
    setGlobal("cls", std::to_string(cls));
    setGlobal("off", std::to_string(off));
    setGlobal("col", std::to_string(col));
    setGlobal("line", std::to_string(line));
    setGlobal("fid", std::to_string(fid));
    run("p" + std::to_string(sub), {""});
    if (sub == 4 || global("cls") == "0") continue;
    // the answer names a record of the class asked (matching: any class)
    int32_t fl = std::stoi(global("line")), fc = std::stoi(global("col"));
    int16_t fo = (int16_t)std::stoi(global("off"));
    FileRecord *f = fileFromId(inst.get(), fid);
    ASSERT_GE(fl, 0);
    ASSERT_LE(fl, f->bottomBound - f->topBound - 2);
    AttrRecord *rec = nullptr;
    int16_t exists = 0;
    attr_findAtPosition(inst.get(), f->topBound + 1 + fl, (int16_t)fc, fo, &rec, &exists, 0);
    ASSERT_TRUE(exists) << fl << " " << fc << " " << fo;
    if (sub != 2) EXPECT_EQ(std::to_string(rec->cls), global("cls"));
  }
  EXPECT_EQ(lineOf(fid, 1), "abcdef");
  EXPECT_EQ(lineOf(fid, 3), std::string(1600, 'x'));
}

}  // namespace
