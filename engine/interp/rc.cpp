/* Return codes: the table of message texts, the halting classes, rc_raise and
 * the delivery of message texts to the edit window. The texts are the
 * system's own and must stay exactly as written. A raised code never calls the
 * error handler in the middle of an instruction: the call is left pending and
 * the run loop pushes it at the next instruction boundary (vm.cpp), and a
 * handler that is already running is never entered again. */
#include "engine/interp/interp_internal.h"
#include "engine/interp/decimal.h"
#include <stdio.h>
#include "engine/store/modlookup.h"

namespace {

const char kNotAvailable[] = "ERROR: Message not available";

/* The counted name of the macro command that handles shown errors. */
const char kErrorHandler[] = "ERROR_HANDLER";

void appendQuoted(LBuf<130> *t, const lstring *name) {
  const uint16_t kMax = 126;
  auto put = [&](char c) {
    if (t->length < kMax) t->text[t->length++] = c;
  };
  put(' ');
  put('"');
  for (uint16_t i = 0; i < name->length && name->text[i]; i++) put(name->text[i]);
  put('"');
}

}  // namespace

/* The string-table entry of a code's message, 0 for a code without one. */
static uint32_t rc_entry(int16_t code) {
  if (code <= -254 && code >= -343) return (uint32_t)(-code - 54);
  if (code <= -1 && code >= -31) return (uint32_t)(100 - code);
  return 0;
}

const char *rc_text(int16_t code) {
  uint32_t id = rc_entry(code);
  const char *t = id ? res_text(id) : "";
  if (!*t && !(code <= -254 && code >= -343)) return kNotAvailable;
  return t;
}

RcClass rc_class(int16_t code) {
  if (code == 0) return RC_CLASS_QUIET;
  if (code > 0 || code == -1) return RC_CLASS_HALT;
  if (code >= -31) return RC_CLASS_CONTINUE;
  if (code == -260) return RC_CLASS_CONTINUE;
  if (code >= -269) return RC_CLASS_HALT;
  return RC_CLASS_CONTINUE;
}

const lstring *rc_messageText(EditInstance *inst, int16_t code) {
  lstring *out = reinterpret_cast<lstring *>(IV(inst).msgScratch);
  uint32_t id = rc_entry(code);
  if (id && (code <= -254 || ((const lstring *)res_string(inst, id, 1))->length))
    return (const lstring *)res_string(inst, id, 1);
  const char *t = rc_text(code);
  size_t n = strlen(t);
  if (n > sizeof IV(inst).msgScratch - 2) n = sizeof IV(inst).msgScratch - 2;
  lbuf_set(out, t, (uint16_t)n);
  return out;
}

void rc_raise(EditInstance *inst, int16_t code) {
  if (code == 0) {
    vm_resetToLevel(inst);
    return;
  }
  if (code == RC_RECURSION || code == RC_STRING_SPACE || code == RC_STACK_OVERFLOW) {
    vm_resetToLevel(inst);
    if (IV(inst).slots) vstore_compact(inst);
  } else {
    IO(inst).lastError = code;
    if (rc_class(code) == RC_CLASS_HALT) vm_resetToLevel(inst);
  }
  IO(inst).instanceRc = code;
  if (!IO(inst).rcAssignGuard && IV(inst).slots && IV(inst).frameCount >= 0 &&
      IV(inst).topSlot >= 1 && IO(inst).stackBase >= 1) {
    IO(inst).rcAssignGuard = 1;
    LBuf<16> t;
    iv_decimal(code, &t);
    vm_assignSlot(inst, t.ls(), 1);
    IO(inst).rcAssignGuard = 0;
  }
  if (IO(inst).messageCounter > 0) {
    /* the handler runs at the next instruction boundary, never inside itself */
    /* one handler call per shown error; calls already waiting run the
     * handler found first */
    if (IV(inst).handlerFrame == 0 && !IV(inst).handlerPushing && IV(inst).handlerPending < 255) {
      LBuf<16> name;
      lbuf_set(name.ls(), kErrorHandler, sizeof kErrorHandler - 1);
      uint8_t m;
      uint16_t off;
      if (IV(inst).handlerPending) {
        IV(inst).handlerPending++;
      } else if (IV(inst).modules && cmd_findByName(inst, name.ls(), &m, &off)) {
        IV(inst).handlerPending = 1;
        IV(inst).handlerModule = m;
        IV(inst).handlerOffset = off;
      }
    }
    LBuf<130> text;
    const lstring *base = rc_messageText(inst, code);
    text.length = base->length > 126 ? 126 : base->length;
    memcpy(text.text, base->text, text.length);
    if (IV(inst).messageObject) appendQuoted(&text, IV(inst).messageObject);
    if (code == RC_INVALID_KX && IV(inst).rejectedModule)
      appendQuoted(&text, IV(inst).rejectedModule);
    msg_showText(inst, code, text.ls(), 0);
  }
  IV(inst).messageObject = nullptr;
}

void rc_raiseQuiet(EditInstance *inst, int16_t code) {
  IO(inst).messageCounter--;
  rc_raise(inst, code);
  IO(inst).messageCounter++;
}

void op_lastError(EditInstance *inst) {
  LBuf<16> t;
  iv_decimal(IO(inst).lastError, &t);
  vm_push(inst, t.ls());
}

/* ---- delivery to the window ---- */

namespace {
char *cStringBlock(const lstring *text) {
  char *b = (char *)mymalloc((uint16_t)(text->length + 1));
  if (!b) return nullptr;
  memcpy(b, text->text, text->length);
  b[text->length] = 0;
  return b;
}
}  // namespace

void msg_showText(EditInstance *inst, int16_t code, const lstring *text, int16_t quiet) {
  if (!text) return;
  if (code == 0 && text->length == 0) return;
  bool toLine = quiet == 0 && (IO(inst).displayFlags & 1);
  if (IO(inst).displayFlags & 2) {
    char *b = cStringBlock(text);
    if (!b) return;
    uint32_t mp2 = (uint16_t)code | (toLine ? 0x10000u : 0u);
    if (!msg_postToWindow(inst, KM_MESSAGETEXT, (uint32_t)(uintptr_t)b, mp2)) {
      myfree(b);
      return;
    }
  }
  if (!toLine) return;
  if (msg_windowVisible(inst)) {
    lstring *b = (lstring *)mymalloc((uint16_t)(text->length + 2));
    if (!b) return;
    b->length = text->length;
    memcpy(b->text, text->text, text->length);
    if (!msg_postToWindow(inst, KM_SHOWMESSAGE, (uint32_t)(uintptr_t)b, 0)) myfree(b);
  } else {
    char *b = cStringBlock(text);
    if (!b) return;
    if (!msg_postToWindow(inst, KM_DEFERREDMESSAGE, (uint32_t)(uintptr_t)b, 1)) myfree(b);
  }
}
