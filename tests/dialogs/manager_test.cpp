// The edit-window manager and the profile location: the list, the cascade,
// the profile option, the 32-window limit with real edit windows of the
// engine, failures of the engine, shutdown, and where the profile is found.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "drive.h"
#include "gx_ctl.h"

namespace {

using Manager = DialogsTest;

// New windows go to the end of the list and the same handle may be listed twice. The functions
// that change the list take the address of the head, because adding to an empty list or deleting
// the first node changes it.
TEST_F(Manager, ListAddDeleteCount) {
  WndListNode *head = nullptr;
  EXPECT_EQ(KRES(KRESCountWndList)(head), 0);
  for (uint32_t w : {11u, 22u, 33u, 22u}) EXPECT_EQ(KRES(KRESAddToWndList)(&head, w), 1u);
  EXPECT_EQ(KRES(KRESCountWndList)(head), 4);
  EXPECT_EQ(KRES(KRESDeleteFromWndList)(&head, 22), 1u);   // the first match only
  // A handle that is not listed gives 0 and the list stays as it is.
  EXPECT_EQ(KRES(KRESDeleteFromWndList)(&head, 99), 0u);
  // The links are followed directly to see which 22 went: 11, 33, 22 remain, so it was the one
  // nearer the head.
  std::vector<uint32_t> order;
  for (WndListNode *n = head; n; n = n->next) order.push_back(n->window);
  EXPECT_EQ(order, (std::vector<uint32_t>{11, 33, 22}));
  while (head) KRES(KRESDeleteFromWndList)(&head, head->window);
}

// The rows build on each other, because kres_cascade continues from the position and step left in
// k by the call before. A row moved or added changes what the rows after it must expect.
TEST_F(Manager, CascadeTable) {
  struct Row {
    uint32_t count, haveDefault;
    int32_t x, y, cx, cy;
    uint16_t step;
  };
  // screen 1024 x 768, icons 32 x 32; default record at (100, 200) 500 x 400
  const Row rows[] = {
      {0, 0, 32, 96, 896, 640, 1},    // no record, count 0: the base
      {1, 0, 64, 88, 896, 616, 2},    // one step right and down, 3/4 icon shorter
      {1, 0, 96, 80, 896, 592, 3},
      {1, 0, 128, 72, 896, 568, 4},
      {1, 0, 32, 96, 896, 640, 1},    // the fifth steps back to the base
      {0, 1, 100, 200, 500, 400, 1},  // with a record: its place and size
      {2, 1, 132, 192, 500, 400, 2},
      {0, 1, 100, 200, 500, 400, 1},  // count 0 always starts again
  };
  int i = 0;
  for (const Row &r : rows) {
    // With a record the size stays as recorded and only the place moves: the step to count 2 gives
    // 100 + 32 = 132 and 200 - 8 = 192.
    KRES(kres_cascade)(k, r.count, r.haveDefault, 100, 200, 500, 400, 1024, 768, 32, 32);
    EXPECT_EQ(k->cascadeX, r.x) << "row " << i;
    EXPECT_EQ(k->cascadeY, r.y) << "row " << i;
    EXPECT_EQ(k->cascadeWidth, r.cx) << "row " << i;
    EXPECT_EQ(k->cascadeHeight, r.cy) << "row " << i;
    // The step is checked as well, since it decides when the cascade returns to its base: after 4
    // comes 1.
    EXPECT_EQ(k->cascadeStep, r.step) << "row " << i;
    i++;
  }
}

// An option is /e or /E at the start or after a blank, followed directly by a profile name without
// a '/'. This is what keeps "/etc/hosts" a file, although it begins with the same two characters.
TEST_F(Manager, ProfileOptionTable) {
  struct Row {
    const char *spec;
    uint32_t found;
    const char *profile;
    uint32_t hasSpec;
    const char *fileSpec;
  };
  const Row rows[] = {
      {"/eP.KX a.txt", 1, "P.KX", 1, " a.txt"},
      {"/eP.KX", 1, "P.KX", 0, ""},
      {"x /eP.KX a", 1, "P.KX", 1, " a"},       // text before the option is dropped
      {"/EQ.KX  two", 1, "Q.KX", 1, "  two"},
      {"c:/edit/notes.txt", 0, "", 0, ""},      // a '/' inside a name is no option
      {"/etc/hosts", 0, "", 0, ""},             // an absolute path is a file
      {"/e", 0, "", 0, ""},
      {"notes.txt", 0, "", 0, ""},
  };
  for (const Row &r : rows) {
    char profile[260] = "", fileSpec[260] = "";
    // Starts at 9, which is neither of the two expected answers, so a call that forgets to set it
    // is noticed.
    uint32_t hasSpec = 9;
    uint32_t found = KRES(kres_profileOption)(r.spec, profile, sizeof profile, fileSpec, sizeof fileSpec,
                                        &hasSpec);
    EXPECT_EQ(found, r.found) << r.spec;
    // Without an option there is no profile name or file specification to compare, so just the
    // result counts.
    if (!found) continue;
    EXPECT_STREQ(profile, r.profile) << r.spec;
    EXPECT_EQ(hasSpec, r.hasSpec) << r.spec;
    // The rest of the text is handed on with its leading blanks, as in "/EQ.KX  two", which leaves
    // "  two".
    EXPECT_STREQ(fileSpec, r.fileSpec) << r.spec;
  }
}

TEST_F(Manager, ShutDownAsksEveryWindowEvenAfterARefusal) {
  // The argument is the recorder's answer to the close query: 0 agrees and 1 refuses. The refusing
  // window is in the middle, so stopping at it would leave the third unasked.
  HWND a = recorder(0), b = recorder(1), c = recorder(0);
  for (HWND w : {a, b, c}) KRES(KRESAddToWndList)(&k->wndList, w);
  EXPECT_EQ(KRES(KRESShutDown)(k), 0u);
  int asked = 0;
  for (auto &m : Recorder::log()) asked += m.msg == KRES_KM_CLOSEQUERY;
  EXPECT_EQ(asked, 3);
  // Changes the answer kept in the window's own data to 0. With all three agreeing, the same list
  // now lets the shutdown go on.
  WinSetWindowULong(b, 0, 0);
  EXPECT_EQ(KRES(KRESShutDown)(k), 1u);
}

TEST_F(Manager, IsAnEditWinAndValidity) {
  EXPECT_EQ(KRES(KRESIsAnEditWin)(0, k), 0u);
  HWND r = recorder();
  // The class has to be checked before a message is sent, because a foreign window could take the
  // message number for something else.
  EXPECT_EQ(KRES(KRESIsAnEditWin)(r, k), 0u);   // not of the library's class
  EXPECT_TRUE(Recorder::log().empty());   // and not asked
  EXPECT_EQ(KRES(KRESKwindowValid)(k), 0u);
  // An existing window as active edit window is enough here; it need not be of the edit class.
  k->activeEdit = r;
  EXPECT_EQ(KRES(KRESKwindowValid)(k), 1u);
  // A stored handle that belongs to no window must not count as an open dialog.
  k->searchDlg = 0x7777;
  EXPECT_EQ(KRES(KRESDlgBoxValid)(k), 0u);
}

TEST_F(Manager, ProfileFoundAlongTheSecondVariableAfterABadUserEntry) {
  // Both folders exist but just the second holds a profile file. The search must go past the user
  // entry, whose folder does not exist, and past the first variable.
  std::string d1 = dir + "/v1", d2 = dir + "/v2";
  mkdir(d1.c_str(), 0700);
  mkdir(d2.c_str(), 0700);
  std::ofstream(d2 + "/ZYP.INI") << "#ARVOS-PROFILE 1\n";
  setenv("TESTV1", d1.c_str(), 1);
  setenv("TESTV2", d2.c_str(), 1);
  PrfWriteProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", "C:\\no\\such\\dir\\ZYP.INI");
  char path[260];
  const char vars[] = "TESTV1 TESTV2";
  EXPECT_NE(KRES(KRESResolveIniPath)(path, "ZYP", vars, object, hab), 0u);
  // The result is in the library's own path form, so it is converted before it is compared with
  // the Linux path.
  char lpath[600];
  ASSERT_EQ(arvos_toLinuxPath(path, lpath, sizeof lpath), 0u);
  EXPECT_EQ(std::string(lpath), d2 + "/ZYP.INI");
  // The search must not cut the caller's list of names apart in place, for example by writing a
  // NUL over the blank.
  EXPECT_STREQ(vars, "TESTV1 TESTV2");
  // nothing anywhere: no profile (the dialog that would ask is not there)
  unsetenv("TESTV2");
  EXPECT_EQ(KRES(KRESResolveIniPath)(path, "ZYP", vars, object, hab), 0u);
  unsetenv("TESTV1");
}

TEST_F(Manager, StoredArvosPathGetsTheBootDriveAndATooLongOneIsNotFound) {
  std::string root = dir + "/qroot";
  // The drive Q is mapped to a folder of the test and made the boot drive, so the stored path,
  // which names no drive, has one definite place to lead to.
  mkdir(root.c_str(), 0700);
  mkdir((root + "/ARVOS").c_str(), 0700);
  setenv("ARVOS_DRIVES", ("Q=" + root).c_str(), 1);
  setenv("ARVOS_BOOT_DRIVE", "Q", 1);
  PrfWriteProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", "\\arvos\\ZYP.INI");
  char path[260];
  EXPECT_NE(KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab), 0u);
  EXPECT_STREQ(path, "Q:\\arvos\\ZYP.INI");
  struct stat st;
  // The test put no ZYP.INI there, so finding one shows that resolving the path also created the
  // file. The folder is found although its name is stored in lower case.
  EXPECT_EQ(stat((root + "/ARVOS/ZYP.INI").c_str(), &st), 0);
  // 258 characters starting with \ARVOS: no room for the drive, not found
  std::string longPath = "\\ARVOS\\" + std::string(251, 'x');
  // The drive adds two characters and the NUL one: 258 + 3 = 261, one more than the 260 bytes of
  // the path buffer.
  ASSERT_EQ(longPath.size(), 258u);
  PrfWriteProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", longPath.c_str());
  EXPECT_EQ(KRES(KRESResolveIniPath)(path, "ZYP", "", object, hab), 0u);
  // The environment belongs to the whole process, so the drive mapping is removed before other
  // tests run in it.
  unsetenv("ARVOS_DRIVES");
  unsetenv("ARVOS_BOOT_DRIVE");
}

