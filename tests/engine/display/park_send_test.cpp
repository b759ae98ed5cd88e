// A send from the interpreter thread to the edit window while the window
// thread waits to park it is answered, so the park does not time out.
#include <atomic>

#include "editwin_fixture.h"

namespace {

class ParkSend : public EditWindowTest {};

TEST_F(ParkSend, ASendFromTheInterpreterDuringAParkIsAnswered) {
  EditWindowCreateRecord rec = record(MODE_OWN_THREAD);
  HWND w = createEdit(rec);
  ASSERT_NE(w, 0u);
  pumpFor(20);
  std::atomic<uint32_t> answer{0};
  std::atomic<bool> sending{false};
  Interp::get().onMessage = [&](InterpreterThread *, const Reached &r) -> int32_t {
    if (r.text == "SENDER") {
      sending = true;
      DosSleep(50);   // the window thread is waiting for the park by now
      answer = WinSendMsg(w, KM_QUERYVERSION, 0, 0);
    }
    return 0;
  };
  WinSendMsg(w, KM_COMMAND, MP_FROMPTR("SENDER"), 0);
  while (!sending) DosSleep(1);
  ULONG t0 = GxDrvQueryClock();
  EXPECT_EQ(WinSendMsg(w, KM_COMMAND, MP_FROMPTR("SYNC"), 4), 0u);
  EXPECT_LT(GxDrvQueryClock() - t0, 3000u);   // no park time-out
  EXPECT_EQ(answer, 60001u);
  bool ran = false;
  for (auto &r : Interp::get().take(KM_COMMAND)) ran |= r.text == "SYNC";
  EXPECT_TRUE(ran);
}

}  // namespace
