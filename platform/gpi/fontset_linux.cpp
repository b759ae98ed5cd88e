/* The font set on FreeType. Faces and their order are fixed here; metrics are
 * read from the font files once and cached, so every run and every process
 * sees the same numbers. Decompressing the bitmap font files was most of a
 * process start, so the metrics and the bitmap faces' glyphs are kept in a
 * per-user cache file, used only while every font file still has the size
 * and modification time it had when the cache was written. */
#include "fontset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef ARVOS_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#endif
#ifdef ARVOS_HAVE_ZLIB
#include <zlib.h>
#endif
#include <ctype.h>
#include <dirent.h>
#include <stdio.h>

namespace arvos_gpi {

// Builds the process's list of font faces once, on first use, and turns faces into 256-glyph sets
// at a pixel size. buildFontSet walks the fixed table and then the files of the extra list, taking
// each entry from the old cache image through a Reader or, from the first mismatch on, from the
// font file through FreeType. Meanwhile a Writer composes a full new image, which replaces the
// cache file unless the old one served for everything. The put and take functions must therefore
// handle the same fields in the same order. Lookups go through ensureSet, and sizedFont adds
// rendered sizes to the shared g_data under g_lock.
static const uint16_t kCp850[256] = {
  0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
  0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
  0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
  0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
  0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
  0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
  0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
  0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
  0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
  0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
  0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
  0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
  0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
  0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
  0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
  0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
  0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
  0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
  0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
  0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
  0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
  0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
  0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
  0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
  0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
  0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

uint32_t cp850ToUnicode(uint8_t c) { return kCp850[c]; }

namespace {

const char *kMisc = "/usr/share/fonts/X11/misc/";
const char *k75 = "/usr/share/fonts/X11/75dpi/";
const char *kTerm = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";
const char *kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct Spec {
  const char *family, *face, *file;
  int strike;
  int pointsTenths;
  bool outline, fixed;
  int padTop, padBottom;
};

/* The enumeration order. Bitmap faces come as one face name with several
 * sizes, as a font set does; the 9 x 17 cell of "System Monospaced" 10 is the
 * 9 x 15 strike with a row of leading above and below. */
const Spec kSpecs[] = {
    {"System Monospaced", "System Monospaced", "6x13.pcf.gz", 0, 80, false, true, 0, 0},
    {"System Monospaced", "System Monospaced", "9x15.pcf.gz", 0, 100, false, true, 1, 1},
    {"System Monospaced", "System Monospaced", "10x20.pcf.gz", 0, 120, false, true, 0, 0},
    {"Terminal", "Terminal", "terminus", 2, 90, false, true, 0, 0},
    {"Terminal", "Terminal", "terminus", 4, 110, false, true, 0, 0},
    {"Terminal", "Terminal", "terminus", 6, 140, false, true, 0, 0},
    {"System Proportional", "System Proportional", "helvR10.pcf.gz", 0, 80, false, false, 0, 0},
    {"System Proportional", "System Proportional", "helvR12.pcf.gz", 0, 100, false, false, 0, 0},
    {"System Proportional", "System Proportional", "helvR14.pcf.gz", 0, 120, false, false, 0, 0},
    {"Outline Sans", "Outline Sans", "sans", 0, 120, true, false, 0, 0},
    {"Outline Mono", "Outline Mono", "mono", 0, 120, true, true, 0, 0},
};

/* A face as it is built: a fixed-set entry or one found in ARVOS_FONTS. */
struct Source {
  std::string family, face, file;
  int strike = 0, pointsTenths = 0;
  bool outline = false, fixed = false;
  int padTop = 0, padBottom = 0;
  int xRes = kDeviceDpi, yRes = kDeviceDpi;
};

// The table's file column holds either a short key for a full path or a bare file name whose
// folder is chosen here. "helvR10.pcf.gz" starts with "helv" and goes to the 75dpi folder, while
// "6x13.pcf.gz" falls through to misc.
std::string fileOf(const Spec &s) {
  std::string f = s.file;
  if (f == "terminus") return kTerm;
  if (f == "sans") return kSans;
  if (f == "mono") return kMono;
  if (f.rfind("helv", 0) == 0) return std::string(k75) + f;
  return std::string(kMisc) + f;
}

Source sourceOf(const Spec &s) {
  Source o;
  o.family = s.family;
  o.face = s.face;
  o.file = fileOf(s);
  o.strike = s.strike;
  o.pointsTenths = s.pointsTenths;
  o.outline = s.outline;
  o.fixed = s.fixed;
  o.padTop = s.padTop;
  o.padBottom = s.padBottom;
  return o;
}

// Guards the map of sized fonts in g_data and the rendering done in sizedFont. The face list
// itself is built under a once flag and not changed afterwards, so it is read without this lock.
std::mutex g_lock;
#ifdef ARVOS_HAVE_FREETYPE
FT_Library g_ft = nullptr;
std::once_flag g_ftOnce;
bool ensureFt() {
  // A failed start of FreeType is remembered as a null library: it is not tried again, and opening
  // a face then fails.
  std::call_once(g_ftOnce, [] {
    if (FT_Init_FreeType(&g_ft)) g_ft = nullptr;
  });
  return g_ft != nullptr;
}
#endif
FontSetData g_data;

// FreeType gives these metrics in 1/64 pixel. ceil26(65) is (65 + 63) >> 6 = 2, and floor26(-65)
// is -2, so ascent and descent both round away from the baseline and the cell does not cut off a
// part row.
int ceil26(long v) { return int((v + 63) >> 6); }
int floor26(long v) { return int(v >> 6); }

#ifdef ARVOS_HAVE_FREETYPE
bool gzName(const std::string &file) {
  // The size test asks for at least one character before the suffix, and keeps the pointer
  // arithmetic inside the string.
  return file.size() > 3 && strcasecmp(file.c_str() + file.size() - 3, ".gz") == 0;
}

/* A compressed font file inflated whole; empty when it cannot be read. */
std::string inflateFile(const std::string &file) {
  std::string out;
#ifdef ARVOS_HAVE_ZLIB
  gzFile g = gzopen(file.c_str(), "rb");
  if (!g) return out;
  char buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) {
    out.append(buf, size_t(n));
    // Stops a file that inflates past 64 MiB. The output is emptied, which callers take as an
    // unreadable file.
    if (out.size() > (64u << 20)) {
      out.clear();
      break;
    }
  }
  // gzread answers a negative count on an error. What was inflated before it is dropped, so that
  // FreeType does not get the front part of a damaged file.
  if (n < 0) out.clear();
  gzclose(g);
#else
  (void)file;
#endif
  return out;
}

/* Opens a font file; a compressed one from memory (in bytes, which must live
 * as long as the face). */
bool openFile(const std::string &file, FT_Face *face, std::string &bytes) {
  if (!ensureFt()) return false;
#ifdef ARVOS_HAVE_ZLIB
  if (gzName(file)) {
    bytes = inflateFile(file);
    if (bytes.empty()) return false;
    return FT_New_Memory_Face(g_ft, (const FT_Byte *)bytes.data(), FT_Long(bytes.size()), 0,
                              face) == 0;
  }
#endif
  return FT_New_Face(g_ft, file.c_str(), 0, face) == 0;
}

/* The inflated files of faces opened for drawing, kept for the process. */
std::map<std::string, std::string> &inflated() {
  // Allocated once and not freed, so faces can still read their bytes while static objects are
  // being destroyed at exit.
  static auto &m = *new std::map<std::string, std::string>;
  return m;
}

bool openFace(const FontDef &d, FT_Face *face) {
#ifdef ARVOS_HAVE_ZLIB
  if (gzName(d.file)) {
    if (!ensureFt()) return false;
    static std::mutex lock;
    // Covers the search, the inflating and the insert, so two threads do not inflate the same file
    // twice. A failed inflate is not stored, and the next call tries again.
    std::lock_guard<std::mutex> g(lock);
    auto it = inflated().find(d.file);
    if (it == inflated().end()) {
      std::string bytes = inflateFile(d.file);
      if (bytes.empty()) return false;
      // Map nodes do not move when others are added, so the bytes handed to FreeType keep their
      // address as the map grows.
      it = inflated().emplace(d.file, std::move(bytes)).first;
    }
    /* the face reads the bytes where they are: they stay for the process */
    return FT_New_Memory_Face(g_ft, (const FT_Byte *)it->second.data(),
                              FT_Long(it->second.size()), 0, face) == 0;
  }
#endif
  // Can go away on return: a .gz name has been dealt with above when zlib is there, and without
  // zlib openFile does not use the buffer.
  std::string none;
  return openFile(d.file, face, none);
}

/* Sets the face to the pixel size of the font: the strike of a bitmap face,
 * the box of an outline face. */
bool sizeFace(FT_Face f, const FontDef &d, int boxW, int boxH) {
  if (!d.outline) {
    // A strike index from the table or the cache may lie beyond what the file offers. Failing here
    // leaves the face out instead of selecting a size that does not exist.
    if (d.strike >= f->num_fixed_sizes) return false;
    return FT_Select_Size(f, d.strike) == 0;
  }
  return FT_Set_Pixel_Sizes(f, FT_UInt(boxW), FT_UInt(boxH)) == 0;
}

// Renders the 256 code page characters at the size already set on f and derives the widths from
// them. sf.def must be set before the call, and sizeFace must have succeeded.
void loadGlyphs(FT_Face f, SizedFont &sf) {
  const FontDef &d = *sf.def;
  long total = 0;
  int counted = 0, maxInc = 0;
  for (int c = 0; c < 256; ++c) {
    Glyph &g = sf.glyphs[c];
    uint32_t u = cp850ToUnicode(uint8_t(c));
    // Three cases: a character of the font gives its own glyph, a missing one gives the question
    // mark, and a control code gives the space. If the substitute is missing too, the index is 0,
    // the font's own missing-character glyph.
    FT_UInt gi = u >= 0x20 ? FT_Get_Char_Index(f, u) : 0;
    if (!gi && u >= 0x20) gi = FT_Get_Char_Index(f, '?');   /* a missing character shows as ? */
    if (u < 0x20) gi = FT_Get_Char_Index(f, ' ');          /* controls take the blank's cell */
    FT_Int32 flags = d.outline ? (FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)
                               : (FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO);
    // A glyph that cannot be loaded keeps its zero advance and empty mask, and does not count in
    // the average.
    if (FT_Load_Glyph(f, gi, flags)) continue;
    FT_GlyphSlot s = f->glyph;
    // Outline advances are rounded to the nearest pixel: 608 is 9.5 pixels, and (608 + 32) >> 6
    // gives 10.
    g.advance = d.outline ? int((s->advance.x + 32) >> 6) : int(s->advance.x >> 6);
    // Holds a fixed-pitch bitmap face to one step once its average width is known. While the face
    // is first being measured that width is still 0, so the glyph's own advance is used.
    if (d.fixedPitch && !d.outline) g.advance = d.avgCharWidth ? d.avgCharWidth : g.advance;
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.w = int(s->bitmap.width);
    g.h = int(s->bitmap.rows);
    g.alpha.assign(size_t(g.w) * size_t(g.h), 0);
    for (int y = 0; y < g.h; ++y) {
      // Rows are found through the bitmap's pitch, not its width, because a row may be padded.
      const uint8_t *src = s->bitmap.buffer + y * s->bitmap.pitch;
      for (int x = 0; x < g.w; ++x) {
        uint8_t a;
        // A mono row packs eight pixels to a byte, leftmost in the high bit: x = 10 is byte 1,
        // mask 0x80 >> 2 = 0x20. The result is widened to 0 or 255, so bitmap and outline glyphs
        // share one coverage format.
        if (s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
          a = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        else
          a = src[x];
        g.alpha[size_t(y) * size_t(g.w) + size_t(x)] = a;
      }
    }
    // The average takes in printable ASCII, while the maximum below looks at every loaded glyph,
    // so one wide symbol can raise maxCharInc without touching avgCharWidth.
    if (c >= 0x20 && c < 0x7F) {
      total += g.advance;
      ++counted;
    }
    maxInc = std::max(maxInc, g.advance);
  }
  sf.maxCharInc = maxInc;
  // A plain mean rounded to nearest: 95 glyphs with a total of 620 give (620 + 47) / 95 = 7. When
  // no glyph was counted the widest advance stands in, which also avoids a division by zero.
  sf.avgCharWidth = counted ? int((total + counted / 2) / counted) : maxInc;
  // In a fixed-pitch face the step of M is the pitch, so odd advances of other glyphs cannot shift
  // it.
  if (d.fixedPitch) sf.avgCharWidth = sf.glyphs[int('M')].advance;
}
#endif

/* ---- the cache file ---- */

const char kCacheMagic[8] = {'A', 'R', 'V', 'F', 'O', 'N', 'T', '3'};

// Appends numbers as they lie in memory, with no byte-order conversion, and strings behind their
// length. The Reader below is the exact mirror, so a change to one needs the same change in the
// other.
struct Writer {
  std::string b;
  void u32(uint32_t v) { b.append((const char *)&v, 4); }
  void i32(int32_t v) { b.append((const char *)&v, 4); }
  void i64(int64_t v) { b.append((const char *)&v, 8); }
  void str(const std::string &t) {
    u32((uint32_t)t.size());
    b += t;
  }
};

// Failure is sticky: after one short read ok stays false, the position stops moving and numbers
// come back as 0. Callers can so read a run of fields and test ok once. The buffer is held by
// reference and must outlive the Reader.
struct Reader {
  const std::string &b;
  size_t at = 0;
  bool ok = true;
  explicit Reader(const std::string &buf) : b(buf) {}
  bool take(void *out, size_t n) {
    if (!ok || b.size() - at < n) return ok = false;
    memcpy(out, b.data() + at, n);
    at += n;
    return true;
  }
  uint32_t u32() { uint32_t v = 0; take(&v, 4); return v; }
  int32_t i32() { int32_t v = 0; take(&v, 4); return v; }
  int64_t i64() { int64_t v = 0; take(&v, 8); return v; }
  std::string str(size_t most) {
    uint32_t n = u32();
    // The length is checked against the caller's limit and the bytes left before anything is
    // copied, so a bad length cannot cause a large allocation.
    if (!ok || n > most || b.size() - at < n) {
      ok = false;
      return {};
    }
    std::string t = b.substr(at, n);
    at += n;
    return t;
  }
};

/* What identifies a face's input: its spec and its file as it is now. */
struct Identity {
  std::string file;
  int64_t size = -1, mtimeSec = 0, mtimeNsec = 0;
  int32_t strike = 0, points = 0, padTop = 0, padBottom = 0, outline = 0, fixed = 0;
};

Identity fileIdentity(const std::string &file) {
  Identity id;
  id.file = file;
  struct stat st;
  // A file that is missing or not a regular file keeps size -1, which sameIdentity refuses. Such
  // an entry is not served from the cache, and the file is tried again at the next build.
  if (stat(id.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    id.size = st.st_size;
    id.mtimeSec = st.st_mtim.tv_sec;
    id.mtimeNsec = st.st_mtim.tv_nsec;
  }
  return id;
}

// Adds the table's own numbers to the file's, so that editing a strike, size or padding in kSpecs
// makes the old entry stale although the font file is unchanged. Names are left out because they
// are taken from the table at each build.
Identity identityOf(const Spec &s) {
  Identity id = fileIdentity(fileOf(s));
  id.strike = s.strike;
  id.points = s.pointsTenths;
  id.padTop = s.padTop;
  id.padBottom = s.padBottom;
  id.outline = s.outline;
  id.fixed = s.fixed;
  return id;
}

void putIdentity(Writer &w, const Identity &id) {
  w.str(id.file);
  w.i64(id.size);
  w.i64(id.mtimeSec);
  w.i64(id.mtimeNsec);
  for (int32_t v : {id.strike, id.points, id.padTop, id.padBottom, id.outline, id.fixed}) w.i32(v);
}

bool sameIdentity(Reader &r, const Identity &id) {
  Identity c;
  c.file = r.str(4096);
  c.size = r.i64();
  c.mtimeSec = r.i64();
  c.mtimeNsec = r.i64();
  int32_t *f[] = {&c.strike, &c.points, &c.padTop, &c.padBottom, &c.outline, &c.fixed};
  for (int32_t *v : f) *v = r.i32();
  // r.ok comes first because a read past the end gives zeros, which could otherwise pass for real
  // values such as strike 0.
  return r.ok && id.size >= 0 && c.file == id.file && c.size == id.size &&
         c.mtimeSec == id.mtimeSec && c.mtimeNsec == id.mtimeNsec && c.strike == id.strike &&
         c.points == id.points && c.padTop == id.padTop && c.padBottom == id.padBottom &&
         c.outline == id.outline && c.fixed == id.fixed;
}

/* The metrics a face is enumerated with, in a fixed order. */
int **metricPointers(FontDef &d, int *(&f)[12]) {
  // This order is part of the cache format, for writing and reading alike. Reordering these
  // pointers without changing kCacheMagic would load old caches with their metrics swapped.
  int *p[] = {&d.emHeight, &d.emInc, &d.maxAscender, &d.maxDescender, &d.maxBaselineExt,
              &d.internalLeading, &d.externalLeading, &d.lowerCaseAscent, &d.lowerCaseDescent,
              &d.xHeight, &d.avgCharWidth, &d.maxCharInc};
  for (int i = 0; i < 12; i++) f[i] = p[i];
  return f;
}

void putGlyphs(Writer &w, const SizedFont &sf) {
  for (int32_t v : {sf.boxW, sf.boxH, sf.ascender, sf.descender, sf.baselineExt, sf.avgCharWidth,
                    sf.maxCharInc})
    w.i32(v);
  for (const Glyph &g : sf.glyphs) {
    for (int32_t v : {g.advance, g.left, g.top, g.w, g.h}) w.i32(v);
    // No length is stored for the mask, as w * h gives it. The runs are left out too, since they
    // are made again at the first drawing.
    w.b.append((const char *)g.alpha.data(), g.alpha.size());
  }
}

bool takeGlyphs(Reader &r, SizedFont &sf) {
  int *f[] = {&sf.boxW, &sf.boxH, &sf.ascender, &sf.descender, &sf.baselineExt, &sf.avgCharWidth,
              &sf.maxCharInc};
  for (int *v : f) *v = r.i32();
  for (Glyph &g : sf.glyphs) {
    int32_t *gf[] = {&g.advance, &g.left, &g.top, &g.w, &g.h};
    for (int32_t *v : gf) *v = r.i32();
    // Checked before the allocation: it bounds a mask at 1024 x 1024 bytes and keeps a negative
    // size from turning into a huge size_t.
    if (!r.ok || g.w < 0 || g.h < 0 || g.w > 1024 || g.h > 1024) return r.ok = false;
    g.alpha.assign(size_t(g.w) * size_t(g.h), 0);
    if (!r.take(g.alpha.data(), g.alpha.size())) return false;
  }
  return r.ok;
}

// Returns an empty string when the file is missing, empty or of 64 MiB and more. A read that ends
// early gives a shortened string, which the caller's checksum test is there to reject.
std::string readWhole(const std::string &path) {
  std::string b;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return b;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (64 << 20)) {
    b.resize((size_t)st.st_size);
    size_t got = 0;
    while (got < b.size()) {
      ssize_t n = read(fd, &b[got], b.size() - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    b.resize(got);
  }
  close(fd);
  return b;
}

/* Written beside and renamed over, so that a reader never sees half a cache. */
void writeWhole(const std::string &dir, const std::string &path, const std::string &b) {
  // Makes each folder on the way down: "/a/b" calls mkdir for "/a" and then "/a/b". Results are
  // ignored because a folder that exists already fails too; if one is really lacking, the open
  // below fails.
  for (size_t i = 1; i <= dir.size(); i++)
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0700);
  // The process id keeps two programs that start together from writing into the same temporary
  // file. It lies in the cache's own folder, so the rename stays within one file system and is
  // atomic.
  std::string tmp = path + ".new." + std::to_string((long)getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t put = 0;
  while (put < b.size()) {
    ssize_t n = write(fd, b.data() + put, b.size() - put);
    if (n <= 0) break;
    put += (size_t)n;
  }
  bool whole = put == b.size();
  // A delayed write error may show up only at close, so it counts as well. On a failure the
  // temporary file is removed and the earlier cache stays in place.
  if (close(fd) != 0) whole = false;
  if (!whole || rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

#ifdef ARVOS_HAVE_FREETYPE
/* Fills d's metrics (and a bitmap face's glyphs) from an open face. */
void readOpenFace(FT_Face f, FontDef &d, int pointsTenths, std::unique_ptr<SizedFont> &glyphs) {
  // Tenths of a point to pixels at 96 dpi, rounded: 120 gives (11520 + 360) / 720 = 16, and 100
  // gives 13. If the size cannot be set, available stays false and the face is not offered.
  int nominalPx = (pointsTenths * kDeviceDpi + 360) / 720;
  if (!sizeFace(f, d, nominalPx, nominalPx)) return;
  d.available = true;
  int asc = ceil26(f->size->metrics.ascender);
  int desc = -floor26(f->size->metrics.descender);
  d.maxAscender = asc + d.padTop;
  d.maxDescender = desc + d.padBottom;
  d.maxBaselineExt = d.maxAscender + d.maxDescender;
  // The em leaves out the padding rows, which count as external leading. For an outline face the
  // em is the pixel size: ascent 15 and descent 4 at 16 pixels leave 3 rows of internal leading. A
  // bitmap face's em is its whole unpadded cell, so its internal leading is 0.
  d.emHeight = d.outline ? nominalPx : asc + desc;
  d.internalLeading = std::max(0, asc + desc - d.emHeight);
  d.externalLeading = d.padTop + d.padBottom;
  // The widths and letter heights are measured on really rendered glyphs. For a bitmap face this
  // probe is handed to the caller as the finished font; for an outline face it is dropped.
  auto probe = std::make_unique<SizedFont>();
  probe->def = &d;
  loadGlyphs(f, *probe);
  d.avgCharWidth = probe->avgCharWidth;
  d.maxCharInc = probe->maxCharInc;
  d.emInc = probe->glyphs[int('M')].advance;
  const Glyph &x = probe->glyphs[int('x')];
  d.xHeight = x.top;
  d.lowerCaseAscent = probe->glyphs[int('d')].top;
  // Rows of p below the baseline: a mask 10 rows high whose top is 7 above the baseline reaches 3
  // below it.
  d.lowerCaseDescent = std::max(0, probe->glyphs[int('p')].h - probe->glyphs[int('p')].top);
  if (!d.outline) {
    /* the bitmap face at its only size, as sizedFont makes it */
    probe->ascender = d.maxAscender;
    probe->descender = d.maxDescender;
    probe->avgCharWidth = d.avgCharWidth;
    probe->maxCharInc = d.maxCharInc;
    probe->baselineExt = probe->ascender + probe->descender;
    glyphs = std::move(probe);
  }
}
#endif

/* Fills d's metrics (and a bitmap face's glyphs) from its font file. */
bool readFace(FontDef &d, const Source &s, std::unique_ptr<SizedFont> &glyphs) {
#ifdef ARVOS_HAVE_FREETYPE
  FT_Face f;
  if (!openFace(d, &f)) return false;
  // The return value of readFace says that the file could be opened. Whether the face is usable is
  // told by d.available, which stays false when its size could not be set.
  readOpenFace(f, d, s.pointsTenths, glyphs);
  FT_Done_Face(f);
  return true;
#else
  (void)d;
  (void)s;
  (void)glyphs;
  return false;
#endif
}

/* ---- ARVOS_FONTS: font files and folders after the fixed set ---- */

bool fontFileName(const std::string &name) {
  std::string n = name;
  for (char &c : n) c = char(tolower((unsigned char)c));
  for (const char *ext : {".pcf", ".pcf.gz", ".otb", ".ttf", ".otf"}) {
    size_t e = strlen(ext);
    if (n.size() > e && n.compare(n.size() - e, e, ext) == 0) return true;
  }
  return false;
}

void addFolder(const std::string &dir, std::vector<std::string> &out, int depth) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  // readdir gives names in no fixed order. Sorting keeps the enumeration order, and with it the
  // match numbers, the same from run to run.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // stat follows symbolic links, so a link back to a parent folder would recurse without end.
      // The depth limit stops that eight levels below the listed folder.
      if (depth < 8) addFolder(p, out, depth + 1);
    } else if (S_ISREG(st.st_mode) && fontFileName(n)) {
      out.push_back(p);
    }
  }
}

/* The files of the list in order: a named file as it is, a folder's font
 * files in name order (its folders' in their place). */
std::vector<std::string> fontFiles(const std::string &list) {
  std::vector<std::string> out;
  // One semicolon anywhere makes it the separator, so paths with colons can be listed: "/a:b;/c"
  // gives "/a:b" and "/c". Without one the list splits at colons.
  char sep = list.find(';') != std::string::npos ? ';' : ':';
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(sep, at);
    if (end == std::string::npos) end = list.size();
    std::string p = list.substr(at, end - at);
    at = end + 1;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0) continue;
    // A folder's files are filtered by their extension, whereas a file named directly is taken
    // whatever it is called. If FreeType cannot open it, it simply yields no faces.
    if (S_ISDIR(st.st_mode)) addFolder(p, out, 0);
    else if (S_ISREG(st.st_mode)) out.push_back(p);
  }
  return out;
}

struct Found {
  Source src;
  std::unique_ptr<FontDef> def;
};

/* A found face's record as its source gives it (metrics still to come). */
FontDef &defOf(Found &x) {
  // On the heap, so that pointers to the record stay valid while the Found and the vectors around
  // it move. The match number and the size range are filled in later by buildFontSet.
  x.def = std::make_unique<FontDef>();
  FontDef &d = *x.def;
  d.family = x.src.family;
  d.face = x.src.face;
  d.file = x.src.file;
  d.strike = x.src.strike;
  d.outline = x.src.outline;
  d.fixedPitch = x.src.fixed;
  d.xRes = x.src.xRes;
  d.yRes = x.src.yRes;
  return d;
}

/* The faces of one font file with their metrics: an outline face, or a face
 * per bitmap strike; nothing when the file cannot be read. */
std::vector<Found> readFontFile(const std::string &file) {
  std::vector<Found> out;
#ifdef ARVOS_HAVE_FREETYPE
  FT_Face f;
  std::string bytes;
  if (!openFile(file, &f, bytes)) return out;
  std::string family = f->family_name ? f->family_name : "";
  if (!family.empty() && (FT_IS_SCALABLE(f) || f->num_fixed_sizes > 0)) {
    /* the style as the flags or the style name give it (some bitmap files
     * only name it) */
    std::string style = f->style_name ? f->style_name : "";
    std::string face = family;
    if ((f->style_flags & FT_STYLE_FLAG_BOLD) || style.find("Bold") != std::string::npos)
      face += " Bold";
    if ((f->style_flags & FT_STYLE_FLAG_ITALIC) || style.find("Italic") != std::string::npos ||
        style.find("Oblique") != std::string::npos)
      face += " Italic";
    /* a bitmap file's pitch is its spacing (a cell font may still hold
     * double-width glyphs) */
    bool fixed = FT_IS_FIXED_WIDTH(f);
    BDF_PropertyRec sp;
    // The SPACING property overrules the fixed-width flag when it is present: C and M mean fixed,
    // and another letter such as P means proportional.
    if (FT_Get_BDF_Property(f, "SPACING", &sp) == 0 && sp.type == BDF_PROPERTY_TYPE_ATOM &&
        sp.u.atom)
      fixed = sp.u.atom[0] == 'C' || sp.u.atom[0] == 'c' || sp.u.atom[0] == 'M' ||
              sp.u.atom[0] == 'm';
    // A scalable file gives one face even if it also holds bitmap strikes.
    int strikes = FT_IS_SCALABLE(f) ? 1 : f->num_fixed_sizes;
    for (int i = 0; i < strikes; i++) {
      Found x;
      x.src.family = family;
      x.src.face = face;
      x.src.file = file;
      x.src.outline = FT_IS_SCALABLE(f);
      x.src.fixed = fixed;
      x.src.strike = x.src.outline ? 0 : i;
      x.src.pointsTenths = 120;
      if (!x.src.outline) {
        /* a strike's size at 96 dpi, unless the file names size and resolution */
        int ppem = int((f->available_sizes[i].y_ppem + 32) >> 6);
        // Pixels to tenths of a point, rounded: 16 pixels give 120, and 15 pixels give (10800 +
        // 48) / 96 = 113.
        x.src.pointsTenths = (ppem * 720 + kDeviceDpi / 2) / kDeviceDpi;
        BDF_PropertyRec p;
        // Overwrites v when the file has the property as a positive number; otherwise the value
        // computed or defaulted before the call stands.
        auto number = [&](const char *name, int &v) {
          if (FT_Get_BDF_Property(f, name, &p) != 0) return;
          if (p.type == BDF_PROPERTY_TYPE_INTEGER && p.u.integer > 0) v = p.u.integer;
          if (p.type == BDF_PROPERTY_TYPE_CARDINAL && p.u.cardinal > 0) v = int(p.u.cardinal);
        };
        number("POINT_SIZE", x.src.pointsTenths);
        number("RESOLUTION_X", x.src.xRes);
        number("RESOLUTION_Y", x.src.yRes);
      }
      FontDef &d = defOf(x);
      std::unique_ptr<SizedFont> glyphs;   /* loaded when the font is drawn */
      readOpenFace(f, d, x.src.pointsTenths, glyphs);
      if (d.available) out.push_back(std::move(x));
    }
  }
  FT_Done_Face(f);
#else
  (void)file;
#endif
  return out;
}

void putFound(Writer &w, const Found &x) {
  w.str(x.src.family);
  w.str(x.src.face);
  for (int32_t v : {x.src.strike, x.src.pointsTenths, int32_t(x.src.outline), int32_t(x.src.fixed),
                    x.src.xRes, x.src.yRes})
    w.i32(v);
  int *f[12];
  metricPointers(*x.def, f);
  for (int *v : f) w.i32(*v);
}

bool takeFound(Reader &r, const std::string &file, Found &x) {
  x.src.family = r.str(256);
  x.src.face = r.str(256);
  x.src.file = file;
  x.src.strike = r.i32();
  x.src.pointsTenths = r.i32();
  x.src.outline = r.i32() != 0;
  x.src.fixed = r.i32() != 0;
  x.src.xRes = r.i32();
  x.src.yRes = r.i32();
  FontDef &d = defOf(x);
  int *f[12];
  metricPointers(d, f);
  for (int *v : f) *v = r.i32();
  // The flag is not in the record: readFontFile keeps only faces that could be sized, so a stored
  // one was available.
  d.available = true;
  return r.ok;
}

}  // namespace

/* The check a cache ends with, read at every start, and the name of a
 * font list's cache: two 32-bit lanes over 4-byte words (each step a
 * bijection, so any changed word shows), not a 64-bit multiply per byte,
 * which 32-bit code pays dearly for. */
uint64_t cacheSum(const char *p, size_t n) {
  // The length goes into the start value of b, so inputs that differ only in length start from
  // different states.
  uint32_t a = 2166136261u, b = 0x9E3779B9u ^ (uint32_t)n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint32_t x, y;
    memcpy(&x, p + i, 4);
    memcpy(&y, p + i + 4, 4);
    a = (a ^ x) * 16777619u;
    b = (b ^ y) * 2246822519u;
  }
  // The last 0 to 7 bytes go into lane a one by one; 12 bytes make one 8-byte step and four single
  // ones.
  for (; i < n; i++) a = (a ^ (uint8_t)p[i]) * 16777619u;
  a ^= a >> 15;
  b ^= b >> 13;
  return (uint64_t)a << 32 | (uint32_t)(b * 3266489917u ^ a);
}

