/* The engine library's resources: its string table and its pointers, which
 * the layer finds in the library by name, and the frame's four button
 * bitmaps, registered with the graphics part on first use. */
#include <mutex>
#include <string.h>

#include "engine/display/editwin.h"

/* The string table is the engine's one table (engine/store/strings.cpp). */
#include "engine/store/modlookup.h"

namespace {

/* An icon of a sheet of text (1008) and a drag pointer (1009), 16 x 16. */
ULONG g_iconPixels[16 * 16];
ULONG g_dragPixels[16 * 16];

struct PixelsInit {
  PixelsInit() {
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        bool edge = x == 2 || x == 13 || y == 0 || y == 15;
        bool line = x > 3 && x < 12 && y % 3 == 1;
        g_iconPixels[y * 16 + x] = edge || line ? 0x000000 : 0xFFFFFF;
        g_dragPixels[y * 16 + x] = (x + y < 12 && x < 8 && y < 8) ? 0x000000 : 0xFFFFFF;
      }
  }
} g_pixelsInit;

/* Button faces: an arrow left (button 45) and right (button 44), each
 * pressed (dark) and normal. */
void buttonFace(ULONG *px, int cx, int cy, bool left, bool pressed) {
  for (int y = 0; y < cy; y++)
    for (int x = 0; x < cx; x++) {
      int mid = cy / 2, dy = y > mid ? y - mid : mid - y;
      int tip = left ? x : cx - 1 - x;
      bool arrow = tip >= 2 && tip <= cx - 3 && dy <= (tip - 2) / 2 + 1 && dy * 2 <= tip;
      px[y * cx + x] = arrow ? 0x000000 : pressed ? 0x808080 : 0xC0C0C0;
    }
}

}  // namespace

extern "C" WOLQ_API const ArvosPointerRes arvos_pointers[] = {
    {PTR_ICON, 16, 16, 8, 8, g_iconPixels},
    {PTR_DRAG, 16, 16, 0, 15, g_dragPixels},
    {0, 0, 0, 0, 0, nullptr}};

uint32_t engine_moduleHandle() {
  HMODULE mod = 0;
  if (DosQueryModuleHandle(ENGINE_MODULE_NAME, &mod) == NO_ERROR) return mod;
  /* linked in directly rather than loaded by name: make the loader know it */
  char fail[16];
  if (DosLoadModule(fail, sizeof fail, ENGINE_MODULE_NAME, &mod) == NO_ERROR) return mod;
  return 0;
}

const char *engineString(uint16_t id) { return res_text(id); }

void engine_registerBitmaps() {
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE mod = g_engineModule ? g_engineModule : engine_moduleHandle();
    if (!mod) return;
    int cx = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) / 2;
    int cy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 1;
    if (cx < 4) cx = 4;
    static ULONG faces[4][64 * 64];
    if (cx > 64 || cy > 64) cx = cy = 64;
    const struct { ULONG id; bool left, pressed; } kinds[] = {
        {BMP_LEFT_PRESSED, true, true}, {BMP_LEFT, true, false},
        {BMP_RIGHT_PRESSED, false, true}, {BMP_RIGHT, false, false}};
    for (int i = 0; i < 4; i++) {
      buttonFace(faces[i], cx, cy, kinds[i].left, kinds[i].pressed);
      arvos_registerBitmap(mod, kinds[i].id, cx, cy, faces[i]);
    }
  });
}
