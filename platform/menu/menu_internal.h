/* Internals of the menus part: the parsed form of a binary menu template
 * and the set-up calls the parts of this folder make at load time.
 * The parser reads through a bounded cursor and never past the length a
 * level states (nor past the top level's length); see gx_menu.h for the
 * layout. Nothing outside platform/menu/ includes this header. */
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "gx_menu.h"
#include "gx_win.h"

namespace gx {
void setError(ULONG err);   /* the window core's: on the calling thread's anchor block */
}

namespace gxmenu {

struct TemplateLevel;

struct TemplateItem {
  USHORT style = 0;
  USHORT attr = 0;
  USHORT id = 0;
  std::string text;
  std::unique_ptr<TemplateLevel> sub;   /* set exactly when style has MIS_SUBMENU */
};

struct TemplateLevel {
  USHORT codepage = 0;
  std::vector<TemplateItem> items;
};

/* Parses a template of at most cbMax bytes (the top level's own length
 * bounds it further). Null for a refused template. */
std::unique_ptr<TemplateLevel> parseTemplate(const void *p, size_t cbMax);

/* Accelerator hooks for the core (accel.cpp). */
void accelTake(PQMSG pqmsg);
BOOL32 accelDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pmr);
void accelWindowGone(HWND hwnd);

}  // namespace gxmenu
