/* What ZYP.KX's font commands need that no built-in gives: the window's
 * font and colours from a font request of the Style dialog or the Fonts
 * page ("PROCESSFONTREQUEST"), from a named style of the library's profile
 * ("PROCESS_STYLE", "CHANGESTYLE"), the answer to "RENDERCONFIG W 6 M", and
 * the stored font (application "ZYP", key "FONT") that every new window
 * starts with. Called by dynalink32 on the window's interpreter thread.
 *
 * Font texts: face "." size part "." attributes ... with the size part
 * "DD" decipoints "HH" height "WW" width and "BB" for a bitmap font; an old
 * stored style has a bare size in decipoints. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/zyp.h"

namespace {

struct Font {
  std::string face;
  uint32_t size = 0, height = 0, width = 0;
  bool bitmap = false;
  long attributes = 0;
};

struct Fonts {
  std::mutex mu;
  std::map<HWND, std::string> inForce;   /* stored form of the font applied */
  bool haveDefault = false;
  int defaultColour = 0;
};
Fonts &F() {
  static Fonts &f = *new Fonts;
  return f;
}

const HostFieldCalls &E() { return host_fieldCalls(); }
/* what the font commands cannot do without */
bool usable() { return E().registerFont && E().query && E().set; }

std::vector<std::string> dots(const std::string &t) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t d = t.find('.', at);
    out.push_back(t.substr(at, d == std::string::npos ? d : d - at));
    if (d == std::string::npos) return out;
    at = d + 1;
  }
}

bool number(const std::string &s, long lo, long hi, long &v) {
  return host_decimal(s, v) && v >= lo && v <= hi;
}

/* The size part: "DD" size "HH" height "WW" width ["BB"], or a bare size. */
bool sizePart(const std::string &s, Font &f) {
  long v = 0;
  if (number(s, 1, 65535, v)) {
    f.size = (uint32_t)v;
    return true;
  }
  unsigned size = 0, h = 0, w = 0;
  int used = 0;
  if (sscanf(s.c_str(), "DD%uHH%uWW%u%n", &size, &h, &w, &used) != 3) return false;
  std::string rest = s.substr((size_t)used);
  if (!rest.empty() && rest != "BB") return false;
  if (size == 0 || size > 65535 || h > 32767 || w > 32767) return false;
  f.size = size;
  f.height = h;
  f.width = w;
  f.bitmap = !rest.empty();
  return true;
}

std::string storedForm(const Font &f, int fg, int bg) {
  char t[400];
  snprintf(t, sizeof t, "%s.DD%uHH%uWW%u%s.%ld.%d.%d", f.face.c_str(), f.size, f.height, f.width,
           f.bitmap ? "BB" : "", f.attributes, fg, bg);
  return t;
}

int colourOf(HWND client) {
  int32_t v = 0;
  if (!usable() || E().query(client, 20, 0, &v) != 3) return 0;
  return v & 0xFF;
}

/* The window's font becomes f (its current file's, as the font field does). */
bool applyFont(HWND client, const Font &f) {
  if (!usable() || f.face.empty() || f.face.size() > 255) return false;
  uint8_t face[258];
  face[0] = (uint8_t)f.face.size();
  face[1] = 0;
  memcpy(face + 2, f.face.data(), f.face.size());
  int16_t id = E().registerFont(client, face, (uint16_t)(f.size / 10), (int16_t)f.height,
                                (int16_t)f.width, (uint16_t)f.attributes);
  if (id <= 0) return false;
  E().set(client, 38, 0, id);
  return true;
}

void noteDefault(HWND client) {
  Fonts &s = F();
  if (s.haveDefault) return;
  s.defaultColour = colourOf(client);
  s.haveDefault = true;
}

/* The default font of a window without profile, in the stored form. */
std::string defaultFont(HWND client, int colour) {
  Font f;
  HPS ps = WinGetPS(client);
  FONTMETRICS m;
  if (ps && GpiQueryFontMetrics(ps, sizeof m, &m)) {
    f.face.assign(m.faceName, strnlen(m.faceName, FACESIZE));
    f.size = (uint32_t)m.nominalPointSize;
    f.bitmap = !(m.definition & FM_DEFN_OUTLINE);
    if (f.bitmap && (m.type & FM_TYPE_FIXED)) {
      f.height = (uint32_t)m.maxBaselineExtent;
      f.width = (uint32_t)m.maxCharIncrement;
    }
  }
  if (ps) WinReleasePS(ps);
  return storedForm(f, colour & 15, (colour >> 4) & 15);
}

/* Applies a stored form or a request's first fields: face, size part,
 * attributes; colours when asked. false for a damaged text. */
