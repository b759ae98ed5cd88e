/* The interpreter's regions of the EditInstance: settings, options and the
 * interpreter state. Only engine/store/instance.h includes this. */
#pragma once
#include <stdint.h>

struct InterpreterThread;

struct InstSettings {
  uint32_t reserved_ = 0;
};

struct InstOptions {
  uint32_t reserved_ = 0;
};

struct InstInterp {
  InterpreterThread *thread = nullptr;
};