std::string fontCacheDir() {
  const char *e = getenv("ARVOS_FONT_CACHE");
  // A set variable wins even when it is empty, and that switches the cache off. The other two
  // count only as absolute paths, so a relative value falls through to the next choice.
  if (e) return e;
  if ((e = getenv("XDG_CACHE_HOME")) && *e == '/') return std::string(e) + "/arvos";
  if ((e = getenv("HOME")) && *e == '/') return std::string(e) + "/.cache/arvos";
  return "";
}

void buildFontSet(FontSetData &out, const std::string &cacheDir, const std::string &extra) {
  out = FontSetData();
  /* a cache per list, so that runs with and without the list keep theirs */
  std::string name = "fontset.cache";
  if (!extra.empty()) {
    char hex[24];
    snprintf(hex, sizeof hex, "%016llx", (unsigned long long)cacheSum(extra.data(), extra.size()));
    name = std::string("fontset-") + hex + ".cache";
  }
  std::string path = cacheDir.empty() ? "" : cacheDir + "/" + name;
  std::string cached = path.empty() ? "" : readWhole(path);
  if (cached.size() >= 8) {
    uint64_t sum;
    memcpy(&sum, cached.data() + cached.size() - 8, 8);
    // The last 8 bytes are the sum over the rest. On a mismatch the buffer is emptied, the
    // Reader's first take fails, and everything is read from the font files.
    if (sum == cacheSum(cached.data(), cached.size() - 8)) cached.resize(cached.size() - 8);
    else cached.clear();
  }
  Reader r(cached);
  char magic[8] = {};
  bool useCache = r.take(magic, 8) && !memcmp(magic, kCacheMagic, 8) &&
                  r.u32() == sizeof kSpecs / sizeof kSpecs[0];
  bool allCached = true;
  Writer w;
  w.b.append(kCacheMagic, 8);
  w.u32(sizeof kSpecs / sizeof kSpecs[0]);
  // Numbers follow the position in the table and count unavailable faces too, so a missing font
  // file does not shift the ones behind it. The 11 fixed entries take 1 to 11, and faces from the
  // extra list start at 12.
  uint32_t match = 1;
  for (const Spec &s : kSpecs) {
    auto d = std::make_unique<FontDef>();
    d->family = s.family;
    d->face = s.face;
    d->file = fileOf(s);
    d->strike = s.strike;
    d->outline = s.outline;
    d->fixedPitch = s.fixed;
    d->padTop = s.padTop;
    d->padBottom = s.padBottom;
    d->match = match++;
    d->nominalTenths = s.pointsTenths;
    // An outline face offers 1 to 720 points, in tenths; a bitmap face has just its own size.
    d->minTenths = s.outline ? 10 : s.pointsTenths;
    d->maxTenths = s.outline ? 7200 : s.pointsTenths;
    Identity id = identityOf(s);
    std::unique_ptr<SizedFont> glyphs;
    bool fromCache = false;
    if (useCache && sameIdentity(r, id)) {
      d->available = r.i32() != 0;
      int *f[12];
      metricPointers(*d, f);
      for (int *v : f) *v = r.i32();
      int32_t hasGlyphs = r.i32();
      if (hasGlyphs == 1) {
        glyphs = std::make_unique<SizedFont>();
        glyphs->def = d.get();
        if (!takeGlyphs(r, *glyphs)) glyphs.reset();
      }
      // Glyphs must be there exactly when the face is an available bitmap one. An entry that
      // breaks this is treated as a mismatch even if its bytes could be read.
      fromCache = r.ok && (hasGlyphs == 1) == (d->available && !d->outline);
    }
    if (!fromCache) {
      /* a face whose entry does not fit: read it, and every later entry too
       * (the file is read in order) */
      useCache = false;
      allCached = false;
      // Undoes what a partly accepted entry may have set. readOpenFace sets the flag again if the
      // face can be sized.
      d->available = false;
      glyphs.reset();
      readFace(*d, sourceOf(s), glyphs);
    }
    putIdentity(w, id);
    w.i32(d->available);
    int *f[12];
    metricPointers(*d, f);
    for (int *v : f) w.i32(*v);
    w.i32(glyphs ? 1 : 0);
    if (glyphs) {
      putGlyphs(w, *glyphs);
      // sizedFont looks bitmap faces up under a box of 0 x 0, so this key lets the first drawing
      // find the glyphs without opening the font file.
      out.sized.emplace(std::make_tuple(d.get(), 0, 0), std::move(glyphs));
    }
    // An unavailable face is kept in defs but not in set, so it is not enumerated although it has
    // used up a match number.
    if (d->available) out.set.push_back(d.get());
    out.defs.push_back(std::move(d));
  }
  std::vector<std::string> files = fontFiles(extra);
  w.u32(uint32_t(files.size()));
  // A file added to or removed from a listed folder changes the count, and then the part for the
  // extra files is not taken from the cache. The fixed faces already accepted stay.
  if (useCache && r.u32() != files.size()) useCache = false;
  for (const std::string &file : files) {
    Identity id = fileIdentity(file);
    std::vector<Found> found;
    bool fromCache = false;
    if (useCache && sameIdentity(r, id)) {
      uint32_t n = r.u32();
      for (uint32_t i = 0; r.ok && i < n && i < 4096; i++) {
        Found x;
        if (takeFound(r, file, x)) found.push_back(std::move(x));
      }
      // A short record or a count above the 4096 limit leaves found smaller than n, and the file
      // is read afresh.
      fromCache = r.ok && found.size() == n;
    }
    if (!fromCache) {
      useCache = false;
      allCached = false;
      found = readFontFile(file);
    }
    putIdentity(w, id);
    w.u32(uint32_t(found.size()));
    for (Found &x : found) {
      putFound(w, x);
      x.def->match = match++;
      x.def->nominalTenths = x.src.pointsTenths;
      x.def->minTenths = x.src.outline ? 10 : x.src.pointsTenths;
      x.def->maxTenths = x.src.outline ? 7200 : x.src.pointsTenths;
      out.set.push_back(x.def.get());
      out.defs.push_back(std::move(x.def));
    }
  }
  // Bytes left over after the last entry also count as a misfit, so the cache is then rewritten.
  out.fromCache = allCached && r.at == cached.size();
  if (!out.fromCache && !path.empty()) {
    uint64_t sum = cacheSum(w.b.data(), w.b.size());
    w.b.append((const char *)&sum, 8);
    writeWhole(cacheDir, path, w.b);
  }
}

