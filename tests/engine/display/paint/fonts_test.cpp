// The font registry against the layer's fixed font set: matching and
// scoring, reuse of a registration, the full table, outline sizes, unknown
// faces, the presentation space's current font and the exports.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>

#include "engine/display/display.h"
#include "arvos.h"
#include "gx.h"

namespace {

// Each test gets a fresh copy of the instance template with its own heap, plus a real window and
// presentation space to realize fonts in. The tests register fonts through reg, which calls
// font_register directly, or through the Ktk exports, which get only a window and reach the
// instance through the pointer stored in its window words. They then read the result back by index
// with font_lookup and compare extents, widths and the table's count. Index 0 stands for failure
// throughout, so usable fonts start at 1.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    // Slot 0 stays unused because 0 is the failure result. The count is therefore one more than
    // the number of registered fonts, and the first registration returns 1.
    inst->fonts.count = 1;
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    // The 8 extra bytes make room for the pointer that is stored at offset 4 below.
    ASSERT_TRUE(WinRegisterClass(hab, "FontsTestWindow", WinDefWindowProc, 0, 8));
    window = WinCreateWindow(HWND_DESKTOP, "FontsTestWindow", "", 0, 0, 0, 50, 50, 0, HWND_TOP,
                             1, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    memset(&words, 0, sizeof words);
    words.window = window;
    words.inst = inst.get();
    WinSetWindowPtr(window, 4, &words);
    ps = WinGetPS(window);
  }
  void TearDown() override {
    // The presentation space goes back before its window is destroyed, and the queue and anchor
    // outlast both.
    WinReleasePS(ps);
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    fhdestroy_heap(inst->handles.heap);
  }
  // Points are in tenths, so 90 is nine points. A height or width of 0 states no preference, and
  // bitmap 0 asks for an outline font.
  int16_t reg(const std::string &face, uint16_t points, int16_t h = 0, int16_t w = 0,
              uint16_t sel = 0, int16_t bitmap = 1) {
    return font_register(inst.get(), ps, (uint16_t)face.size(), face.data(), points, h, w, sel,
                         bitmap);
  }
  // The last argument of 0 turns off the fallback to font 1, so an index without a font gives null
  // instead of another font's entry.
  const FontEntry *entry(int16_t index) {
    const FontEntry *e = nullptr;
    font_lookup(&inst->fonts, index, nullptr, nullptr, &e, 0);
    return e;
  }
  std::unique_ptr<EditInstance> inst;
  HAB hab = 0;
  HMQ hmq = 0;
  HWND window = 0;
  HPS ps = 0;
  EditWindowWords words;
};

TEST_F(Fonts, TheSameRequestTwiceGivesTheSameIndexAndAddsNothing) {
  int16_t a = reg("Terminal", 90, 16, 8);
  ASSERT_EQ(a, 1);
  // This value changes when a face is added, so finding it unchanged shows that the face was
  // reused.
  uint32_t faces = inst->fonts.faces;
  EXPECT_EQ(reg("Terminal", 90, 16, 8), a);
  EXPECT_EQ(inst->fonts.count, 2);
  EXPECT_EQ(inst->fonts.faces, faces);
  // a different selection is a new entry of the same size
  int16_t b = reg("Terminal", 90, 16, 8, FM_SEL_BOLD);
  EXPECT_EQ(b, 2);
  const FontSize *sa = nullptr, *sb = nullptr;
  font_lookup(&inst->fonts, a, nullptr, &sa, nullptr, 0);
  font_lookup(&inst->fonts, b, nullptr, &sb, nullptr, 0);
  // The pointers themselves are compared: both entries must share one size record, not hold equal
  // copies.
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(inst->fonts.faces, faces);
}

