// A library for the dynalink tests: 32-bit procedures that report the
// arguments they received, and 16-bit procedures (marked so in the ordinal
// table) that report the words of their copied stack.
#include <stdint.h>
#include <string.h>

#include "arvos_module.h"

extern "C" {

// What the last call received: count, then the values (32-bit words, or
// the 16-bit words from the top of the stack down).
__attribute__((visibility("default"))) uint32_t dlt_seen[64];

__attribute__((visibility("default"))) uint32_t Args3(uint32_t a, uint32_t b, uint32_t c) {
  dlt_seen[0] = 3;
  dlt_seen[1] = a;
  dlt_seen[2] = b;
  dlt_seen[3] = c;
  return a * 100 + b * 10 + c;
}

__attribute__((visibility("default"))) uint32_t Args1(uint32_t a) {
  dlt_seen[0] = 1;
  dlt_seen[1] = a;
  return a;
}

__attribute__((visibility("default"))) uint32_t RetFFFF() { return 0xFFFFu; }
__attribute__((visibility("default"))) uint32_t RetBig() { return 0x8001FFFEu; }
__attribute__((visibility("default"))) uint32_t Trivial() { return 0; }

// 16-bit: the transition hands over the copied stack, stack[0] on top.
__attribute__((visibility("default"))) uint32_t Words16(const uint16_t *stack, uint16_t bytes) {
  uint16_t n = bytes / 2;
  if (n > 60) n = 60;
  dlt_seen[0] = n;
  for (uint16_t i = 0; i < n; i++) dlt_seen[1 + i] = stack[i];
  // DX:AX = the top word, the deepest word
  return n ? ((uint32_t)stack[0] << 16) | stack[n - 1] : 0;
}

__attribute__((visibility("default"))) uint32_t Ret16FFFF(const uint16_t *, uint16_t) {
  return 0x0001FFFFu;
}

// extern: a const at namespace scope would otherwise stay inside this file
extern __attribute__((visibility("default"))) const ArvosOrdinal arvos_ordinals[] = {
    {1, ARVOS_ORD_16BIT, "Words16", (PFN)Words16},
    {2, ARVOS_ORD_16BIT, "Ret16FFFF", (PFN)Ret16FFFF},
    {3, 0, "Args3", (PFN)Args3},
    {0, 0, nullptr, nullptr}};

}  // extern "C"
