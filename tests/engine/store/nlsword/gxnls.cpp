// A word-break routine for the tests: words are runs of non-blanks. It
// answers 0 on a blank, else the word's first and last columns and the
// column of the next word (past the blanks that follow).
#include <stdint.h>

extern "C" __attribute__((visibility("default"))) uint32_t NLSFINDWORD(
    uint32_t, const char *text, uint32_t length, uint32_t offset, uint32_t *start,
    uint32_t *limit, uint32_t *finish) {
  if (offset >= length || text[offset] == ' ') return 0;
  uint32_t b = offset, e = offset;
  while (b > 0 && text[b - 1] != ' ') b--;
  while (e + 1 < length && text[e + 1] != ' ') e++;
  uint32_t n = e + 1;
  while (n < length && text[n] == ' ') n++;
  *start = b + 1;
  *limit = e + 1;
  *finish = n + 1;
  return 1;
}
