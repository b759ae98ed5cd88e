/* The shell pipe: a command processor behind a named pipe for the macros
 * (TAV_*), and PipeStartExecution, which starts a program on two anonymous
 * pipes cross-connected with this process's standard handles. The macros
 * call these through their 32-bit dynalink, every argument a 32-bit word;
 * they hold only the ShellRecord's address. */
#pragma once
#include "dialogs/kres.h"

struct ShellRecord;

/* Filled once the process starts; see the notify thread in shellpipe.cpp. */
struct ShellPipe {
  RESULTCODES start;            /* +0  codeTerminate: the child's pid */
  HPIPE readHandle;             /* +8  server end */
  HPIPE writeHandle;            /* +12 the same server end */
  ShellRecord *owner;           /* +16 */
  void (*writeCallback)(ShellRecord *);      /* +20 */
  void (*writeCallbackCopy)(ShellRecord *);  /* +24 */
  void (*readCallback)(ShellRecord *);       /* +28 */
  void (*readCallbackCopy)(ShellRecord *);   /* +32 */
  PID child;                    /* +36 */
  uint8_t threadState;          /* +40 0 running, 1 stop asked, 2 ended, 3 left to free itself */
  uint8_t childRunning;         /* +41 */
  uint8_t writePending;         /* +42 */
  uint8_t reserved;             /* +43 */
  HEV event;                    /* +44 */
};
static_assert(sizeof(ShellPipe) == 48, "shell pipe block");

#define SHELL_COMMAND_SIZE 80
#define SHELL_COMMAND_WIDTH 38
struct ShellRecord {
  ShellPipe *pipe;                          /* +0 */
  char writeCommand[SHELL_COMMAND_SIZE];    /* +4   "NowCanWriteShell", blanks, id */
  char readCommand[SHELL_COMMAND_SIZE];     /* +84  "NowCanReadShell", blanks, id */
  HWND notifyWindow;                        /* +164 an edit window */
};
static_assert(sizeof(ShellRecord) == 168, "shell record");
static_assert(offsetof(ShellRecord, notifyWindow) == 164, "shell record layout");

KRES_API uint32_t TAV_new(ShellRecord **out, HWND notifyWindow, uint32_t id);
KRES_API uint32_t TAV_write(ShellRecord **shell, const void *buffer, uint16_t length, uint16_t *written);
KRES_API uint32_t TAV_read(ShellRecord **shell, void *buffer, uint16_t length, uint16_t *read);
KRES_API uint32_t TAV_readln(ShellRecord **shell, void *buffer, uint16_t size, uint16_t *read);
KRES_API uint32_t TAV_break(ShellRecord **shell, uint16_t exception);
KRES_API uint32_t TAV_free(ShellRecord **shell);
KRES_API uint32_t PipeStartExecution(const char *program);
