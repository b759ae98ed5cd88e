// No spelling engine anywhere the loader looks.
#include "spell_fixture.h"

namespace {

using spelltest::Spell;

TEST_F(Spell, WithoutEnginesTheProbeFindsNothingAndOpenRaises) {
  useEngines(".");
  EXPECT_EQ(spell({"8", "word"}), "0200");   // nothing open: nothing called
  EXPECT_EQ(spell({"-1"}), "");
  EXPECT_EQ(inst->curline.spellKind, 0);
  EXPECT_EQ(spell({"0"}), "");
  EXPECT_EQ(rc(), -322);
  EXPECT_EQ(inst->curline.spellBlock, 0u);
  EXPECT_EQ(spell({"-3", "1"}), "0200");
  EXPECT_EQ(spell({"77"}), "");
}

}  // namespace
