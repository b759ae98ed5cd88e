/* lsdemo <file>: loads the file into the line store of an edit instance
 * through the file reader (10,003-byte blocks through the line splitter
 * straight into the text blocks, every terminator form of the default
 * load; lines longer than 1,600 characters are split), and prints the line
 * count, the text bytes, the text blocks, the garbage and the time taken.
 * Exit status: 0, 1 for a usage or file error, 2 when the store ran out. */
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <vector>
#include "engine/store/store.h"

namespace {

struct Counts {
  long lines = 0;
  long long bytes = 0;
};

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
  lstring name;
  size_t nameLen = strlen(argv[1]);
  if (nameLen >= LSTR_MAX) {
    fprintf(stderr, "lsdemo: name too long\n");
    return 1;
  }
  memcpy(name.text, argv[1], nameLen);
  name.text[nameLen] = '\0';
  name.length = (uint16_t)(nameLen + 1);
  int32_t handle = openfh(&name, 0);
  if (handle <= 0) {
    fprintf(stderr, "lsdemo: cannot open %s (%d)\n", argv[1], (int)handle);
    return 1;
  }
  int32_t size = filesize(handle);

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
  std::vector<char> buffer(FILEIO_BUFFER);
  LoadOptions opts;
  auto t0 = std::chrono::steady_clock::now();
  int32_t before = inst->handles.lineTableLast;
  int16_t rc = readFileBlocks(inst, handle, buffer.data(), &opts);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  closefh(handle);
  bool ok = rc == 0;
  for (int32_t i = before + 1; i <= inst->handles.lineTableLast; i++) {
    c.lines++;
    c.bytes += inst->lineTable.lines[i]->length;
  }

  printf("file:    %s (%d bytes)\n", argv[1], (int)size);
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
  if (!ok) fprintf(stderr, "lsdemo: the read failed (%d) after %ld lines\n", (int)rc, c.lines);

  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  fhdestroy_heap(inst->handles.heap);
  myfree(inst);
  return ok ? 0 : 2;
}