TEST_F(Manager, WindowPositionRecordsAndTheOffScreenRule) {
  std::string ini = dir + "/pos" + std::to_string(getpid()) + ".INI";
  PrfWriteProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", ini.c_str());
  ASSERT_NE(KRES(OpenProfile)(k), 0u);
  int32_t x, y, cx, cy;
  EXPECT_EQ(KRES(QueryDefaultWindowPos)(k, &x, &y, &cx, &cy), 0u);
  // The first field is a check value that must equal the sum of the other four. Here that would be
  // 10 + 20 + 300 + 200 = 530, so a record with 1 is rejected.
  WindowPosRecord bad{1, 10, 20, 300, 200};
  PrfWriteProfileData(k->profile, "ZYP", "DEFAULTSWP", &bad, sizeof bad);
  EXPECT_EQ(KRES(QueryDefaultWindowPos)(k, &x, &y, &cx, &cy), 0u);   // check does not match
  WindowPosRecord good{530, 10, 20, 300, 200};
  PrfWriteProfileData(k->profile, "ZYP", "DEFAULTSWP", &good, sizeof good);
  ASSERT_EQ(KRES(QueryDefaultWindowPos)(k, &x, &y, &cx, &cy), 1u);
  EXPECT_EQ(x + y + cx + cy, 530);
  struct Row {
    int32_t x, y, cx, cy;
    uint32_t ok;
  };
  // Up to half of a window may lie beyond an edge. At 824 a width of 400 ends at 1,224, which is
  // 200 past the screen and still accepted; at 825 it is refused. Upwards, 618 + 300 is 150 past
  // 768 and 619 is one too many.
  const Row rows[] = {{0, 0, 400, 300, 1},     {-200, 0, 400, 300, 1}, {-201, 0, 400, 300, 0},
                      {0, -151, 400, 300, 0},  {824, 0, 400, 300, 1},  {825, 0, 400, 300, 0},
                      {0, 619, 400, 300, 0},   {0, 618, 400, 300, 1}};
  for (const Row &r : rows)
    EXPECT_EQ(KRES(kres_positionOnScreen)(r.x, r.y, r.cx, r.cy, 1024, 768), r.ok)
        << r.x << "," << r.y;
  // a dialog without a record is centred; one at the centre keeps the old record
  HWND d = recorder();
  WinSetWindowPos(d, 0, 5, 5, 200, 100, SWP_MOVE | SWP_SIZE);
  // No record exists for dialog 5300 yet, so the window must leave its place at 5, 5 for the
  // centre.
  KRES(KRESCenterWindow)(k->profile, 5300, d, TRUE);
  SWP swp{};
  WinQueryWindowPos(d, &swp);
  EXPECT_EQ(swp.x, (1024 - 200) / 2);
  EXPECT_EQ(swp.y, (768 - 100) / 2);
  KRES(SaveDlgPosition)(k->profile, 5300, d);
  ULONG size = 0;
  // Saving while the dialog is at the centre writes no record, so an untouched dialog goes on
  // being centred.
  EXPECT_FALSE(PrfQueryProfileSize(k->profile, "KRESDLGS", "DLG_5300", &size));
  WinSetWindowPos(d, 0, 50, 60, 200, 100, SWP_MOVE);
  KRES(SaveDlgPosition)(k->profile, 5300, d);
  // Moved away after the save, so that 50, 60 below can come from the record and not from the
  // window having stayed where it was.
  WinSetWindowPos(d, 0, 0, 0, 0, 0, SWP_MOVE);
  KRES(KRESCenterWindow)(k->profile, 5300, d, TRUE);
  WinQueryWindowPos(d, &swp);
  EXPECT_EQ(swp.x, 50);
  EXPECT_EQ(swp.y, 60);
}

