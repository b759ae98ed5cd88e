// The Profile filename dialog, driven through the input driver from a
// second thread while the library waits in the modal loop: an invalid
// folder is refused with the message, a valid one (with a final backslash)
// gives the profile file and the user-profile entry. Undriven, the dialog
// ends at once and no profile is chosen.
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "dialogs_fixture.h"
#include "gx_dlg.h"

namespace {

using ProfileDialog = DialogsTest;

std::string itemText(HWND dlg, ULONG id) {
  char b[700] = {};
  WinQueryDlgItemText(dlg, id, sizeof b, b);
  return b;
}

bool waitFor(const std::function<bool()> &f) {
  for (int i = 0; i < 2000; i++) {
    if (f()) return true;
    DosSleep(5);
  }
  return false;
}

TEST_F(ProfileDialog, InvalidFolderRefusedValidOneChosenAndRemembered) {
  std::string good = dir + "/inifolder";
  mkdir(good.c_str(), 0700);
  char goodArvos[600];
  ASSERT_EQ(arvos_fromLinuxPath(good.c_str(), goodArvos, sizeof goodArvos), 0u);
  GxDrvDriveDialogs(TRUE);
  std::atomic<bool> sawPrompt{false}, sawRefusal{false}, sawTitle{false};
  std::thread driver([&] {
    HWND dlg = 0;
    if (!waitFor([&] { return (dlg = GxDrvQueryDialog()) != 0; })) return;
    char title[64] = {};
    WinQueryWindowText(dlg, sizeof title, title);
    sawTitle = std::string(title) == "Profile filename";
    sawPrompt = itemText(dlg, 8003).find("Specify the directory where ZYP.INI") == 0 &&
                itemText(dlg, 8002).size() > 2;
    WinSetDlgItemText(dlg, 8002, "");
    GxDrvTypeText("C:\\no\\such\\folder");
    GxDrvKey(VK_ENTER, '\r', 0, 1, 0, FALSE);
    GxDrvKey(VK_ENTER, '\r', 0, 1, 0, TRUE);
    sawRefusal = waitFor([&] { return itemText(dlg, 8003).find("An invalid directory") == 0; });
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, FALSE);   // Esc does not leave it
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, TRUE);
    DosSleep(20);
    WinSetDlgItemText(dlg, 8002, "");
    GxDrvTypeText((std::string(goodArvos) + "\\").c_str());
    GxDrvKey(VK_ENTER, '\r', 0, 1, 0, FALSE);
    GxDrvKey(VK_ENTER, '\r', 0, 1, 0, TRUE);
  });
  char path[260] = {};
  ULONG alarms = GxDrvAlarms(nullptr);
  uint32_t r = KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab);
  driver.join();
  GxDrvDriveDialogs(FALSE);
  EXPECT_TRUE(sawTitle);
  EXPECT_TRUE(sawPrompt);
  EXPECT_TRUE(sawRefusal);
  ASSERT_EQ(r, 1u);
  EXPECT_EQ(std::string(path), std::string(goodArvos) + "\\ZYP.INI");
  struct stat st;
  EXPECT_EQ(stat((good + "/ZYP.INI").c_str(), &st), 0);
  char stored[260] = {};
  PrfQueryProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", nullptr, stored, sizeof stored);
  EXPECT_STREQ(stored, path);
  // the error alarm at start, at the refusal and at Esc
  ULONG last = WA_WARNING;
  EXPECT_GE(GxDrvAlarms(&last) - alarms, 3u);
  EXPECT_EQ(last, (ULONG)WA_ERROR);
}

TEST_F(ProfileDialog, UndrivenItEndsAtOnceAndNoProfileIsChosen) {
  char path[260];
  EXPECT_EQ(KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab), 0u);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(GxDrvQueryDialog(), 0u);
  // a folder too long for the buffer is refused like an invalid one
  GxDrvDriveDialogs(TRUE);
  std::atomic<bool> refused{false};
  std::thread driver([&] {
    HWND dlg = 0;
    if (!waitFor([&] { return (dlg = GxDrvQueryDialog()) != 0; })) return;
    WinSetDlgItemText(dlg, 8002, ("C:\\" + std::string(250, 'd')).c_str());
    GxDrvKey(VK_ENTER, '\r', 0, 1, 0, FALSE);
    GxDrvKey(VK_ENTER, '\r', 0, 1, 0, TRUE);
    refused = waitFor([&] { return itemText(dlg, 8003).find("An invalid directory") == 0; });
    WinDismissDlg(dlg, DID_ERROR);
  });
  EXPECT_EQ(KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab), 0u);
  driver.join();
  GxDrvDriveDialogs(FALSE);
  EXPECT_TRUE(refused);
}

}  // namespace
