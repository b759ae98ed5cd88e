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

namespace {

void expectSameSets(const FontSetData &a, const FontSetData &b) {
  ASSERT_EQ(a.set.size(), b.set.size());
  for (size_t i = 0; i < a.set.size(); ++i) {
    const FontDef &x = *a.set[i], &y = *b.set[i];
    EXPECT_EQ(x.face, y.face);
    EXPECT_EQ(x.match, y.match);
    int xs[] = {x.emHeight, x.emInc, x.maxAscender, x.maxDescender, x.maxBaselineExt,
                x.internalLeading, x.externalLeading, x.lowerCaseAscent, x.lowerCaseDescent,
                x.xHeight, x.avgCharWidth, x.maxCharInc};
    int ys[] = {y.emHeight, y.emInc, y.maxAscender, y.maxDescender, y.maxBaselineExt,
                y.internalLeading, y.externalLeading, y.lowerCaseAscent, y.lowerCaseDescent,
                y.xHeight, y.avgCharWidth, y.maxCharInc};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(xs[k], ys[k]) << x.face << " " << x.nominalTenths << " metric " << k;
  }
  ASSERT_EQ(a.sized.size(), b.sized.size());
  // the map is keyed by address: pair the fonts by face number
  auto byMatch = [](const FontSetData &d) {
    std::map<uint32_t, const SizedFont *> m;
    for (auto &e : d.sized) m[e.second->def->match] = e.second.get();
    return m;
  };
  auto ma = byMatch(a), mb = byMatch(b);
  ASSERT_EQ(ma.size(), mb.size());
  for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
    const SizedFont &x = *ia->second, &y = *ib->second;
    EXPECT_EQ(x.def->match, y.def->match);
    EXPECT_EQ(x.ascender, y.ascender);
    EXPECT_EQ(x.descender, y.descender);
    EXPECT_EQ(x.baselineExt, y.baselineExt);
    EXPECT_EQ(x.avgCharWidth, y.avgCharWidth);
    for (int c = 0; c < 256; ++c) {
      const Glyph &g = x.glyphs[c], &h = y.glyphs[c];
      ASSERT_EQ(g.advance, h.advance) << x.def->match << " char " << c;
      ASSERT_EQ(g.left, h.left);
      ASSERT_EQ(g.top, h.top);
      ASSERT_EQ(g.w, h.w);
      ASSERT_EQ(g.h, h.h);
      ASSERT_EQ(g.alpha, h.alpha) << x.def->match << " char " << c;
    }
  }
}

std::string readAll(const std::string &p) {
  FILE *f = fopen(p.c_str(), "rb");
  std::string b;
  if (!f) return b;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
  fclose(f);
  return b;
}

void writeAll(const std::string &p, const std::string &b) {
  FILE *f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

}  // namespace

// The set read back from the cache is the set read from the font files:
// every metric and every pixel of the bitmap faces.
TEST(FontSetCache, GivesWhatTheFontFilesGive) {
  FontSetData files, first, second;
  buildFontSet(files, "");
  EXPECT_FALSE(files.fromCache);
  buildFontSet(first, "cache");
  EXPECT_FALSE(first.fromCache) << "nothing cached yet";
  buildFontSet(second, "cache");
  EXPECT_TRUE(second.fromCache);
  expectSameSets(files, first);
  expectSameSets(files, second);
  ASSERT_FALSE(second.sized.empty()) << "the bitmap faces come ready";
}

// A cache that is cut, damaged or written for a font file of another size
// or time is not believed: the faces are read from the files again, and the
// cache is written anew.
TEST(FontSetCache, DamagedOrStaleCacheIsReadAgain) {
  FontSetData files;
  buildFontSet(files, "");
  FontSetData made;
  buildFontSet(made, "cache");
  const std::string path = "cache/fontset.cache";
  const std::string good = readAll(path);
  ASSERT_GT(good.size(), 100u);
  // the first face's file size (after the magic, the count and its path)
  uint32_t pathLen;
  memcpy(&pathLen, good.data() + 12, 4);
  size_t sizeAt = 16 + pathLen;
  struct Damage {
    const char *what;
    std::string text;
  };
  std::string stale = good, flipped = good, counted = good;
  stale[sizeAt] ^= 1;   // with a checksum that fits it: only the size is wrong
  uint64_t sum = cacheSum(stale.data(), stale.size() - 8);
  memcpy(&stale[stale.size() - 8], &sum, 8);
  flipped[good.size() / 2] ^= 0x5A;   // inside a glyph or a length
  counted[8] ^= 1;
  Damage cases[] = {{"cut in the middle", good.substr(0, good.size() / 2)},
                    {"cut to its magic", good.substr(0, 8)},
                    {"empty", ""},
                    {"another file size", stale},
                    {"another face count", counted},
                    {"a byte changed", flipped}};
  for (const Damage &d : cases) {
    writeAll(path, d.text);
    FontSetData back;
    buildFontSet(back, "cache");
    EXPECT_FALSE(back.fromCache) << d.what;
    expectSameSets(files, back);
    FontSetData again;
    buildFontSet(again, "cache");
    EXPECT_TRUE(again.fromCache) << d.what << ": the cache was written anew";
  }
}
