/* GX frames, controls, menus, accelerator tables and the clipboard. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"
#include "gx_frame.h"   /* the frame class and its controls, scroll bars, switch list */
#include "gx_menu.h"    /* menus, accelerator tables, the clipboard */
