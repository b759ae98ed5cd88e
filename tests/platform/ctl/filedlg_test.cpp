// The standard file dialog: its line on stderr, queued answers before the
// environment's, full Arvos names and several only with FDS_MULTIPLESEL, a
// record it cannot take, the undriven end, and the modal dialog a driver
// fills in (name field focused, OK the default, Help to its owner).
#include <stdlib.h>

#include <cstring>
#include <thread>
#include "arvos.h"
#include "arvos_file.h"
#include "ctl_fixture.h"
#include "gx_ctl.h"
#include "gx_dlg.h"

using namespace ctltest;

namespace {

// Runs WinFileDlg on a fresh record and checks what it writes back. An answer comes from the
// queue, from the environment or from a second thread that plays the user, and with none of them
// the call must fail at once. The variable and the drive switch outlast a test, so both are put
// back in TearDown. Relative names are expected to be joined to the current directory, which SetUp
// reads into cwd.
class FileDialog : public CtlTest {
 protected:
  FILEDLG fd{};
  char cwd[CCHMAXPATH] = {};
  void SetUp() override {
    CtlTest::SetUp();
    std::memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_HELPBUTTON | FDS_OPEN_DIALOG;
    fd.pszTitle = const_cast<PSZ>("Open");
    ASSERT_EQ(DosQueryPathInfo(".", INFO_LEVEL_FULLNAME, cwd, sizeof cwd), NO_ERROR);
    // A value inherited from the shell would answer the dialog in the test that expects no answer.
    unsetenv("ARVOS_FILEDLG_ANSWER");
  }
  void TearDown() override {
    unsetenv("ARVOS_FILEDLG_ANSWER");
    GxDrvDriveDialogs(FALSE);
    CtlTest::TearDown();
  }
  std::string full(const char *name) { return std::string(cwd) + "\\" + name; }
};

}  // namespace

TEST_F(FileDialog, QueuedAnswersComeFirstAndNamesAreMadeFull) {
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer("OK|notes.txt|b.txt"));
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer("cancel"));
  // Refused answers must not take a place in the queue: an OK needs a name, and other words are
  // unknown.
  EXPECT_FALSE(GxDrvQueueFileDlgAnswer("OK|"));
  EXPECT_FALSE(GxDrvQueueFileDlgAnswer("maybe"));
  // Set while the queue still holds answers, so env.txt would show up if the order were wrong.
  setenv("ARVOS_FILEDLG_ANSWER", "OK|env.txt", 1);
  std::strcpy(fd.szFullFile, "C:\\start\\*.txt");
  testing::internal::CaptureStderr();
  // several names without FDS_MULTIPLESEL: the first only
  EXPECT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  // 0x109 is the three flags from SetUp combined.
  EXPECT_NE(err.find("[file dialog] Open: flags=0x109 initial=C:\\start\\*.txt"), std::string::npos)
      << err;
  EXPECT_EQ(fd.lReturn, LONG(DID_OK));
  EXPECT_EQ(std::string(fd.szFullFile), full("notes.txt"));
  EXPECT_EQ(fd.ulFQFCount, 1u);
  EXPECT_EQ(fd.papszFQFilename, nullptr);
  // The record started zeroed, so the call itself wrote -1; the driven test, which picks a type,
  // gets 1.
  EXPECT_EQ(fd.sEAType, -1);
  // the next queued answer
  EXPECT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
  // A cancelled dialog still returns non-zero; only lReturn tells it from OK.
  EXPECT_EQ(fd.lReturn, LONG(DID_CANCEL));
  // the queue is empty: the environment's answer, with every name
  fd.fl |= FDS_MULTIPLESEL;
  setenv("ARVOS_FILEDLG_ANSWER", "OK|one.txt|C:\\abs\\two.txt|three", 1);
  EXPECT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
  ASSERT_EQ(fd.ulFQFCount, 3u);
  ASSERT_NE(fd.papszFQFilename, nullptr);
  EXPECT_EQ(std::string(fd.papszFQFilename[0]), full("one.txt"));
  EXPECT_EQ(std::string(fd.papszFQFilename[1]), "C:\\abs\\two.txt");
  EXPECT_EQ(std::string(fd.papszFQFilename[2]), full("three"));
  // The list ends with a null pointer after its three names, and the caller has to free it.
  EXPECT_EQ(fd.papszFQFilename[3], nullptr);
  EXPECT_EQ(std::string(fd.szFullFile), full("one.txt"));
  EXPECT_TRUE(WinFreeFileDlgList(fd.papszFQFilename));
  EXPECT_FALSE(WinFreeFileDlgList(nullptr));
}

