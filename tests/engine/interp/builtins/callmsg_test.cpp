// The edit window's three call messages run the host's descriptors through
// the 32-bit call service, and the field exports answer for a real edit
// window's instance.
#include "../../display/editwin_fixture.h"
#include "arvos.h"

#include <string>
#include <thread>

extern "C" {
int16_t KtkQueryFileField(HWND client, uint8_t field, uint32_t id, int32_t *value);
int16_t KtkQueryFileFieldString(HWND client, uint8_t field, uint32_t id, lstring *out);
int16_t KtkSetFileField(HWND client, int16_t field, uint32_t id, int32_t value);
}

namespace {

struct Descriptor {
  uint32_t procedure;
  uint16_t argBytes, wordFlag;
  uint32_t args;
  uint16_t resultKind, imbalance;
  uint32_t result;
  // the call-by-descriptor message's extension
  uint32_t library, procedureName, flags;
};
static_assert(sizeof(Descriptor) == 32, "extended descriptor");

std::string words32(std::initializer_list<uint32_t> v) {
  std::string s;
  for (uint32_t w : v)
    for (int i = 0; i < 4; i++) s += (char)((w >> (8 * i)) & 0xFF);
  return s;
}

class CallMessages : public EditWindowTest {};

TEST_F(CallMessages, EachMessageCallsTheDescribedProcedure) {
  EditWindowCreateRecord r = record(0);
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  HMODULE h = 0;
  char fail[64];
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h), 0u);
  PFN p = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "Args3", &p), 0u);
  std::string block = words32({1, 2, 3});
  Descriptor d = {(uint32_t)(uintptr_t)p, 12, 0, (uint32_t)(uintptr_t)block.data(), 2, 9, 0, 0, 0, 0};
  // the message answers the result's low 16 bits; the record holds it whole
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROC, MP_FROMPTR(&d), 0), 123u);
  EXPECT_EQ(d.result, 123u);
  EXPECT_EQ(d.imbalance, 0);
  // by name: the procedure's address is looked up first
  static const char names[] = "BLTDLTEST\0Args3";
  Descriptor n = {0, 12, 0, (uint32_t)(uintptr_t)block.data(), 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROCBYNAME, MP_FROMPTR(&n), MP_FROMPTR(names)), 123u);
  EXPECT_EQ(n.result, 123u);
  EXPECT_EQ(n.procedure, (uint32_t)(uintptr_t)p);
  // by descriptor with the names inside it (flag bit 0)
  std::string big = words32({9, 9, 9});
  Descriptor e = {0, 12, 0, (uint32_t)(uintptr_t)big.data(), 2, 0, 0,
                  (uint32_t)(uintptr_t) "BLTDLTEST", (uint32_t)(uintptr_t) "Args3", 1};
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROCDESC, MP_FROMPTR(&e), 0), 999u);
  EXPECT_EQ(e.result, 999u);
  DosFreeModule(h);
}

TEST_F(CallMessages, EachMessageAnswersTheLow16BitsOfTheResult) {
  EditWindowCreateRecord r = record(0);
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  HMODULE h = 0;
  char fail[64];
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h), 0u);
  PFN p = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "RetBig", &p), 0u);
  Descriptor d = {(uint32_t)(uintptr_t)p, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROC, MP_FROMPTR(&d), 0), 0xFFFEu);
  EXPECT_EQ(d.result, 0x8001FFFEu);
  static const char names[] = "BLTDLTEST\0RetBig";
  Descriptor n = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROCBYNAME, MP_FROMPTR(&n), MP_FROMPTR(names)), 0xFFFEu);
  Descriptor e = {0, 0, 0, 0, 2, 0, 0, (uint32_t)(uintptr_t) "BLTDLTEST", (uint32_t)(uintptr_t) "RetBig", 1};
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROCDESC, MP_FROMPTR(&e), 0), 0xFFFEu);
  // a failed lookup answers its code and calls nothing
  static const char missing[] = "BLTDLTEST\0NoSuchProcedure";
  Descriptor m = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROCBYNAME, MP_FROMPTR(&m), MP_FROMPTR(missing)), 2u);   // no such procedure
  EXPECT_EQ(m.procedure, 0u);
  DosFreeModule(h);
}

TEST_F(CallMessages, FieldExportsOnARealEditWindow) {
  EditWindowCreateRecord r = record(0);
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  int32_t value = -1;
  EXPECT_EQ(KtkQueryFileField(w, 46, 0, &value), 3);
  EXPECT_EQ(value, 850);
  int16_t set = 1, type = 0;
  std::thread t([&] {   // the exports run on the caller's thread
    set = KtkSetFileField(w, 45, 0, 3);
    type = KtkQueryFileField(w, 45, 0, &value);
  });
  t.join();
  EXPECT_EQ(set, 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(value, 1);
  struct { uint16_t length; char text[1602]; } out;
  EXPECT_EQ(KtkQueryFileFieldString(w, 45, 0, reinterpret_cast<lstring *>(&out)), 0);
  EXPECT_EQ(std::string(out.text, out.length), std::string("1\0", 2));
  KtkSetFileField(w, 45, 0, 0);
}

}  // namespace
