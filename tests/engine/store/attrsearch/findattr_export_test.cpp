// KtkFindAttribute on a plain GX window whose word 4 carries the test's
// edit-window words: positions of records and characters, and refusals.
#include <unistd.h>
#include "attr_fixture.h"
#include "../registry/words_window.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

using attrfix::B;
using attrfix::E;

class FindExport : public attrfix::Attrs, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    attrfix::Attrs::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindow("FindAttrWin", I()));
    build({{"abcdef", {B(0, 16, 9), B(3, 16, 1), E(3, 16), B(7, 1, 2)}}, {"gh", {}}});
  }
  void TearDown() override {
    closeWindow();
    attrfix::Attrs::TearDown();
  }
};

TEST_F(FindExport, PositionsAndRefusals) {
  struct Case {
    uint32_t fileid;  // 1: the test's file
    int32_t line;
    int16_t column, offset;
    int16_t rc;
    int16_t found;
    int rec;  // index into line 1's records (4: their end), -1 not checked
  };
  const Case cases[] = {
      {1, 1, 3, -2, 0, 1, 1},   // B(3)
      {1, 1, 3, -1, 0, 1, 2},   // E(3)
      {1, 1, 3, 0, 0, 1, 3},    // the character: the place after the run
      {1, 1, 3, -3, 0, 0, 1},   // too far back: normalised to the first
      {1, 1, 0, -1, 0, 1, 0},   // before everything
      {1, 1, 7, -1, 0, 1, 3},   // at the end of the line
      {1, 1, 2, 2, 0, 1, 2},    // counted forward past column 2's character
      {1, 0, 1, 0, 0, 1, -1},   // line 0 is a line
      {1, 2, 1, 0, 0, 1, -1},
      {1, 3, 1, 0, -323, -1, -1},
      {1, -1, 1, 0, -323, -1, -1},
      {0, 1, 1, 0, -260, -1, -1},
      {0x80000000u, 1, 1, 0, -260, -1, -1},
      {0x7FFF0000u, 1, 1, 0, -260, -1, -1},
  };
  for (const Case &c : cases) {
    AttrRecord *r = nullptr;
    int16_t found = -1;
    uint32_t id = c.fileid == 1 ? fid : c.fileid;
    int16_t rc = KtkFindAttribute(hwnd, id, c.line, c.column, c.offset, &r, &found);
    EXPECT_EQ(rc, c.rc) << c.line << "," << c.column << "," << c.offset;
    if (rc) continue;
    EXPECT_EQ(found, c.found) << c.line << "," << c.column << "," << c.offset;
    if (c.rec >= 0) EXPECT_EQ(r, rec(1, c.rec)) << c.line << "," << c.column << "," << c.offset;
  }
  // a file freed is no longer in use
  uint32_t gone = newFile("gone.txt", false);
  destroyFile(I(), gone);
  AttrRecord *r = nullptr;
  int16_t found = 0;
  EXPECT_EQ(KtkFindAttribute(hwnd, gone, 0, 1, 0, &r, &found), -260);
}

// Other programs reach the export by module and procedure name; a window
// without edit-window words names no instance.
TEST_F(FindExport, ByNameAndOnAWindowWithoutAnInstance) {
  uint16_t rc = 1;
  void *p = getProcAddress("WOLQA31", "KtkFindAttribute", &rc);
  ASSERT_EQ(rc, PROCADDR_FOUND);
  ASSERT_EQ(p, reinterpret_cast<void *>(&KtkFindAttribute));
  auto call = reinterpret_cast<int16_t (*)(uint32_t, uint32_t, int32_t, int16_t, int16_t,
                                           AttrRecord **, int16_t *)>(p);
  AttrRecord *r = nullptr;
  int16_t found = 0;
  EXPECT_EQ(call(hwnd, fid, 1, 3, -1, &r, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(r, rec(1, 2));
  HWND bare = WinCreateWindow(HWND_DESKTOP, cls.c_str(), "", 0, 0, 0, 10, 10, 0, HWND_TOP, 2,
                              nullptr, nullptr);
  ASSERT_NE(bare, 0u);
  EXPECT_EQ(call(bare, fid, 1, 3, -1, &r, &found), -260);
  WinDestroyWindow(bare);
}

}  // namespace
