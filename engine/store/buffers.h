/* Shared text buffers: memory objects (usually named shared memory
 * "\SHAREMEM\" + name) that hold lines as bytes with line ends, most behind
 * a 32-byte header; a buffer made with flag 0x100 is raw text. A buffer may
 * have been written by another process: its header is never trusted beyond
 * the object's own region. Layer: text store. */
#pragma once
#include <stddef.h>
#include <stdint.h>

struct EditInstance;

enum {
  BUFFER_HEADER = 32,
  BUFFER_MAX_CAPACITY = 65503,   /* headered: 32 + 65,503 = 65,535 bytes */
  BUFFER_MAX_RAW = 65535,
  BUFFER_DEFAULT_FLAGS = 19,
  BUFFER_NAME_MAX = 253,
  BUFFER_RAW = 0x100,
  BUFFER_STRIP = 0x10,
  BUFFER_FINAL_NUL = 0x20
};

struct __attribute__((packed)) SharedBufferHeader {
  uint16_t capacity;
  uint16_t used;
  uint16_t flags;
  uint16_t lines;
  uint8_t markKind;
  uint16_t firstColumn;
  uint16_t lastColumn;
  uint8_t zero[19];
};
static_assert(sizeof(SharedBufferHeader) == BUFFER_HEADER, "the header is 32 bytes");
static_assert(offsetof(SharedBufferHeader, firstColumn) == 9, "columns unaligned at 9 and 11");

/* A buffer object as this process sees it: its base and the bytes of its
 * region from the base. */
struct BufferView {
  uint8_t *base;
  uint32_t region;
};

extern "C" {
/* The object behind a handle (below 65,536: times 65,536); false when the
 * system knows no object of this process there. */
bool buffer_view(uint32_t handle, BufferView *out);
/* Text room of a headered buffer: its capacity, limited to its region. */
uint32_t buffer_room(const BufferView &v, uint16_t flags);
/* Writes file lines first..last (file line numbers) of the command file;
 * the number written. */
int32_t buffer_writeLines(EditInstance *inst, const BufferView &v, int32_t first, int32_t last,
                          uint16_t flags);
/* Writes the marked text; the number written, -1 without a mark. */
int32_t buffer_writeMark(EditInstance *inst, const BufferView &v, uint16_t flags);
/* 1 when the base is that of a private object made by the buffer built-in
 * (and forgets it when `forget`). */
bool buffer_ownPrivate(void *base, bool remember, bool forget);
/* Reads buffer text into the command file after the cursor line. Without
 * flag 0x100 `text` is a headered buffer whose object holds `size` bytes
 * from `text` on (its used word is believed only that far); with it `text`
 * is `size` raw bytes. `lineByLine` reads with the line ends the flags name,
 * else through the line splitter. The result is left in the instance rc (0,
 * -277, -270, -278, or 1 when the splitter failed); *count gets the number
 * of lines inserted. The text is never changed. */
void buffer_insertLines(EditInstance *inst, const uint8_t *text, int32_t *count,
                        int16_t lineByLine, uint16_t flags, uint32_t size);
}

enum { BUFFER_READ_SPLIT_FAILED = 1, BUFFER_TOO_MANY_FILES = -277, BUFFER_NO_MEMORY = -270,
       BUFFER_TRUNCATED = -278 };

/* The splitter options word that reading a raw buffer with these flags
 * uses. */
extern "C" uint32_t buffer_rawSplitWord(uint16_t flags);
