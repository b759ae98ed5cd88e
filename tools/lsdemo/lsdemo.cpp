/* lsdemo <file>: loads the file into the line store of an edit instance
 * through the bulk loader, the way the file reader does (lines end at LF or
 * CR LF; lines longer than 1,600 characters are split), and prints the line
 * count, the text bytes, the text blocks, the garbage and the time taken.
 * Exit status: 0, 1 for a usage or file error, 2 when the store ran out. */
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <vector>
#include "engine/store/store.h"

namespace {

/* The terminator kinds the store keeps for the line ends read here. */
enum { KIND_SPLIT = 1, KIND_LF = 3, KIND_CRLF = 4, KIND_NONE = 8 };

struct Counts {
  long lines = 0;
  long long bytes = 0;
};

/* Feeds the bytes through the loader; false when the store is full. */
bool load(EditInstance *inst, const char *data, size_t size, Counts &c) {
  LoaderState st;
  loader_begin(inst, &st);
  size_t i = 0;
  bool ok = true;
  while (i < size) {
    char *pos;
    if (loader_newLine(&st, &pos) != 0) {
      ok = false;
      break;
    }
    size_t n = 0;
    uint8_t kind = KIND_NONE;
    while (i < size) {
      char ch = data[i];
      if (ch == '\n') {
        kind = KIND_LF;
        i++;
        break;
      }
      if (ch == '\r' && i + 1 < size && data[i + 1] == '\n') {
        kind = KIND_CRLF;
        i += 2;
        break;
      }
      if (n == LINE_MAX_TEXT) {
        kind = KIND_SPLIT;
        break;
      }
      pos[n++] = ch;
      i++;
    }
    loader_endLine(&st, pos + n, kind);
    c.lines++;
    c.bytes += (long long)n;
  }
  loader_end(inst);
  return ok && st.rc == 0;
}

int blockCount(EditInstance *inst) {
  int n = 0;
  for (TextBlock *b = inst->output.firstBlock; b; b = b->next) n++;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lsdemo <file>\n");
    return 1;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "lsdemo: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<char> data;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  fclose(f);

  /* An instance as the edit window makes it: a copy of the template, its
   * heap, its line store. */
  EditInstance *inst = (EditInstance *)mymalloc(sizeof(EditInstance));
  if (!inst) return 2;
  memcpy((void *)inst, &g_editInstanceTemplate, sizeof(EditInstance));
  if (fhcreate_heap(&inst->handles.heap) != 0 || linestore_init(inst) != 0) {
    fprintf(stderr, "lsdemo: no memory for the store\n");
    return 2;
  }

  Counts c;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = load(inst, data.data(), data.size(), c);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

  printf("file:    %s (%zu bytes)\n", argv[1], data.size());
  printf("lines:   %ld (table entries 0..%d, room for %d)\n", c.lines,
         inst->handles.lineTableLast, inst->handles.lineTableMax + 1);
  printf("bytes:   %lld of text\n", c.bytes);
  printf("blocks:  %d text blocks of %d bytes\n", blockCount(inst), (int)TEXTBLOCK_SIZE);
  printf("garbage: %u bytes\n", (unsigned)inst->output.garbage);
  printf("time:    %.3f ms\n", ms);
  if (c.lines > 0) {
    const lstring *first = inst->lineTable.lines[0];
    int n = first->length > 60 ? 60 : first->length;
    printf("line 1:  %.*s\n", n, first->text);
  }
  if (!ok) fprintf(stderr, "lsdemo: the store ran out of room after %ld lines\n", c.lines);

  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  fhdestroy_heap(inst->handles.heap);
  myfree(inst);
  return ok ? 0 : 2;
}
