/* The height tree of a file: a balanced tree of runs of consecutive lines,
 * each node knowing how many lines its subtrees hold, with a pixel height
 * and y position cached per run. Every record is an instance-heap block
 * reached through its handle (a uint32_t; 0 is none). The display.h
 * declarations are what the text store calls; these are the window side's.
 * Layer: engine, window side. */
#pragma once
#include <stdint.h>

#include "engine/display/display.h"

/* One run. */
struct HeightTreeNode {
  uint16_t kind;          /* 1: a run with a metrics record */
  uint32_t parent;        /* none at the root */
  int32_t count;          /* lines of this run, may be 0 */
  int32_t leftLines;
  int32_t leftHeight;     /* levels of the left subtree, 0 when empty */
  uint32_t left;
  int32_t rightLines;
  int32_t rightHeight;
  uint32_t right;
  uint32_t metrics;       /* HeightRunMetrics */
};

/* The cached measures of one run. */
struct HeightRunMetrics {
  int32_t kind;           /* 1 */
  uint32_t group;
  uint32_t next;          /* next run of the group in line order */
  uint32_t height;        /* pixels of the run's lines */
  uint16_t heightStamp;   /* generation the height was measured at, 0 never */
  int32_t y;              /* pixels from the top of the group's first run */
  uint16_t positionStamp;
};

/* The one group of a file: every run in line order. */
struct HeightRunGroup {
  uint16_t kind;          /* 3 */
  uint32_t parent;        /* none */
  uint16_t zero, unused;
  uint32_t firstRun;
};

/* What SRI9 carries. */
struct CirclePacket {
  int32_t kind;
  int32_t firstX, lastX;
  int32_t firstLine, lastLine;
  int32_t colour1, colour2;
};
static_assert(sizeof(CirclePacket) == 28, "CirclePacket is 28 bytes");

enum { HTREE_RUN_MAX = 16 };

extern "C" {
/* Lookup and walking. *line becomes the line's place in the run found; 0
 * when the line lies outside the tree (negative, or past the last run). */
uint32_t findRunNode(uint32_t root, int32_t *line);
int32_t nodeLineOffset(uint32_t run);
uint32_t nextRunNode(uint32_t run);
uint32_t prevRunNode(uint32_t run);
uint32_t lastRunNode(uint32_t root);
/* *run 0: *line is absolute; else it is a place in *run. Splits the run of
 * the line in half until it holds at most 16 lines; *run and *line then
 * name the line. A line past the tree: whoops, *run 0. */
void htree_findLine(EditInstance *inst, FileRecord *file, uint32_t *run, int32_t *line);
/* Halves a run of more than 16 lines; the run's count afterwards. */
int32_t htree_splitIfLarge(EditInstance *inst, uint32_t run);
/* The tree part of a split: the run keeps k lines, a new successor node
 * takes the rest. The new node's handle, 0 when none could be made. */
uint32_t splitRunNode(EditInstance *inst, uint32_t run, int32_t k);
/* link: the parent's child word (or the root word) holding the node. */
uint32_t rebalanceRun(uint32_t *link, int16_t mode);

/* Caches. */
uint32_t htree_runHeight(EditInstance *inst, uint32_t run, FileRecord *file);
int16_t htree_runPosition(EditInstance *inst, uint32_t run, FileRecord *file, int32_t *y);
/* metric_sumLineHeights from the run's first line over n lines. */
int32_t metric_runDistance(EditInstance *inst, uint32_t run, int32_t n, uint32_t limit,
                           FileRecord *file);
}

inline HeightTreeNode *htree_node(uint32_t h) { return (HeightTreeNode *)handle_data(h); }
inline HeightRunMetrics *htree_metrics(uint32_t h) { return (HeightRunMetrics *)handle_data(h); }
