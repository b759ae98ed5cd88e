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

struct MenuStore;
struct AccelStore;

/* What chooseWindowFont is asked for (part of the status and message
 * lines' records; the window-writing built-in makes one of its own). */
struct FontRequest {
  const char *face;          /* NULL counts as the empty name */
  uint16_t mode;             /* FONTREQ_PIXELS: height and width in pixels */
  int16_t height;            /* maximum baseline extent wanted (pixels) */
  int16_t width;             /* average character width wanted (pixels) */
  int16_t points;            /* tenths of a point (FONTREQ_POINTS); 0 is 12.0 */
};
enum : uint16_t { FONTREQ_POINTS = 0, FONTREQ_PIXELS = 1 };

/* The logical font id chooseWindowFont (re)creates and selects. */
enum { CHOOSE_FONT_LCID = 1 };

/* The help manager's tables the menu help lives in: a HELPTABLE of 8-byte
 * entries ended by window id 0 (at most 36 in use in the host's 296-byte
 * block), each pointing at a HELPSUBTABLE (u16 2, then id / panel pairs,
 * then two zero words). */
#pragma pack(push, 2)
struct HelpTableEntry {
  uint16_t windowId;
  uint32_t subtable;         /* address of a HELPSUBTABLE */
  uint16_t extendedPanel;
};
#pragma pack(pop)
static_assert(sizeof(HelpTableEntry) == 8, "HELPTABLE entries are 8 bytes");
enum { HELPTABLE_MAX_ENTRIES = 36 };

extern "C" {
/* 0 when a font was chosen and selected (or the system lists none), 1
 * when the font list could not be allocated. */
uint16_t chooseWindowFont(uint32_t window, uint32_t ps, const FontRequest *request);

/* Window-system values by index: 0 and *value set when the index is
 * known (7 and 8 leave *value as it was), 1 otherwise. */
int16_t win_queryInfo(EditInstance *inst, int16_t index, uint32_t *value);
WOLQ_API int16_t KtkGetGXInfo(uint32_t window, int16_t index, uint32_t *value);

/* Records a circle of the current view's file: 0, 1 without a current
 * file, or the measuring error. */
int32_t circle_record(EditInstance *inst, int16_t kind, int32_t firstLine, int32_t lastLine,
                      int16_t firstColumn, int16_t lastColumn, uint32_t colour,
                      uint32_t secondColour);

/* ---- menus (menus.cpp): 0 done, 1 failed ---- */
WOLQ_API uint16_t BuildSubMenu(const char *menu, uint32_t window, uint16_t submenu,
                               const char *text, const char *command, uint16_t style,
                               uint16_t attribute, uint16_t helpPanel, MenuStore *store);
WOLQ_API uint16_t BuildMenuItem(const char *menu, uint32_t window, uint16_t submenu,
                                uint16_t item, const char *text, const char *command,
                                uint16_t style, uint16_t attribute, uint16_t helpPanel,
                                MenuStore *store);
WOLQ_API uint16_t ShowMenu(const char *menu, uint32_t window, uint16_t submenu, MenuStore *store,
                           uint16_t mode);
WOLQ_API char *QueryUserString(const char *menu, uint32_t window, uint16_t id, char *result,
                               MenuStore *store);
WOLQ_API uint16_t DeleteMenu(const char *menu, uint32_t window, uint16_t submenu, uint16_t item,
                             uint16_t keep, MenuStore *store);
WOLQ_API uint16_t DeleteAllMenus(uint32_t window, MenuStore *store);
WOLQ_API uint16_t AddHelpSubTable(HelpTableEntry *table, void *subtable, uint32_t appWindow,
                                  uint16_t windowId, uint32_t helpInstance);
WOLQ_API uint16_t DeleteHelpSubTable(HelpTableEntry *table, uint16_t windowId,
                                     uint32_t helpInstance);

/* ---- accelerator tables (accel.cpp): 0 done, 1 failed ---- */
/* Command strings are kept to ACCEL_COMMAND_MAX characters, so a result of
 * ACCEL_COMMAND_MAX + 1 bytes always holds one. */
enum { ACCEL_COMMAND_MAX = 1599 };
WOLQ_API uint16_t BuildAccelTable(const char *table, const char *command, uint32_t window,
                                  uint16_t flags, uint16_t key, uint16_t commandId,
                                  AccelStore *store);
WOLQ_API uint16_t ActivateAccelTable(const char *table, uint32_t window, uint32_t anchor,
                                     AccelStore *store);
WOLQ_API char *QueryAccelTableString(const char *table, uint32_t window, uint16_t commandId,
                                     char *result, AccelStore *store);
WOLQ_API uint16_t DeleteAccelTable(const char *table, uint32_t window, AccelStore *store);
}
