/* Reading the binary menu template into a tree. Every read goes through a
 * cursor bounded by the level being read, so a damaged length or a missing
 * NUL ends the parse with a refusal instead of a read past the block. */
#include <string.h>

#include "menu_internal.h"

namespace gxmenu {
namespace {

struct Cursor {
  const uint8_t *p;
  size_t pos;
  size_t end;   /* exclusive */
  bool u16(USHORT *v) {
    if (end - pos < 2) return false;
    *v = (USHORT)(p[pos] | (p[pos + 1] << 8));
    pos += 2;
    return true;
  }
};

/* Reads the level that starts at c.pos into lvl; on success c.pos is just
 * past the level (its stated length). */
bool readLevel(Cursor &c, TemplateLevel &lvl, int depth) {
  if (depth > GX_MENU_MAX_DEPTH) return false;
  size_t start = c.pos;
  USHORT len, version, cp, four, count;
  if (!c.u16(&len)) return false;
  if (len < GX_MENU_LEVEL_HEADER || len > c.end - start) return false;
  Cursor in{c.p, c.pos, start + len};
  if (!in.u16(&version) || !in.u16(&cp) || !in.u16(&four) || !in.u16(&count)) return false;
  (void)version;
  (void)four;
  if (count > GX_MENU_MAX_ITEMS) return false;
  lvl.codepage = cp;
  lvl.items.reserve(count);
  for (USHORT i = 0; i < count; ++i) {
    TemplateItem it;
    if (!in.u16(&it.style) || !in.u16(&it.attr) || !in.u16(&it.id)) return false;
    if (it.style & (MIS_TEXT | MIS_BITMAP)) {
      const void *nul = memchr(in.p + in.pos, 0, in.end - in.pos);
      if (!nul) return false;
      size_t n = (size_t)((const uint8_t *)nul - (in.p + in.pos));
      it.text.assign((const char *)in.p + in.pos, n);
      in.pos += n + 1;
    }
    if (it.style & MIS_SUBMENU) {
      it.sub = std::make_unique<TemplateLevel>();
      if (!readLevel(in, *it.sub, depth + 1)) return false;
    }
    lvl.items.push_back(std::move(it));
  }
  c.pos = start + len;
  return true;
}

}  // namespace

std::unique_ptr<TemplateLevel> parseTemplate(const void *p, size_t cbMax) {
  if (!p) return nullptr;
  Cursor c{(const uint8_t *)p, 0, cbMax};
  auto top = std::make_unique<TemplateLevel>();
  if (!readLevel(c, *top, 1)) return nullptr;
  return top;
}

}  // namespace gxmenu
