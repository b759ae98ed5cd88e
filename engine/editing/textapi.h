/* The text API for other programs: the exported Ktk text functions, which
 * run on their caller's thread against the instance of an edit window
 * (window word 4, its EditWindowWords), and the workers they share with
 * the line built-ins. Results are 16-bit codes: 0, -260 bad fileid, -323
 * line out of range, -270 no room, -278 a text longer than 1,600
 * characters stored cut to them. Line k of a file is LineTable entry
 * T+1+k (0 the top pseudo-line, n+1 the bottom one). */
#pragma once
#include <stdint.h>
#include "engine/store/store.h"
#include "engine/wolq_api.h"

enum { TEXT_BAD_FILEID = -260, TEXT_BAD_LINE = -323, TEXT_NO_ROOM = -270, TEXT_TRUNCATED = -278 };

extern "C" {
/* Workers. Fileid 0 means the command fileid, except for the query of a
 * line and of its terminator, where it means the current fileid. */
int16_t text_queryLine(EditInstance *inst, uint32_t fileid, int32_t line, lstring **text,
                       AttrRecord **first, AttrRecord **end);
int16_t text_insertLine(EditInstance *inst, uint32_t fileid, int32_t line, const lstring *text,
                        const AttrRecord *first, const AttrRecord *end, uint8_t termKind);
int16_t text_replaceLine(EditInstance *inst, uint32_t fileid, int32_t line, const lstring *text,
                         const AttrRecord *first, const AttrRecord *end, uint8_t termKind);
int16_t text_lineTerminator(EditInstance *inst, uint32_t fileid, int32_t line, uint8_t *kind);

WOLQ_API int16_t KtkQueryText(uint32_t window, uint32_t fileid, int32_t line, lstring **text,
                              AttrRecord **first, AttrRecord **end);
WOLQ_API int16_t KtkInsertText(uint32_t window, uint32_t fileid, int32_t line, fhhandle attrLine,
                               uint8_t termKind);
WOLQ_API int16_t KtkReplaceText(uint32_t window, uint32_t fileid, int32_t line, fhhandle attrLine,
                                uint8_t termKind);
WOLQ_API int16_t KtkDeleteText(uint32_t window, uint32_t fileid, int32_t line, int32_t count);
WOLQ_API uint32_t KtkQueryTextBuffer(uint32_t window, uint32_t fileid, int32_t first,
                                     int32_t last, uint32_t size, char *buffer);
/* Inserts text after the cursor line (line != 0 first moves the cursor
 * there); the number of lines inserted. Options 0 are 0x103. */
WOLQ_API int32_t KtkInsertTextBuffer(uint32_t window, int32_t line, int32_t length,
                                     const char *text, uint16_t options);
WOLQ_API int16_t KtkQueryLineTerminator(uint32_t window, uint32_t fileid, int32_t line,
                                        uint8_t *kind);
WOLQ_API int16_t KtkAccessLowLevelData(uint32_t window, uint32_t fileid, uint32_t *address);
WOLQ_API int16_t KtkSetSelection(uint32_t window, int32_t first, int32_t last, int16_t firstColumn,
                                 int16_t lastColumn, int16_t firstOffset, int16_t lastOffset,
                                 int16_t type, uint32_t fileid);
WOLQ_API int16_t KtkQuerySelection(uint32_t window, int32_t *first, int32_t *last,
                                   int16_t *firstColumn, int16_t *lastColumn, uint32_t *fileid,
                                   int16_t keepEnd, int16_t relative);
WOLQ_API int16_t KtkQuerySelectionType(uint32_t window, int16_t *type);
WOLQ_API int16_t KtkQueryFileID(uint32_t window, uint32_t *fileid);
WOLQ_API int16_t KtkProcessEditKey(uint32_t window, uint8_t code, int16_t count);
WOLQ_API int16_t KtkInvalidateText(uint32_t window, int32_t first, int32_t last);
WOLQ_API int16_t KtkExecuteCommand(uint32_t window, const char *command);
/* 1 when the command line the window runs now may start programs: it did
 * not come from another program, or the host lets those start them. The
 * macros ask before they start a shell; 0 for an unknown window. */
WOLQ_API uint32_t KtkMayStartPrograms(uint32_t window);
}
