// The font set: fixed faces, stable metrics, glyphs that fit their cells.
#include <gtest/gtest.h>
#include "../../../platform/gpi/fontset.h"

using namespace arvos_gpi;

TEST(FontSet, OffersTheFacesInAFixedOrder) {
  const auto &set = fontSet();
  ASSERT_GE(set.size(), 4u);
  EXPECT_EQ(set[0]->face, "System Monospaced");
  bool fixedBitmap = false, propBitmap = false, outline = false, cell917 = false;
  for (const FontDef *d : set) {
    fixedBitmap |= !d->outline && d->fixedPitch;
    propBitmap |= !d->outline && !d->fixedPitch;
    outline |= d->outline;
    cell917 |= d->face == "System Monospaced" && d->avgCharWidth == 9 && d->maxBaselineExt == 17;
  }
  EXPECT_TRUE(fixedBitmap);
  EXPECT_TRUE(propBitmap);
  EXPECT_TRUE(outline);
  EXPECT_TRUE(cell917);
  for (size_t i = 1; i < set.size(); ++i) EXPECT_LT(set[i - 1]->match, set[i]->match);
}

TEST(FontSet, FixedPitchGlyphsStayInsideTheCell) {
  auto faces = findFontsByFace("system monospaced");
  ASSERT_FALSE(faces.empty());
  for (const FontDef *d : faces) {
    const SizedFont *sf = sizedFont(d, 0, 0);
    ASSERT_NE(sf, nullptr);
    for (int c = 32; c < 256; ++c) {
      const Glyph &g = sf->glyphs[c];
      EXPECT_EQ(g.advance, d->avgCharWidth) << d->nominalTenths << " char " << c;
      EXPECT_LE(g.top, sf->ascender);
      EXPECT_LE(g.h - g.top, sf->descender);
    }
  }
}

TEST(FontSet, ProportionalWidthsDiffer) {
  auto faces = findFontsByFace("System Proportional");
  ASSERT_FALSE(faces.empty());
  const SizedFont *sf = sizedFont(faces[0], 0, 0);
  ASSERT_NE(sf, nullptr);
  EXPECT_LT(sf->glyphs[int('i')].advance, sf->glyphs[int('W')].advance);
}

TEST(FontSet, OutlineScalesWithTheBox) {
  auto faces = findFontsByFace("Outline Sans");
  ASSERT_FALSE(faces.empty());
  const SizedFont *a = sizedFont(faces[0], 16, 16);
  const SizedFont *b = sizedFont(faces[0], 32, 32);
  ASSERT_TRUE(a && b);
  EXPECT_GT(b->baselineExt, a->baselineExt);
  EXPECT_EQ(sizedFont(faces[0], 16, 16), a);   /* cached: the same font again */
}

TEST(FontSet, Cp850) {
  EXPECT_EQ(cp850ToUnicode('A'), 0x41u);
  EXPECT_EQ(cp850ToUnicode(0x81), 0xFCu);   /* u with diaeresis */
}
