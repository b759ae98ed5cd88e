/* Named arrays: key-to-value tables kept in hidden files of the instance
 * (kind 4, not in the ring). File line 1 holds the pair count (4 bytes,
 * little-endian), then each key and its value on the next line, keys in
 * lstrcmp order; lookups binary-search the lines in place. An array is named
 * by its fileid, or by the viewid it was created with.
 * Exports (first argument the edit client window): KtkFindArray,
 * KtkCreateArray, KtkSetArrayElement, KtkGetArrayElement,
 * KtkDeleteArrayElement. Layer: text store, over the registry and the line
 * primitives. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"
#include "engine/wolq_api.h"

struct EditInstance;

enum { FILE_KIND_ARRAY = 4, ARRAY_NAME_MAX = 258 };
/* array_create results. */
enum { ARRAY_CREATED = 0, ARRAY_EXISTS = 1, ARRAY_NO_FILE = 2 };
/* array_setElement results: 0, or no room in the line store (nothing changed). */
enum { ARRAY_NO_ROOM = -1 };

/* 0 found (*id the fileid) or 1. */
int16_t array_find(EditInstance *inst, const lstring *name, uint32_t *id);
int16_t array_create(EditInstance *inst, const lstring *name, uint32_t *id);
/* 1 found (*index the key line) or 0 (*index where the key would go). */
int16_t array_search(EditInstance *inst, const lstring *key, int32_t first, uint32_t pairs,
                     int32_t *index);
/* 1 when id names an array. */
int16_t array_isArray(EditInstance *inst, uint32_t id);
int16_t array_setElement(EditInstance *inst, uint32_t id, const lstring *key, const lstring *value);
/* 0 (*value the stored line, valid until the line store next changes) or 1. */
int16_t array_getElement(EditInstance *inst, uint32_t id, const lstring *key, const lstring **value);
int16_t array_deleteElement(EditInstance *inst, uint32_t id, const lstring *key);

extern "C" {
WOLQ_API int16_t KtkFindArray(uint32_t hwnd, const lstring *name, uint32_t *id);
WOLQ_API int16_t KtkCreateArray(uint32_t hwnd, const lstring *name, uint32_t *id);
WOLQ_API int16_t KtkSetArrayElement(uint32_t hwnd, uint32_t id, const lstring *key,
                                    const lstring *value);
WOLQ_API int16_t KtkGetArrayElement(uint32_t hwnd, uint32_t id, const lstring *key,
                                    const lstring **value);
WOLQ_API int16_t KtkDeleteArrayElement(uint32_t hwnd, uint32_t id, const lstring *key);
}
