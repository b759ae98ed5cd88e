/* The window side's regions of the EditInstance. Only
 * engine/store/instance.h includes this. */
#pragma once
#include <stdint.h>

struct InstStores {
  uint32_t reserved_ = 0;
};

struct InstFileTexts {
  uint32_t reserved_ = 0;
};

struct InstFonts {
  uint32_t reserved_ = 0;
};

struct InstWindowSide {
  uint32_t reserved_ = 0;
};

struct InstDisplayRegs {
  uint32_t reserved_ = 0;
};

struct InstStatus {
  uint32_t reserved_ = 0;
};

struct InstWindowBuffers {
  void *buffers[20] = {};
};

struct InstWindowIds {
  uint32_t reserved_ = 0;
};