TEST_F(FileDialog, UndrivenOrWithABadRecordItDoesNotRun) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
  // Not running differs from being cancelled: the call returns 0 and lReturn stays 0.
  EXPECT_EQ(fd.lReturn, 0);
  fd.cbSize = 300;
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, 0, nullptr), 0u);
  testing::internal::GetCapturedStderr();
}

TEST_F(FileDialog, DrivenItRunsModallyWithTheNameFieldFocused) {
  HWND owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 50, 50, 0,
                               HWND_TOP, 1, nullptr, nullptr);
  GxDrvDriveDialogs(TRUE);
  static PSZ types[] = {const_cast<PSZ>("Plain Text"), const_cast<PSZ>("C CODE"), nullptr};
  fd.papszITypeList = types;
  std::strcpy(fd.szFullFile, "old.txt");
  bool focusedName = false, helpAsked = false;
  // WinFileDlg does not return until the dialog ends, so the input has to come from another
  // thread.
  std::thread user([&] {
    HWND d = 0;
    // Waits up to 2000 times 5 ms, about ten seconds, for the dialog to appear.
    for (int i = 0; i < 2000 && !(d = GxDrvQueryDialog()); i++) DosSleep(5);
    if (!d) return;
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    // The focus must be on a direct child of the dialog that is not the OK button.
    focusedName = WinQueryWindow(focus, QW_PARENT) == d &&
                  WinQueryWindowUShort(focus, QWS_ID) != DID_OK;
    GxDrvTypeText("new.txt");     // replaces the selected initial name
    // About 200 ms for the dialog to take in the typed text before the list is used.
    for (int i = 0; i < 100; i++) DosSleep(2);
    HWND combo = 0;
    for (HWND c = WinQueryWindow(d, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
      char cls[32] = {};
      WinQueryClassName(c, sizeof cls, cls);
      if (std::string(cls) == WC_COMBOBOX) combo = c;
    }
    // The 1 clicked here is the 1 expected in sEAType below.
    if (combo) GxDrvListClick(combo, 1, FALSE);
    // Help is asked for before Enter, because Enter presses OK and ends the dialog.
    GxDrvKey(VK_F1, 0, 0, 1, 0, FALSE);
    GxDrvKey(VK_F1, 0, 0, 1, 0, TRUE);
    GxDrvKey(VK_NEWLINE, '\r', 0, 1, 0, FALSE);
    GxDrvKey(VK_NEWLINE, '\r', 0, 1, 0, TRUE);
  });
  testing::internal::CaptureStderr();
  HWND r = WinFileDlg(HWND_DESKTOP, owner, &fd);
  testing::internal::GetCapturedStderr();
  // The thread writes focusedName, so it must have finished before that is read.
  user.join();
  EXPECT_NE(r, 0u);
  EXPECT_TRUE(focusedName);
  EXPECT_EQ(fd.lReturn, LONG(DID_OK));
  EXPECT_EQ(std::string(fd.szFullFile), full("new.txt"));
  EXPECT_EQ(fd.sEAType, 1);
  pump();
  for (const Rec &rec : recsOf(WM_HELP)) helpAsked = helpAsked || rec.hwnd == owner;
  EXPECT_TRUE(helpAsked) << "F1 in the dialog reaches the file dialog's owner";
  // A modal dialog disables its owner while it runs and must enable it again.
  EXPECT_TRUE(WinIsWindowEnabled(owner));
  WinDestroyWindow(owner);
}