// Adds what a real edit window needs: the registered engine, a default profile and a small text
// file. Tests that need a failure replace the default profile before they open a window.
class Opening : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    registerEngine(k);
    snprintf(k->defaultProfile, sizeof k->defaultProfile, "%s/ZYP.KX", WOLQ_BIN_DIR);
    // The process number in the name keeps test processes that run side by side from using the
    // same file.
    file = dir + "/open" + std::to_string(getpid()) + ".txt";
    std::ofstream(file) << "one\ntwo\n";
  }
  void TearDown() override {
    // The edit windows work with k, so they are closed before the base fixture takes its part
    // down.
    closeEditWindows();
    DialogsTest::TearDown();
  }
  std::string file;
};

TEST_F(Opening, ThirtyTwoListedRefusesThirtyThreeDoesNot) {
  // The limit goes by the length of the list, so 32 plain numbers fill it without opening any
  // window.
  for (uint32_t i = 0; i < 32; i++) KRES(KRESAddToWndList)(&k->wndList, 0x7000 + i);
  // The call returns the number of message boxes so far. Comparing with this start value shows
  // whether a step brought up another one.
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  // The specification is passed as a writable buffer with its own NUL, because opening a window
  // may rewrite it.
  std::vector<char> spec(file.begin(), file.end());
  spec.push_back(0);
  // The third argument asks for the limit check. With 32 windows listed the call returns 0 after
  // showing the box.
  EXPECT_EQ(KRES(KRESOpenEditWindow)(spec.data(), k, 1, 0, 0), 0u);
  char caption[100];
  ULONG style = 0;
  EXPECT_EQ(GxDrvLastMessageBox(caption, sizeof caption, nullptr, 0, &style), boxes + 1);
  EXPECT_STREQ(caption, "Edit window limit");
  EXPECT_EQ(style, 0x4020u);
  // past the limit without the count check: the 33rd; then a counted one opens
  HWND c33 = KRES(KRESOpenEditWindow)(spec.data(), k, 0, 0, 0);
  ASSERT_NE(c33, 0u);
  // The limit check is on again, but it refuses at a count of 32 and not above it. With 33 listed
  // this window opens without a box.
  HWND c34 = KRES(KRESOpenEditWindow)(spec.data(), k, 1, 0, 0);
  ASSERT_NE(c34, 0u);
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), boxes + 1);
  EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), 34);
  char name[64] = {};
  WinQueryClassName(c34, sizeof name, name);
  EXPECT_STREQ(name, NEW_EDIT_CLASS);
  EXPECT_EQ(WinQueryWindowPtr(c34, 28), (void *)k);   // the library's word
  // Windows are added at the end, so the 32 numbers come first and the loop stops at the first
  // real window. They must be gone before TearDown closes what is listed.
  while (k->wndList && k->wndList->window >= 0x7000 && k->wndList->window < 0x7020)
    KRES(KRESDeleteFromWndList)(&k->wndList, k->wndList->window);
  // KRM_WINDOWOPENED went to the object window for each
  int opened = 0;
  QMSG q;
  while (WinPeekMsg(hab, &q, object, KRM_WINDOWOPENED, KRM_WINDOWOPENED, PM_REMOVE)) opened++;
  // Two windows were opened and one was refused, so two notices show that a refusal sends none.
  EXPECT_EQ(opened, 2);
}

