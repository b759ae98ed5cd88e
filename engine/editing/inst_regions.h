/* The editing operations' regions of the EditInstance. Only
 * engine/store/instance.h includes this. */
#pragma once
#include <stdint.h>

struct InstSearchRepaint {
  uint32_t reserved_ = 0;
};

struct InstCurLine {
  uint32_t reserved_ = 0;
};

struct InstDirsDbcs {
  uint32_t reserved_ = 0;
};

struct InstRegex {
  uint32_t reserved_ = 0;
};
