/* Text metrics and coordinate mapping: line heights and distances, the
 * pixel x of a column and the column under a pixel, the file's height,
 * scrolling by pixels, and the mappings between window, document and
 * line/column/offset points (also as exports). Fixed-pitch files measure
 * every line with the file's font; proportional ones measure each line
 * from the fonts it uses and go run by run through the file's height tree,
 * whose runs cache their heights and y positions. A proportional file
 * without a tree (its creation found no room) is measured line by line,
 * always under a pixel limit. */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/htree.h"
#include "engine/display/services.h"
#include "engine/store/attrline.h"
#include "engine/store/heap.h"
#include "engine/store/log.h"
#include "arvos.h"
#include "gx.h"

namespace {

// Packing makes the struct 8 bytes with no alignment demand, so Measured can lay it over the
// records in place and count them by pointer subtraction.
struct __attribute__((packed)) Rec {  // records lie unaligned in their lines
  int16_t column;
  uint8_t cls;
  uint8_t kind;
  int32_t value;
};

enum { CLS_TAB = 4 };

inline bool proportional(const FileRecord *f) { return (f->displayFlags & FILE_DISP_PROPORTIONAL) != 0; }
/* the bottom line N + 1 */
inline int32_t lastLine(const FileRecord *f) { return f->bottomBound - f->topBound - 2; }

// The result is at least 1, because callers divide by it to turn pixels into lines.
int32_t fixedHeight(EditInstance *inst, const FileRecord *f) {
  int32_t h = 0;
  font_lineHeight(inst, (int16_t)f->fontIndex, &h);
  return h > 0 ? h : 1;
}

// The floor of 1 here makes each step of a line-by-line walk use up some pixels, so a walk ends
// even where a line measures 0.
int32_t lineHeight(EditInstance *inst, const FileRecord *f, int32_t line) {
  if (!proportional(f)) return fixedHeight(inst, f);
  int32_t h = 0;
  metric_lineExtentAt(inst, line, &h, nullptr, (FileRecord *)f);
  return h > 0 ? h : 1;
}

// Gives the first run in file order, the start for a walk with nextRunNode, or 0 for an empty
// tree.
uint32_t leftmostRun(uint32_t root) {
  uint32_t r = root;
  while (r && htree_node(r)->left) r = htree_node(r)->left;
  return r;
}

// Without a window record the height falls back to the rows kept in the instance.
int32_t windowHeight(EditInstance *inst) {
  if (WindowRecord *w = windowFromId(inst, inst->window.windowId)) return w->height;
  return inst->window.rows;
}

/* A laid-out line with its width arrays, freed with the object. */
struct Measured {
  // Keep this a local and don't copy it: the destructor of a copy would free the same handles
  // again.
  EditInstance *inst;
  fhhandle line = nullptr, widths = nullptr, recWidths = nullptr;
  // The order matters: character widths need the laid-out line, and tab widths are worked out on
  // the width arrays of the step before. If a step yields nothing, the later handles stay null and
  // ok() reports it.
  Measured(EditInstance *i, FileRecord *f, int32_t l) : inst(i) {
    metric_layoutLine(inst, &line, f, l);
    if (!line) return;
    metric_charWidths(inst, line, &widths, &recWidths, (int16_t)f->fontIndex, f);
    if (widths) metric_tabWidths(inst, line, widths, recWidths, f);
  }
  ~Measured() {
    if (recWidths) fhfree(inst->handles.heap, recWidths);
    if (widths) fhfree(inst->handles.heap, widths);
    if (line) fhfree(inst->handles.heap, line);
  }
  // Check this before using the accessors below; they dereference the handles without a test.
  bool ok() const { return line && widths && recWidths; }
  AttrLine *a() const { return attrline_of(line); }
  const Rec *recs() const { return (const Rec *)a()->recordsBegin; }
  int32_t nrec() const { return (int32_t)((const Rec *)a()->recordsEnd - recs()); }
  // Indexed by 1-based column: entries 1 to length are the line's characters, and entry length + 1
  // serves as the width of a blank past the end.
  const int32_t *w() const { return (const int32_t *)*widths; }
  // Indexed like recs(), one width for each record.
  const int32_t *rw() const { return (const int32_t *)*recWidths; }
};

}  // namespace

