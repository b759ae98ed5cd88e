/* Small helpers of the window side: text attributes to and from system
 * colours, the calling thread's anchor value, a whole-window fill and the
 * conversion between plain clipboard text and the engine's shared text
 * block. None keeps state; any thread may call them. */
#include <string.h>

#include "engine/display/display.h"
#include "arvos.h"
#include "gx.h"

namespace {

/* RGB of the 16 attributes, used to classify colours. */
const uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x99, 0x00, 0x99}, {0x99, 0x99, 0x00}, {0xCC, 0xCC, 0xCC},
    {0x80, 0x80, 0x80}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}};

const int32_t kColorOfAttr[16] = {CLR_BLACK,     CLR_DARKBLUE, CLR_DARKGREEN, CLR_DARKCYAN,
                                  CLR_DARKRED,   CLR_DARKPINK, CLR_BROWN,     CLR_PALEGRAY,
                                  CLR_DARKGRAY,  CLR_BLUE,     CLR_GREEN,     CLR_CYAN,
                                  CLR_RED,       CLR_PINK,     CLR_YELLOW,    CLR_WHITE};

enum { CLIP_HEADER = 32, CLIP_FORMAT = 19 };

void *allocShared(uint32_t size) {
  PVOID base = nullptr;
  if (DosAllocSharedMem(&base, nullptr, size,
                        MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_GIVEABLE | MOBJ_GETTABLE) != 0)
    return nullptr;
  return base;
}

}  // namespace

extern "C" {

WOLQ_API int32_t ColorIndexFromAttr(uint32_t ps, uint16_t attr) {
  (void)ps;
  return attr < 16 ? kColorOfAttr[attr] : CLR_DARKBLUE;
}

WOLQ_API uint16_t ColorIndexFromRGB(uint32_t rgb) {
  int32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int32_t best = 24576;
  uint16_t result = 0;
  for (int a = 15; a >= 0; a--) {
    int32_t dr = r - kPalette[a][0], dg = g - kPalette[a][1], db = b - kPalette[a][2];
    if (dr * dr > 16384 || dg * dg > 16384 || db * db > 16384) continue;
    int32_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      result = (uint16_t)a;
    }
  }
  return result;
}

WOLQ_API uint32_t TheHAB(void) {
  ThreadInfo *tib = nullptr;
  ProcessInfo *pib = nullptr;
  DosGetInfoBlocks(&tib, &pib);
  uint32_t tid = tib ? (uint32_t)tib->tid : 0, pid = pib ? (uint32_t)pib->pid : 0;
  return (tid << 16) | (pid & 0xFFFF);
}

WOLQ_API int32_t PaintWindow(uint32_t ps, uint32_t window, uint16_t attr) {
  RECTL r{};
  WinQueryWindowRect(window, &r);
  return WinFillRect(ps, &r, ColorIndexFromAttr(ps, attr));
}

/* The block's two size words are 16 bits: a text that does not fit them
 * gives no block rather than a short one. */
WOLQ_API void *ClipboardCopy(const char *source, uint32_t mode) {
  if (!source) return nullptr;
  if (mode == 0) {
    uint32_t n = (uint32_t)strlen(source);
    if (n == 0 || n + CLIP_HEADER > 0xFFFF) return nullptr;
    auto *block = (uint8_t *)allocShared(n + CLIP_HEADER);
    if (!block) return nullptr;
    memset(block, 0, CLIP_HEADER);
    uint16_t size = (uint16_t)(n + CLIP_HEADER), len = (uint16_t)n, format = CLIP_FORMAT;
    memcpy(block, &size, 2);
    memcpy(block + 2, &len, 2);
    memcpy(block + 4, &format, 2);
    memcpy(block + CLIP_HEADER, source, n);
    return block;
  }
  uint16_t len;
  memcpy(&len, source + 2, 2);
  auto *text = (char *)allocShared((uint32_t)len + 1);
  if (!text) return nullptr;
  memcpy(text, source + CLIP_HEADER, len);
  text[len] = 0;
  return text;
}

}  /* extern "C" */
