// What the driver reads back and answers in place of a person: alarms
// counted with the kind of the last one, message boxes answering queued
// answers first, and help instances recording every help message, with the
// panels a script names as missing answered as missing.
#include <stdlib.h>

#include "gx_test_util.h"
#include "gx_dlg.h"
#include "gx_prf.h"
#include "gx_res.h"

namespace {

// Scripts the replies a person would give and reads back what the driver recorded. Alarms and help
// messages are kept in running records that outlive a single test, so the tests take a count first
// and compare against it. Message boxes return at once, from the queue, then the standing answer,
// then the default button. The missing help panels come from an environment variable.
class Answers : public GxThreadTest {};

}  // namespace

TEST_F(Answers, AlarmsAreCountedWithTheLastKind) {
  ULONG last = 99;
  ULONG before = GxDrvAlarms(&last);
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
  // A refused alarm must change neither the count nor the last kind, so the count rises by 2 and
  // the kind stays WA_NOTE.
  EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 3)) << "no such kind";
  EXPECT_EQ(GxDrvAlarms(&last), before + 2);
  EXPECT_EQ(last, ULONG(WA_NOTE));
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_WARNING));
  EXPECT_EQ(GxDrvAlarms(nullptr), before + 3);
  GxDrvAlarms(&last);
  EXPECT_EQ(last, ULONG(WA_WARNING));
}

TEST_F(Answers, MessageBoxesTakeQueuedAnswersInOrderBeforeTheSetOne) {
  // Each box leaves a line on stderr, so the capture has to begin before the first one.
  testing::internal::CaptureStderr();
  // The standing answer is set before the queued ones, yet it is used third, once both are spent.
  // Setting it to 0 later removes it.
  GxDrvSetMessageBoxAnswer(MBID_NO);
  GxDrvQueueMessageBoxAnswer(MBID_RETRY);
  GxDrvQueueMessageBoxAnswer(MBID_CANCEL);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "t1", "c", 0, MB_RETRYCANCEL), ULONG(MBID_RETRY));
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "t2", "c", 0, MB_YESNOCANCEL), ULONG(MBID_CANCEL));
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "t3", "c", 0, MB_YESNO), ULONG(MBID_NO));
  GxDrvSetMessageBoxAnswer(0);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "t4", "c", 0, MB_OKCANCEL | MB_DEFBUTTON2),
            ULONG(MBID_CANCEL)) << "nothing queued or set: the default button";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[message box] c: t2"), std::string::npos) << err;
}

TEST_F(Answers, HelpInstancesRecordEveryHelpMessageAndAnswerMissingPanels) {
  setenv("ARVOS_HELP_MISSING", "  5099 12  777x 9110", 1);
  HELPINIT hi{};
  hi.cb = sizeof hi;
  HWND help = WinCreateHelpInstance(hab_, &hi);
  ASSERT_NE(help, 0u);
  // A null buffer with no room asks for the count alone. The eight cases are then found from this
  // index on.
  ULONG before = GxDrvHelpMessages(nullptr, 0);
  struct Case {
    ULONG msg;
    MPARAM mp1, mp2;
    MRESULT want;
  } cases[] = {
      {HM_DISPLAY_HELP, 5099, 0, 1},   {HM_DISPLAY_HELP, 9110, 0, 1},
      {HM_DISPLAY_HELP, 5098, 0, 0},   {HM_DISPLAY_HELP, 777, 0, 0},   // "777x" is no id
      {HM_DISPLAY_HELP, 1, 0, 0},      {HM_HELP_CONTENTS, 0, 0, 0},
      {HM_DISMISS_WINDOW, 0, 0, 0},    {HM_KEYS_HELP, 3, 4, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(WinSendMsg(help, c.msg, c.mp1, c.mp2), c.want) << c.mp1;
  WinSendMsg(help, WM_USER, 1, 2);   // not a help message: not recorded
  ULONG n = GxDrvHelpMessages(nullptr, 0);
  ASSERT_EQ(n, before + 8);
  std::vector<GXHELPMSG> got(n);
  EXPECT_EQ(GxDrvHelpMessages(got.data(), n), n);
  for (size_t i = 0; i < 8; i++) {
    const GXHELPMSG &g = got[before + i];
    EXPECT_EQ(g.hwnd, help);
    EXPECT_EQ(g.msg, cases[i].msg);
    EXPECT_EQ(g.mp1, cases[i].mp1);
    EXPECT_EQ(g.mp2, cases[i].mp2);
  }
  GXHELPMSG one[1] = {};
  EXPECT_EQ(GxDrvHelpMessages(one, 1), n) << "copies what fits, answers all";
  // The variable is read when a message arrives: the same help instance stops reporting panel 5099
  // as missing once it is gone.
  unsetenv("ARVOS_HELP_MISSING");
  EXPECT_EQ(WinSendMsg(help, HM_DISPLAY_HELP, 5099, 0), 0u);
  WinDestroyHelpInstance(help);
}
