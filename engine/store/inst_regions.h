/* The text store's regions of the EditInstance: file search, mark, handles,
 * output buffer and text blocks, line table. Only instance.h includes this. */
#pragma once
#include <stdint.h>

struct fhheap;

struct FindState {
  int32_t active = 1;   /* template: one word 1 */
};

struct InstMark {
  int32_t firstLine = -1;   /* no mark */
  int32_t lastLine = -2;
  int32_t commandFileid = -1;
};

struct InstHandles {
  uint32_t *fileTable = nullptr;
  uint32_t *viewTable = nullptr;
  uint32_t *windowTable = nullptr;
  int32_t fileTableSize = 0, viewTableSize = 0, windowTableSize = 0;
  fhheap *heap = nullptr;   /* the instance's movable-block heap */
};

struct InstOutput {
  uint32_t reserved_ = 0;
};

struct InstLineTable {
  uint32_t reserved_ = 0;
};
