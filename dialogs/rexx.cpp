/* The REXX interface: eight external functions a REXX program calls to edit
 * the window its "ZYP" environment was registered for, and the subcommand
 * handler of that environment. The engine's exports, the REXX application
 * interface and the REXX variable pool are all looked up by module and
 * procedure name at every call: nothing is cached, so a function works (or
 * refuses) with whatever is loaded at that moment. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/internal.h"
#include "arvos_rexx.h"

namespace {

const char ENGINE_MODULE[] = "WOLQA31";
const char REXX_ENVIRONMENT[] = "ZYP";

/* The codes of the engine's name lookup. */
enum { LOOKUP_FOUND = 0, LOOKUP_NO_MODULE = 1, LOOKUP_NO_PROC = 2, LOOKUP_UNLOADABLE = 3 };

void *lookup(const char *module, const char *procedure, uint16_t *rc) {
  HMODULE h = 0;
  char failed[64];
  PFN p = nullptr;
  *rc = LOOKUP_FOUND;
  if (DosQueryModuleHandle(module, &h) != NO_ERROR &&
      DosLoadModule(failed, sizeof failed, module, &h) != NO_ERROR) {
    *rc = LOOKUP_NO_MODULE;
    return nullptr;
  }
  if (DosQueryProcAddr(h, 0, procedure, &p) != NO_ERROR || !p) {
    *rc = LOOKUP_NO_PROC;
    return nullptr;
  }
  return (void *)p;
}

template <typename F> F find(const char *module, const char *procedure) {
  uint16_t rc;
  return (F)lookup(module, procedure, &rc);
}


/* The common start: the result emptied and the window the environment "ZYP"
 * of this library was registered with; the query's code when it was not. */
uint32_t windowOf(RXSTRING *result, uint32_t *window) {
  if (result) result->strlength = 0;
  auto query = find<RexxQuerySubcomFn>("REXXAPI", "RexxQuerySubcom");
  if (!query) return 1;
  uint16_t flag = 0;
  uint8_t user[8] = {};
  uint32_t rc = query(REXX_ENVIRONMENT, KRES_MODULE_NAME, &flag, user);
  if (rc != 0) return rc;
  memcpy(window, user, 4);
  return 0;
}

bool omitted(const RXSTRING &a) { return a.strptr == nullptr; }

/* A numeric argument: a decimal number read from a copy of at most 299
 * characters; a longer one, or an omitted one, counts as 0. */
int32_t number(const RXSTRING &a) {
  if (omitted(a) || a.strlength >= 300) return 0;
  char copy[300];
  memcpy(copy, a.strptr, a.strlength);
  copy[a.strlength] = 0;
  return (int32_t)strtol(copy, nullptr, 10);
}

bool tooLong(const RXSTRING &a) { return !omitted(a) && a.strlength >= 300; }

void putResult(RXSTRING *result, const char *text) {
  size_t n = strlen(text);
  // the interpreter's own buffer holds 256 bytes; a longer answer gets one
  if (n > result->strlength && n > 255) {
    char *p = (char *)AllocMem((uint32_t)n);
    if (!p) return;
    result->strptr = p;
  }
  if (!result->strptr) return;
  memcpy(result->strptr, text, n);
  result->strlength = (uint32_t)n;
}

/* The engine's line form: end and first attribute record (none), four
 * bytes left as they are, the text's length and the text. */
struct LineRecord {
  uint32_t attrEnd, attrFirst;
  uint8_t unused[4];
  uint16_t length;
  char text[1];
} __attribute__((packed));
static_assert(__builtin_offsetof(LineRecord, text) == 14, "the text follows its length");

typedef int16_t (*LineFn)(uint32_t window, uint32_t fileid, int32_t line, void *record,
                          uint8_t kind);

