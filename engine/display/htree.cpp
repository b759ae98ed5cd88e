/* The height tree in its first form: no file gets a tree (newRunNode gives
 * no handle, which the text store takes as "this file has no height tree"),
 * and every call that takes a tree accepts the empty one. What stays real is
 * the staleness of cached heights and positions: the two generations of the
 * file turn odd on every change. */
#include "engine/display/display.h"

extern "C" uint32_t newRunNode(EditInstance *inst) { return 0; }

extern "C" void *htree_allocLeafInfo(EditInstance *inst, uint32_t *handle) {
  if (handle) *handle = 0;
  return nullptr;
}

extern "C" int16_t htree_allocNode(EditInstance *inst, uint32_t *handle) {
  if (handle) *handle = 0;
  return 3;
}

extern "C" void htree_splitLeaf(EditInstance *inst, uint32_t run, int32_t line) {}

extern "C" void htree_noteLeaf(EditInstance *inst, uint32_t run, uint32_t fileid) {}

extern "C" void htree_heightsStale(FileRecord *file) {
  if (file) file->heightGeneration |= 1;
}

extern "C" void htree_positionsStale(FileRecord *file) {
  if (file) file->positionGeneration |= 1;
}

extern "C" void htree_lineChanged(EditInstance *inst, int32_t line, FileRecord *file) {
  /* The earliest changed run is noted once runs exist. */
  htree_heightsStale(file);
  htree_positionsStale(file);
}

extern "C" void adjustRunPath(int32_t line, int32_t delta, uint32_t tree) {}

extern "C" void removeRunLines(EditInstance *inst, int32_t line, int32_t count, uint32_t tree) {}

extern "C" void freeHeightTree(EditInstance *inst, uint32_t tree) {}
