/* The engine's string table, the one table the library carries: the texts
 * the status line, the command file's name, the mark types and the messages
 * of return codes are loaded from, by number. The message of an engine code
 * -254..-343 is entry -code - 54, of a system code -1..-31 entry 100 - code.
 * The texts are the system's own and must stay exactly as written. */
#include <string.h>

#include "arvos.h"
#include "gx.h"
#include "engine/store/modlookup.h"
#include "engine/store/instance.h"

extern "C" WOLQ_API const ArvosStringRes arvos_strings[] = {
    {11, "Insert "},
    {12, "Replace"},
    {13, "ERROR_HANDLER"},
    {17, "LINE"},
    {18, "CHAR"},
    {19, "BLOCK"},
    {25, "ARVOSPROTECT"},
    {29, "PATH"},
    {54, ".Untitled"},
    {55, "Modified"},
    {56, " Files"},
    {59, " File"},
    {69, "Line %l of %s  Column %c   %f   %i    %m"},
    {101, "Unable to Initialize interpreter object"},  /* code -1 */
    {102, "File not found"},  /* code -2 */
    {103, "Path not found"},  /* code -3 */
    {104, "Too many open files"},  /* code -4 */
    {105, "Access denied"},  /* code -5 */
    {107, "Memory control blocks destroyed.  Save files and reboot."},  /* code -7 */
    {108, "insufficient memory. "},  /* code -8 */
    {109, "Error Building SubMenu"},  /* code -9 */
    {110, "Error Building Menu Item"},  /* code -10 */
    {111, "Error Showing Menu"},  /* code -11 */
    {112, "Error Deleteing from Menu"},  /* code -12 */
    {113, "Error Creating Accelerator Table"},  /* code -13 */
    {115, "Invalid drive"},  /* code -15 */
    {118, "No more files"},  /* code -18 */
    {119, "Disk is write-protected"},  /* code -19 */
    {120, "Unknown unit"},  /* code -20 */
    {121, "Drive not ready"},  /* code -21 */
    {122, "Unknown command"},  /* code -22 */
    {123, "Data error (CRC)"},  /* code -23 */
    {124, "Bad request structure length"},  /* code -24 */
    {125, "Seek error"},  /* code -25 */
    {126, "Unknown media type"},  /* code -26 */
    {127, "Sector not found"},  /* code -27 */
    {128, "Printer out of paper"},  /* code -28 */
    {129, "Write fault"},  /* code -29 */
    {130, "Read fault"},  /* code -30 */
    {131, "General failure"},  /* code -31 */
    {200, "Numeric overflow or underflow"},  /* code -254 */
    {201, "Invalid number argument"},  /* code -255 */
    {202, "Recursion too deep"},  /* code -256 */
    {203, "Invalid number of parameters"},  /* code -257 */
    {204, "Out of string space"},  /* code -258 */
    {205, "Expression stack overflow"},  /* code -259 */
    {206, "Invalid fileid"},  /* code -260 */
    {207, "Illegal opcode"},  /* code -261 */
    {208, "Too many attached windows"},  /* code -262 */
    {209, "Invalid argument"},  /* code -263 */
    {210, "For loops nested too deep"},  /* code -264 */
    {211, "Divide by zero"},  /* code -265 */
    {212, "Unable to shrink"},  /* code -266 */
    {213, "Invalid call by reference"},  /* code -267 */
    {214, "Procedure needs more arguments"},  /* code -268 */
    {215, "User Break.  Command halted"},  /* code -269 */
    {216, "Not enough memory"},  /* code -270 */
    {217, "Invalid margin settings"},  /* code -271 */
    {218, "Error in tab settings"},  /* code -272 */
    {219, "String not found"},  /* code -273 */
    {220, "Unknown command"},  /* code -274 */
    {221, "Missing filename"},  /* code -275 */
    {222, "Line too long to join"},  /* code -276 */
    {223, "Too many files"},  /* code -277 */
    {224, "Line(s) truncated"},  /* code -278 */
    {225, "Text already marked. Unmark and try again"},  /* code -279 */
    {226, "Text not marked"},  /* code -280 */
    {227, "Source destination conflict"},  /* code -281 */
    {228, "New file"},  /* code -282 */
    {229, "Line mark required"},  /* code -283 */
    {230, "Error opening file"},  /* code -284 */
    {231, "Error writing file"},  /* code -285 */
    {232, "Error reading file"},  /* code -286 */
    {233, "Insufficient disk space"},  /* code -287 */
    {234, "Block mark required"},  /* code -288 */
    {236, "Invalid KX file or incorrect version."},  /* code -290 */
    {237, "No main entry point"},  /* code -291 */
    {238, "Error closing file"},  /* code -292 */
    {239, " has been modified"},  /* code -293 */
    {240, "Quit without saving?"},  /* code -294 */
    {246, "Command line too long to shell"},  /* code -300 */
    {247, "Cannot unlink module in use"},  /* code -301 */
    {248, "Cannot unlink base keyset module"},  /* code -302 */
    {249, "Internal error: unlink invalid mod"},  /* code -303 */
    {250, "Linking module error"},  /* code -304 */
    {251, "DEFMAIN not found"},  /* code -305 */
    {252, "DEFINIT not found"},  /* code -306 */
    {253, "Link: file not found"},  /* code -307 */
    {254, "Link: invalid filename"},  /* code -308 */
    {255, "File already linked"},  /* code -309 */
    {256, "Unlink: unknown module"},  /* code -310 */
    {257, "Unlink: bad module filename"},  /* code -311 */
    {258, "Call: duplicated proc"},  /* code -312 */
    {259, "Call: unknown proc"},  /* code -313 */
    {260, "Grep: memory error"},  /* code -314 */
    {261, "Grep: missing ]"},  /* code -315 */
    {262, "Grep: bad range in [a-z]"},  /* code -316 */
    {263, "Grep: empty []"},  /* code -317 */
    {264, "Grep: regular expression too long"},  /* code -318 */
    {265, "Dynalink: incorrect number of parameters"},  /* code -319 */
    {267, "Cannot find keyset"},  /* code -321 */
    {268, "Dynalink: unrecognized library name"},  /* code -322 */
    {269, "Line number invalid or too large for file"},  /* code -323 */
    {270, "Keyboard status failed"},  /* code -324 */
    {271, "Buffer creation size too large"},  /* code -325 */
    {272, "Dynalink: unrecognized procedure name"},  /* code -326 */
    {273, "Too many keysets"},  /* code -327 */
    {274, "Invalid first parameter"},  /* code -328 */
    {275, "Invalid second parameter"},  /* code -329 */
    {276, "Invalid third parameter"},  /* code -330 */
    {277, "Invalid fourth parameter"},  /* code -331 */
    {278, "Invalid fifth parameter"},  /* code -332 */
    {279, "Invalid sixth parameter"},  /* code -333 */
    {280, "Invalid seventh parameter"},  /* code -334 */
    {281, "Invalid subcommand"},  /* code -335 */
    {282, "Invalid column number"},  /* code -336 */
    {283, "Invalid array identifier"},  /* code -337 */
    {284, "Array already exists:"},  /* code -338 */
    {285, "Cannot Initialize Record Key Feature"},  /* code -339 */
    {286, "Maximum number of Keys have been recorded"},  /* code -340 */
    {287, "Cannot Play Key Sequence."},  /* code -341 */
    {288, "Invalid offset"},  /* code -342 */
    {289, "Invalid viewid"},  /* code -343 */
    {0, nullptr}};

