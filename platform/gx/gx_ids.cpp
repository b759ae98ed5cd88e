/* See gx_ids.h. */
#include "gx_ids.h"

#include "arvos_sys.h"

namespace arvos_ids {

TID registerThisThread() { return arvos_registerThread(); }
// habOf shifts this ordinal into the upper half of a thread's HAB.
TID currentTid() { return (TID)arvos_currentTid(); }
PID currentPid() { return arvos_currentPid(); }

}  // namespace arvos_ids
