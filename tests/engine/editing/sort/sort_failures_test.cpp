// KtkSort when memory runs out: the merge array (3) and the undo record (4)
// each leave the lines as they were; an injected failure at any allocation
// gives a sorted file or an unchanged one, never a mix.
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include "../../store/registry/store_fixture.h"
#include "../../store/registry/words_window.h"
#include "arvos.h"
#include "engine/editing/editing.h"
#include "engine/editing/sort.h"
#include "engine/display/display.h"
#include "engine/store/undo.h"
#include "gx.h"

namespace {

using Lines = std::vector<std::string>;

class SortFailures : public fixture::Store, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    fixture::Store::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindow("SortFail", I()));
    a = newFile("sort.txt");
    ASSERT_NE(a, HANDLE_NONE);
  }
  void TearDown() override {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    destroyFile(I(), a);
    closeWindow();
    fixture::Store::TearDown();
  }
  // n lines in descending order
  Lines descending(int n) {
    Lines in;
    for (int i = n; i > 0; i--) in.push_back("k" + std::to_string(1000000 + i));
    return in;
  }
  uint32_t a = 0;
};

TEST_F(SortFailures, MergeArrayMissingReturns3AndChangesNothing) {
  Lines in = descending(3 * SORT_RUN_LINES + 17);
  setLines(a, in);
  uint16_t mods = queryModifyCount(I(), a);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1);
  EXPECT_EQ(KtkSort(hwnd, a, 1, (int32_t)in.size(), 1, 10, 0), SORT_NO_MEMORY);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  EXPECT_EQ(lines(a), in);
  EXPECT_EQ(queryModifyCount(I(), a), mods);
  // with memory it sorts
  EXPECT_EQ(KtkSort(hwnd, a, 1, (int32_t)in.size(), 1, 10, 0), SORT_OK);
  Lines want = in;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines(a), want);
}

TEST_F(SortFailures, UndoRecordMissingReturns4AndRestoresTheOrder) {
  Lines in = descending(3 * SORT_RUN_LINES + 17);
  setLines(a, in);
  newUndoState(I());
  uint32_t g = (uint32_t)inst->settings.editGeneration;
  // the merge array is had; nothing after it
  arvos_testFailAfter(ARVOS_FAULT_ALLOCMEM, 1, 1000000);
  EXPECT_EQ(KtkSort(hwnd, a, 1, (int32_t)in.size(), 1, 10, 0), SORT_NO_UNDO);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  EXPECT_EQ(lines(a), in);
  FileRecord *f = file(a);
  for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++)
    ASSERT_EQ(line_recordOf(inst->lineTable.lines[i])->backLink, -1) << i;
  // nothing was recorded for the failed sort: the state is still current
  EXPECT_EQ(isCurrentUndoState(I(), a, g), 1);
}

TEST_F(SortFailures, AnyFailedAllocationSortsOrChangesNothing) {
  Lines in = descending(2 * SORT_RUN_LINES + 5);
  Lines want = in;
  std::sort(want.begin(), want.end());
  bool saw[5] = {};
  for (uint32_t skip = 0; skip < 40; skip++) {
    setLines(a, in);
    newUndoState(I());
    arvos_testFailAfter(ARVOS_FAULT_ALLOCMEM, skip, 1);
    int16_t rc = KtkSort(hwnd, a, 1, (int32_t)in.size(), 1, 10, 0);
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    ASSERT_TRUE(rc == SORT_OK || rc == SORT_NO_MEMORY || rc == SORT_NO_UNDO) << skip << " " << rc;
    saw[rc] = true;
    EXPECT_EQ(lines(a), rc == SORT_OK ? want : in) << skip;
  }
  EXPECT_TRUE(saw[SORT_NO_MEMORY]);
  EXPECT_TRUE(saw[SORT_OK]);
}

}  // namespace
