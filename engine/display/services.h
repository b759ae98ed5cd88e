/* The window services the editing operations call: metrics, coordinate
 * mapping, scrolling, window size, drag feedback and the numbered window
 * queries. The window side defines them; until it does, engine/display/
 * weak_stubs.cpp gives their least forms over font 1 (8 x 16 pixel cells,
 * every line one height).
 * Layer: engine, window side (included through engine/display/display.h's
 * users; needs the text store's records). */
#pragma once
#include <stdint.h>
#include "engine/store/file_record.h"
#include "engine/store/heap.h"
#include "engine/wolq_api.h"

struct EditInstance;
struct DisplayState;

/* The edit window's word-4 record (display.h). */
struct EditWindowWords;

/* The scroll events the window thread queues for the interpreter. */
enum : uint16_t {
  IQ_CALLPROC = 0x130B,
  IQ_LINEUP = 0x1320, IQ_LINEDOWN = 0x1321, IQ_LINERIGHT = 0x1322, IQ_LINELEFT = 0x1323,
  IQ_PAGEUP = 0x1324, IQ_PAGEDOWN = 0x1325, IQ_PAGERIGHT = 0x1326, IQ_PAGELEFT = 0x1327,
  IQ_VSLIDER = 0x1328, IQ_HSLIDER = 0x1329
};