/* The engine reads its own table through a hidden name: a program that
 * links another module with a table of the exported name directly would
 * otherwise have its table found here instead. */
extern "C" __attribute__((visibility("hidden"), alias("arvos_strings")))
const ArvosStringRes engineStringTable[];

namespace {
char g_staticText[RES_STRING_MAX];  // res_stringStatic's buffer (window thread only)
}  // namespace

const char *res_text(uint32_t id) {
  for (const ArvosStringRes *s = engineStringTable; s->text; s++)
    if (s->id == id) return s->text;
  return "";
}

/* The engine module's handle, recorded by the first edit window (the
 * window side's); before that the module is asked for by name. */
extern uint32_t g_engineModule;
uint32_t engine_moduleHandle();

namespace {
uint32_t engineModule() { return g_engineModule ? g_engineModule : engine_moduleHandle(); }
}  // namespace

void *res_string(EditInstance *inst, uint32_t id, int16_t asLstring) {
  uint8_t *buf = inst->interp.msgScratch;  // u16 length, then at most 127 characters and a 0
  char *text = (char *)buf + 2;
  LONG n = WinLoadString(inst->windowIds.windowAnchor, engineModule(), id, RES_STRING_MAX, text);
  WinGetLastError(inst->windowIds.windowAnchor);  // read and dropped
  if (n < 0) n = 0;
  text[n] = 0;
  uint16_t len = (uint16_t)n;
  memcpy(buf, &len, 2);
  return asLstring ? (void *)buf : (void *)text;
}

const char *res_stringStatic(uint32_t anchor, uint32_t, uint32_t id) {
  LONG n = WinLoadString(anchor, engineModule(), id, RES_STRING_MAX, g_staticText);
  WinGetLastError(anchor);
  if (n < 0) n = 0;
  g_staticText[n] = 0;
  return g_staticText;
}