namespace {

void ensureSet() {
  static std::once_flag once;
  // Threads that arrive during the build wait for it. The environment is read this one time, so a
  // later change of ARVOS_FONTS or of the cache folder has no effect in the process.
  std::call_once(once, [] {
    const char *extra = getenv("ARVOS_FONTS");
    buildFontSet(g_data, fontCacheDir(), extra ? extra : "");
  });
}

}  // namespace

const std::vector<const FontDef *> &fontSet() {
  ensureSet();
  return g_data.set;
}

const FontDef *findFontByMatch(uint32_t match) {
  for (const FontDef *d : fontSet())
    if (d->match == match) return d;
  return nullptr;
}

std::vector<const FontDef *> findFontsByFace(const char *face) {
  std::vector<const FontDef *> out;
  // A null or empty name matches the whole set. A bitmap name gives one entry per available size,
  // so "Terminal" can give three.
  for (const FontDef *d : fontSet())
    if (!face || !*face || strcasecmp(d->face.c_str(), face) == 0) out.push_back(d);
  return out;
}

const SizedFont *sizedFont(const FontDef *def, int boxW, int boxH) {
  if (!def) return nullptr;
  ensureSet();
  if (!def->outline) boxW = boxH = 0;
  // A missing height becomes the nominal pixel size and a missing width copies the height: for a
  // face of 120 tenths, (0, 24) becomes 24 x 24 and (10, 0) becomes 10 x 16. This comes before the
  // key is made, so equal results share one entry.
  if (def->outline && (boxW <= 0 || boxH <= 0)) {
    int px = (def->nominalTenths * kDeviceDpi + 360) / 720;
    if (boxH <= 0) boxH = px;
    if (boxW <= 0) boxW = boxH;
  }
  // Held through rendering and insert, so two callers asking for the same new size do not build it
  // twice, and the shared FreeType library is not used by two renderings at once.
  std::lock_guard<std::mutex> g(g_lock);
  auto key = std::make_tuple(def, boxW, boxH);
  auto it = g_data.sized.find(key);
  if (it != g_data.sized.end()) return it->second.get();
  auto sf = std::make_unique<SizedFont>();
  sf->def = def;
  sf->boxW = boxW;
  sf->boxH = boxH;
#ifdef ARVOS_HAVE_FREETYPE
  FT_Face f;
  // Failures are not stored: the caller gets null, and a later call tries the file again.
  if (!openFace(*def, &f)) return nullptr;
  if (!sizeFace(f, *def, boxW, boxH)) {
    FT_Done_Face(f);
    return nullptr;
  }
  loadGlyphs(f, *sf);
  if (def->outline) {
    sf->ascender = ceil26(f->size->metrics.ascender);
    sf->descender = -floor26(f->size->metrics.descender);
  } else {
    // Takes the enumerated metrics, padding included, in place of those just measured, so a bitmap
    // font rendered here agrees with what the face list reports.
    sf->ascender = def->maxAscender;
    sf->descender = def->maxDescender;
    sf->avgCharWidth = def->avgCharWidth;
    sf->maxCharInc = def->maxCharInc;
  }
  sf->baselineExt = sf->ascender + sf->descender;
  FT_Done_Face(f);
#endif
  // Taken before the move. The map owns the font through a pointer and entries are not removed, so
  // the address stays good as the map grows.
  const SizedFont *out = sf.get();
  g_data.sized.emplace(key, std::move(sf));
  return out;
}

}  // namespace arvos_gpi
