/* Shared inside the graphics part of the layer: the one graphics lock, the
 * window targets (backing rasters of top-level windows) and the last-error
 * hand-off to the window core. */
#pragma once
#include <mutex>

#include "fontset.h"
#include "gx.h"
#include "raster.h"

namespace gx {
void setError(ULONG err);   /* the window core's per-anchor-block last error */
}

namespace arvos_gpi {

extern std::recursive_mutex g_gpiLock;

inline void gpiSetError(ULONG err) { gx::setError(err); }

/* The raster, origin and visible clip of a window: its top-level ancestor's
 * backing raster, the window's offset in it, and what of the window is not
 * covered (ancestors clip; siblings and children clip when the styles ask). */
bool windowTarget(HWND hwnd, Target &t);
/* The window's own rectangle in its target raster. */
Rect windowBounds(HWND hwnd, const Target &t);
/* Presentation spaces of a window that is destroyed. */
void forgetWindowPs(HWND hwnd);
bool psRaster(HPS hps, Target &t);
const FontDef *defaultFont();

}  // namespace arvos_gpi