extern "C" {

// Sums the lines from a up to but not including b; with b before a the same sum comes back
// negative. The limit matters only to proportional files, where each line has to be measured.
int32_t metric_sumLineHeights(EditInstance *inst, int32_t a, int32_t b, uint32_t limit,
                              FileRecord *file) {
  bool neg = b < a;
  if (neg) {
    int32_t t = a;
    a = b;
    b = t;
  }
  int64_t sum;
  if (!proportional(file)) {
    sum = (int64_t)(b - a) * fixedHeight(inst, file);
  } else {
    sum = 0;
    // The limit is tested before each line is added, so the result may pass it by part of a line.
    // With lines of 20 and a limit of 50 the sum goes 20, 40, 60 and stops at 60.
    for (int32_t l = a; l < b && (uint64_t)sum <= limit; l++) sum += lineHeight(inst, file, l);
  }
  if (sum > 0x7FFFFFFF) sum = 0x7FFFFFFF;
  return (int32_t)(neg ? -sum : sum);
}

// The height of the first n lines counted from the top of the run; n is a place within the run,
// not a line of the file.
int32_t metric_runDistance(EditInstance *inst, uint32_t run, int32_t n, uint32_t limit,
                           FileRecord *file) {
  int32_t first = nodeLineOffset(run);
  return metric_sumLineHeights(inst, first, first + n, limit, file);
}

/* Run by run: minus the part of a's run before a, the cached heights of the
 * runs from a's up to b's, then the part of b's run before b. a's run is
 * split down to at most 16 lines first, so the part before a is short; the
 * limit is compared with the signed sum. */
int32_t metric_distance(EditInstance *inst, int32_t a, int32_t b, uint32_t limit, FileRecord *file) {
  bool neg = b < a;
  if (neg) {
    int32_t t = a;
    a = b;
    b = t;
  }
  uint32_t root = file->heightTree;
  int32_t pa = a, pb = b;
  // The finders take the line by address and may overwrite it, so each lookup gets a fresh copy of
  // a or b. A fixed-pitch file skips the tree and ends in the plain sum below.
  uint32_t ra = proportional(file) ? findRunNode(root, &pa) : 0;
  uint32_t rb = ra ? findRunNode(root, &pb) : 0;
  // Within one run the cached heights are of no help, so the lines are summed directly.
  if (!ra || ra == rb) {
    int32_t d = metric_sumLineHeights(inst, a, b, limit, file);
    return neg ? -d : d;
  }
  // This second lookup may split a's run, so the run found above is dropped and pa becomes the
  // place within the new, shorter run.
  ra = 0;
  pa = a;
  htree_findLine(inst, file, &ra, &pa);
  if (!ra) {
    int32_t d = metric_sumLineHeights(inst, a, b, limit, file);
    return neg ? -d : d;
  }
  // b is looked up only after the split for a, since the tree may have changed. The loop below
  // compares run numbers, so rb has to be the current one.
  pb = b;
  rb = findRunNode(root, &pb);
  if (rb) {
    pb = b;
    rb = 0;
    htree_findLine(inst, file, &rb, &pb);
  }
  // Starting below zero cancels the lines before a. If a is the fourth line of its run and lines
  // are 20 high, the sum starts at -60; a run height of 320 then brings it to 260, the part from a
  // on.
  int64_t lim = limit, sum = -(int64_t)metric_runDistance(inst, ra, pa, 0x7FFFFFFF, file);
  uint32_t r = ra;
  while (r && r != rb && sum < lim) {
    sum += htree_runHeight(inst, r, file);
    r = nextRunNode(r);
  }
  // Reached with r == rb only if the loop did not stop at the limit, so lim - sum is positive and
  // is what the last part may still use.
  if (sum < lim && rb && r == rb)
    sum += metric_runDistance(inst, rb, pb, (uint32_t)(lim - sum), file);
  if (sum > 0x7FFFFFFF) sum = 0x7FFFFFFF;
  return (int32_t)(neg ? -sum : sum);
}

int16_t metric_lineBox(EditInstance *inst, FileRecord *file, int32_t line, int32_t box[3]) {
  if (!proportional(file)) {
    int32_t h = 0, d = 0;
    font_verticalMetrics(inst, (int16_t)file->fontIndex, &h, &d);
    box[0] = line * h;
    box[1] = d;
    box[2] = h;
    return 0;
  }
  uint32_t run = 0;
  int32_t place = line;
  if (file->heightTree) htree_findLine(inst, file, &run, &place);
  if (!run) {
    box[0] = box[1] = box[2] = 0;
    return 1;
  }
  int32_t y = 0;
  htree_runPosition(inst, run, file, &y);
  // The run's y covers the runs above it, so just the lines before this one inside the run are
  // added. The largest limit keeps that sum from being cut short.
  box[0] = y + metric_runDistance(inst, run, place, 0xFFFFFFFu, file);
  metric_lineExtentAt(inst, line, &box[2], &box[1], file);
  return 0;
}

int32_t metric_documentHeight(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return 0;
  // Lines count from 0 to lastLine, hence one more than lastLine: bounds 0 and 11 give 10 lines, 0
  // to 9.
  int32_t lines = f->bottomBound - f->topBound - 1;
  if (!proportional(f)) return lines * fixedHeight(inst, f);
  int32_t place = lastLine(f) - 1;
  uint32_t run = findRunNode(f->heightTree, &place);
  // Without a run nothing is measured; the answer is a fixed height, not a sum of lines.
  if (!run) return 20000;
  int32_t y = 0;
  htree_runPosition(inst, run, f, &y);
  // Added in 64 bits and then capped, so a very tall file gives the largest int32 and not a
  // negative height.
  int64_t h = (int64_t)y + htree_runHeight(inst, run, f);
  return (int32_t)(h > 0x7FFFFFFF ? 0x7FFFFFFF : h);
}

// Goes down from *line, using up *pixels, and leaves the line reached and the pixels left inside
// it. Flag 0 means the line was found, 2 that the walk ran into limitLine or the end of the file
// first. For an unknown file nothing is written, so callers set flags beforehand.
void metric_walkLines(EditInstance *inst, uint32_t fileid, int32_t *pixels, int32_t *line,
                      int32_t limitLine, int32_t *flags) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  *flags = 0;
  if (*pixels < 0) {
    whoops();
    *flags = 1;
  }
  if (!proportional(f)) {
    int32_t h = fixedHeight(inst, f);
    *line += *pixels / h;
    *pixels %= h;
    *flags = 0;
    return;
  }
  *flags = 2;
  int32_t l = *line, p = *pixels;
  // A negative limitLine means no limit but the end of the file.
  for (; limitLine < 0 || l < limitLine; l++) {
    if (l > lastLine(f) + 1) break;
    int32_t h = lineHeight(inst, f, l);
    // A line owns pixels 0 to h - 1; a distance of exactly h belongs to the top of the next line.
    if (p - h < 0) {
      *flags = 0;
      break;
    }
    p -= h;
  }
  *line = l;
  *pixels = p;
}