uint32_t insertOrReplace(const char *proc, uint8_t kind, uint32_t argc, const RXSTRING *argv,
                         RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  if (argc < 1 || argc > 3) return 0;
  if (omitted(argv[0])) return 1;
  if ((argc > 1 && tooLong(argv[1])) || (argc > 2 && tooLong(argv[2]))) return 1;
  if (argv[0].strlength >= 65520) return 1;   // past the record's 16-bit size
  auto fn = find<LineFn>(ENGINE_MODULE, proc);
  if (!fn) return 1;
  // a memory object of its own costs the system calls of its making and
  // freeing: an ordinary line's record lives on the stack for the call
  alignas(4) uint8_t local[2048];
  size_t size = argv[0].strlength + 16;
  LineRecord *rec = (LineRecord *)(size <= sizeof local ? local : AllocMem((uint32_t)size));
  if (!rec) return 1;
  rec->attrEnd = rec->attrFirst = 0;
  rec->length = (uint16_t)argv[0].strlength;
  memcpy(rec->text, argv[0].strptr, argv[0].strlength);
  int32_t line = argc > 1 ? number(argv[1]) : 0;
  uint32_t fileid = argc > 2 ? (uint32_t)number(argv[2]) : 0;
  int16_t code = fn(window, fileid, line, &rec, kind);
  if ((uint8_t *)rec != local) FreeMem(rec);
  return (uint32_t)(int32_t)code;
}

struct KeyName {
  const char *name;
  uint8_t code;
};
const KeyName kKeys[] = {
    {"ADJUST_BLOCK", 210}, {"BACKTAB", 211},     {"BACKTAB_WORD", 212}, {"BEGIN_LINE", 213},
    {"BOTTOM", 214},       {"COPY_MARK", 215},   {"DELETE_CHAR", 216},  {"DELETE_LINE", 217},
    {"DELETE_MARK", 218},  {"DOWN", 219},        {"END", 220},          {"ERASE_END_LINE", 221},
    {"INSERT_LINE", 222},  {"INSERT_TOGGLE", 223}, {"JOIN", 224},       {"LEFT", 225},
    {"MARK_BLOCK", 226},   {"MARK_BLOCKG", 188}, {"MARK_CHAR", 228},    {"MARK_CHARG", 227},
    {"MARK_LINE", 229},    {"MARK_LINEG", 189},  {"MOVE_MARK", 230},    {"NEXT_FILE", 231},
    {"OVERLAY_BLOCK", 232}, {"PAGE_DOWN", 233},  {"PAGE_UP", 234},      {"PREVFILE", 235},
    {"REFLOW", 236},       {"REFRESH", 110},     {"REPEAT_FIND", 237},  {"RIGHT", 238},
    {"RUBOUT", 239},       {"SHIFT_LEFT", 240},  {"SHIFT_RIGHT", 241},  {"SPLIT", 242},
    {"TAB", 243},          {"TAB_WORD", 244},    {"TOP", 245},          {"UNDO", 246},
    {"UNDOACTION", 185},   {"UNMARK", 247},      {"UP", 248}};

enum FieldKind { FIELD_NUMBER, FIELD_TEXT, FIELD_FIXED };
struct FieldName {
  const char *pattern;   // also the stem a field's value is extracted into
  uint8_t field;
  FieldKind kind;
};
/* In the order a shortened name is matched in. LOCKHANDLE and EAAREA hold
 * a file handle and an address of this process: a REXX program cannot name
 * a valid one, and a wrong one closes the host's handles or crashes the
 * next save, so REXX does not set them. */