// A window that cannot be opened must leave a message behind and, if the list is then empty, post
// KRM_QUIT so that the program does not stay without a window.
TEST_F(Opening, EngineRefusalsAreShownAndQuitIsPostedWhenNoneIsLeft) {
  struct Row {
    const char *profile;
    const char *text;
  };
  std::string bad = dir + "/BAD" + std::to_string(getpid()) + ".KX";
  std::ofstream(bad) << "this is no module";
  const Row rows[] = {{"NOSUCH.KX", "KX profile not found\nNOSUCH.KX"},
                      {bad.c_str(), "Invalid KX file or incorrect version."}};
  HWND active = recorder();
  for (const Row &r : rows) {
    k->activeEdit = active;   // a window is active: the fatal box returns
    strcpy(k->defaultProfile, r.profile);
    std::vector<char> spec(file.begin(), file.end());
    spec.push_back(0);
    EXPECT_EQ(KRES(KRESOpenEditWindow)(spec.data(), k, 1, 0, 0), 0u);
    char text[800], caption[64];
    GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, nullptr);
    // Just the beginning is compared, because the box may add more text after the expected part.
    EXPECT_EQ(std::string(text).substr(0, strlen(r.text)), r.text);
    EXPECT_STREQ(caption, "ZYP- Warning");
    QMSG q;
    // The message is taken out of the queue, so the next row has to produce its own.
    EXPECT_TRUE(WinPeekMsg(hab, &q, object, KRM_QUIT, KRM_QUIT, PM_REMOVE));
  }
  // keep running: no quit
  k->flags2 |= KRF2_KEEP_RUNNING;
  // The default profile is still the unusable one from the last row, so this call fails as well.
  // The flag alone makes the difference to the loop above.
  EXPECT_EQ(KRES(KRESOpenEditWindow)(nullptr, k, 1, 0, 0), 0u);
  QMSG q;
  EXPECT_FALSE(WinPeekMsg(hab, &q, object, KRM_QUIT, KRM_QUIT, PM_REMOVE));
}

