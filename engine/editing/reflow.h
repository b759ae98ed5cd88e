/* Paragraph reflow: the lines of a line mark refilled between the file's
 * margins (REFLOW). reflowParagraph itself is declared in editing.h.
 * Layer: editing, over the line primitives. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct AttrRecord;

extern "C" {
/* Takes the first word off `line`: skips leading blanks, copies the word
 * with the records in front of its characters and of the blanks behind it
 * (those columns renumbered from 1 for the word, the ones behind it at the
 * column after the word), and deletes the blanks, the word and the blanks
 * after it from the line, moving its remaining records down. A line of
 * blanks becomes empty and gives an empty word that takes its records. */
void reflow_nextWord(lstring *line, AttrRecord *records, AttrRecord **recordsEnd, lstring *word,
                     AttrRecord *wordRecords, AttrRecord **wordRecordsEnd);
/* For tests: 1 makes reflowParagraph write each output line as its layout
 * goes, every insert and delete moving the table behind it (the way it goes
 * when room for the whole paragraph cannot be reserved); 0 the normal way. */
void reflow_setOneByOne(int on);
/* For tests: 1 makes the room reserved for a whole paragraph only its table
 * entries, as if the estimate of its bytes had come out too small; 0 the
 * normal estimate. */
void reflow_setShortReserve(int on);
}