// Moves a position, given as a line and pixels below its top, up or down to the line that holds
// it. Flag 0 leaves the pixels within that line, 3 means past the bottom, with *line set to
// lastLine + 2 and the excess in *pixels, and 4 means above the top.
void view_scrollByPixels(EditInstance *inst, uint32_t fileid, int32_t *pixels, int32_t *line,
                         int32_t *flags) {
  FileRecord *f = fileFromId(inst, fileid);
  *flags = 0;
  if (!f || *pixels == 0) return;
  int32_t last = lastLine(f);
  // A start just behind the last line is re-expressed from the last line's top: one line less, its
  // height more. The position stays the same but now names a line that can be measured.
  if (*line == last + 1) {
    (*line)--;
    *pixels += lineHeight(inst, f, *line);
  }
  if (*pixels == 0) return;
  // A small step inside the same line needs no change, which spares the tree lookup.
  if (*pixels > 0 && *pixels < lineHeight(inst, f, *line)) return;
  if (*pixels < 0) {
    if (*line <= 0) {
      *flags = 4;
      return;
    }
    (*line)--;
    *pixels += lineHeight(inst, f, *line);
    if (*pixels >= 0) return;
  }
  // 64 bits, because run heights are added to it and the fixed-pitch case multiplies lines by
  // height.
  int64_t p = *pixels;
  int32_t l = *line;
  if (!proportional(f)) {
    int32_t h = fixedHeight(inst, f);
    int64_t absolute = (int64_t)l * h + p, end = (int64_t)(last + 1) * h;
    if (absolute < 0) {
      *line = 0;
      *flags = 4;
      return;
    }
    if (absolute >= end) {
      *line = f->bottomBound - f->topBound;
      *pixels = (int32_t)(absolute - end);
      *flags = 3;
      return;
    }
    *line = (int32_t)(absolute / h);
    *pixels = (int32_t)(absolute % h);
    return;
  }
  uint32_t run = 0;
  int32_t place = l;
  // Also turns place into the line's position within its run, and may split a large run so that
  // few lines have to be measured.
  if (f->heightTree) htree_findLine(inst, f, &run, &place);
  if (run) {
    /* from the top of the line's run, then run by run */
    p += metric_runDistance(inst, run, place, 0xFFFFF, f);
    // From here p counts from the top of the run, not of the line. Going up, each earlier run adds
    // its height until p is no longer negative.
    while (p < 0) {
      run = prevRunNode(run);
      if (!run) {
        *line = 0;
        *flags = 4;
        return;
      }
      p += htree_runHeight(inst, run, f);
    }
    if (p > 0) {
      *flags = 3;
      for (;;) {
        int64_t h = htree_runHeight(inst, run, f);
        // The comparison is strict: a p equal to the run's height moves on to the top of the next
        // run.
        if (p - h < 0) {
          *flags = 0;
          break;
        }
        p -= h;
        uint32_t next = nextRunNode(run);
        // Past the last run, p is what remains below the bottom of the file.
        if (!next) {
          *line = f->bottomBound - f->topBound;
          *pixels = (int32_t)(p > 0x7FFFFFFF ? 0x7FFFFFFF : p);
          return;
        }
        run = next;
      }
    }
    *line = nodeLineOffset(run);
    // A p of 0 is exactly the run's top, so its first line is the answer and no line needs
    // measuring.
    if (p > 0) {
      // Splitting first keeps the following walk short.
      htree_splitIfLarge(inst, run);
      int32_t rest = (int32_t)p;
      metric_walkLines(inst, fileid, &rest, line, -1, flags);
      if (*flags) whoops();   /* the run was lower than its cached height */
      p = rest;
    } else {
      *flags = 0;
    }
    *pixels = (int32_t)p;
    return;
  }
  /* no tree: line by line */
  while (p < 0) {
    if (l <= 0) {
      *line = 0;
      *flags = 4;
      return;
    }
    l--;
    p += lineHeight(inst, f, l);
  }
  // The upward loop may have stopped in the middle of a line, and this loop settles that too: it
  // leaves at once when p is below the line's height.
  for (;;) {
    if (l > last) {
      *line = f->bottomBound - f->topBound;
      *pixels = (int32_t)p;
      *flags = 3;
      return;
    }
    int32_t h = lineHeight(inst, f, l);
    if (p < h) break;
    p -= h;
    l++;
  }
  *line = l;
  *pixels = (int32_t)p;
}

