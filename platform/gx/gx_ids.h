/* Thread ordinals and the process id as the window core and the thread
 * calls use them: the platform core's registry (1 = the main thread, then
 * 2, 3, ... in order of registration; process ids fit 16 bits). */
#pragma once
#include "arvos_types.h"

namespace arvos_ids {
TID registerThisThread();
TID currentTid();
PID currentPid();
}  // namespace arvos_ids
