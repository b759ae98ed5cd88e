/* The array built-in (opcode 153): n arguments, the first (the subcommand)
 * and, when n >= 3, the last (key or name) pushed as values; the array
 * identifier (subcommands 2 to 5) and then the value (2) or the target
 * (1, 3, 6) follow the instruction as variable operands. A raised error
 * leaves the operands the subcommand would have read skipped. */
#include "engine/interp/interp_internal.h"
#include <stdio.h>
#include "engine/store/arrays.h"

namespace {

enum : int16_t {
  RC_TOO_MANY_FILES = -277,
  RC_SECOND_PARAM = -329,
  RC_THIRD_PARAM = -330,
  RC_SUBCOMMAND = -335,
  RC_ARRAY_ID = -337,
  RC_ARRAY_EXISTS = -338,
};

void assignText(EditInstance *inst, uint16_t targetWord, const char *text, uint16_t n) {
  int16_t slot = vm_decodeTarget(inst, targetWord, 0);
  LBuf<16> t;
  lbuf_set(t.ls(), text, n);
  if (slot > 0) vm_assignSlot(inst, t.ls(), slot);
}

void assignId(EditInstance *inst, uint16_t targetWord, uint32_t id) {
  char t[16];
  assignText(inst, targetWord, t, (uint16_t)snprintf(t, sizeof t, "%lu", (unsigned long)id));
}

}  // namespace

void op_array(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  LBuf<LSTR_MAX> key;
  if (n >= 3) {
    const lstring *k = vm_pop(inst);
    lbuf_set(key.ls(), k->text, k->length);
  }
  int32_t sub = n >= 1 ? lvalnum(vm_pop(inst)) : 0;
  // the operands of the code stream, read before anything can fail
  uint16_t idWord = 0, secondWord = 0;
  if (sub >= 2 && sub <= 5) idWord = vm_fetchWord(inst);
  if (sub == 1 || sub == 2 || sub == 3 || sub == 6) secondWord = vm_fetchWord(inst);
  if (sub < 1 || sub > 6) {
    rc_raise(inst, RC_SUBCOMMAND);
    return;
  }
  const bool wantsThree = sub == 1 || sub == 4 || sub == 6;
  if ((wantsThree && n != 3) || ((sub == 2 || sub == 3) && n < 4)) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  if (sub == 1 || sub == 6) {
    uint32_t id = 0;
    if (sub == 6) {
      if (array_find(inst, key.ls(), &id) != 0) {
        assignText(inst, secondWord, "-1", 2);
        rc_raise(inst, RC_SECOND_PARAM);
        return;
      }
      assignId(inst, secondWord, id);
      return;
    }
    int16_t r = array_create(inst, key.ls(), &id);
    if (r == ARRAY_NO_FILE) {
      rc_raise(inst, RC_TOO_MANY_FILES);
      return;
    }
    assignId(inst, secondWord, id);
    if (r == ARRAY_EXISTS) {
      IV(inst).messageObject = key.ls();  // the message's argument, not shown
      rc_raiseQuiet(inst, RC_ARRAY_EXISTS);
    }
    return;
  }
  int16_t idSlot = vm_decodeSource(inst, idWord);
  if (idSlot < 0) return;
  uint32_t id = vm_parseNumber(inst, vstore_string(inst, idSlot));
  if (id == 0xFFFFFFFFu) return;  // -255 raised
  if (!array_isArray(inst, id)) {
    rc_raise(inst, RC_ARRAY_ID);
    return;
  }
  switch (sub) {
  case 2: {
    int16_t valueSlot = vm_decodeSource(inst, secondWord);
    if (valueSlot < 0) return;
    if (array_setElement(inst, id, key.ls(), vstore_string(inst, valueSlot)) != 0)
      rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    return;
  }
  case 3: {
    const lstring *value = nullptr;
    if (array_getElement(inst, id, key.ls(), &value) != 0) {
      assignText(inst, secondWord, "", 0);
      rc_raise(inst, RC_THIRD_PARAM);
      return;
    }
    int16_t slot = vm_decodeTarget(inst, secondWord, 0);
    if (slot > 0) vm_assignSlot(inst, value, slot);
    return;
  }
  case 4:
    if (array_deleteElement(inst, id, key.ls()) != 0) rc_raise(inst, RC_THIRD_PARAM);
    return;
  default:
    return;  // 5: the identifier checks only
  }
}
