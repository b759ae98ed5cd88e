/* The editor hand-off's system calls, gathered so that a test can stand in
 * for the session manager (for instance to answer "started in the
 * background") without starting anything. */
#pragma once
#include "arvos.h"

namespace vk {

struct HandoffOps {
  APIRET (*searchPath)(ULONG flags, const char *pathOrVar, const char *name, char *result, ULONG cb);
  APIRET (*createQueue)(HQUEUE *phq, ULONG type, const char *name);
  APIRET (*allocShared)(PVOID *base, const char *name, ULONG size, ULONG flags);
  APIRET (*startSession)(STARTDATA *sd, ULONG *sessionId, PID *pid);
  APIRET (*readQueue)(HQUEUE hq, REQUESTDATA *req, ULONG *len, PVOID *data, ULONG element,
                      ULONG wait, BYTE *priority, HEV sem);
  APIRET (*stopSession)(ULONG scope, ULONG sessionId);
};

/* nullptr restores the system's calls. */
void setHandoffOps(const HandoffOps *ops);

extern const char kEditorProgram[];   /* "ZYP.EXE" */
extern const char kEditorQueue[];     /* "\QUEUES\VOSKAR9.QUE" */
extern const char kEditorShared[];    /* "\SHAREMEM\VOSKAR9.DAT" */
extern const char kEditorArgument[];  /* "'voskar9_cmd'" */

}  // namespace vk
