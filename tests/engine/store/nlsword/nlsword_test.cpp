// Word breaks through the platform's word-break routine, found in a module
// GXNLS along LIBPATH once the country has lead bytes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include "arvos.h"
#include "engine/store/store.h"
#include "engine/store/file_record.h"

namespace {

struct NlsWord : ::testing::Test {
  EditInstance *inst = nullptr;
  FileRecord *file = nullptr;
  void SetUp() override {
    setenv("LIBPATH", WOLQ_NLSWORD_DIR, 1);
    inst = new EditInstance(g_editInstanceTemplate);
    file = (FileRecord *)calloc(1, sizeof(FileRecord));
  }
  void TearDown() override {
    arvos_setCountry(0, 850);
    initNationalSupport(inst);
    free(file);
    delete inst;
  }
};

TEST_F(NlsWord, RulesForSingleAndDoubleByteWords) {
  ASSERT_EQ(arvos_setCountry(0, 932), NO_ERROR);
  ASSERT_EQ(initNationalSupport(inst), 1);
  ASSERT_NE(g_nlsCountry.findWord, nullptr);
  const char plain[] = "abc defgh ij";
  const char dbcs[] = "ab \x82\xA0\x82\xA1 cd";
  struct Case {
    const char *text;
    int16_t column, margin;
    uint32_t country;
    int16_t want;
  } cases[] = {
      {plain, 6, 80, 81, 11},  // the next word
      {plain, 6, 8, 81, 5},    // margin inside the word: its start
      {plain, 4, 80, 81, 4},   // a blank: the routine answers 0
      {dbcs, 5, 80, 81, 9},    // a double-byte word within margin + 2
      {dbcs, 5, 6, 81, 4},     // beyond margin + 2: its start
      {dbcs, 5, 6, 82, 4},     // Korean: the margin rule
      {dbcs, 5, 80, 82, 9},
  };
  for (auto &c : cases) {
    ASSERT_EQ(arvos_setCountry(c.country, 932), NO_ERROR);
    initNationalSupport(inst);
    file->rightMargin = (uint16_t)c.margin;
    EXPECT_EQ(findWordBreakDbcs(inst, 932, c.text, (int16_t)strlen(c.text), c.column, file), c.want)
        << c.text << " column " << c.column << " margin " << c.margin;
  }
  // back to single-byte: the routine is not looked up, the column stays
  arvos_setCountry(0, 850);
  initNationalSupport(inst);
  EXPECT_EQ(findWordBreakDbcs(inst, 850, plain, 12, 6, file), 6);
}

}  // namespace
