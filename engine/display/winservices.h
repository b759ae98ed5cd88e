/* The window services the macro built-ins reach: window-system values of
 * an edit window, the circle highlight, the fixed-cell font choice, and the
 * menu and accelerator stores kept per edit window. Menus and accelerator
 * tables are exported for other programs as well; each takes the
 * instance's stores as its last argument.
 * Layer: engine, window side. */
#pragma once
#include <stdint.h>
#include "engine/wolq_api.h"

struct EditInstance;
struct InstStores;

/* What chooseWindowFont is asked for. */
struct FontRequest {
  const char *face;          /* NULL: any face */
  uint16_t mode;             /* FONTREQ_PIXELS: height and width in pixels */
  uint16_t height;
  uint16_t width;
  uint16_t points;           /* tenths of a point (FONTREQ_POINTS) */
};
enum : uint16_t { FONTREQ_PIXELS = 0, FONTREQ_POINTS = 1 };

/* The local font id the presentation space now uses for the best-scoring
 * font, 0 when none is available. */
enum { CHOOSE_FONT_LCID = 7 };

extern "C" {
int32_t chooseWindowFont(uint32_t window, uint32_t ps, const FontRequest *request);

/* Window-system values by index: 0 and *value set when the index is
 * known (7 and 8 leave *value as it was), 1 otherwise. */
int16_t win_queryInfo(EditInstance *inst, int16_t index, uint32_t *value);
WOLQ_API int16_t KtkGetGXInfo(uint32_t window, int16_t index, uint32_t *value);

/* Records a circle of the current view's file: 0, 1 without a current
 * file, or the measuring error. */
int32_t circle_record(EditInstance *inst, int16_t kind, int32_t firstLine, int32_t lastLine,
                      int16_t firstColumn, int16_t lastColumn, uint32_t colour,
                      uint32_t secondColour);

/* ---- menus ---- */
WOLQ_API int16_t BuildSubMenu(const char *menu, uint32_t window, int16_t submenu,
                              const char *text, const char *command, int16_t style,
                              uint16_t attribute, uint16_t value, InstStores *store);
WOLQ_API int16_t BuildMenuItem(const char *menu, uint32_t window, int16_t submenu, int16_t item,
                               const char *text, const char *command, int16_t style,
                               uint16_t attribute, uint16_t value, InstStores *store);
WOLQ_API int16_t ShowMenu(const char *menu, uint32_t window, int16_t submenu, InstStores *store,
                          int16_t kind);
WOLQ_API int16_t DeleteMenu(const char *menu, uint32_t window, int16_t submenu, int16_t item,
                            int16_t flag, InstStores *store);
WOLQ_API char *QueryUserString(const char *menu, uint32_t window, int16_t id, char *buffer,
                               InstStores *store);
WOLQ_API int16_t DeleteAllMenus(InstStores *store);

/* ---- accelerator tables ---- */
WOLQ_API int16_t BuildAccelTable(const char *table, const char *command, uint32_t window,
                                 uint16_t flags, uint16_t key, uint16_t commandId,
                                 InstStores *store);
WOLQ_API int16_t ActivateAccelTable(const char *table, uint32_t window, uint32_t anchor,
                                    InstStores *store);
WOLQ_API char *QueryAccelTableString(const char *table, uint32_t window, int16_t commandId,
                                     char *buffer, InstStores *store);
WOLQ_API int16_t DeleteAccelTable(const char *table, uint32_t window, InstStores *store);
}
