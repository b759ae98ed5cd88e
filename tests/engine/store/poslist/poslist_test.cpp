// Tracked-position lists and the nodes made from a line's records.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <tuple>
#include "../registry/store_fixture.h"
#include "engine/store/store.h"
#include "engine/store/attrline.h"
#include "engine/store/lco.h"

namespace {

struct PosList : fixture::HeapInstance {
  // A list handle is a 32-bit number holding the address of a pointer to the node, so it is
  // dereferenced twice. The walk starts at the front and ends at handle 0, so an empty list gives
  // an empty vector.
  std::vector<std::tuple<int, int, int>> nodes(uint32_t list) {
    std::vector<std::tuple<int, int, int>> out;
    for (uint32_t h = list; h;) {
      PosNode *n = (PosNode *)*(void **)(uintptr_t)h;
      out.emplace_back(n->column, n->offset, n->value);
      h = n->next;
    }
    return out;
  }
};

// The 7 and 8 given to poslist_push are not among the fields nodes() copies, so no check here
// covers them.
TEST_F(PosList, PushPopAndFree) {
  uint32_t list = 0;
  ASSERT_EQ(poslist_push(inst, 3, -1, 7, 1, &list), 0);
  ASSERT_EQ(poslist_push(inst, 5, 0, 8, 2, &list), 0);
  auto n = nodes(list);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0], std::make_tuple(5, 0, 2));  // new nodes go to the front
  EXPECT_EQ(poslist_popFront(inst, &list), 0);
  EXPECT_EQ(nodes(list), (std::vector<std::tuple<int, int, int>>{{3, -1, 1}}));
  // With two nodes again, poslist_free has to follow the link as well as clear the head.
  ASSERT_EQ(poslist_push(inst, 1, 0, 0, 3, &list), 0);
  EXPECT_EQ(poslist_free(inst, &list), 0);
  EXPECT_EQ(list, 0u);
}

TEST_F(PosList, FromAttributesNumbersRecordsTowardsTheirCharacter) {
  // "abc" with records at columns 2, 2 and 5
  AttrRecord recs[3] = {{2, 16, 1, 1}, {2, 17, 2, 2}, {5, 16, 0, 0}};
  lstring text;
  lzstrcpy(&text, "abc");
  fhhandle line = nullptr;
  ASSERT_EQ(attrline_make(inst, &text, recs, recs + 3, &line), 0);
  uint32_t list = 0;
  EXPECT_EQ(poslist_fromAttributes(inst, line, &list), 5);  // max(3 + 1, 5)
  auto got = nodes(list);
  // The character at column c has offset 0 and value (c + 1) * 256; a record has a negative
  // offset, which is added to that value. The two records at column 2 so get 766 and 767, just
  // below the character's 768.
  std::set<std::tuple<int, int, int>> want = {
      {2, -2, 3 * 256 - 2}, {2, -1, 3 * 256 - 1}, {5, -1, 6 * 256 - 1},
      {1, 0, 2 * 256}, {2, 0, 3 * 256}, {3, 0, 4 * 256}, {4, 0, 5 * 256}, {5, 0, 6 * 256}};
  using Set = std::set<std::tuple<int, int, int>>;
  EXPECT_EQ(Set(got.begin(), got.end()), want);
  // Comparing sets alone would hide a node listed twice.
  EXPECT_EQ(got.size(), want.size());
  // the values grow along the line: ordered by value, the positions are in line order
  std::vector<std::tuple<int, int, int>> byValue(got.begin(), got.end());
  std::sort(byValue.begin(), byValue.end(),
            [](auto &a, auto &b) { return std::get<2>(a) < std::get<2>(b); });
  for (size_t i = 1; i < byValue.size(); i++) {
    auto a = std::make_pair(std::get<0>(byValue[i - 1]), std::get<1>(byValue[i - 1]));
    auto b = std::make_pair(std::get<0>(byValue[i]), std::get<1>(byValue[i]));
    EXPECT_LT(a, b);
  }
  poslist_free(inst, &list);
  instFree(inst, line);
}

}  // namespace
