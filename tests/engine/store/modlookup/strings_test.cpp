// The engine's string table through res_string and res_stringStatic.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "engine/store/store.h"
#include "engine/store/modlookup.h"

namespace {

// Reads string table entries by number through res_string, res_stringStatic and res_text and
// expects the same text from each. With flag 1 res_string returns a two-byte length followed by
// the text, with 0 a pointer to the text itself. The next res_string call on the instance
// overwrites that text, which is why counted returns a copy.
struct Strings : ::testing::Test {
  EditInstance *inst = nullptr;
  void SetUp() override { inst = new EditInstance(g_editInstanceTemplate); }
  void TearDown() override { delete inst; }
  std::string counted(uint32_t id) {
    const lstring *s = (const lstring *)res_string(inst, id, 1);
    return std::string(s->text, s->length);
  }
};

TEST_F(Strings, EntriesByNumber) {
  // In the message rows the number follows from the code: -8 gives 100 + 8 = 108, while from -254
  // on it is 54 less than the code's size, so -273 gives 219.
  struct { uint32_t id; const char *text; } cases[] = {
      {13, "ERROR_HANDLER"}, {17, "LINE"}, {18, "CHAR"}, {19, "BLOCK"},
      {25, "ARVOSPROTECT"}, {29, "PATH"}, {54, ".Untitled"}, {11, "Insert "},
      {108, "insufficient memory. "},              // the message of -8
      {101, "Unable to Initialize interpreter object"},  // -1
      {131, "General failure"},                    // -31
      {200, "Numeric overflow or underflow"},      // -254
      {219, "String not found"},                   // -273
      {289, "Invalid viewid"},                     // -343
      {208, "Too many attached windows"},          // -262
      {106, ""}, {0, ""}, {9999, ""},   // missing: empty
  };
  for (auto &c : cases) {
    EXPECT_EQ(counted(c.id), c.text) << c.id;
    EXPECT_STREQ(res_stringStatic(0, 0, c.id), c.text) << c.id;
    EXPECT_STREQ(res_text(c.id), c.text) << c.id;
  }
}

TEST_F(Strings, FlagClearGivesTheTextBehindItsLength) {
  const char *z = (const char *)res_string(inst, 29, 0);
  const uint8_t *counted = (const uint8_t *)res_string(inst, 29, 1);
  EXPECT_EQ(z, (const char *)counted + 2);
  // The length is stored low byte first: 4 + 256 * 0 for "PATH".
  EXPECT_EQ(counted[0] + 256 * counted[1], 4);
  EXPECT_STREQ((const char *)counted + 2, "PATH");
  // the buffer is the instance's and is reused
  res_string(inst, 17, 0);
  // z was never reassigned; it reads "LINE" because the last call wrote to the same place.
  EXPECT_STREQ(z, "LINE");
}

}  // namespace
