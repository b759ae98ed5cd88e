/* The GX window system and graphics as the libraries see them. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"   /* handles, points, rectangles, MPARAM, message numbers */
#include "gx_win.h"     /* windows, classes, messages, timers, focus, input */
#include "gx_gpi.h"     /* presentation spaces, fonts, text, regions, bitmaps */
#include "gx_ctl.h"     /* frames, controls, menus, accelerators, clipboard */
#include "gx_res.h"     /* pointers, string tables, the message box */
#include "gx_drag.h"    /* direct manipulation */
#include "gx_spl.h"     /* spooler, printer contexts, metafiles */