// Gives the pixel x of the left edge of a 1-based column, or of its right edge for a positive
// offset. A negative offset -k stops before the last k records that stand on the column.
void metric_columnToPixel(EditInstance *inst, FileRecord *file, int32_t line, int16_t column,
                          int16_t offset, int32_t *x, int32_t *error) {
  if (error) *error = 0;
  *x = 0;
  /* A line without records or tabs, single-byte: the widths of its
   * characters in the file's font, blanks past its end. The cursor asks
   * this at every keystroke, so it is summed in place. */
  if (!inst->dirs.dbcs && inst->handles.heap && offset >= 0) {
    int32_t index = file->topBound + 1 + line;
    lstring *text = nullptr;
    AttrRecord *begin = nullptr, *end = nullptr;
    if (index > file->topBound && index < file->bottomBound) line_access(inst, &text, index, &begin, &end);
    int32_t len = text ? text->length : 0;
    if (begin == end && (len == 0 || !memchr(text->text, '\t', (size_t)len))) {
      const int32_t *table = font_widthTable(inst, (int16_t)file->fontIndex);
      // The characters left of column 4 are 1 to 3, so offset 0 sums three; a positive offset
      // takes in the column's own character.
      int32_t through = offset > 0 ? column : column - 1;
      int64_t sum = 0;
      int32_t upto = through < len ? through : len;
      for (int32_t c = 0; c < upto; c++) sum += table[(uint8_t)text->text[c]];
      // Column 10 in a line of 5 characters has 9 columns before it, so 4 blanks are added.
      if (through > len) sum += (int64_t)(through - len) * table[' '];
      *x = (int32_t)sum;
      return;
    }
  }
  Measured m(inst, file, line);
  // If the line can't be laid out, columns form an even grid of blanks in the file's font.
  if (!m.ok()) {
    *x = (int32_t)(column - 1) * font_widthTable(inst, (int16_t)file->fontIndex)[' '];
    return;
  }
  const Rec *r = m.recs();
  int32_t n = m.nrec(), len = m.a()->length;
  /* stored records standing on the column; a tab's record comes first */
  int32_t storedAt = 0;
  for (int32_t i = 0; i < n; i++)
    if (r[i].column == column && r[i].cls != CLS_TAB) storedAt++;
  if (offset < 0 && -offset > storedAt) whoops();
  // The number of records on the column to count. With 3 stored records, offset -1 gives 2, and
  // offset 0 or more counts all 3.
  int32_t skipAt = offset < 0 ? storedAt + offset : storedAt;
  if (skipAt < 0) skipAt = 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; i++) {
    // A tab's record stands on the column after the tab, so its width lies left of this column and
    // is added even when other records there are skipped.
    if (r[i].column < column || (r[i].column == column && r[i].cls == CLS_TAB)) {
      sum += m.rw()[i];
    } else if (r[i].column == column && skipAt > 0) {
      sum += m.rw()[i];
      skipAt--;
    }
  }
  int32_t through = offset > 0 ? column : column - 1;
  for (int32_t c = 1; c <= through; c++) sum += c <= len ? m.w()[c] : m.w()[len + 1];
  *x = (int32_t)sum;
}

