// A plain model of the font table: the platform's fonts grouped into
// families the long way round, to hold the library's table against.
#pragma once
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dialogs/fonts.h"

// Builds an expected font table directly from the platform's metrics, so the library's table can
// be checked against an independent result. platformFonts fetches the metrics, modelTable groups
// them by face and kind and derives the slots, and libraryTable copies a built StyleDlgData into
// the same ModelFamily shape. describe then turns either table into text, so two tables agree when
// their strings are equal. The functions keep no state between calls.
struct ModelSlot {
  uint32_t size = 0, width = 0, height = 0;
  bool operator==(const ModelSlot &o) const {
    return size == o.size && width == o.width && height == o.height;
  }
};
struct ModelFamily {
  // display differs from face just for a bitmap family whose face also has an outline family.
  std::string face, display;
  bool outline = false, fixed = false;
  std::vector<ModelSlot> slots;
};

// The first query asks for no records and so returns how many fonts there are; the second fills a
// vector of that size.
inline std::vector<FONTMETRICS> platformFonts(HPS ps, const char *face = nullptr) {
  LONG n = 0;
  LONG total = GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, face, &n, 0, nullptr);
  // A negative total reports an error and becomes an empty vector.
  std::vector<FONTMETRICS> m(size_t(std::max<LONG>(total, 0)));
  n = total;
  if (total > 0) GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, face, &n, sizeof(FONTMETRICS), m.data());
  return m;
}

inline std::vector<ModelFamily> modelTable(const std::vector<FONTMETRICS> &fonts, int res) {
  // faces in byte order, the outline family of a face before its bitmap one
  std::map<std::pair<std::string, int>, std::vector<const FONTMETRICS *>> groups;
  for (const FONTMETRICS &m : fonts) {
    bool outline = m.definition & FM_DEFN_OUTLINE;
    bool fixed = m.type & FM_TYPE_FIXED;
    // Resolution matters for proportional bitmap fonts alone: a 75 dpi one is dropped when res is
    // 96, while a fixed one at 75 dpi stays.
    if (!outline && !fixed && (m.xDeviceRes != res || m.yDeviceRes != res)) continue;
    // strnlen stops at FACESIZE, so a name that fills the whole array needs no terminator. The
    // stored pointers refer into fonts.
    groups[{std::string(m.faceName, strnlen(m.faceName, FACESIZE)), outline ? 0 : 1}].push_back(&m);
  }
  std::vector<ModelFamily> out;
  for (auto &g : groups) {
    ModelFamily f;
    f.face = f.display = g.first.first;
    f.outline = g.first.second == 0;
    auto fs = g.second;
    std::stable_sort(fs.begin(), fs.end(), [](const FONTMETRICS *a, const FONTMETRICS *b) {
      return a->nominalPointSize < b->nominalPointSize;
    });
    if (f.outline) {
      // Sizes are tenths of a point, so 90 is 9 points. The nine entries take slots 0 to 8.
      for (uint32_t s : {90, 120, 140, 180, 240, 360, 480, 540, 720}) f.slots.push_back({s, 0, 0});
    } else {
      // The cap comes after the sort by size, so the 23 smallest fonts are the ones kept.
      for (size_t i = 0; i < fs.size() && i < 23; i++) {
        f.fixed |= (fs[i]->type & FM_TYPE_FIXED) != 0;
        f.slots.push_back({uint32_t(fs[i]->nominalPointSize), uint32_t(fs[i]->maxCharIncrement),
                           uint32_t(fs[i]->maxBaselineExtent)});
      }
      while (!f.slots.empty() && f.slots.back().size == 0) f.slots.pop_back();
      if (f.fixed) {
        std::stable_sort(f.slots.begin(), f.slots.end(), [](const ModelSlot &a, const ModelSlot &b) {
          return a.height != b.height ? a.height < b.height : a.width < b.width;
        });
        // Comparing with the last kept slot is enough because equal cells are now neighbours. The
        // sort is stable, so of 100/13x6 and 120/13x6 the smaller size, 100, survives.
        std::vector<ModelSlot> kept;
        for (const ModelSlot &s : f.slots)
          if (kept.empty() || kept.back().height != s.height || kept.back().width != s.width)
            kept.push_back(s);
        f.slots = kept;
      } else {
        std::stable_sort(f.slots.begin(), f.slots.end(),
                         [](const ModelSlot &a, const ModelSlot &b) { return a.size < b.size; });
      }
    }
    out.push_back(f);
  }
  // Runs once the whole table exists, since the outline partner is a separate entry. With both
  // kinds of "Unifont", the bitmap one displays as "Unifont Bitmap".
  for (ModelFamily &f : out)
    for (const ModelFamily &g : out)
      if (&f != &g && !f.outline && f.face == g.face) f.display = f.face + " Bitmap";
  return out;
}

// The table as the model sees it, for comparing.
inline std::vector<ModelFamily> libraryTable(const StyleDlgData &d) {
  std::vector<ModelFamily> out;
  for (int i = 0; i < d.familyCount; i++) {
    const FontFamily &f = *d.families[i];
    ModelFamily m;
    m.face = f.faceName;
    m.display = f.displayName;
    m.outline = f.outline;
    m.fixed = f.fixed;
    // A zero size ends a family's slots. Outline cells are forced to 0 because the model has none
    // for them.
    for (int s = 0; s < FONT_SLOTS && f.sizes[s]; s++)
      m.slots.push_back({f.sizes[s], f.outline ? 0 : f.widths[s], f.outline ? 0 : f.heights[s]});
    out.push_back(m);
  }
  return out;
}

// A slot prints as size/height x width, so size 120, height 13 and width 7 give "120/13x7".
inline std::string describe(const std::vector<ModelFamily> &t) {
  std::string s;
  for (const ModelFamily &f : t) {
    s += f.display + (f.outline ? " outline" : f.fixed ? " fixed" : " proportional") + ":";
    for (const ModelSlot &x : f.slots)
      s += " " + std::to_string(x.size) + "/" + std::to_string(x.height) + "x" +
           std::to_string(x.width);
    s += "\n";
  }
  return s;
}
