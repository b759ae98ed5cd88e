/* Tracked-position lists of 16-byte nodes in the instance heap (see
 * attrline.h). */
#include <string.h>
#include "engine/store/attrline.h"
#include "engine/store/lco.h"
#include "engine/store/store.h"

namespace {
PosNode *node(uint32_t h) { return h ? (PosNode *)*(void **)(uintptr_t)h : nullptr; }
}  // namespace

extern "C" {

int16_t poslist_allocNode(EditInstance *inst, uint32_t *out) {
  fhhandle h = nullptr;
  if (fhmalloc(inst->handles.heap, (int16_t)sizeof(PosNode), &h) != 0 || !h) {
    *out = 0;
    return 3;
  }
  *out = (uint32_t)(uintptr_t)h;
  memset(node(*out), 0, sizeof(PosNode));
  return 0;
}

int16_t poslist_push(EditInstance *inst, int16_t column, int16_t offset, uint32_t extra,
                     int32_t value, uint32_t *list) {
  uint32_t h;
  if (poslist_allocNode(inst, &h) != 0) return 3;
  PosNode *n = node(h);
  n->next = *list;
  n->value = value;
  n->column = column;
  n->offset = offset;
  n->extra = extra;
  *list = h;
  return 0;
}

int16_t poslist_popFront(EditInstance *inst, uint32_t *link) {
  uint32_t h = *link;
  if (!h) return 0;
  *link = node(h)->next;
  if (fhfree(inst->handles.heap, (fhhandle)(uintptr_t)h) != 0) whoops();
  return 0;
}

int16_t poslist_free(EditInstance *inst, uint32_t *list) {
  while (*list) poslist_popFront(inst, list);
  return 0;
}

int16_t poslist_fromAttributes(EditInstance *inst, fhhandle line, uint32_t *list) {
  AttrLine *a = attrline_of(line);
  if (!a) return 0;
  const AttrRecord *b = (const AttrRecord *)a->recordsBegin, *e = (const AttrRecord *)a->recordsEnd;
  int32_t n = (int32_t)(e - b);
  /* copied first: pushing allocates, and the line's block may move */
  AttrRecord recs[ATTR_MAX_RECORDS];
  if (n > ATTR_MAX_RECORDS) n = ATTR_MAX_RECORDS;
  memcpy(recs, b, (size_t)n * sizeof(AttrRecord));
  int32_t c = a->length + 1;
  if (n > 0 && recs[n - 1].column > c) c = recs[n - 1].column;
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    while (j < n && recs[j].column == recs[i].column) j++;
    /* the k-th of a column's m records stands k - m - 1 in front of its
     * character, so the values grow along the line */
    int32_t m = j - i;
    for (int32_t k = 1; k <= m; k++) {
      int16_t col = recs[i + k - 1].column, off = (int16_t)(k - m - 1);
      if (poslist_push(inst, col, off, 0, 256 * (col + 1) + off, list) != 0) return (int16_t)c;
    }
    i = j;
  }
  for (int32_t k = 1; k <= c; k++)
    if (poslist_push(inst, (int16_t)k, 0, 0, 256 * (k + 1), list) != 0) break;
  return (int16_t)c;
}

}  // extern "C"