extern "C" {
/* ---- metrics ---- */
/* The widest a line can lay out: 1,600 cells of the widest font realised. */
int32_t metric_widestLine(EditInstance *inst);
void metric_columnToPixel(EditInstance *inst, FileRecord *file, int32_t line, int16_t column,
                          int16_t offset, int32_t *x, int32_t *error);
void metric_pixelToColumn(EditInstance *inst, FileRecord *file, int32_t x, int32_t line,
                          int16_t *column, int16_t *offset, int32_t *flags);
int32_t metric_distance(EditInstance *inst, int32_t a, int32_t b, uint32_t limit, FileRecord *file);
void metric_lineExtentAt(EditInstance *inst, int32_t line, int32_t *height, int32_t *descent,
                         FileRecord *file);
int32_t metric_lineHeightAt(EditInstance *inst, int32_t line, FileRecord *file);
/* Laid-out line of the file's line (0 = top pseudo-line): tabs as blanks
 * with a tab record (class 4) on the character after each, padded to the
 * last record and to a block mark; *out NULL when the heap has no room. */
void metric_layoutLine(EditInstance *inst, fhhandle *out, FileRecord *file, int32_t line);
/* Width array (count + 2 entries: 0, each character, a blank in the last
 * font) and record-width array (class 18 values); both NULL on failure. */
void metric_charWidths(EditInstance *inst, fhhandle line, fhhandle *widths, fhhandle *recWidths,
                       int16_t startFont, FileRecord *file);
/* The width array alone, for a line without records (tabs or others) in
 * a single-byte code page; NULL when the heap has no room. */
fhhandle metric_plainWidths(EditInstance *inst, fhhandle line, int16_t font);
/* The extra widths of tab and explicit-position records. */
void metric_tabWidths(EditInstance *inst, fhhandle line, fhhandle widths, fhhandle recWidths,
                      FileRecord *file);
int32_t metric_sumLineHeights(EditInstance *inst, int32_t a, int32_t b, uint32_t limit,
                              FileRecord *file);
/* box: y of the line's top edge, its descent, its height. 0. */
int16_t metric_lineBox(EditInstance *inst, FileRecord *file, int32_t line, int32_t box[3]);
int32_t metric_documentHeight(EditInstance *inst, uint32_t fileid);
/* limitLine < 0: no limit. */
void metric_walkLines(EditInstance *inst, uint32_t fileid, int32_t *pixels, int32_t *line,
                      int32_t limitLine, int32_t *flags);
void view_lineAtPixel(EditInstance *inst, int32_t pixels, int32_t *line);
/* The mappings; results are position flags (0 exact, 1 line clamped to
 * the bottom line, 2 clamped to 0, 3 below the bottom line). */
int32_t map_lcoToWindow(EditInstance *inst, uint32_t viewid, int32_t line, int16_t column,
                        int16_t offset, int32_t *y, int32_t *x);
int32_t map_lcoToDoc(EditInstance *inst, uint32_t fileid, int32_t line, int16_t column,
                     int16_t offset, int32_t *x, int32_t *y);
int32_t map_lcoToDocBox(EditInstance *inst, uint32_t fileid, int32_t line, int16_t column,
                        int16_t offset, int32_t *x, int32_t box[3]);
int32_t map_docToLco(EditInstance *inst, uint32_t fileid, int32_t x, int32_t y, int32_t *line,
                     int16_t *column, int16_t *offset);
int32_t map_windowToDoc(EditInstance *inst, uint32_t viewid, int32_t x, int32_t y, int32_t *dx,
                        int32_t *dy);
int32_t map_docToWindow(EditInstance *inst, uint32_t viewid, int32_t x, int32_t y, int32_t *wx,
                        int32_t *wy);
WOLQ_API int32_t KtkMapPointLCO2Window(uint32_t window, uint32_t viewid, int32_t line,
                                       int16_t column, int16_t offset, int32_t *y, int32_t *x);
WOLQ_API int32_t KtkMapPointWindow2LCO(uint32_t window, uint32_t viewid, int32_t y, int32_t x,
                                       int32_t *line, int16_t *column, int16_t *offset);
WOLQ_API int32_t KtkMapPointDoc2LCO(uint32_t window, uint32_t fileid, int32_t x, int32_t y,
                                    int32_t *line, int16_t *column, int16_t *offset);
WOLQ_API int32_t KtkMapPointLCO2Doc(uint32_t window, uint32_t fileid, int32_t line, int16_t column,
                                    int16_t offset, int32_t *x, int32_t *y);
WOLQ_API int32_t KtkMapPointWindow2Doc(uint32_t window, uint32_t viewid, int32_t x, int32_t y,
                                       int32_t *dx, int32_t *dy);
WOLQ_API int32_t KtkMapPointDoc2Window(uint32_t window, uint32_t viewid, int32_t x, int32_t y,
                                       int32_t *wx, int32_t *wy);
/* (line, pixels) moved so that 0 <= pixels < the line's height; flags 4
 * when it stopped at the top (line 0, pixels left negative), 3 past the end. */
void view_scrollByPixels(EditInstance *inst, uint32_t fileid, int32_t *pixels, int32_t *line,
                         int32_t *flags);
/* Output order: horizontal offset, pixel offset, top line. */
void disp_scrollState(int32_t *hOffset, int32_t *pixelOffset, int32_t *topLine, DisplayState *ds);
void horizontalLimits2(DisplayState *ds, int32_t *low, int32_t *high);
void map_windowToLco(EditInstance *inst, uint32_t viewid, int32_t y, int32_t x, int32_t *line,
                     int16_t *column, int16_t *offset, int32_t *flags);

/* ---- window size and scrolling ---- */
void win_syncSize(EditInstance *inst);
void applyScrollEvents(EditInstance *inst, int16_t axis, int16_t direction, uint32_t mp1,
                       uint32_t mp2);
void ScrollTrackSlider(EditInstance *inst, int16_t axis, uint32_t mp1, uint32_t mp2);
void verticalScrollMsg(EditWindowWords *words, uint32_t mp1, uint32_t mp2, int16_t count);
void horizontalScrollMsg(EditWindowWords *words, uint32_t mp1, uint32_t mp2, int16_t count);

/* ---- drag feedback (window thread): document x, pixels below the line's top, line ---- */
void dragmark_begin(DisplayState *ds, int16_t x, int32_t pixelOffset, int32_t line, uint8_t kind,
                    uint8_t colour);
void dragmark_extend(DisplayState *ds, int16_t x, int32_t pixelOffset, int32_t line);

/* ---- requests ---- */
WOLQ_API int32_t queryFieldByNumber(EditInstance *inst, uint32_t mp1, void *buffer);
void inst_queueRefresh(EditInstance *inst);
/* What the refresh calls of the registers, scroll bars, attached windows
 * and status line. */
void updateDisplay(EditInstance *inst);
/* which: 1 vertical, 2 horizontal, 3 both (position cleared); a non-zero
 * position is posted unchanged. */
void updateScrollBars(EditInstance *inst, int16_t which, int16_t position);
/* 0..n-1 onto 0..m: 0 -> 0, n-1 -> m, between -> 1..m-1; n < 2 gives 0xFFFF. */
uint16_t scroll_scale(int32_t v, int32_t n, uint16_t m);
void updateAttachedAnchors(EditInstance *inst);
void placeAttachedWindows(EditWindowWords *words);
void win_copyStatusSnapshot(EditInstance *inst, StatusSnapshot *out);
int16_t win_statusChanged(EditInstance *inst, WindowRecord *window);
void dnd_postRenderComplete(uint32_t window, uint32_t transfer);
/* The edit window of the instance's window record (0 when none). */
uint32_t inst_editWindow(EditInstance *inst);
}