const FieldName kFields[] = {
    {"AUTOSAVE.%u", 0, FIELD_NUMBER},    {"COL.%u", 1, FIELD_NUMBER},
    {"CURSORX.%u", 2, FIELD_NUMBER},     {"CURSORY.%u", 3, FIELD_NUMBER},
    {"DRAGCOLOR.%u", 23, FIELD_NUMBER},  {"DRAGSTYLE.%u", 24, FIELD_NUMBER},
    {"EAAREA.%u", 32, FIELD_FIXED},     {"FILENAME.%u", 16, FIELD_TEXT},
    {"FONT.%u", 38, FIELD_NUMBER},       {"FONTHEIGHT.%u", 26, FIELD_FIXED},
    {"FONTWIDTH.%u", 25, FIELD_FIXED},   {"GETLINE.%u", 51, FIELD_FIXED},
    {"GETMARK.%u", 52, FIELD_FIXED},     {"GETMARKTYPE.%u", 53, FIELD_FIXED},
    {"KEYSET.%u", 4, FIELD_TEXT},        {"LAST.%u", 5, FIELD_FIXED},
    {"LINE.%u", 6, FIELD_NUMBER},        {"LOCKHANDLE.%u", 29, FIELD_FIXED},
    {"MARKCOLOR.%u", 8, FIELD_NUMBER},   {"MODIFY.%u", 9, FIELD_NUMBER},
    {"MOUSEX.%u", 18, FIELD_FIXED},      {"MOUSEY.%u", 19, FIELD_FIXED},
    {"MARGINS.%u", 7, FIELD_TEXT},       {"TEXTCOLOR.%u", 20, FIELD_NUMBER},
    {"TITLETEXT.%u", 36, FIELD_TEXT},    {"TABS.%u", 11, FIELD_TEXT},
    {"USERSTRING.%u", 17, FIELD_TEXT},   {"VISIBLE.%u", 21, FIELD_NUMBER},
    {"VERSION.%u", 54, FIELD_FIXED},     {"WINDOWHEIGHT.%u", 12, FIELD_FIXED},
    {"WINDOWWIDTH.%u", 13, FIELD_FIXED}, {"WINDOWX.%u", 14, FIELD_FIXED},
    {"WINDOWY.%u", 15, FIELD_FIXED}};

/* The field a name (upper-cased, possibly shortened) stands for; 255 none. */
const FieldName *fieldNamed(const char *name, size_t length) {
  if (length == 0) return nullptr;
  for (const FieldName &f : kFields) {
    size_t stem = strchr(f.pattern, '.') - f.pattern;
    if (length > stem) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; i++) same = toupper((unsigned char)name[i]) == f.pattern[i];
    if (same) return &f;
  }
  return nullptr;
}

}  // namespace

/* ---- the eight external functions ---- */

KRES_API uint32_t RexxKtkDeleteLine(const char *, uint32_t argc, RXSTRING *argv, const char *,
                                    RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  if (argc > 2) return 0;
  for (uint32_t i = 0; i < argc; i++)
    if (tooLong(argv[i])) return 1;
  typedef int16_t (*DeleteFn)(uint32_t, uint32_t, int32_t, int32_t);
  auto fn = find<DeleteFn>(ENGINE_MODULE, "KtkDeleteText");
  if (!fn) return 1;
  int32_t line = argc > 0 ? number(argv[0]) : 0;
  uint32_t fileid = argc > 1 ? (uint32_t)number(argv[1]) : 0;
  return (uint32_t)(int32_t)fn(window, fileid, line, 1);
}

KRES_API uint32_t RexxKtkInsertLine(const char *, uint32_t argc, RXSTRING *argv, const char *,
                                    RXSTRING *result) {
  return insertOrReplace("KtkInsertText", 20, argc, argv, result);
}

KRES_API uint32_t RexxKtkReplaceLine(const char *, uint32_t argc, RXSTRING *argv, const char *,
                                     RXSTRING *result) {
  return insertOrReplace("KtkReplaceText", 17, argc, argv, result);
}

KRES_API uint32_t RexxKtkSetMark(const char *, uint32_t argc, RXSTRING *argv, const char *,
                                 RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  if (argc != 6) return 0;
  typedef int16_t (*SelectFn)(uint32_t, int32_t, int32_t, int16_t, int16_t, int16_t, int16_t,
                              int16_t, uint32_t);
  auto fn = find<SelectFn>(ENGINE_MODULE, "KtkSetSelection");
  if (!fn) return 1;
  return (uint32_t)(int32_t)fn(window, number(argv[0]), number(argv[1]), (int16_t)number(argv[2]),
                               (int16_t)(number(argv[3]) + 1), 0, 0, (int16_t)number(argv[4]),
                               (uint32_t)number(argv[5]));
}

KRES_API uint32_t RexxKtkGetFileid(const char *, uint32_t, RXSTRING *, const char *,
                                   RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  typedef int16_t (*QueryFn)(uint32_t, uint32_t *);
  auto fn = find<QueryFn>(ENGINE_MODULE, "KtkQueryFileID");
  if (!fn) return 1;
  uint32_t fileid = 0;
  int16_t code = fn(window, &fileid);
  // a refused query leaves the fileid unwritten: its code, not a number
  if (code != 0) return (uint32_t)(int32_t)code;
  char text[16];
  snprintf(text, sizeof text, "%d", (int)fileid);
  putResult(result, text);
  return 0;
}

