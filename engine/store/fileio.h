/* Files on disk and lines in memory: the line splitter with its seven
 * terminator forms, the file reader, loading (loadFile, the EDIT command's
 * cmd_edit), saving (writeFileLines) with the kept extended attributes, and
 * the two exported packing routines saveline and loadline.
 *
 * A save never leaves the previous file half written: the text goes to a new
 * file beside the target, which replaces the target only once every byte is
 * written and closed; the target's permissions and extended attributes are
 * carried over, and a symbolic link stays a link to the replaced file. Only
 * a folder that refuses new files has the file written in place, and only
 * once the whole new text is sure of its room.
 * Layer: text store, over the line store, the registry and the file
 * utilities. */
#pragma once
#include <stdint.h>
#include <string>
#include "engine/store/lstring.h"
#include "engine/store/instance.h"
#include "engine/store/linestore.h"

#include "engine/wolq_api.h"

/* Terminator kinds a line keeps (LineRecord::termKind). */
enum : uint8_t {
  TERMKIND_SPLIT = 1,     /* reached the record length; the next line continues it */
  TERMKIND_CR = 2,
  TERMKIND_LF = 3,
  TERMKIND_CRLF = 4,
  TERMKIND_CRCRLF = 5,
  TERMKIND_NUL = 6,
  TERMKIND_EOF = 7,       /* ^Z */
  TERMKIND_NONE = 8,
  TERMKIND_CRLFEOF = 10,
  TERMKIND_EDIT_FIRST = 16,  /* 16..31: made by editing, written with the file's own line end */
  TERMKIND_EDIT_LAST = 31
};

/* Bit of a line record's changed byte: the line continues the one before
 * it, which was split at the record length when it was read. Only such a
 * line is joined on save to a split line before it. */
enum : uint8_t { LINE_CONTINUES = 0x80 };

/* Options words of the splitter: seven 3-bit actions. */
enum : uint32_t {
  SPLIT_WORD_DEFAULT = 0x92514,
  SPLIT_WORD_BINARY = 0xDB724,
  SPLIT_WORD_BUFFERS = 0x12490
};
enum { SPLIT_SHIFT_NUL = 0, SPLIT_SHIFT_CR = 3, SPLIT_SHIFT_EOF = 6, SPLIT_SHIFT_LF = 9,
       SPLIT_SHIFT_CRLF = 12, SPLIT_SHIFT_CRCRLF = 15, SPLIT_SHIFT_CRLFEOF = 18 };
enum { SPLIT_DROP = 0, SPLIT_KEEP = 1, SPLIT_END = 2, SPLIT_KEEP_END = 3, SPLIT_APART = 4 };

enum { FILEIO_BLOCK = 10003, FILEIO_BUFFER = 10008 };

/* Load flags (LoadOptions::flags). */
enum { LOAD_STRIP = 0x10, LOAD_TEXT = 0x08, LOAD_UNIX = 0x40, LOAD_DEFAULT_FLAGS = 0x58 };

/* Save flags of writeFileLines. */
enum { SAVE_TABS = 0x02, SAVE_STRIP = 0x04, SAVE_PERLINE = 0x08, SAVE_LF = 0x40,
       SAVE_EOF = 0x80 };

/* saveline flags. */
enum { SAVELINE_CR = 1, SAVELINE_LF = 2, SAVELINE_NUL = 4, SAVELINE_TABS = 8 };

/* Engine codes of loading and saving. */
enum : int16_t {
  FILEIO_NEW_FILE = -282,
  FILEIO_TOO_MANY_FILES = -277,
  FILEIO_WRITE_ERROR = -285,
  FILEIO_READ_ERROR = -286,
  FILEIO_DISK_FULL = -287,
  FILEIO_NO_MEMORY = -270
};

struct LoadOptions {
  uint32_t word = SPLIT_WORD_DEFAULT;
  int32_t flags = LOAD_DEFAULT_FLAGS;
  uint16_t recordLength = 1600;
};

/* The splitter's callbacks. Each gets the user data first. */
typedef int (*SplitEndFn)(void *user, char *textEnd, uint8_t kind);
typedef int (*SplitNewLineFn)(void *user, char **writePos);
typedef char *(*SplitPositionFn)(void *user);

