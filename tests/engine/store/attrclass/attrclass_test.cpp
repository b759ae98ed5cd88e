// The attribute-class registry through its exports, on a plain GX window
// whose word 4 carries the test's edit-window words.
#include "../registry/store_fixture.h"
#include "../registry/words_window.h"
#include "engine/store/attrclass.h"
#include "engine/store/arrays.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

using fixture::make;
using fixture::str;

// Runs the attribute-class exports through a window handle bound to the store's instance, the way
// a caller outside the engine would. reg registers a name with its data and returns the class id,
// or 0 when no id is free. The tests then look the id up again by query, or read the array that
// holds the registrations.
class AttrClass : public fixture::Store, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    // The store comes first because openWindow is given its instance.
    fixture::Store::SetUp();
    // A fatal failure inside openWindow would only leave that helper; the wrapper ends SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(openWindow("AttrClassTestWin", I()));
    newFile("a.txt");
  }
  void TearDown() override {
    // Closed before the store goes, as the window refers to the instance.
    closeWindow();
    fixture::Store::TearDown();
  }
  int16_t reg(const std::string &name, const std::string &data = "") {
    lstring n = make(name), d = make(data);
    return KtkRegisterAttributeClass(hwnd, &n, &d);
  }
};

TEST_F(AttrClass, IdsFrom64To255ThenZero) {
  EXPECT_EQ(reg("first", "d1"), 64);
  EXPECT_EQ(reg("first", "other"), 64);  // the data stays
  const lstring *name = nullptr, *data = nullptr;
  ASSERT_EQ(KtkQueryAttributeClassID(hwnd, 64, &name, &data), 0);
  EXPECT_EQ(str(name), "first");
  EXPECT_EQ(str(data), "d1");
  // "first" took 64, so class i gets 63 + i: c2 is 65 and c192 is 255, the last id.
  for (int i = 2; i <= 192; i++) ASSERT_EQ(reg("c" + std::to_string(i)), 63 + i) << i;
  EXPECT_EQ(reg("c193"), 0);
  EXPECT_EQ(reg("c100"), 163);  // registered names keep their ids
  EXPECT_EQ(KtkQueryAttributeClassID(hwnd, 255, &name, &data), 0);
  EXPECT_EQ(str(name), "c192");
  EXPECT_EQ(KtkQueryAttributeClassID(hwnd, 63, &name, &data), 1);
}

TEST_F(AttrClass, AssignBelow64AndTheNameCut) {
  lstring n = make("low"), d = make("lowdata");
  EXPECT_EQ(KtkAssignAttributeClass(hwnd, &n, &d, 20), 0);
  EXPECT_EQ(reg("low"), 20);
  const lstring *name = nullptr, *data = nullptr;
  ASSERT_EQ(KtkQueryAttributeClassID(hwnd, 20, &name, &data), 0);
  EXPECT_EQ(str(data), "lowdata");
  EXPECT_EQ(reg("next"), 64);  // assigning moved no free id
  std::string base(47, 'n');
  EXPECT_EQ(reg(base + "AAAAAAAAAAAAA"), 65);
  EXPECT_EQ(reg(base + "BBBBBBBBBBBBB"), 65);  // the first 47 characters agree
  // These are 46 characters and an x, so the names differ at character 47, the last one that
  // counts.
  EXPECT_EQ(reg(base.substr(0, 46) + "x"), 66);
}

TEST_F(AttrClass, TheRegistryIsAHiddenArray) {
  EXPECT_EQ(reg("one"), 64);
  lstring n = make("ClassRegistrationArray");
  uint32_t id = 0;
  ASSERT_EQ(KtkFindArray(hwnd, &n, &id), 0);
  EXPECT_EQ(file(id)->ringVisible, 0);
  lstring key = make(std::string("CN.one"));
  const lstring *v = nullptr;
  ASSERT_EQ(KtkGetArrayElement(hwnd, id, &key, &v), 0);
  // The id is stored as two bytes, low byte first: 64 is 40 00. The length is given because of the
  // zero byte.
  EXPECT_EQ(str(v), std::string("\x40\x00", 2));
  EXPECT_EQ(countObjects(I(), COUNT_RING_TEXT_FILES), 1);
}

}  // namespace
