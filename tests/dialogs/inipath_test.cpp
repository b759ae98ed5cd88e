// The Profile filename dialog, driven through the input driver from a
// second thread while the library waits in the modal loop: an invalid
// folder is refused with the message, a valid one (with a final backslash)
// gives the profile file and the user-profile entry. Undriven, the dialog
// ends at once and no profile is chosen.
#include <sys/stat.h>

#include <atomic>

#include "drive.h"

namespace {

using ProfileDialog = DialogsTest;

TEST_F(ProfileDialog, InvalidFolderRefusedValidOneChosenAndRemembered) {
  std::string good = dir + "/inifolder";
  mkdir(good.c_str(), 0700);
  char goodArvos[600];
  ASSERT_EQ(arvos_fromLinuxPath(good.c_str(), goodArvos, sizeof goodArvos), 0u);
  std::atomic<bool> sawPrompt{false}, sawRefusal{false}, sawTitle{false};
  char path[260] = {};
  ULONG alarms = GxDrvAlarms(nullptr);
  uint32_t r = 0;
  driveDialog([&] { r = KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab); }, [&](HWND dlg) {
    char title[64] = {};
    WinQueryWindowText(dlg, sizeof title, title);
    sawTitle = std::string(title) == "Profile filename";
    sawPrompt = itemText(dlg, 8003).find("Specify the directory where ZYP.INI") == 0 &&
                itemText(dlg, 8002).size() > 2;
    WinSetDlgItemText(dlg, 8002, "");
    GxDrvTypeText("C:\\no\\such\\folder");
    pressKey(VK_ENTER, '\r');
    sawRefusal = waitUntil([&] { return itemText(dlg, 8003).find("An invalid directory") == 0; });
    pressKey(VK_ESC, 0x1B);   // Esc does not leave it
    DosSleep(20);
    WinSetDlgItemText(dlg, 8002, "");
    GxDrvTypeText((std::string(goodArvos) + "\\").c_str());
    pressKey(VK_ENTER, '\r');
  });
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
  std::atomic<bool> refused{false};
  uint32_t r = 1;
  driveDialog([&] { r = KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab); }, [&](HWND dlg) {
    WinSetDlgItemText(dlg, 8002, ("C:\\" + std::string(250, 'd')).c_str());
    pressKey(VK_ENTER, '\r');
    refused = waitUntil([&] { return itemText(dlg, 8003).find("An invalid directory") == 0; });
    WinDismissDlg(dlg, DID_ERROR);
  });
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(refused);
}

}  // namespace
