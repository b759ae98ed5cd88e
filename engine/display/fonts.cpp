/* The font registry in its first form: a fixed font stands in for font 1
 * until fonts are realized from the graphics system. Lookups fall back to
 * font 1 for index 0 and for indexes not yet given, as the registry does. */
#include "engine/display/display.h"

namespace {

FontEntry makeFixedFont() {
  FontEntry f{};
  f.index = 1;
  f.descender = FONT_FIXED_DESCENDER;
  f.maxIncrement = FONT_FIXED_WIDTH;
  f.baselineExtent = FONT_FIXED_HEIGHT;
  f.realized = 1;
  for (int32_t &w : f.widths) w = FONT_FIXED_WIDTH;
  return f;
}

const FontEntry g_fixedFont = makeFixedFont();

const FontEntry *fontEntry(EditInstance *inst, int16_t index) {
  const InstFonts &t = inst->fonts;
  if (index <= 0 || index >= t.count || index >= 32) index = 1;
  const FontEntry *e = (const FontEntry *)handle_data(t.entries[index]);
  if (!e && index != 1) e = (const FontEntry *)handle_data(t.entries[1]);
  return e ? e : &g_fixedFont;
}

}  // namespace

extern "C" const int32_t *font_widthTable(EditInstance *inst, int16_t index) {
  const FontEntry *e = fontEntry(inst, index);
  if (!e->realized) whoops();
  return e->widths;
}

extern "C" void font_lineHeight(EditInstance *inst, int16_t index, int32_t *height) {
  *height = fontEntry(inst, index)->baselineExtent;
}
