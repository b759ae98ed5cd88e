// The double-byte flag of a registered font, by font index: the realized
// entry's double-byte type, with index 0 and unknown indexes taking font 1.
#include <gtest/gtest.h>
#include <string.h>
#include "../registry/store_fixture.h"
#include "engine/store/store.h"
#include "engine/store/nls.h"
#include "engine/display/display.h"

namespace {

struct FontDbcs : fixture::HeapInstance {
  // Registers a table entry of the index with the given double-byte type.
  void entry(int index, int32_t dbcsType) {
    fhhandle h = nullptr;
    ASSERT_EQ(fhmalloc(inst->handles.heap, (int16_t)sizeof(FontEntry), &h), 0);
    memset(*h, 0, sizeof(FontEntry));
    FDATA(h)->dbcsType = dbcsType;
    inst->fonts.entries[index] = (uint32_t)(uintptr_t)h;
    if (inst->fonts.count <= index) inst->fonts.count = (uint16_t)(index + 1);
  }
  static FontEntry *FDATA(fhhandle h) { return (FontEntry *)*h; }
};

TEST_F(FontDbcs, FlagOfTheRegisteredFont) {
  EXPECT_EQ(fontIsDbcs(inst, 0, 1), 0);  // nothing registered
  entry(1, 0);
  entry(2, 0x10);  // a double-byte font
  entry(3, 0x08);  // a multi-byte font
  struct Case {
    int16_t index;
    int16_t want;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {0, 0}, {9, 0}, {-1, 0}};
  for (const Case &c : cases) EXPECT_EQ(fontIsDbcs(inst, 0, c.index), c.want) << c.index;
  entry(1, 0x10);  // font 1 answers for the index 0 and unknown ones
  EXPECT_EQ(fontIsDbcs(inst, 7, 0), 1);
  EXPECT_EQ(fontIsDbcs(inst, 7, 12), 1);
}

}  // namespace