// The reverse of metric_columnToPixel: walks records and characters in order until x is passed,
// then picks the nearer edge. Past the last line it sets flag 3 and leaves column and offset as
// they were.
void metric_pixelToColumn(EditInstance *inst, FileRecord *file, int32_t x, int32_t line,
                          int16_t *column, int16_t *offset, int32_t *flags) {
  if (line > lastLine(file)) {
    *flags = 3;
    return;
  }
  *flags = 0;
  Measured m(inst, file, line);
  if (!m.ok()) {
    int32_t bw = font_widthTable(inst, (int16_t)file->fontIndex)[' '];
    // Rounds to the nearest column edge, a tie going left: with a blank of 8, x = 4 gives column 1
    // and x = 5 gives column 2.
    int32_t c = x <= 0 ? 1 : (x + bw / 2 - 1) / bw + 1;
    *column = (int16_t)(c > 1601 ? 1601 : c);
    *offset = 0;
    return;
  }
  const Rec *r = m.recs();
  int32_t n = m.nrec(), len = m.a()->length;
  int64_t sum = 0;
  int32_t col = 1, ri = 0;
  bool stoppedAtRecord = false;
  // sum is the x reached so far, in front of column col and record ri. A negative x skips the loop
  // and yields column 1.
  while (sum <= x) {
    // With no record left, a column beyond the 1601 cap stands in, so characters come next.
    int32_t nextCol = ri < n ? r[ri].column : 0x7FFF;
    // Records on a column are passed before its character, the same order in which
    // metric_columnToPixel adds them.
    if (nextCol <= col) {
      int32_t w = m.rw()[ri];
      sum += w;
      if (sum <= x) {
        ri++;
        continue;
      }
      // Compares the distances to the record's left and right edge. For a record from 30 to 40, x
      // = 36 goes past it and x = 35 stays in front.
      if (w + x - sum > sum - x) {
        ri++;
      } else {
        stoppedAtRecord = true;
      }
      break;
    }
    // Past the text all columns are equally wide, so the rest is one division, rounded up: 20
    // pixels over blanks of 8 add 3 columns. A width of 0 adds none.
    if (col > len && ri >= n) {
      int32_t w = m.w()[len + 1];
      if (w > 0) {
        int64_t k = (x - sum + w - 1) / w;
        col += (int32_t)k;
      }
      break;
    }
    int32_t w = m.w()[col];
    sum += w;
    if (sum <= x) {
      // A following column of width 0 is stepped over together with this one.
      col += (col + 1 <= len && m.w()[col + 1] == 0) ? 2 : 1;
      continue;
    }
    // Takes the next column if x is nearer to the character's right edge; the exact middle stays
    // on this one.
    if (sum - x < w - (sum - x)) col++;
    break;
  }
  if (col > 1601) col = 1601;
  int16_t off = 0;
  if (stoppedAtRecord) {
    col = r[ri].column;
    if (r[ri].cls == CLS_TAB) {
      /* before a tab's width: on the tab itself */
      col--;
    } else {
      int32_t after = 0;
      // Counts the stored records from the one stopped at, as metric_columnToPixel expects.
      // Stopping at the second of three gives offset -2, and the way back then counts just the
      // first.
      for (int32_t i = ri; i < n && r[i].column == col; i++)
        if (r[i].cls != CLS_TAB) after++;
      off = (int16_t)-after;
    }
  }
  *column = (int16_t)(col < 1 ? 1 : col);
  *offset = off;
}

