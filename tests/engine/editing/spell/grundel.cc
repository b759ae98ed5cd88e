// GRUNDEL: a kind-1 spelling engine for the tests. It answers function 16
// with a buffer unit, expects the interface's kind-1 buffers where the
// request block points (checking that each is writable), accepts the words
// of a fixed list, and records what it saw for the test to read.
#include <stdint.h>
#include <string.h>
#include "arvos.h"

extern "C" {

struct GrundelSeen {
  uint32_t calls;
  uint8_t functions[64];
  uint16_t openOption;        // R+4 at function 0
  uint16_t extraSizes[2];     // the extra buffers' sizes at the last call
  uint16_t workSizes[8];      // the work buffers' sizes at the last call
  uint32_t badBuffers;        // buffers whose address had no flat form
  uint8_t nextHandle;
};
__attribute__((visibility("default"))) GrundelSeen grundel_seen;

namespace {
const uint16_t kUnit = 32;    // work buffer: 16 x 32 bytes
uint8_t *flat(uint32_t a) { return a ? (uint8_t *)(uintptr_t)DosSelToFlat(a) : nullptr; }
uint32_t rd32(const uint8_t *p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t rd16(const uint8_t *p) { uint16_t v; memcpy(&v, p, 2); return v; }
void wr16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }

void buffers(uint8_t *r, uint32_t tableAt, uint16_t *sizes, int n) {
  uint8_t *t = flat(rd32(r + tableAt));
  for (int i = 0; i < n; i++) {
    sizes[i] = 0;
    if (!t) continue;
    uint32_t a = rd32(t + 8 * i);
    if (!a) continue;
    uint8_t *b = flat(a);
    if (!b) {
      grundel_seen.badBuffers++;
      continue;
    }
    sizes[i] = rd16(t + 8 * i + 4);
    b[0] = 0x5A;
    b[sizes[i] - 1] = 0xA5;   // the whole size is ours
  }
}

bool known(const uint8_t *w, uint8_t n) {
  static const char *const words[] = {"alpha", "beta", "gamma"};
  for (const char *k : words)
    if (strlen(k) == n && memcmp(k, w, n) == 0) return true;
  return false;
}
}  // namespace

__attribute__((visibility("default"))) ULONG GrundelEntry(const USHORT *stack, USHORT) {
  uint8_t *r = flat((uint32_t)stack[0] | (uint32_t)stack[1] << 16);
  if (!r) return 0;
  GrundelSeen &s = grundel_seen;
  uint8_t fn = r[0];
  if (s.calls < sizeof s.functions) s.functions[s.calls] = fn;
  s.calls++;
  buffers(r, 44, s.workSizes, 8);
  buffers(r, 48, s.extraSizes, 2);
  int16_t code = 0;
  uint8_t *items = flat(rd32(r + 16));
  switch (fn) {
    case 0: s.openOption = rd16(r + 4); break;
    case 16: wr16(items + 6, kUnit); break;
    case 2: items[7] = ++s.nextHandle; break;
    case 8:
      for (int i = 0; i < rd16(r + 2); i++) {
        uint8_t *e = items + 12 * i;
        if (e[6]) continue;
        bool ok = known(flat(rd32(e)), e[4]);
        wr16(e + 8, ok ? 0 : 1);
        if (!ok) code = 1;
      }
      break;
    case 9: {   // an error code with rubbish in the result area
      uint8_t *res = flat(rd32(r + 20));
      memset(res, 0x41, 64);
      code = 0x100;
      break;
    }
    case 12: {  // "zeta": groups of 2 and 1 entries, an empty group, one more
      static const uint8_t g[] = {4, 'z', 'e', 't', 'a', 5, 0, 0, 0, 0, 2, 2, 'z', 'a', 3,
                                  'z', 'e', 'e', 0, 0, 0, 1, 1, 'z', 0, 0, 0, 0, 0, 0, 0, 1,
                                  1, 'q'};
      memcpy(flat(rd32(r + 20)), g, sizeof g);
      break;
    }
    default: break;
  }
  wr16(r + 8, (uint16_t)code);
  return 0;
}

extern __attribute__((visibility("default"))) const ArvosOrdinal arvos_ordinals[] = {
    {1, ARVOS_ORD_16BIT, "GrundelEntry", (PFN)(void *)GrundelEntry}, {0, 0, nullptr, nullptr}};

}  // extern "C"
