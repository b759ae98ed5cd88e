/* The internal command line and the external commands: cmd_execute (a
 * macro-defined command, the locate and change shorthand, line numbers, the
 * internal command table) and cmd_shell (compiled macro modules, programs
 * and the command processor), with the SAVE, NAME, QUIT, MARGINS and TABS
 * commands and the tab-stop and margin setters the field built-ins share.
 *
 * Commands from other programs: a command line marked as coming from
 * another program (mode bit CMD_OUTSIDE, or the mark FileCmdState::outside
 * that the dispatcher sets for the whole line and clears when it ends)
 * runs macro-defined and internal commands, but no external command of any
 * kind unless the host allows it with cmd_allowOutsideExternal(1): refused
 * with -5 "Access denied", nothing started. The mark covers every command
 * run for that line, those its macro-defined commands run included.
 * Layer: editing operations, over the text store and the interpreter. */
#pragma once
#include <stdint.h>
#include "engine/store/store.h"
#include "engine/store/fileio.h"

/* Mode bits of a command execution. */
enum : int16_t {
  CMD_NESTED = 1,        /* run a macro-defined command at once, nested */
  CMD_MACRO_ONLY = 2,    /* macro-defined commands only */
  CMD_MACRO_FIRST = 4,   /* look a macro-defined command up first */
  CMD_OUTSIDE = 0x100    /* the line came from another program */
};

/* External-command modes (extension flags). */
enum : int16_t { SHELL_ALL = 15, SHELL_DOS = 14 };

enum : int16_t {
  CMD_RC_ACCESS_DENIED = -5,
  CMD_RC_PARAMS = -257,
  CMD_RC_INVALID_ARGUMENT = -263,
  CMD_RC_MARGINS = -271,
  CMD_RC_TABS = -272,
  CMD_RC_UNKNOWN = -274,
  CMD_RC_MISSING_NAME = -275,
  CMD_RC_LINE_NUMBER = -323
};

/* cmd_execute is declared in engine/interp/interp.h. */
int16_t cmd_dispatch(EditInstance *inst, const lstring *line, int16_t mode, int16_t *isMacro,
                     uint16_t *offset, uint8_t *module, lstring *argument);
void cmd_save(EditInstance *inst, const lstring *argument);
int16_t cmd_name(EditInstance *inst, const lstring *name);
void cmd_quit(EditInstance *inst);
void cmd_quitLastView(EditInstance *inst);
int16_t tabs_set(EditInstance *inst, uint32_t fileid, const lstring *text);
void tabs_query(EditInstance *inst, uint32_t fileid, lstring *result);
int16_t margins_set(EditInstance *inst, uint32_t fileid, const lstring *text);
void margins_query(EditInstance *inst, uint32_t fileid, lstring *result);

int16_t cmd_shell(EditInstance *inst, const lstring *text, int16_t mode, int16_t *raise);
int16_t runExternalCommand(EditInstance *inst, lstring *text, int16_t mode, int16_t *raise,
                           int16_t *notRun);

/* The external-command search word (field 35): non-zero lets unknown words
 * run as external commands. 1 in a new instance. */
int16_t cmd_externalSearchWord(EditInstance *inst);
void cmd_setExternalSearchWord(EditInstance *inst, int16_t value);

/* The host's setting: whether commands from other programs may start
 * external commands. Off unless the host turns it on. Process-wide. */
void cmd_allowOutsideExternal(int allow);
int cmd_outsideExternalAllowed();

/* The window services QUIT calls. While a seam is set its functions are
 * called instead (tests answer the save question and see the close). */
struct CmdWindowSeam {
  int16_t (*promptSaveFile)(EditInstance *inst, uint32_t fileid, int16_t fromWindow);
  void (*closeEditWindow)(EditInstance *inst);
};
void cmd_setWindowSeam(const CmdWindowSeam *seam);

/* ---- called by name, owned elsewhere (the window side, the current-line
 * buffer, view positioning, locate and change) ---- */
extern "C" {
int16_t promptSaveFile(EditInstance *inst, uint32_t fileid, int16_t fromWindow);
void closeEditWindow(EditInstance *inst);
int16_t curline_saveChecked(EditInstance *inst);
int16_t view_setCursorLine(EditInstance *inst, ViewRecord *view, int32_t index);
void view_scrollToCursor(EditInstance *inst, ViewRecord *view, int16_t vertical,
                         int16_t horizontal);
void view_gotoLine(EditInstance *inst, ViewRecord *view, int32_t index);
int16_t locate_command(EditInstance *inst, const lstring *command, char delimiter,
                       int16_t position);
int16_t change_command(EditInstance *inst, int16_t position, char delimiter,
                       const lstring *command);
}
