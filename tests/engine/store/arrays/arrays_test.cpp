// Named arrays: creation outside the ring, ordered pairs under a count line,
// a random run against an ordered map, and sets refused for want of room
// that leave the array as it was.
#include <map>
#include <random>
#include "../registry/store_fixture.h"
#include "engine/store/arrays.h"
#include "arvos.h"

namespace {

using fixture::make;
using fixture::str;

// Wraps the array calls in std::string helpers so that tests can compare an array's stored lines
// with what an ordered std::map would produce. A test creates an array, keeps the id it gets back
// and passes it to set and get. fileLines reads the array's lines straight from its file record,
// and expected builds the same sequence from a map, so the stored layout is checked and not just
// the answers of the calls.
class Arrays : public fixture::Store {
 protected:
  uint32_t create(const std::string &name) {
    lstring n = make(name);
    uint32_t id = 0;
    // EXPECT, since an ASSERT cannot be used in a function that returns a value; after a failure
    // the test goes on with whatever id holds.
    EXPECT_EQ(array_create(I(), &n, &id), ARRAY_CREATED);
    return id;
  }
  int16_t set(uint32_t id, const std::string &k, const std::string &v) {
    lstring key = make(k), value = make(v);
    return array_setElement(I(), id, &key, &value);
  }
  std::string get(uint32_t id, const std::string &k) {
    lstring key = make(k);
    const lstring *v = nullptr;
    // Any code but 0 becomes this marker, so callers can compare a single string; no test stores
    // it as a value.
    if (array_getElement(I(), id, &key, &v) != 0) return "<missing>";
    return str(v);
  }
  // The array's lines from line 1 to the bottom pseudo-line.
  std::vector<std::string> fileLines(uint32_t id) {
    FileRecord *f = file(id);
    std::vector<std::string> out;
    // topBound + 1 is the "TOP" pseudo-line, so + 2 is the count line. The last line taken is
    // bottomBound - 1, the closing pseudo-line; an empty array therefore gives two lines.
    for (int32_t i = f->topBound + 2; i < f->bottomBound; i++) out.push_back(line(i));
    return out;
  }
  // The count line holds the four raw bytes of the number, not digits. The explicit length is
  // needed because small counts contain zero bytes, which would end a C string.
  static std::string countText(uint32_t n) { return std::string((const char *)&n, 4); }
  std::vector<std::string> expected(const std::map<std::string, std::string> &m) {
    std::vector<std::string> out{countText((uint32_t)m.size())};
    // std::map orders std::string keys by unsigned bytes with a prefix first, which is the order
    // the array has to keep.
    for (auto &kv : m) {
      out.push_back(kv.first);
      out.push_back(kv.second);
    }
    out.push_back("<<< End Of Array >>>");
    return out;
  }
};

TEST_F(Arrays, CreatedOutsideTheRingAndFoundByName) {
  uint32_t text = newFile("a.txt");
  uint32_t vid = create("colours");
  FileRecord *f = file(vid);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, FILE_KIND_ARRAY);
  EXPECT_EQ(f->ringVisible, 0);
  EXPECT_EQ(str(file_name(f)), "colours");
  EXPECT_EQ(view(vid)->cursorLine, 0);
  EXPECT_EQ(line(f->topBound + 1), "TOP");
  EXPECT_EQ(fileLines(vid), expected({}));
  // stepping through the ring never reaches the array
  ViewRecord *tv = view(text);
  // A view alone in the ring is linked to itself, so a link to the array would show here as
  // another viewid.
  EXPECT_EQ(tv->nextInRing, tv->viewid);
  EXPECT_EQ(tv->prevInRing, tv->viewid);
  ViewRecord *av = viewFromId(I(), vid, 0);
  EXPECT_EQ(av->nextInRing, vid);
  // a second creation answers 1 with the first array's fileid
  lstring n = make("colours");
  uint32_t again = 0;
  EXPECT_EQ(array_create(I(), &n, &again), ARRAY_EXISTS);
  EXPECT_EQ(again, f->fileid);
  uint32_t found = 0;
  EXPECT_EQ(array_find(I(), &n, &found), 0);
  EXPECT_EQ(found, f->fileid);
  lstring other = make("Colours");  // names are case-sensitive
  // 1 means not found; found is not looked at after it.
  EXPECT_EQ(array_find(I(), &other, &found), 1);
  lstring textName = make("a.txt");  // text files are no arrays
  EXPECT_EQ(array_find(I(), &textName, &found), 1);
  EXPECT_FALSE(array_isArray(I(), text));
  EXPECT_EQ(countObjects(I(), COUNT_RING_TEXT_FILES), 1);
}