// Takes pixels below the top of the view. The view's own pixelOffset is added because the walk
// starts at the top of topLine, part of which may be scrolled out.
void view_lineAtPixel(EditInstance *inst, int32_t pixels, int32_t *line) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  if (!v) return;
  int32_t p = pixels + v->pixelOffset, l = v->topLine, flags = 0;
  view_scrollByPixels(inst, v->fileid, &p, &l, &flags);
  *line = l;
}

/* ---- mappings ---- */

static int32_t clampLine(FileRecord *f, int32_t *line) {
  if (*line > lastLine(f)) {
    *line = lastLine(f);
    return 1;
  }
  if (*line < 0) {
    *line = 0;
    return 2;
  }
  return 0;
}

int32_t map_lcoToWindow(EditInstance *inst, uint32_t viewid, int32_t line, int16_t column,
                        int16_t offset, int32_t *y, int32_t *x) {
  ViewRecord *v = viewFromId(inst, viewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) return 3;
  int32_t flags = clampLine(f, &line);
  int32_t d = metric_distance(inst, v->topLine, line, 0x7FFFFFFF, f);
  *y = windowHeight(inst) - (d - v->pixelOffset);
  int32_t px = 0;
  metric_columnToPixel(inst, f, line, column, offset, &px, nullptr);
  *x = px - (int16_t)v->hscroll;
  return flags;
}