TEST_F(Opening, AFailedFirstWindowEndsTheProcessWithAnErrorStatus) {
  strcpy(k->defaultProfile, "NOSUCH.KX");
  // The statement runs in a child process. No edit window is active there, so the fatal box must
  // not return; if it did, exit(0) would give the wrong status and the test would fail.
  EXPECT_EXIT(
      {
        KRES(KRESOpenEditWindow)(nullptr, k, 1, 0, 0);
        exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Opening, ProfileOptionOpensTheFileUnderThatProfile) {
  std::string spec = "/e" + std::string(WOLQ_BIN_DIR) + "/ZYP.KX " + file;
  // the bin folder holds no '/'-free word: use the default's folder on the path
  setenv("ZYPPATH", WOLQ_BIN_DIR, 1);
  // The profile is given as a bare name, because a word with a '/' would be taken for a file. It
  // is then looked up in the folder that ZYPPATH names.
  spec = "/eZYP.KX " + file;
  std::vector<char> buf(spec.begin(), spec.end());
  // The extra zero bytes terminate the text and leave some room behind it, since the call writes
  // to this buffer.
  buf.resize(spec.size() + 10, 0);
  HWND c = KRES(KRESOpenEditWindow)(buf.data(), k, 1, 0, 0);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(std::string(buf.data()), " " + file);   // the caller's buffer rewritten
  // k keeps the specification as it was given, with the option, although the caller's buffer has
  // lost it.
  EXPECT_EQ(std::string(k->lastSpec), spec);
}

}  // namespace

namespace {

TEST_F(Opening, NewEditWndProcForwardsTheNoticesAndOpenFileOpensANewWindow) {
  std::vector<char> spec(file.begin(), file.end());
  spec.push_back(0);
  HWND c = KRES(KRESOpenEditWindow)(spec.data(), k, 1, 0, 0);
  ASSERT_NE(c, 0u);
  // notices sent to the edit window reach the object window
  WinSendMsg(c, KRES_KM_ACTIVATED, (MPARAM)c, 0);
  // The test sends the notice to the edit window, yet it is k that changes: the window's procedure
  // has passed it on to the object window.
  EXPECT_EQ(k->activeEdit, c);
  k->helpTable = (void *)0x4242;
  // The answer has to come back the same way, so the value set in k is expected as the result of
  // the send.
  EXPECT_EQ(WinSendMsg(c, KRES_KM_QUERYHELPTABLE, 0, 0), (MRESULT)0x4242);
  k->helpTable = nullptr;
  EXPECT_EQ(WinSendMsg(c, KRES_KM_QUERYHASHELP, 0, 0), 0u);
  // a recorded message opens nothing and frees its text
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  // The text is in a block of its own because the receiver takes it over and frees it. The test
  // must not touch it after the send.
  char *text = (char *)KRES(AllocMem)(5000);
  memset(text, 'm', 4999);
  text[4999] = 0;
  EXPECT_EQ(WinSendMsg(c, KRES_KM_MESSAGETEXT, MP_FROMPTR(text), 0x10000), 0u);
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), boxes);
  ULONG size = 0, flags = 0;
  EXPECT_NE(DosQueryMem(text, &size, &flags), 0u);   // freed
  // KRM_OPENFILE without 0x100: a new window on the files named
  uint16_t before = KRES(KRESCountWndList)(k->wndList);
  char *blockSpec = (char *)KRES(AllocMem)((uint32_t)file.size() + 1);
  strcpy(blockSpec, file.c_str());
  // This block is handed over with the message too, so the test does not free it.
  WinSendMsg(object, KRM_OPENFILE, MP_FROMPTR(blockSpec), 0);
  EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), before + 1);
  // closing a window: KM_CLOSED reaches the object window and the list shrinks
  WinSendMsg(c, KRES_KM_CLOSED, (MPARAM)c, 0);
  // KM_CLOSED takes the window off the list but does not destroy it. The frame, which is the
  // parent of c, is therefore destroyed by hand below.
  EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), before);
  WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
}