// Keys are set in the order b, a, c, ab, so the sorted result cannot come from plain appending.
TEST_F(Arrays, KeysInOrderPrefixFirst) {
  newFile("a.txt");
  uint32_t id = create("x");
  EXPECT_EQ(set(id, "b", "2"), 0);
  EXPECT_EQ(set(id, "a", "1"), 0);
  EXPECT_EQ(set(id, "c", "3"), 0);
  EXPECT_EQ(set(id, "ab", "12"), 0);
  EXPECT_EQ(set(id, "b", "two"), 0);  // replaced, not added
  EXPECT_EQ(fileLines(id), expected({{"a", "1"}, {"ab", "12"}, {"b", "two"}, {"c", "3"}}));
  EXPECT_EQ(get(id, "ab"), "12");
  // "abc" would sort between "ab" and "b"; a lookup that accepted the prefix "ab" would wrongly
  // succeed.
  EXPECT_EQ(get(id, "abc"), "<missing>");
  lstring key = make("a");
  EXPECT_EQ(array_deleteElement(I(), id, &key), 0);
  EXPECT_EQ(array_deleteElement(I(), id, &key), 1);
  EXPECT_EQ(fileLines(id), expected({{"ab", "12"}, {"b", "two"}, {"c", "3"}}));
  // an empty key and an empty value are ordinary strings
  EXPECT_EQ(set(id, "", ""), 0);
  EXPECT_EQ(get(id, ""), "");
  // Three pairs were left and the empty key makes four: a count line, eight key and value lines
  // and the closing line, ten in all.
  EXPECT_EQ(fileLines(id).size(), 1u + 2 * 4 + 1);
}

TEST_F(Arrays, RandomRunAgainstAnOrderedMap) {
  newFile("a.txt");
  uint32_t id = create("random");
  std::map<std::string, std::string> model;
  // The fixed seed repeats the same sequence in each run, so a failing step can be reproduced.
  std::mt19937 rng(1234);
  auto word = [&] {
    std::string s;
    // Zero to three letters out of three give few distinct keys, so replacing, finding and
    // deleting existing keys happen often, and the empty key occurs too.
    int n = (int)(rng() % 4);
    for (int i = 0; i < n; i++) s += (char)('a' + rng() % 3);
    if (rng() % 10 == 0) s += (char)0xE9;  // bytes above 127 compare unsigned
    return s;
  };
  for (int step = 0; step < 3000; step++) {
    std::string k = word();
    switch (rng() % 3) {
    case 0: {
      // The step number makes each value different, so a stale value left by a failed replacement
      // is noticed.
      std::string v = word() + std::to_string(step);
      ASSERT_EQ(set(id, k, v), 0);
      model[k] = v;
      break;
    }
    case 1: {
      auto it = model.find(k);
      ASSERT_EQ(get(id, k), it == model.end() ? "<missing>" : it->second) << k;
      break;
    }
    default: {
      lstring key = make(k);
      // erase returns the number of keys removed, so this updates the model and gives the expected
      // code in one go: 0 for deleted, 1 for not there.
      ASSERT_EQ(array_deleteElement(I(), id, &key), model.erase(k) ? 0 : 1) << k;
      break;
    }
    }
    if (step % 100 == 0) ASSERT_EQ(fileLines(id), expected(model)) << "step " << step;
  }
  EXPECT_EQ(fileLines(id), expected(model));
  EXPECT_EQ(fixture::g_whoops, 0);
}

TEST_F(Arrays, RefusedSetLeavesTheArrayUnchanged) {
  newFile("a.txt");
  uint32_t id = create("full");
  std::map<std::string, std::string> model;
  ASSERT_EQ(set(id, "k0", "v"), 0);
  model["k0"] = "v";
  // no further text block can be had: fill what is left until a set is refused
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1000000);
  std::string big(1500, 'x');
  int refused = 0;
  // Three refusals are enough; the upper limit keeps the loop finite if a set is never refused.
  for (int i = 1; i < 100000 && refused < 3; i++) {
    std::string k = "k" + std::to_string(i);
    int16_t r = set(id, k, big);
    if (r == 0) {
      model[k] = big;
    } else {
      refused++;
      ASSERT_EQ(fileLines(id), expected(model)) << "after refused set " << i;
    }
  }
  // replacing with a longer value that does not fit is refused the same way
  EXPECT_NE(set(id, "k0", big + big.substr(0, 90)), 0);
  EXPECT_EQ(get(id, "k0"), "v");
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  // Without one refusal the checks inside the loop would not have run.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(fileLines(id), expected(model));
  // Once blocks can be had again, the array must still accept new pairs.
  EXPECT_EQ(set(id, "late", "ok"), 0);
  EXPECT_EQ(get(id, "late"), "ok");
}

TEST_F(Arrays, BrowseModeIsSetAside) {
  newFile("a.txt");
  uint32_t id = create("b");
  inst->handles.browseMode = 1;
  EXPECT_EQ(set(id, "k", "v"), 0);
  EXPECT_EQ(get(id, "k"), "v");
  // The flag must read 1 again after the calls, which have to succeed in spite of it.
  EXPECT_EQ(inst->handles.browseMode, 1);
}

TEST_F(Arrays, ExportsWithoutAnInstanceAnswerZero) {
  lstring n = make("x");
  // 0 is also what a successful find answers, so the untouched 77 shows that nothing was written.
  uint32_t id = 77;
  const lstring *v = nullptr;
  EXPECT_EQ(KtkFindArray(0, &n, &id), 0);
  EXPECT_EQ(KtkCreateArray(0, &n, &id), 0);
  EXPECT_EQ(KtkSetArrayElement(0, 1, &n, &n), 0);
  EXPECT_EQ(KtkGetArrayElement(0, 1, &n, &v), 0);
  EXPECT_EQ(KtkDeleteArrayElement(0, 1, &n), 0);
  EXPECT_EQ(id, 77u);
}

}  // namespace