void map_windowToLco(EditInstance *inst, uint32_t viewid, int32_t y, int32_t x, int32_t *line,
                     int16_t *column, int16_t *offset, int32_t *flags) {
  ViewRecord *v = viewFromId(inst, viewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) {
    *flags = 3;
    return;
  }
  // Undoes map_lcoToWindow: for y = 345 in a window 400 high with a pixelOffset of 5 this is 60
  // pixels from the top line's start.
  int32_t pixels = windowHeight(inst) + v->pixelOffset - y;
  int32_t l = v->topLine;
  view_scrollByPixels(inst, v->fileid, &pixels, &l, flags);
  if (*flags == 4) l = 0;
  *line = l;
  // Below the file there is no line to measure, so column and offset keep the caller's values.
  if (*flags == 3) return;
  metric_pixelToColumn(inst, f, x + (int16_t)v->hscroll, l, column, offset, flags);
}

int32_t map_lcoToDocBox(EditInstance *inst, uint32_t fileid, int32_t line, int16_t column,
                        int16_t offset, int32_t *x, int32_t box[3]) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return 3;
  int32_t flags = clampLine(f, &line);
  metric_lineBox(inst, f, line, box);
  metric_columnToPixel(inst, f, line, column, offset, x, nullptr);
  return flags;
}

int32_t map_lcoToDoc(EditInstance *inst, uint32_t fileid, int32_t line, int16_t column,
                     int16_t offset, int32_t *x, int32_t *y) {
  // Zeroed so that y is defined as 0 when the file is unknown and the box is never filled.
  int32_t box[3] = {0, 0, 0};
  int32_t flags = map_lcoToDocBox(inst, fileid, line, column, offset, x, box);
  *y = box[0];
  return flags;
}

// Proportional files first pick the run nearest to y, then walk the lines inside it. The result is
// 3 for an unknown file or a line past the last.
int32_t map_docToLco(EditInstance *inst, uint32_t fileid, int32_t x, int32_t y, int32_t *line,
                     int16_t *column, int16_t *offset) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return 3;
  int32_t l;
  if (!proportional(f)) {
    l = y < 0 ? 0 : y / fixedHeight(inst, f);
    if (l > lastLine(f)) l = lastLine(f);
  } else if (uint32_t root = f->heightTree) {
    /* the run nearest to y, then its lines */
    uint32_t last = root;
    while (htree_node(last)->right) last = htree_node(last)->right;
    int32_t ignored = 0;
    htree_runPosition(inst, last, f, &ignored);   /* every run's y at once */
    uint32_t best = 0;
    int64_t bestDistance = 0, bestY = 0;
    for (uint32_t r = leftmostRun(root); r; r = nextRunNode(r)) {
      int32_t py = 0;
      htree_runPosition(inst, r, f, &py);
      int64_t h = htree_runHeight(inst, r, f);
      // 0 if y lies within the run, else the pixels to its nearer edge. On a border between two
      // runs the upper one is met first and stays best, as a later run must be strictly nearer.
      int64_t d = y < py ? (int64_t)py - y : y > py + h ? y - py - h : 0;
      if (!best || d < bestDistance) {
        best = r;
        bestDistance = d;
        bestY = py;
      }
      if (py > y) break;   /* the runs only move further away */
    }
    l = nodeLineOffset(best);
    // If y is above the run's top, its first line is the answer.
    if (bestY < y) {
      int32_t p = (int32_t)(y - bestY), flags = 0;
      // The limit holds the walk to this run's lines; if y is at or below its bottom, l ends on
      // the line just after it.
      metric_walkLines(inst, fileid, &p, &l, l + htree_node(best)->count, &flags);
    }
  } else {
    int32_t p = y < 0 ? 0 : y, flags = 0;
    l = 0;
    metric_walkLines(inst, fileid, &p, &l, lastLine(f), &flags);
  }
  *line = l;
  int32_t flags = 0;
  metric_pixelToColumn(inst, f, x, l, column, offset, &flags);
  return flags;
}

/* Window y counts up from the bottom edge; document y down from the top of
 * line 0, so the top line's own document y is part of the mapping. */
static int32_t topOfView(EditInstance *inst, ViewRecord *v) {
  FileRecord *f = fileFromId(inst, v->fileid);
  // The zero for topLine 0 needs no measuring; an unknown file also gives 0.
  return f && v->topLine ? metric_distance(inst, 0, v->topLine, 0x7FFFFFFF, f) : 0;
}