bool applyText(HWND client, const std::vector<std::string> &parts, int fgAt, bool colours,
               Font &f, int &fg, int &bg) {
  if ((int)parts.size() < fgAt + 2 || parts[0].empty()) return false;
  f.face = parts[0];
  long attrs = 0, a = 0, b = 0;
  if (!sizePart(parts[1], f) || !number(parts[2], 0, 0xFFFF, attrs) ||
      !number(parts[(size_t)fgAt], 0, 15, a) || !number(parts[(size_t)fgAt + 1], 0, 15, b))
    return false;
  f.attributes = attrs;
  fg = (int)a;
  bg = (int)b;
  if (!applyFont(client, f)) return false;
  int colour = colourOf(client);
  if (colours) E().set(client, 20, 0, fg | bg << 4);
  else fg = colour & 15, bg = (colour >> 4) & 15;
  return true;
}

std::string argText(const char *text, uint32_t len) {
  std::string t = text ? std::string(text, strnlen(text, len)) : std::string();
  size_t a = t.find_first_not_of(' ');
  size_t b = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

}  // namespace

/* "PROCESSFONTREQUEST face.size.attributes.save.style.fg.bg": the font
 * (from the Style dialog, style 1, also the colours) becomes the window's;
 * save 1 stores it as the font new windows start with. */
extern "C" __attribute__((visibility("default"))) uint32_t ZypFontRequest(HWND client,
                                                                         const char *text,
                                                                         uint32_t len) {
  std::vector<std::string> p = dots(argText(text, len));
  long save = 0, style = 0;
  if (p.size() != 7 || !number(p[3], 0, 1, save) || !number(p[4], 0, 1, style)) return 1;
  std::vector<std::string> font = {p[0], p[1], p[2], p[5], p[6]};
  std::lock_guard<std::mutex> g(F().mu);
  noteDefault(client);
  Font f;
  int fg = 0, bg = 0;
  if (!applyText(client, font, 3, style == 1, f, fg, bg)) return 1;
  std::string stored = storedForm(f, fg, bg);
  F().inForce[client] = stored;
  if (save) {
    HINI ini = host_profileOf(client);
    if (!ini) return 1;
    PrfWriteProfileString(ini, "ZYP", "FONT", stored.c_str());
    /* new windows take their colours from the text colour's key */
    if (style == 1) PrfWriteProfileString(ini, "ZYP", "CONFIG4", std::to_string(fg | bg << 4).c_str());
  }
  return 0;
}

/* "PROCESS_STYLE N", "CHANGESTYLE N": style N of the profile's "Style"
 * becomes the window's font and colours; an unknown or damaged style changes
 * nothing. */
extern "C" __attribute__((visibility("default"))) uint32_t ZypApplyStyle(HWND client,
                                                                        const char *text,
                                                                        uint32_t len) {
  std::string name = argText(text, len);
  HINI ini = host_profileOf(client);
  if (name.empty() || !ini) return 1;
  char value[261] = {};
  ULONG got = 260;
  if (!PrfQueryProfileData(ini, "Style", name.c_str(), value, &got)) return 1;
  value[got < 260 ? got : 260] = 0;
  std::lock_guard<std::mutex> g(F().mu);
  noteDefault(client);
  Font f;
  int fg = 0, bg = 0;
  if (!applyText(client, dots(value), 3, true, f, fg, bg)) return 1;
  F().inForce[client] = storedForm(f, fg, bg);
  return 0;
}

/* A new window starts with the stored font. */
void zyp_fontStart(HWND client, HINI ini) {
  std::lock_guard<std::mutex> g(F().mu);
  noteDefault(client);
  F().inForce.erase(client);
  char value[300] = {};
  if (!ini || !PrfQueryProfileString(ini, "ZYP", "FONT", nullptr, value, sizeof value) || !value[0])
    return;
  Font f;
  int fg = 0, bg = 0;
  std::vector<std::string> parts = dots(value);
  if (applyText(client, parts, 3, false, f, fg, bg)) F().inForce[client] = storedForm(f, fg, bg);
}

/* "RENDERCONFIG W 6 M": the font, attributes and text colour, mode 2 in
 * force, mode 1 of a window without profile, to page W as command 13. */
void zyp_fontRender(HWND client, HWND page, unsigned long mode) {
  std::string text;
  {
    std::lock_guard<std::mutex> g(F().mu);
    noteDefault(client);
    int colour = mode == 1 ? F().defaultColour : colourOf(client);
    auto it = F().inForce.find(client);
    if (mode != 1 && it != F().inForce.end()) {
      /* the colours in force, not those of the last request */
      std::vector<std::string> p = dots(it->second);
      if (p.size() >= 5) p[p.size() - 2] = std::to_string(colour & 15), p.back() = std::to_string((colour >> 4) & 15);
      for (size_t i = 0; i < p.size(); i++) text += (i ? "." : "") + p[i];
    } else {
      text = defaultFont(client, colour);
    }
  }
  WinSendMsg(page, WM_COMMAND, (MPARAM)13, MP_FROMPTR(text.c_str()));
}

/* A window run by the library's Style dialog procedure (the Style dialog
 * or the Fonts page). */
bool zyp_isStyleWindow(HWND w) {
  PFN proc = nullptr;
  if (!host_proc(g_host.dialogs, "KRESStyleDlgProc", proc)) return false;
  return (void *)WinQueryWindowPtr(w, QWP_PFNWP) == (void *)proc;
}