TEST_F(Opening, EditWindowListShowsTheVisibleWindowsAndSwitchesToTheChosenOne) {
  k->profile = PrfOpenProfile(hab, (dir + "/wndlist.ini").c_str());
  std::vector<HWND> clients;
  for (int i = 0; i < 3; i++) {
    std::string f = dir + "/list" + std::to_string(i) + ".txt";
    std::ofstream(f) << i << "\n";
    std::vector<char> spec(f.begin(), f.end());
    spec.push_back(0);
    HWND c = KRES(KRESOpenEditWindow)(spec.data(), k, 1, 0, 0);
    ASSERT_NE(c, 0u);
    clients.push_back(c);
    // Visibility is set on the frame, the parent of the edit window, since that is the window the
    // list dialog goes by.
    WinShowWindow(WinQueryWindow(c, QW_PARENT), i != 1);   /* the second is hidden */
  }
  pump();
  HWND owner = recorder();
  WinSetWindowPos(owner, 0, 100, 100, 400, 300, SWP_MOVE | SWP_SIZE);
  struct Seen {
    std::string title;
    std::vector<std::string> items;
  };
  // Opens the list dialog, reads its title and items while it is up, and then lets act press a
  // button. act has to end the dialog, because the call that shows it returns only then.
  auto show = [&](const std::function<void(HWND)> &act) {
    Seen seen;
    driveDialog([&] { KRES(KRESShowWndList)(owner, k->wndList); }, [&](HWND dlg) {
      char b[300] = {};
      WinQueryWindowText(dlg, sizeof b, b);
      seen.title = b;
      HWND list = WinWindowFromID(dlg, 5701);
      LONG n = (LONG)WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0);
      for (LONG i = 0; i < n; i++) {
        // The first parameter carries the item's index and the size of the buffer, so a long title
        // is cut rather than written past b.
        WinSendMsg(list, LM_QUERYITEMTEXT, MP_FROM2SHORT((USHORT)i, sizeof b), MP_FROMPTR(b));
        seen.items.push_back(b);
      }
      act(dlg);
    });
    pump();
    return seen;
  };
  // The click is posted, not sent, so the driving thread does not wait inside a dialog that is
  // just closing.
  auto press = [](HWND dlg, ULONG id) { WinPostMsg(WinWindowFromID(dlg, id), BM_CLICK, 0, 0); };
  Seen cancelled = show([&](HWND dlg) { press(dlg, 5703); });
  EXPECT_EQ(cancelled.title, "Edit Window List");
  // The numbers count the windows shown, not those listed: list2.txt was opened third but appears
  // as "2." because the hidden one is skipped.
  ASSERT_EQ(cancelled.items.size(), 2u) << "the hidden window is not offered";
  EXPECT_EQ(cancelled.items[0].substr(0, 3), "1. ");
  EXPECT_NE(cancelled.items[0].find("list0.txt"), std::string::npos) << cancelled.items[0];
  EXPECT_EQ(cancelled.items[1].substr(0, 3), "2. ");
  EXPECT_NE(cancelled.items[1].find("list2.txt"), std::string::npos) << cancelled.items[1];

  HWND third = WinQueryWindow(clients[2], QW_PARENT);
  // The first window is put on top beforehand, so the third can get there only by being chosen.
  WinSetWindowPos(WinQueryWindow(clients[0], QW_PARENT), HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_NE(WinQueryWindow(HWND_DESKTOP, QW_TOP), third);
  show([&](HWND dlg) {
    // Index 1 is the second line shown, which is list2.txt and so the third window. Counting the
    // hidden window here would switch to the wrong one.
    GxDrvListClick(WinWindowFromID(dlg, 5701), 1, FALSE);
    DosSleep(20);
    press(dlg, 5702);
  });
  HWND top = 0;
  // Walks down the stacking order from the top and stops at whichever of the two frames comes
  // first. Other windows, such as the owner, may lie above them without disturbing the check.
  for (HWND w = WinQueryWindow(HWND_DESKTOP, QW_TOP); w && !top; w = WinQueryWindow(w, QW_NEXT))
    if (w == third || w == WinQueryWindow(clients[0], QW_PARENT)) top = w;
  EXPECT_EQ(top, third) << "Switch to brings the chosen window's frame to the top";

  for (HWND c : clients) WinShowWindow(WinQueryWindow(c, QW_PARENT), FALSE);
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  // Driving is switched on because an undriven dialog ends at once and would go unnoticed. Now one
  // that opened by mistake would wait, and the call would not return.
  GxDrvDriveDialogs(TRUE);
  KRES(KRESShowWndList)(owner, k->wndList);   /* nothing visible: no dialog, returns at once */
  GxDrvDriveDialogs(FALSE);
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), boxes);
}

}  // namespace