// With the view's top 1000 pixels down, a height of 400 and a pixelOffset of 5, window y 345
// becomes document y 1060. An unknown view writes nothing and still returns 0.
int32_t map_windowToDoc(EditInstance *inst, uint32_t viewid, int32_t x, int32_t y, int32_t *dx,
                        int32_t *dy) {
  ViewRecord *v = viewFromId(inst, viewid, 0);
  if (!v) return 0;
  *dx = x + (int16_t)v->hscroll;
  *dy = topOfView(inst, v) + windowHeight(inst) + v->pixelOffset - y;
  return 0;
}

// The y formula is its own reverse, since y is subtracted from the same sum: 1405 - 1060 is 345
// again.
int32_t map_docToWindow(EditInstance *inst, uint32_t viewid, int32_t x, int32_t y, int32_t *wx,
                        int32_t *wy) {
  ViewRecord *v = viewFromId(inst, viewid, 0);
  if (!v) return 0;
  *wx = x - (int16_t)v->hscroll;
  *wy = topOfView(inst, v) + windowHeight(inst) + v->pixelOffset - y;
  return 0;
}

/* ---- exports: the edit window's instance, on the caller's thread ---- */

static EditInstance *instOf(uint32_t window) {
  auto *w = (EditWindowWords *)WinQueryWindowPtr(window, 4);
  return w ? w->inst : nullptr;
}

WOLQ_API int32_t KtkMapPointLCO2Window(uint32_t window, uint32_t viewid, int32_t line,
                                       int16_t column, int16_t offset, int32_t *y, int32_t *x) {
  EditInstance *inst = instOf(window);
  if (!inst || !viewFromId(inst, viewid, 0)) return 3;
  return map_lcoToWindow(inst, viewid, line, column, offset, y, x);
}

// Window points come as y before x here, while the document mappings take x first.
WOLQ_API int32_t KtkMapPointWindow2LCO(uint32_t window, uint32_t viewid, int32_t y, int32_t x,
                                       int32_t *line, int16_t *column, int16_t *offset) {
  EditInstance *inst = instOf(window);
  if (!inst || !viewFromId(inst, viewid, 0)) return 3;
  int32_t flags = 0;
  map_windowToLco(inst, viewid, y, x, line, column, offset, &flags);
  return flags;
}

WOLQ_API int32_t KtkMapPointDoc2LCO(uint32_t window, uint32_t fileid, int32_t x, int32_t y,
                                    int32_t *line, int16_t *column, int16_t *offset) {
  EditInstance *inst = instOf(window);
  if (!inst || !fileFromId(inst, fileid)) return 3;
  return map_docToLco(inst, fileid, x, y, line, column, offset);
}

WOLQ_API int32_t KtkMapPointLCO2Doc(uint32_t window, uint32_t fileid, int32_t line, int16_t column,
                                    int16_t offset, int32_t *x, int32_t *y) {
  EditInstance *inst = instOf(window);
  if (!inst || !fileFromId(inst, fileid)) return 3;
  return map_lcoToDoc(inst, fileid, line, column, offset, x, y);
}

// Returns 0 even if the window or view is unknown, with dx and dy untouched, so callers can't tell
// failure from the result.
WOLQ_API int32_t KtkMapPointWindow2Doc(uint32_t window, uint32_t viewid, int32_t x, int32_t y,
                                       int32_t *dx, int32_t *dy) {
  EditInstance *inst = instOf(window);
  if (inst) map_windowToDoc(inst, viewid, x, y, dx, dy);
  return 0;
}

WOLQ_API int32_t KtkMapPointDoc2Window(uint32_t window, uint32_t viewid, int32_t x, int32_t y,
                                       int32_t *wx, int32_t *wy) {
  EditInstance *inst = instOf(window);
  if (inst) map_docToWindow(inst, viewid, x, y, wx, wy);
  return 0;
}

}  /* extern "C" */
