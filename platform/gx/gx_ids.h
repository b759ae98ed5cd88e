/* Thread ordinals and the process id as the window core and the thread
 * calls use them. They come from the platform core; until the core's
 * registry is linked in, a local fallback hands out the same kind of values
 * (1 = the main thread, then 2, 3, ...). */
#pragma once
#include "arvos_types.h"

namespace arvos_ids {
TID registerThisThread();
TID currentTid();
PID currentPid();
}  // namespace arvos_ids
