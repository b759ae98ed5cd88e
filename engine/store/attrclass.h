/* The attribute-class registry: class names of other programs mapped to
 * the run-time classes 64..255 and back, with a data string per class, kept
 * in the instance's hidden array "ClassRegistrationArray". Exports:
 * KtkRegisterAttributeClass, KtkAssignAttributeClass,
 * KtkQueryAttributeClassID (first argument the edit client window). */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"
#include "engine/wolq_api.h"

struct EditInstance;

enum { ATTRCLASS_FIRST = 64, ATTRCLASS_END = 256, ATTRCLASS_KEY_MAX = 50,
       ATTRCLASS_NAME_MAX = 47 };

/* The registry's array id, found or made on first use (0 when it cannot be). */
uint32_t attrclass_array(EditInstance *inst);
int16_t attrclass_register(EditInstance *inst, const lstring *name, const lstring *data);
int16_t attrclass_assign(EditInstance *inst, const lstring *name, const lstring *data, int16_t id);
/* 0 with both pointers set (valid until the line store changes), or 1. */
int16_t attrclass_query(EditInstance *inst, int16_t id, const lstring **name, const lstring **data);

extern "C" {
WOLQ_API int16_t KtkRegisterAttributeClass(uint32_t hwnd, const lstring *name, const lstring *data);
WOLQ_API int16_t KtkAssignAttributeClass(uint32_t hwnd, const lstring *name, const lstring *data,
                                         int16_t id);
WOLQ_API int16_t KtkQueryAttributeClassID(uint32_t hwnd, int16_t id, const lstring **name,
                                          const lstring **data);
}
