/* The spelling-engine interface behind opcode 72: a control block per
 * instance in tiled memory (so that every address in it has a 16:16 form),
 * requests to the engine library's entry point #1 through the 16-bit
 * transition, and the answers read back. Layer: editing. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct EditInstance;

/* The control block: result area, then the request block at SPELL_R. */
enum {
  SPELL_RESULT = 0, SPELL_RESULT_SIZE = 1024, SPELL_R = 1024,
  SPELL_FUNCTION = 1024, SPELL_HANDLE_COUNT = 1025, SPELL_ITEMS = 1026, SPELL_OPTION = 1028,
  SPELL_RESULT_LEN = 1030, SPELL_CODE = 1032, SPELL_ITEM_LIST = 1040, SPELL_RESULT_ADDR = 1044,
  SPELL_HANDLE_ADDR = 1048, SPELL_CHAR_TABLE = 1052, SPELL_K1_AREA_ADDR = 1064,
  SPELL_K1_WORK_ADDR = 1068, SPELL_K1_EXTRA_ADDR = 1072, SPELL_WORDS = 1076, SPELL_NAMES = 1316,
  SPELL_RECORDS = 1412, SPELL_HANDLES = 1444, SPELL_DICT_COUNT = 1452, SPELL_USER_HANDLE = 1453,
  SPELL_K1_AREA = 1454, SPELL_K1_WORK = 2224, SPELL_K1_EXTRA = 2288,
  SPELL_ENTRY = 12, SPELL_MAX_WORDS = 20, SPELL_MAX_DICTS = 8,
  SPELL_BLOCK_KIND1 = 2352, SPELL_BLOCK = 1456,
  SPELL_TEXT_AREA = 2360,     /* behind the block: the text the entries point at */
  SPELL_TEXT_SIZE = 1664,
  SPELL_K1_OPEN_BUFFER = 4352, SPELL_K1_USER_BUFFER = 16384
};
/* Codes the interface itself answers. */
enum : int16_t { SPELL_TOO_MANY = 260, SPELL_NOT_OPEN = 264, SPELL_NO_MEMORY = -270 };

/* Library names by engine kind (index 0 empty). */
extern const char *const g_spellLibraries[5];

extern "C" {
/* The 512-byte character table in tiled memory (made once per process). */
const uint8_t *spell_charTable();
/* The result code as text: lower-case hex, negatives as 8 digits. */
void spell_codeText(int16_t code, lstring *out);
}
