// 16-bit procedures: gates below 512 MB and the 32-to-16 transition.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "arvos.h"

namespace {

// What the last call of words received, kept for the tests to check after the call has returned.
uint16_t g_seen[8];
uint16_t g_bytes;

// Puts the first stack word in the high half of the result and the last in the low half, so both
// ends of the copied stack and both result halves get checked. With no bytes it never reads stack,
// which may then be null.
ULONG words(const USHORT *stack, USHORT bytes) {
  g_bytes = bytes;
  for (int i = 0; i < bytes / 2 && i < 8; i++) g_seen[i] = stack[i];
  return bytes ? ((ULONG)stack[0] << 16) | stack[bytes / 2 - 1] : 0xDEAD;
}
// A second procedure with an address of its own, used just to obtain gates.
ULONG other(const USHORT *, USHORT) { return 7; }

TEST(Call16, GateIsBelow512MBAndStandsForItsProcedure) {
  PFN p = reinterpret_cast<PFN>(words);
  ULONG g = DosGate16(p);
  ASSERT_NE(g, 0u);
  EXPECT_EQ(g & 0x70000u, 0x70000u);   // a tiled selector: low three bits set
  ULONG flat = DosSelToFlat(g);
  EXPECT_NE(flat, 0u);
  // 0x20000000 is 512 MB.
  EXPECT_LT(flat, 0x20000000u);
  EXPECT_EQ(DosGate16(p), g);          // one gate per procedure
  ULONG g2 = DosGate16(reinterpret_cast<PFN>(other));
  EXPECT_NE(g2, g);
  EXPECT_EQ(DosGate16Proc(g), p);
  EXPECT_EQ(DosGate16Proc(g2), reinterpret_cast<PFN>(other));
  EXPECT_EQ(DosGate16(nullptr), 0u);
}

TEST(Call16, TransitionHandsOverTheStackAndReturnsDxAx) {
  ULONG g = DosGate16(reinterpret_cast<PFN>(words));
  const USHORT stack[3] = {0x1111, 0x2222, 0x3333};
  EXPECT_EQ(DosCall16(g, stack, 6), 0x11113333u);
  EXPECT_EQ(g_bytes, 6);
  EXPECT_EQ(g_seen[0], 0x1111);
  EXPECT_EQ(g_seen[2], 0x3333);
  EXPECT_EQ(DosCall16(g, stack, 0), 0xDEADu);
}

TEST(Call16, HandlesThatAreNoGateCallNothing) {
  ULONG g = DosGate16(reinterpret_cast<PFN>(words));
  // A marker: had any call below reached words, it would have stored its byte count of 0 here.
  g_bytes = 99;
  EXPECT_EQ(DosCall16(0, nullptr, 0), 0u);
  EXPECT_EQ(DosCall16(g + 1, nullptr, 0), 0u);          // inside a gate, not at its start
  EXPECT_EQ(DosCall16(0x12340007u, nullptr, 0), 0u);    // tiled, but no gate there
  // Selectors sit in the high 16 bits and step by 8, since their low three bits are fixed: 0x000F
  // is followed by 0x0017.
  EXPECT_EQ(DosGate16Proc(g + 0x10000u * 8), nullptr);  // the next selector
  EXPECT_EQ(g_bytes, 99);
}

TEST(Call16, GatesFromManyThreadsAreOnePerProcedure) {
  std::vector<std::thread> ts;
  // Sized before the threads start, so each writes its own element and no lock is needed.
  std::vector<ULONG> got(8);
  for (int i = 0; i < 8; i++)
    ts.emplace_back([&, i] { got[i] = DosGate16(reinterpret_cast<PFN>(other)); });
  for (auto &t : ts) t.join();
  std::set<ULONG> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), 1u);
  // Eight failed calls would also agree, on 0.
  EXPECT_NE(*distinct.begin(), 0u);
}

}  // namespace
