/* Return codes: the table of message texts, the halting classes, rc_raise and
 * the delivery of message texts to the edit window. The texts are the
 * system's own and must stay exactly as written. A raised code never calls the
 * error handler in the middle of an instruction: the call is left pending and
 * the run loop pushes it at the next instruction boundary (vm.cpp), and a
 * handler that is already running is never entered again. */
#include "engine/interp/interp_internal.h"
#include <stdio.h>

namespace {

const char kNotAvailable[] = "ERROR: Message not available";

struct CodeText {
  int16_t code;
  const char *text;
};

const CodeText kTexts[] = {
    {-1, "Unable to Initialize interpreter object"},
    {-2, "File not found"},
    {-3, "Path not found"},
    {-4, "Too many open files"},
    {-5, "Access denied"},
    {-7, "Memory control blocks destroyed.  Save files and reboot."},
    {-8, "insufficient memory. "},
    {-9, "Error Building SubMenu"},
    {-10, "Error Building Menu Item"},
    {-11, "Error Showing Menu"},
    {-12, "Error Deleteing from Menu"},
    {-13, "Error Creating Accelerator Table"},
    {-15, "Invalid drive"},
    {-18, "No more files"},
    {-19, "Disk is write-protected"},
    {-20, "Unknown unit"},
    {-21, "Drive not ready"},
    {-22, "Unknown command"},
    {-23, "Data error (CRC)"},
    {-24, "Bad request structure length"},
    {-25, "Seek error"},
    {-26, "Unknown media type"},
    {-27, "Sector not found"},
    {-28, "Printer out of paper"},
    {-29, "Write fault"},
    {-30, "Read fault"},
    {-31, "General failure"},
    {-254, "Numeric overflow or underflow"},
    {-255, "Invalid number argument"},
    {-256, "Recursion too deep"},
    {-257, "Invalid number of parameters"},
    {-258, "Out of string space"},
    {-259, "Expression stack overflow"},
    {-260, "Invalid fileid"},
    {-261, "Illegal opcode"},
    {-263, "Invalid argument"},
    {-264, "For loops nested too deep"},
    {-265, "Divide by zero"},
    {-266, "Unable to shrink"},
    {-267, "Invalid call by reference"},
    {-268, "Procedure needs more arguments"},
    {-269, "User Break.  Command halted"},
    {-270, "Not enough memory"},
    {-271, "Invalid margin settings"},
    {-272, "Error in tab settings"},
    {-273, "String not found"},
    {-274, "Unknown command"},
    {-275, "Missing filename"},
    {-276, "Line too long to join"},
    {-277, "Too many files"},
    {-278, "Line(s) truncated"},
    {-279, "Text already marked. Unmark and try again"},
    {-280, "Text not marked"},
    {-281, "Source destination conflict"},
    {-282, "New file"},
    {-283, "Line mark required"},
    {-284, "Error opening file"},
    {-285, "Error writing file"},
    {-286, "Error reading file"},
    {-287, "Insufficient disk space"},
    {-288, "Block mark required"},
    {-290, "Invalid KX file or incorrect version."},
    {-291, "No main entry point"},
    {-292, "Error closing file"},
    {-293, " has been modified"},
    {-294, "Quit without saving?"},
    {-300, "Command line too long to shell"},
    {-301, "Cannot unlink module in use"},
    {-302, "Cannot unlink base keyset module"},
    {-303, "Internal error: unlink invalid mod"},
    {-304, "Linking module error"},
    {-305, "DEFMAIN not found"},
    {-306, "DEFINIT not found"},
    {-307, "Link: file not found"},
    {-308, "Link: invalid filename"},
    {-309, "File already linked"},
    {-310, "Unlink: unknown module"},
    {-311, "Unlink: bad module filename"},
    {-312, "Call: duplicated proc"},
    {-313, "Call: unknown proc"},
    {-314, "Grep: memory error"},
    {-315, "Grep: missing ]"},
    {-316, "Grep: bad range in [a-z]"},
    {-317, "Grep: empty []"},
    {-318, "Grep: regular expression too long"},
    {-319, "Dynalink: incorrect number of parameters"},
    {-321, "Cannot find keyset"},
    {-322, "Dynalink: unrecognized library name"},
    {-323, "Line number invalid or too large for file"},
    {-324, "Keyboard status failed"},
    {-325, "Buffer creation size too large"},
    {-326, "Dynalink: unrecognized procedure name"},
    {-327, "Too many keysets"},
    {-328, "Invalid first parameter"},
    {-329, "Invalid second parameter"},
    {-330, "Invalid third parameter"},
    {-331, "Invalid fourth parameter"},
    {-332, "Invalid fifth parameter"},
    {-333, "Invalid sixth parameter"},
    {-334, "Invalid seventh parameter"},
    {-335, "Invalid subcommand"},
    {-336, "Invalid column number"},
    {-337, "Invalid array identifier"},
    {-338, "Array already exists:"},
    {-339, "Cannot Initialize Record Key Feature"},
    {-340, "Maximum number of Keys have been recorded"},
    {-341, "Cannot Play Key Sequence."},
    {-342, "Invalid offset"},
    {-343, "Invalid viewid"},
};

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

void iv_decimal(int32_t value, LBuf<16> *out) {
  out->length = (uint16_t)snprintf(out->text, sizeof out->text, "%ld", (long)value);
}

const char *rc_text(int16_t code) {
  for (const CodeText &c : kTexts)
    if (c.code == code) return c.text;
  if (code <= -254 && code >= -343) return "";
  return kNotAvailable;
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