struct LineSplitter {
  uint32_t word;
  SplitEndFn split;        /* a full line: kind 1 */
  SplitEndFn endLine;      /* a terminator or the end of the data */
  SplitNewLineFn newLine;  /* 0, or 1 when no line can be started */
  SplitPositionFn position;
  uint16_t recordLength;
  char *writePos;
  uint8_t state;           /* 0 normal, 1 CR, 2 CR CR, 3 CR LF pending */
  void *user;
  char *lineStart;         /* where the current line's text begins */
  int failed;
};

/* The state of the file commands in an instance: the pending rc that the
 * last file or block operation left for the command line, the stop flag of
 * the EDIT command, the external-command search word and the mark of a
 * command that came from another program. It lives at the very end of the
 * instance record, behind every region. */
struct FileCmdState {
  int16_t pendingRc;
  int16_t stopFlag;
  int16_t externalOff;     /* 0: the external-command search word is 1 */
  int16_t outside;         /* set while a command from another program runs */
  uint32_t reserved[4];
};
static_assert(sizeof(((EditInstance *)0)->tail) >= sizeof(FileCmdState),
              "the file-command state lies behind the regions");
inline FileCmdState *filecmd_state(EditInstance *inst) {
  return (FileCmdState *)(inst->tail + sizeof(inst->tail) - sizeof(FileCmdState));
}
inline int16_t &inst_pendingRc(EditInstance *inst) { return filecmd_state(inst)->pendingRc; }

extern "C" {

/* ---- line splitter ---- */
int16_t split_create(LineSplitter **out, uint32_t word, SplitEndFn split, SplitEndFn endLine,
                     SplitNewLineFn newLine, SplitPositionFn position, uint16_t recordLength,
                     void *user);
int16_t split_feed(LineSplitter *s, const char *first, const char *end);
void split_finish(LineSplitter *s);
/* Reads the file behind the handle into lines appended after the table's
 * last used entry: 0, 1 when the store ran out of room, or -286. */
int16_t readFileBlocks(EditInstance *inst, int32_t handle, char *buffer, const LoadOptions *opts);

/* ---- loading and EDIT ---- */
void loadFile(EditInstance *inst, const lstring *name, int16_t openMode, const LoadOptions *opts,
              uint32_t *viewid);
void cmd_edit(EditInstance *inst, const lstring *argument, uint32_t *viewid);

/* ---- saving and packing ---- */
void writeFileLines(EditInstance *inst, uint32_t fileid, const lstring *target, int16_t flags);
WOLQ_API void saveline(char *buffer, const lstring *line, int32_t *position, int16_t flags);
WOLQ_API int16_t loadline(const char **source, char **destination, uint16_t *length,
                          int16_t flags);
int16_t loadLinesFromBlock(EditInstance *inst, const char **source, char **destination,
                           int16_t *error, uint16_t *pending, uint32_t blockLength,
                           const char *blockStart, int32_t *used, int32_t capacity,
                           int16_t flags);

} /* extern "C" */

/* The bulk loader as the line splitter's user (the reader of files and of
 * text buffers): its callbacks, which also mark the line after a split one
 * as its continuation. */
struct SplitLoader {
  LoaderState ld;
  bool continues = false;
};
int splitload_split(void *u, char *end, uint8_t kind);
int splitload_end(void *u, char *end, uint8_t kind);
int splitload_endTrim(void *u, char *end, uint8_t kind);
int splitload_new(void *u, char **pos);
char *splitload_position(void *u);

/* Test seam: called with the temporary file's handle before it replaces the
 * target; a non-zero answer fails the save as a failed close would. */
void filesave_setBeforeReplaceHook(int (*hook)(int32_t handle));
/* Test seam: with an errno other than 0, making the temporary file fails
 * with it (as a folder that refuses new files, or one without room). */
void filesave_setTempFault(int err);

/* Removes the temporary files `.NAME.zypsave-PID-N` that saves of dead
 * processes left beside the file (a Linux path), or in its whole folder. */
void filesave_removeStaleTemps(const std::string &linuxPath, bool wholeFolder);
/* The same for the folder of a file just opened for loading, once a folder. */
void filesave_removeStaleTempsAtLoad(int32_t handle);
