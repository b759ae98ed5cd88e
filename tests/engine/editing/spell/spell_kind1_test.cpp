// A kind-1 engine: function 16 before every dictionary, the work buffers it
// sizes, the 4,352-byte buffer made at open and the user dictionary's, and
// a ninth dictionary refused before the engine sees it.
#include <string.h>
#include "spell_fixture.h"

extern "C" struct GrundelSeen {
  uint32_t calls;
  uint8_t functions[64];
  uint16_t openOption;
  uint16_t extraSizes[2];
  uint16_t workSizes[8];
  uint32_t badBuffers;
  uint8_t nextHandle;
};

namespace {

using spelltest::Spell;

class Kind1 : public Spell {
 protected:
  void SetUp() override {
    useEngines(WOLQ_GRUNDEL_DIR);
    Spell::SetUp();
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(nullptr, 0, "GRUNDEL", &h), NO_ERROR);
    PFN p = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, "grundel_seen", &p), NO_ERROR);
    seen = reinterpret_cast<GrundelSeen *>(p);
  }
  GrundelSeen *seen = nullptr;
};

TEST_F(Kind1, BuffersAndTheNinthDictionary) {
  EXPECT_EQ(spell({"-1"}), "GRUNDEL");
  ASSERT_EQ(spell({"0"}), "0");
  EXPECT_EQ(seen->openOption, 2);          // the open buffer was made
  EXPECT_EQ(seen->extraSizes[0], 4352);
  uint8_t *b = block();
  uint32_t far1454, far2224, far2288;
  memcpy(&far1454, b + 1064, 4);
  memcpy(&far2224, b + 1068, 4);
  memcpy(&far2288, b + 1072, 4);
  EXPECT_EQ(SelToFlat(far1454), (uint32_t)(uintptr_t)(b + 1454));
  EXPECT_EQ(SelToFlat(far2224), (uint32_t)(uintptr_t)(b + 2224));
  EXPECT_EQ(SelToFlat(far2288), (uint32_t)(uintptr_t)(b + 2288));
  for (int i = 0; i < 8; i++) {
    uint32_t before = seen->calls;
    EXPECT_EQ(spell({"2", "dict" + std::to_string(i)}), "0") << i;
    ASSERT_EQ(seen->calls, before + 2);
    EXPECT_EQ(seen->functions[before], 16);
    EXPECT_EQ(seen->functions[before + 1], 2);
    EXPECT_EQ(seen->workSizes[i], 16 * 32) << i;
  }
  EXPECT_EQ(b[1452], 8);
  uint8_t handles[8];
  memcpy(handles, b + 1444, 8);
  uint8_t extra0[8];
  memcpy(extra0, b + 2288, 8);
  // the ninth: refused by the interface, the engine not called
  uint32_t before = seen->calls;
  EXPECT_EQ(spell({"2", "dict8"}), "104");
  EXPECT_EQ(spell({"255"}), "104");
  EXPECT_EQ(seen->calls, before);
  EXPECT_EQ(memcmp(extra0, b + 2288, 8), 0);   // the open buffer is kept
  EXPECT_EQ(memcmp(handles, b + 1444, 8), 0);
  EXPECT_EQ(b[1452], 8);
  EXPECT_EQ(spell({"8", "beta"}), "0");
  EXPECT_EQ(spell({"8", "delta"}), "1");
  EXPECT_EQ(spell({"9", "delta"}), "delta");        // code 256: the word alone
  EXPECT_EQ(rcText(), "100");
  EXPECT_EQ(spell({"12", "zeta"}), "zeta/za/zee/z");  // an empty group ends the list
  EXPECT_EQ(rcText(), "0");
  // a dictionary goes, the later ones move down, the user dictionary comes
  EXPECT_EQ(spell({"3", "dict2"}), "0");
  EXPECT_EQ(b[1452], 7);
  EXPECT_EQ(b[1444 + 2], handles[3]);
  EXPECT_EQ(spell({"3", "dict2"}), "108");
  EXPECT_EQ(spell({"255"}), "0");
  EXPECT_EQ(seen->extraSizes[1], 16384);   // beside the open buffer
  EXPECT_EQ(seen->extraSizes[0], 4352);
  EXPECT_EQ(seen->badBuffers, 0u);
  EXPECT_EQ(spell({"-2"}), "0");
  EXPECT_EQ(inst->curline.spellBlock, 0u);
  EXPECT_EQ(spell({"8", "beta"}), "0200");
}

}  // namespace
