/* A second program that meets the engine's buffers by name, through the
 * platform layer alone (no engine). Reports on stdout; exit status 0 when
 * every check held.
 *   read NAME ADDR        open NAME, expect it at ADDR, print "<used> <lines> <flags>" and
 *                         then the text as hex, free
 *   write NAME HEXTEXT USED
 *                         make NAME (headered, capacity 200) with the text and the
 *                         used word USED (which may lie), print its address, wait
 *                         for a line on stdin, free */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "arvos.h"

namespace {

struct __attribute__((packed)) Header {
  uint16_t capacity, used, flags, lines;
  uint8_t markKind;
  uint16_t firstColumn, lastColumn;
  uint8_t zero[19];
};
static_assert(sizeof(Header) == 32, "the buffer header is 32 bytes");

int fail(const char *what, unsigned long v) {
  fprintf(stderr, "peer: %s (%lu)\n", what, v);
  return 1;
}

std::string unhex(const char *s) {
  std::string out;
  for (size_t i = 0; s[i] && s[i + 1]; i += 2) {
    char b[3] = {s[i], s[i + 1], 0};
    out.push_back((char)strtoul(b, nullptr, 16));
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const ULONG rw = MOBJ_READ | MOBJ_WRITE;
  if (!strcmp(argv[1], "read") && argc == 4) {
    PVOID p = nullptr;
    APIRET rc = DosGetNamedSharedMem(&p, argv[2], rw);
    if (rc) return fail("open by name", rc);
    if ((uintptr_t)p != (uintptr_t)strtoul(argv[3], nullptr, 0))
      return fail("another address", (unsigned long)(uintptr_t)p);
    Header h;
    memcpy(&h, p, sizeof h);
    ULONG size = 0x10000, flags = 0;
    if (DosQueryMem(p, &size, &flags) || size < 32u + h.used) return fail("used beyond the object", h.used);
    printf("%u %u %u\n", h.used, h.lines, h.flags);
    const uint8_t *t = (const uint8_t *)p + 32;
    for (uint16_t i = 0; i < h.used; i++) printf("%02x", t[i]);
    printf("\n");
    fflush(stdout);
    return DosFreeMem(p) ? fail("free", 0) : 0;
  }
  if (!strcmp(argv[1], "write") && argc == 5) {
    std::string text = unhex(argv[3]);
    PVOID p = nullptr;
    APIRET rc = DosAllocSharedMem(&p, argv[2], 32 + 200, rw | MOBJ_COMMIT);
    if (rc) return fail("make", rc);
    Header h{};
    h.capacity = 200;
    h.used = (uint16_t)strtoul(argv[4], nullptr, 0);
    h.flags = 19;
    memset(p, 0, 32 + 200);
    memcpy(p, &h, sizeof h);
    memcpy((uint8_t *)p + 32, text.data(), text.size() < 200 ? text.size() : 200);
    printf("%lu\n", (unsigned long)(uintptr_t)p);
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof line, stdin)) return fail("no word to go", 0);
    return DosFreeMem(p) ? fail("free", 0) : 0;
  }
  return 2;
}