TEST_F(Fonts, ScoringPicksByOutlineResolutionHeightAndWidthWithTiesToTheFirst) {
  struct {
    const char *face;
    uint16_t points;
    int16_t height, width, bitmap;
    int32_t extent, widthM, outline;
  } cases[] = {
      {"System Monospaced", 0, 0, 0, 1, 13, 6, 0},     // nothing but the kind: the first
      {"System Monospaced", 100, 17, 9, 1, 17, 9, 0},  // size, height and width
      {"System Monospaced", 120, 0, 0, 1, 20, 10, 0},  // the nominal size alone
      {"System Monospaced", 555, 20, 0, 1, 20, 10, 0}, // the height alone
      {"Terminal", 0, 0, 12, 1, 24, 12, 0},            // the width alone
      {"Terminal", 90, 16, 8, 1, 16, 8, 0},
  };
  for (auto &c : cases) {
    int16_t i = reg(c.face, c.points, c.height, c.width, 0, c.bitmap);
    ASSERT_GT(i, 0) << c.face << " " << c.points;
    const FontEntry *e = entry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->realized, 1);
    EXPECT_EQ(e->baselineExtent, c.extent) << c.face << " " << c.points;
    EXPECT_EQ(e->widths['M'], c.widthM) << c.face << " " << c.points;
    EXPECT_EQ(e->outline, c.outline);
    EXPECT_EQ(e->index, i);
    // The line height must come out as the extent of the chosen font, not the height asked for;
    // several cases ask for 0.
    int32_t h = 0;
    font_lineHeight(inst.get(), i, &h);
    EXPECT_EQ(h, c.extent);
  }
}

TEST_F(Fonts, AnOutlineFontAskedAtNoSizeIsRealizedAtTwelvePoints) {
  int16_t i = reg("Outline Sans", 0, 0, 0, 0, 0);
  ASSERT_GT(i, 0);
  const FontSize *s = nullptr;
  const FontEntry *e = nullptr;
  font_lookup(&inst->fonts, i, nullptr, &s, &e, 0);
  ASSERT_TRUE(s && e);
  EXPECT_EQ(s->pointsRealized, 120);
  EXPECT_EQ(e->outline, 1);
  EXPECT_EQ(font_isOutline(inst.get(), i), 1);
  FATTRS fa;
  memcpy(&fa, e->attributes, sizeof fa);
  EXPECT_EQ(fa.fontUse, FATTR_FONTUSE_OUTLINE);
  EXPECT_NE(fa.match, 0);
  // 12 points at 96 dpi is 16 pixels of em; the extent is a little more
  EXPECT_GE(e->baselineExtent, 16);
  EXPECT_LE(e->baselineExtent, 22);
  // at 24 points it is twice as big
  int16_t j = reg("Outline Sans", 240, 0, 0, 0, 0);
  ASSERT_GT(j, 0);
  // The tolerance of 2 allows for extents that are whole pixels at either size.
  EXPECT_NEAR(entry(j)->baselineExtent, 2 * e->baselineExtent, 2);
  // an italic bitmap counts as outline for the painter
  int16_t k = reg("Terminal", 90, 16, 8, FM_SEL_ITALIC);
  EXPECT_EQ(font_isOutline(inst.get(), k), 1);
  EXPECT_EQ(font_isOutline(inst.get(), reg("Terminal", 90, 16, 8)), 0);
}

TEST_F(Fonts, TheThirtySecondFontGivesZeroButKnownOnesStillMatch) {
  // The sizes 10 to 310 all differ, so each call adds an entry and the last one takes index 31.
  for (int i = 1; i <= 31; i++) ASSERT_EQ(reg("Terminal", (uint16_t)(i * 10)), i) << i;
  EXPECT_EQ(inst->fonts.count, 32);
  // These three need a new size, a new face and a new selection in turn, and each must fail on the
  // full table. The 150 asked for below was the fifteenth registration, so it still matches and
  // returns 15.
  EXPECT_EQ(reg("Terminal", 320), 0);
  EXPECT_EQ(reg("System Proportional", 100), 0);
  EXPECT_EQ(reg("Terminal", 90, 0, 0, FM_SEL_BOLD), 0);
  EXPECT_EQ(reg("Terminal", 150), 15);
  EXPECT_EQ(inst->fonts.count, 32);
}

