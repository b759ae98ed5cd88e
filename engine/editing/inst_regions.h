/* The editing operations' regions of the EditInstance. Only
 * engine/store/instance.h includes this. */
#pragma once
#include <stdint.h>

#include "engine/editing/search_state.h" /* InstSearchRepaint: locate and change */

struct InstCurLine {
  uint32_t reserved_ = 0;
};

struct InstDirsDbcs {
  uint32_t reserved_ = 0;
  /* set by the national-language set-up when the edit window is made */
  uint8_t dbcs = 0;            /* the system reports a lead-byte range */
  uint8_t korean = 0;          /* country 82 in double-byte mode */
  uint16_t codePage = 0;
};

struct InstRegex {
  uint32_t reserved_ = 0;
};
