/* The attribute-class registry (see attrclass.h). Keys: "CN." + name ->
 * the id as two bytes, "CI." + the id's two bytes -> the name, "CM." + the
 * id's two bytes -> the data; every key cut to 50 characters. */
#include "engine/store/attrclass.h"
#include <string.h>
#include "engine/store/arrays.h"
#include "engine/store/store.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

// A length and its characters without a terminator, read as an lstring when the array is created.
const struct {
  uint16_t length;
  char text[22];
} kArrayName = {22, {'C', 'l', 'a', 's', 's', 'R', 'e', 'g', 'i', 's', 't', 'r', 'a', 't', 'i',
                     'o', 'n', 'A', 'r', 'r', 'a', 'y'}};

// The prefix takes 3 of the 50 characters and leaves 47 for the text, so names that agree in their
// first 47 characters share one key. The key is counted, not terminated, and may contain zero
// bytes.
void makeKey(lstring *key, const char *prefix, const char *text, uint16_t length) {
  memcpy(key->text, prefix, 3);
  uint16_t n = length > ATTRCLASS_KEY_MAX - 3 ? ATTRCLASS_KEY_MAX - 3 : length;
  memcpy(key->text + 3, text, n);
  key->length = (uint16_t)(3 + n);
}

void idKey(lstring *key, const char *prefix, int16_t id) {
  // Low byte first: id 258 gives the bytes 2 and 1. The id is made unsigned before the shift, so a
  // negative one does not bring in sign bits.
  char b[2] = {(char)(id & 0xFF), (char)((uint16_t)id >> 8)};
  makeKey(key, prefix, b, 2);
}

EditInstance *clientInstance(uint32_t hwnd) {
  auto *w = static_cast<EditWindowWords *>(WinQueryWindowPtr(hwnd, 4));
  return w ? w->inst : nullptr;
}

}  // namespace

// Uses the remembered id while it still names an array; otherwise array_create finds the array by
// name or makes it, and the id is remembered again.
uint32_t attrclass_array(EditInstance *inst) {
  InstHandles &h = inst->handles;
  // A counter of 0 means that no class was numbered yet in this instance.
  if (h.nextClassId == 0) h.nextClassId = ATTRCLASS_FIRST;
  if (h.classArray && array_isArray(inst, h.classArray)) return h.classArray;
  uint32_t id = 0;
  // ARRAY_EXISTS is as good as ARRAY_CREATED here, since both leave a usable id.
  if (array_create(inst, (const lstring *)&kArrayName, &id) == ARRAY_NO_FILE) return 0;
  h.classArray = id;
  return id;
}

// Writes the three entries that tie name, id and data together, replacing those already under the
// same keys. nextClassId is not touched; attrclass_register moves it on itself.
int16_t attrclass_assign(EditInstance *inst, const lstring *name, const lstring *data, int16_t id) {
  uint32_t a = attrclass_array(inst);
  if (!a) return 0;
  lstring key;
  makeKey(&key, "CN.", name->text, name->length);
  struct {
    uint16_t length;
    char text[2];
  } value = {2, {(char)(id & 0xFF), (char)((uint16_t)id >> 8)}};
  array_setElement(inst, a, &key, (const lstring *)&value);
  idKey(&key, "CI.", id);
  array_setElement(inst, a, &key, name);
  idKey(&key, "CM.", id);
  array_setElement(inst, a, &key, data);
  return 0;
}

// Registering a known name again returns its stored id and leaves its data as it was. A new name
// takes the next free id; 0 means that none could be given.
int16_t attrclass_register(EditInstance *inst, const lstring *name, const lstring *data) {
  uint32_t a = attrclass_array(inst);
  if (!a) return 0;
  lstring key;
  makeKey(&key, "CN.", name->text, name->length);
  const lstring *stored = nullptr;
  if (array_getElement(inst, a, &key, &stored) == 0) {
    if (stored->length < 2) return 0;
    // The bytes are widened as unsigned: 0x80 and 0x00 give 128, where a signed char would give a
    // negative id.
    return (int16_t)((uint8_t)stored->text[0] | ((uint8_t)stored->text[1] << 8));
  }
  // Ids 64 to 255 are handed out, 192 in all; once the counter stands at 256 new names are
  // refused, while known ones are still answered above.
  if (inst->handles.nextClassId >= ATTRCLASS_END) return 0;
  int16_t id = (int16_t)inst->handles.nextClassId;
  attrclass_assign(inst, name, data, id);
  inst->handles.nextClassId++;
  return id;
}

// Both lookups must succeed before either output is set. The first pointer stays good across the
// second lookup, which only reads.
int16_t attrclass_query(EditInstance *inst, int16_t id, const lstring **name, const lstring **data) {
  uint32_t a = attrclass_array(inst);
  if (!a) return 1;
  lstring key;
  const lstring *n = nullptr, *d = nullptr;
  idKey(&key, "CI.", id);
  if (array_getElement(inst, a, &key, &n) != 0) return 1;
  idKey(&key, "CM.", id);
  if (array_getElement(inst, a, &key, &d) != 0) return 1;
  *name = n;
  *data = d;
  return 0;
}

extern "C" {

WOLQ_API int16_t KtkRegisterAttributeClass(uint32_t hwnd, const lstring *name, const lstring *data) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? attrclass_register(inst, name, data) : 0;
}

WOLQ_API int16_t KtkAssignAttributeClass(uint32_t hwnd, const lstring *name, const lstring *data,
                                         int16_t id) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? attrclass_assign(inst, name, data, id) : 0;
}

WOLQ_API int16_t KtkQueryAttributeClassID(uint32_t hwnd, int16_t id, const lstring **name,
                                          const lstring **data) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? attrclass_query(inst, id, name, data) : 0;
}

}  // extern "C"