TEST_F(Fonts, AnUnknownFaceGivesZeroAndLeavesTheTableAlone) {
  ASSERT_EQ(reg("Terminal", 90), 1);
  uint32_t faces = inst->fonts.faces;
  EXPECT_EQ(reg("No Such Face", 100), 0);
  EXPECT_EQ(inst->fonts.count, 2);
  EXPECT_EQ(inst->fonts.faces, faces);
  // The slot that the failed registration would have taken must still be empty.
  EXPECT_EQ(inst->fonts.entries[2], 0u);
  // the registry's faces differ by case even where the system's do not
  EXPECT_EQ(reg("terminal", 90), 2);
  EXPECT_NE(inst->fonts.faces, faces);
}

TEST_F(Fonts, NameLengthZeroRegistersTheCurrentFont) {
  int16_t i = font_register(inst.get(), ps, 0, nullptr, 0, 0, 0, 0, 1);
  ASSERT_EQ(i, 1);
  const FontFace *f = nullptr;
  const FontSize *s = nullptr;
  const FontEntry *e = nullptr;
  font_lookup(&inst->fonts, i, &f, &s, &e, 0);
  ASSERT_TRUE(f && s && e);
  // The string is built from the stored length, so the test does not rely on a terminator after
  // the name.
  EXPECT_EQ(std::string(f->name, f->nameLength), "System Monospaced");
  // The size comes from the font current in the presentation space, although the call passed 0
  // points.
  EXPECT_EQ(s->pointsAsked, 100);
  EXPECT_EQ(s->height, 17);
  EXPECT_EQ(s->width, 9);
  EXPECT_EQ(e->widths[' '], 9);
  EXPECT_EQ(font_maxCharIncrement(inst.get(), i), 9);
  int32_t h = 0, d = 0;
  font_verticalMetrics(inst.get(), i, &h, &d);
  EXPECT_EQ(h, 17);
  EXPECT_GT(d, 0);
}

TEST_F(Fonts, LookupsFallBackToFontOneOnlyWhenAsked) {
  ASSERT_EQ(reg("Terminal", 90, 16, 8), 1);
  ASSERT_EQ(reg("Terminal", 140, 24, 12), 2);
  // These are the reserved slot, the first free one, the last one and an index below the table.
  for (int16_t index : {0, 3, 31, -1}) {
    const FontEntry *e = nullptr;
    font_lookup(&inst->fonts, index, nullptr, nullptr, &e, 1);
    ASSERT_NE(e, nullptr) << index;
    EXPECT_EQ(e->index, 1);
    // e still points to font 1 from the call before, so a null here proves that a failed lookup
    // clears the result.
    font_lookup(&inst->fonts, index, nullptr, nullptr, &e, 0);
    EXPECT_EQ(e, nullptr) << index;
    // The width table has no switch for the fallback: a bad index gives the widths of font 1, 8
    // pixels here and not the 12 of font 2.
    EXPECT_EQ(font_widthTable(inst.get(), index)['x'], 8) << index;
  }
  EXPECT_EQ(font_widthTable(inst.get(), 2)['x'], 12);
}

TEST_F(Fonts, ExportsRegisterThroughTheEditWindow) {
  auto name = [](const char *s) {
    // One static buffer serves every call, so a name is valid only until the next one is built.
    // The text is counted and gets no terminator.
    static lstring l;
    l.length = (uint16_t)strlen(s);
    memcpy(l.text, s, l.length);
    return &l;
  };
  // The exports are given whole points, 11 here, where font_register is given tenths.
  int16_t i = KtkRegisterFont2(window, name("Terminal"), 11, 20, 10, 0);
  ASSERT_EQ(i, 1);
  EXPECT_EQ(entry(i)->widths['W'], 10);
  EXPECT_EQ(KtkRegisterFont2(window, name("Terminal"), 11, 20, 10, 0), i);
  int16_t j = KtkRegisterFont(window, name("System Proportional"), 10, 0);
  ASSERT_EQ(j, 2);
  EXPECT_NE(entry(j)->widths['i'], entry(j)->widths['W']);   // proportional
  EXPECT_EQ(KtkRegisterFont(window, name("Nowhere Sans"), 10, 0), 0);
  // The unknown face added nothing: two fonts and the reserved slot make 3.
  EXPECT_EQ(inst->fonts.count, 3);
  EXPECT_EQ(KtkRegisterFont(0, name("Terminal"), 9, 0), 0);
}

}  // namespace
