// The Save-on-quit dialog, run modally as the host runs it and driven from
// a second thread through the input driver: the choice it ends with, the
// name it leaves in the host's 261-byte buffer, the overwrite question and
// the help panel it asks for.
#include <fcntl.h>
#include <unistd.h>

#include "drive.h"
#include "gx_res.h"

namespace {

// The record handed to the dialog as its creation parameter. Five members of four bytes each make
// the 20 that run() puts into size, so that number holds only while pointers are four bytes wide.
struct QuitRecord {
  uint32_t size;
  char *name;
  const char *title, *message;
  HWND helpOwner;
};

// Holds Alt down across the character so the dialog sees a mnemonic: s saves, d discards. The
// closing event lets Alt go again; without it the next key would still count as an Alt
// combination.
void alt(char c) {
  GxDrvKey(VK_ALT, 0, 0, 1, 0, FALSE);
  pressKey(0, (ULONG)c);
  GxDrvKey(VK_ALT, 0, 0, 1, 0, TRUE);
}

// The buffer starts zeroed, so the result is an empty string if the conversion writes nothing.
std::string arvosPath(const std::string &path) {
  char b[700] = {};
  arvos_fromLinuxPath(path.c_str(), b, sizeof b);
  return b;
}

// run() fills name, shows the dialog on it and returns the dialog's result: 0 for cancel, 1 for
// discard, 2 for save. The shown texts are captured on the way, and name afterwards holds what the
// host would read.
class QuitDialog : public DialogsTest {
 protected:
  /* Runs the dialog on the name; act drives it once it shows. */
  ULONG run(const std::string &initial, const std::function<void(HWND)> &act) {
    memset(name, 0, sizeof name);
    // Copies at most 260 characters; the memset before it supplies the terminator for a name that
    // long.
    strncpy(name, initial.c_str(), sizeof name - 1);
    QuitRecord rec{20, name, "Save changes", "The file was changed.", help};
    ULONG r = 0;
    auto call = [&] {
      r = WinDlgBox(HWND_DESKTOP, object, KRES(KRESQuitDlgProc), dialogsModuleHandle(), 5804, &rec);
    };
    // The title, name and message are read before act runs, because act normally closes the
    // dialog.
    driveDialog(call, [&](HWND dlg) {
      char title[64] = {};
      WinQueryWindowText(dlg, sizeof title, title);
      shownTitle = title;
      char b[400] = {};
      WinQueryDlgItemText(dlg, 5806, sizeof b, b);
      shownName = b;
      WinQueryDlgItemText(dlg, 5811, sizeof b, b);
      shownMessage = b;
      act(dlg);
    });
    return r;
  }
  void SetUp() override {
    DialogsTest::SetUp();
    help = recorder();
    // The driver's count of message boxes is taken as a starting point, so boxesShown() gives just
    // those shown since SetUp.
    boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  }
  // Empties the field first so the typed text replaces the old name. The focus stays in the field,
  // which the Enter test relies on.
  static void retype(HWND dlg, const std::string &text) {
    WinSetDlgItemText(dlg, 5806, "");
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 5806));
    GxDrvTypeText(text.c_str());
  }
  ULONG boxesShown() { return GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr) - boxes; }
  char name[261];
  HWND help = 0;
  ULONG boxes = 0;
  std::string shownTitle, shownName, shownMessage;
};

// The name is 18 + 120 + 4 = 142 characters in a folder that does not exist: an unchanged name is
// accepted as it stands.
TEST_F(QuitDialog, UnchangedLongNameIsSavedUnderItselfWithoutAQuestion) {
  std::string longName = "C:\\no such folder\\" + std::string(120, 'n') + ".txt";
  ULONG r = run(longName, [](HWND) { alt('s'); });
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(std::string(name), longName);
  EXPECT_EQ(shownName, longName);
  EXPECT_EQ(shownTitle, "Save changes");
  EXPECT_EQ(shownMessage, "The file was changed.");
  EXPECT_EQ(boxesShown(), 0u);
}

// 18 + 200 + 4 = 222 typed characters, still within the 260 that name can hold.
TEST_F(QuitDialog, NewLongNameIsTakenWhole) {
  std::string other = "C:\\no such folder\\" + std::string(200, 'w') + ".txt";
  ULONG r = run("C:\\old.txt", [&](HWND dlg) {
    retype(dlg, other);
    pressKey(VK_ENTER, '\r');   /* the name field had the focus: Save is the default */
  });
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(std::string(name), other);
  EXPECT_EQ(boxesShown(), 0u);
}

TEST_F(QuitDialog, ExistingNameAsksCancelClosesOkOverlays) {
  std::string there = dir + "/there.txt";
  // Creates an empty file and closes it at once; its existence is what brings up the question.
  close(open(there.c_str(), O_CREAT | O_WRONLY, 0600));
  std::string thereArvos = arvosPath(there);
  // The answer is queued before run(), since the question comes up inside the modal call.
  GxDrvQueueMessageBoxAnswer(MBID_CANCEL);
  EXPECT_EQ(run("C:\\old.txt", [&](HWND dlg) {
              retype(dlg, thereArvos);
              alt('s');
            }),
            0u);
  EXPECT_STREQ(name, "C:\\old.txt") << "a cancelled question keeps the buffer";
  ASSERT_EQ(boxesShown(), 1u);
  char caption[300] = {}, text[100] = {};
  GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(caption), thereArvos);
  EXPECT_STREQ(text, "Above file already exists.  Overlay?");

  GxDrvQueueMessageBoxAnswer(MBID_OK);
  EXPECT_EQ(run("C:\\old.txt", [&](HWND dlg) {
              retype(dlg, thereArvos);
              alt('s');
            }),
            2u);
  EXPECT_EQ(std::string(name), thereArvos);
}

TEST_F(QuitDialog, DiscardCancelAndHelp) {
  struct Case {
    const char *what;
    std::function<void(HWND)> act;
    ULONG result;
  } cases[] = {
      {"discard", [](HWND) { alt('d'); }, 1u},
      {"cancel button", [](HWND dlg) { WinPostMsg(WinWindowFromID(dlg, DID_CANCEL), BM_CLICK, 0, 0); }, 0u},
      {"escape", [](HWND) { pressKey(VK_ESC, 0x1B); }, 0u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run("C:\\keep.txt", c.act), c.result) << c.what;
    EXPECT_STREQ(name, "C:\\keep.txt") << c.what;
  }
  // Drops what the earlier cases logged, so a request for 5899 found below belongs to F1.
  Recorder::log().clear();
  EXPECT_EQ(run("C:\\keep.txt", [](HWND) {
              pressKey(VK_F1);
              DosSleep(30);
              alt('d');
            }),
            1u);
  pump();
  bool asked = false;
  for (auto &m : Recorder::log())
    if (m.msg == KRM_HELP && m.mp1 == 5899) asked = true;
  EXPECT_TRUE(asked) << "F1 asks for panel 5899";
}

}  // namespace