KRES_API uint32_t RexxKtkProcessEditKey(const char *, uint32_t argc, RXSTRING *argv, const char *,
                                        RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  if (argc < 1 || argc > 2) return 0;
  if (omitted(argv[0]) || argv[0].strlength >= 300) return 1;
  typedef int16_t (*KeyFn)(uint32_t, uint8_t, int16_t);
  auto fn = find<KeyFn>(ENGINE_MODULE, "KtkProcessEditKey");
  if (!fn) return 1;
  char name[300];
  for (uint32_t i = 0; i < argv[0].strlength; i++) name[i] = (char)toupper((unsigned char)argv[0].strptr[i]);
  name[argv[0].strlength] = 0;
  int16_t count = argc > 1 && !omitted(argv[1]) ? (int16_t)number(argv[1]) : 1;
  for (const KeyName &k : kKeys)
    if (strcmp(k.name, name) == 0) {
      fn(window, k.code, count);
      break;
    }
  return 0;
}

KRES_API uint32_t RexxKtkSetField(const char *, uint32_t argc, RXSTRING *argv, const char *,
                                  RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  if (argc != 2) return 0;
  if (omitted(argv[0])) return 1;
  typedef int16_t (*SetFn)(uint32_t, int16_t, uint32_t, int32_t);
  auto fn = find<SetFn>(ENGINE_MODULE, "KtkSetFileField");
  if (!fn) return 1;
  const FieldName *f = fieldNamed(argv[0].strptr, argv[0].strlength);
  if (!f || f->kind == FIELD_FIXED) return 0;
  if (f->kind == FIELD_NUMBER) {
    if (omitted(argv[1])) return 0;   // no value given: nothing to set
    fn(window, f->field, 0, number(argv[1]));
    return 0;
  }
  if (omitted(argv[1])) return 1;
  if (argv[1].strlength > 290) return 0;
  struct {
    uint16_t length;
    char text[292];
  } __attribute__((packed)) value;
  value.length = (uint16_t)argv[1].strlength;
  memcpy(value.text, argv[1].strptr, argv[1].strlength);
  value.text[argv[1].strlength] = 0;
  fn(window, f->field, 0, (int32_t)(uintptr_t)&value);
  return 0;
}

KRES_API uint32_t RexxKtkInsertTextBuffer(const char *, uint32_t argc, RXSTRING *argv,
                                          const char *, RXSTRING *result) {
  uint32_t window = 0;
  uint32_t rc = windowOf(result, &window);
  if (rc) return rc;
  if (argc < 1 || argc > 4 || omitted(argv[0])) return 1;
  typedef int32_t (*BufferFn)(uint32_t, int32_t, int32_t, const char *, uint16_t);
  auto fn = find<BufferFn>(ENGINE_MODULE, "KtkInsertTextBuffer");
  if (!fn) return 1;
  int32_t line = argc > 1 ? number(argv[1]) : 0;
  uint16_t flags = argc > 2 && !omitted(argv[2]) ? (uint16_t)number(argv[2]) : 259;
  int32_t length = argc > 3 ? number(argv[3]) : 0;
  if (length < 0 || (uint32_t)length > argv[0].strlength) return 1;
  if (length == 0) length = (int32_t)argv[0].strlength;
  int32_t n = fn(window, line, length, argv[0].strptr, flags);
  char text[16];
  snprintf(text, sizeof text, "%d", (int)n);
  putResult(result, text);
  return 0;
}

/* ---- the environment and the registration helpers ---- */

KRES_API uint32_t KRESREXX(RXSTRING *, uint16_t *flags, RXSTRING *result) {
  if (!find<RexxQuerySubcomFn>("REXXAPI", "RexxQuerySubcom")) return 1;
  // the command is not run; say so plainly rather than leave the
  // interpreter's buffer as it came
  if (flags) *flags = 0;
  if (result) putResult(result, "1");
  return 1;
}

KRES_API uint32_t KtkRexxSubComRegister(uint32_t) {
  find<void *>("REXXAPI", "RexxRegisterSubcomDll");
  return 1;
}

KRES_API uint32_t KtkRexxFunctionRegister() { return 1; }
