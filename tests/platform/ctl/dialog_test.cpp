// Dialogs from this program's own templates: a dialog is a frame whose
// layout and tracking messages reach its procedure, the keys a dialog
// answers (Enter, Esc, F1, Tab, arrows in a group, Alt+letter), default
// buttons that BM_SETDEFAULT moves, modality (the owner disabled while it
// runs), the undriven end, dialog units and the size a user can drag to.
#include <algorithm>
#include <cstring>
#include "ctl_fixture.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_dlgquery.h"

using namespace ctltest;

namespace {

constexpr ULONG V = WS_VISIBLE, TG = WS_TABSTOP | WS_GROUP, T = WS_TABSTOP;

// The order of the entries is the order of Tab and of the groups. 103 to 106 form one radio group,
// ended by WS_GROUP on 107, with 103 as its sole tab stop and 105 hidden. The static 107 stands
// right before 108 so that its letter leads there.
const ArvosDlgItem kKeysItems[] = {
    {WC_ENTRYFIELD, "", 101, 10, 200, 200, 20, ES_MARGIN | V | TG, nullptr},
    {WC_BUTTON, "~Check", 102, 10, 170, 100, 20, BS_CHECKBOX | V | TG, nullptr},
    {WC_BUTTON, "~Red", 103, 10, 140, 100, 20, BS_AUTORADIOBUTTON | V | TG, nullptr},
    {WC_BUTTON, "~Green", 104, 10, 120, 100, 20, BS_AUTORADIOBUTTON | V, nullptr},
    {WC_BUTTON, "Hidden", 105, 10, 100, 100, 20, BS_AUTORADIOBUTTON, nullptr},
    {WC_BUTTON, "~Blue", 106, 10, 80, 100, 20, BS_AUTORADIOBUTTON | V, nullptr},
    {WC_STATIC, "~Name:", 107, 120, 140, 60, 20, SS_TEXT | V | WS_GROUP, nullptr},
    {WC_ENTRYFIELD, "", 108, 180, 140, 100, 20, ES_MARGIN | V | T, nullptr},
    {WC_BUTTON, "~OK", DID_OK, 10, 10, 80, 26, BS_PUSHBUTTON | BS_DEFAULT | V | TG, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 100, 10, 80, 26, BS_PUSHBUTTON | V | T, nullptr},
    {WC_BUTTON, "~Help", 109, 190, 10, 80, 26, BS_PUSHBUTTON | BS_HELP | V | T, nullptr},
};

const ArvosDlgItem kPlainItems[] = {
    {WC_BUTTON, "Apply", 201, 10, 10, 80, 26, BS_PUSHBUTTON | V | TG, nullptr},
    {WC_STATIC, "text", 202, 10, 50, 80, 20, SS_TEXT | V, nullptr},
};

}  // namespace

// Ends with an entry whose id is 0. 9001 lacks WS_VISIBLE and so loads hidden, while 9002 has it
// and shows at once; C linkage keeps the table's name unmangled.
extern "C" ARVOS_API const ArvosDlgTemplate arvos_dialogs[] = {
    {9001, "Keys", 320, 280, kKeysItems, sizeof kKeysItems / sizeof kKeysItems[0], FS_DLGBORDER,
     FCF_TITLEBAR | FCF_SYSMENU},
    {9002, "Sizable", 300, 200, kPlainItems, sizeof kPlainItems / sizeof kPlainItems[0],
     FS_SIZEBORDER | WS_VISIBLE, FCF_TITLEBAR},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0}};

namespace {

std::vector<Rec> g_dlg;          // what reached the dialog procedure
bool g_keepCommands = false;     // the procedure answers WM_COMMAND itself
LONG g_minCx = 0, g_minCy = 0;   // its minimum tracking size (0: the default's)
// A copy of the fixture's owner for testDlgProc, a plain function that cannot reach the fixture.
HWND g_owner = 0;
// Both start as the opposite of what the modal test expects, so it fails if WM_USER is not
// handled.
bool g_ownerEnabledInside = true, g_activeInside = false;

MRESULT testDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: case WM_COMMAND: case WM_HELP: case WM_CONTROL: case WM_CLOSE:
    case WM_FORMATFRAME: case WM_SIZE: case WM_QUERYTRACKINFO:
      g_dlg.push_back(Rec{hwnd, msg, mp1, mp2});
      break;
    default:
      break;
  }
  // The default procedure would dismiss the dialog on a command; answering here keeps it open, so
  // a test can gather several.
  if (msg == WM_COMMAND && g_keepCommands) return 0;
  if (msg == WM_USER) {   // seen from inside the modal loop
    g_ownerEnabledInside = WinIsWindowEnabled(g_owner);
    g_activeInside = WinQueryActiveWindow(HWND_DESKTOP) == hwnd;
    WinDismissDlg(hwnd, 42);
    return 0;
  }
  if (msg == WM_QUERYTRACKINFO) {
    // The default answer comes first because it fills in the structure; the minimum then replaces
    // part of it and in the other order would be lost.
    MRESULT r = WinDefDlgProc(hwnd, msg, mp1, mp2);
    auto *ti = static_cast<TRACKINFO *>(MP_TOPTR(mp2));
    if (g_minCx) {
      ti->ptlMinTrackSize = POINTL{g_minCx, g_minCy};
      ti->fs |= TF_ALLINBOUNDARY;
    }
    return r;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

std::vector<Rec> dlgRecs(ULONG msg) {
  std::vector<Rec> out;
  for (const Rec &r : g_dlg)
    if (r.msg == msg) out.push_back(r);
  return out;
}

class Dialog : public CtlTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    CtlTest::SetUp();
    g_dlg.clear();
    g_keepCommands = false;
    g_minCx = g_minCy = 0;
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "owner", WS_VISIBLE, 0, 0, 50, 50, 0,
                            HWND_TOP, 1, nullptr, nullptr);
    g_owner = owner;
    // Announces that input will come from the test. Without it a modal dialog ends at once with
    // DID_ERROR, as the undriven test shows.
    GxDrvDriveDialogs(TRUE);
  }
  void TearDown() override {
    GxDrvDriveDialogs(FALSE);
    WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  HWND load(ULONG id) { return WinLoadDlg(HWND_DESKTOP, owner, testDlgProc, 0, id, nullptr); }
  void key(ULONG vk, ULONG ch = 0, ULONG extra = 0) {
    GxDrvKey(vk, ch, 0, 1, extra, FALSE);
    GxDrvKey(vk, ch, 0, 1, extra, TRUE);
    pump();
  }
  // Alt stays down while key() sends the letter, which has no virtual key, and pumps; the release
  // follows.
  void alt(char c) {
    GxDrvKey(VK_ALT, 0, 0, 1, 0, FALSE);
    key(0, ULONG(c));
    GxDrvKey(VK_ALT, 0, 0, 1, 0, TRUE);
    pump();
  }
  static ULONG focusId() { return WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID); }
  static std::vector<ULONG> commands() {
    std::vector<ULONG> out;
    for (const Rec &r : dlgRecs(WM_COMMAND)) out.push_back(MP_LO(r.mp1));
    return out;
  }
};

}  // namespace

TEST_F(Dialog, IsAFrameWithTitleBarBorderAndItemsShownAsTheTemplateSays) {
  HWND d = load(9001);
  ASSERT_NE(d, 0u);
  EXPECT_FALSE(WinIsWindowVisible(d)) << "hidden until it is processed";
  HWND title = WinWindowFromID(d, FID_TITLEBAR);
  ASSERT_NE(title, 0u);
  EXPECT_EQ(text(title), "Keys");
  EXPECT_TRUE(WinQueryWindowULong(d, QWL_STYLE) & FS_DLGBORDER);
  EXPECT_FALSE(dlgRecs(WM_FORMATFRAME).empty()) << "its layout reaches the procedure";
  ASSERT_EQ(dlgRecs(WM_INITDLG).size(), 1u);
  EXPECT_EQ(HWND(dlgRecs(WM_INITDLG)[0].mp1), WinWindowFromID(d, 101)) << "the first tab stop";
  EXPECT_EQ(focusId(), 101u);
  EXPECT_FALSE(WinQueryWindowULong(WinWindowFromID(d, 105), QWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(WinQueryWindowULong(WinWindowFromID(d, 104), QWL_STYLE) & WS_VISIBLE);
  WinDestroyWindow(d);

  HWND s = load(9002);
  ASSERT_NE(s, 0u);
  EXPECT_TRUE(WinIsWindowVisible(s)) << "WS_VISIBLE in the template shows it at once";
  ASSERT_EQ(dlgRecs(WM_INITDLG).size(), 2u);
  EXPECT_EQ(HWND(dlgRecs(WM_INITDLG)[1].mp1), WinWindowFromID(s, 201)) << "a button can be the first";
  EXPECT_EQ(GxDrvQueryDialog(), s);
  // Loading may already have formatted and sized the dialog, so the test looks for growth over
  // these counts.
  size_t formats = dlgRecs(WM_FORMATFRAME).size(), sizes = dlgRecs(WM_SIZE).size();
  WinSetWindowPos(s, 0, 0, 0, 350, 250, SWP_SIZE);
  EXPECT_GT(dlgRecs(WM_FORMATFRAME).size(), formats);
  EXPECT_GT(dlgRecs(WM_SIZE).size(), sizes);
  WinDestroyWindow(s);
  EXPECT_EQ(GxDrvQueryDialog(), 0u);
}

TEST_F(Dialog, EnterClicksTheDefaultButtonEscAndCloseCancelF1AsksForHelp) {
  // Otherwise the first Enter would dismiss the dialog and the later keys would find none.
  g_keepCommands = true;
  HWND d = load(9001);
  WinShowWindow(d, TRUE);
  key(VK_NEWLINE, '\r');   // from the entry field
  key(VK_ESC, 0x1B);
  WinSendMsg(d, WM_SYSCOMMAND, MP_FROMLONG(SC_CLOSE), 0);   // the system menu's Close
  pump();
  // One WM_CLOSE but two DID_CANCEL commands: Esc gives its command directly, while the system
  // menu's Close arrives as WM_CLOSE and is turned into the same command by the default procedure.
  EXPECT_EQ(dlgRecs(WM_CLOSE).size(), 1u);
  EXPECT_EQ(commands(), (std::vector<ULONG>{DID_OK, DID_CANCEL, DID_CANCEL}));
  key(VK_F1);
  ASSERT_EQ(dlgRecs(WM_HELP).size(), 1u);
  EXPECT_EQ(MP_LO(dlgRecs(WM_HELP)[0].mp1), 101u) << "names the item with the focus";
  // the help button asks for help and gives no command
  WinSendDlgItemMsg(d, 109, BM_CLICK, 0, 0);
  pump();
  EXPECT_EQ(dlgRecs(WM_HELP).size(), 2u);
  EXPECT_EQ(commands().size(), 3u);
  // BM_SETDEFAULT moves the default; Cancel then answers Enter
  WinSendDlgItemMsg(d, DID_CANCEL, BM_SETDEFAULT, TRUE, 0);
  // Setting one button as default has to clear the style on the one before, or Enter would have
  // two candidates.
  EXPECT_FALSE(WinQueryWindowULong(WinWindowFromID(d, DID_OK), QWL_STYLE) & BS_DEFAULT);
  key(VK_ENTER, '\r');
  EXPECT_EQ(commands().back(), ULONG(DID_CANCEL));
  // no default button: Enter does nothing
  WinSendDlgItemMsg(d, DID_CANCEL, BM_SETDEFAULT, FALSE, 0);
  size_t before = commands().size();
  key(VK_ENTER, '\r');
  EXPECT_EQ(commands().size(), before);
  WinDestroyWindow(d);
}

TEST_F(Dialog, TabArrowsAndMnemonicsMoveTheFocus) {
  HWND d = load(9001);
  WinShowWindow(d, TRUE);
  // Starts from 101, where loading left the focus. Tab goes from 103 to 108 since 104 to 106 are
  // no tab stops and 107 is a static, and from 109 back to 101.
  struct Step {
    ULONG vk, ch, extra;
    ULONG focus;
  } steps[] = {
      {VK_TAB, '\t', 0, 102},          {VK_TAB, '\t', 0, 103},
      {VK_TAB, '\t', 0, 108},          {VK_TAB, '\t', 0, DID_OK},
      {VK_TAB, '\t', 0, DID_CANCEL},   {VK_TAB, '\t', 0, 109},
      {VK_TAB, '\t', 0, 101},          // round again
      {VK_TAB, '\t', KC_SHIFT, 109},   // Shift+Tab goes back
  };
  for (const Step &s : steps) {
    // Shift is sent as a real key around Tab; the flag in the table just selects this and is not
    // handed to key().
    if (s.extra & KC_SHIFT) GxDrvKey(VK_SHIFT, 0, 0, 1, 0, FALSE);
    key(s.vk, s.ch);
    if (s.extra & KC_SHIFT) GxDrvKey(VK_SHIFT, 0, 0, 1, 0, TRUE);
    EXPECT_EQ(focusId(), s.focus);
  }
  // arrows stay in the radio group, skip the hidden button and check what they reach
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(d, 103));
  key(VK_DOWN);
  EXPECT_EQ(focusId(), 104u);
  key(VK_DOWN);
  EXPECT_EQ(focusId(), 106u);
  EXPECT_TRUE(WinSendDlgItemMsg(d, 106, BM_QUERYCHECK, 0, 0));
  EXPECT_FALSE(WinSendDlgItemMsg(d, 104, BM_QUERYCHECK, 0, 0));
  // From 106 the next item, 107, opens another group, so the arrow returns to 103.
  key(VK_DOWN);
  EXPECT_EQ(focusId(), 103u) << "wraps inside the group";
  key(VK_UP);
  EXPECT_EQ(focusId(), 106u);
  // Alt+letter: a static's letter goes to the item after it, a button's clicks it
  alt('n');
  EXPECT_EQ(focusId(), 108u);
  alt('G');
  EXPECT_EQ(focusId(), 104u);
  EXPECT_TRUE(WinSendDlgItemMsg(d, 104, BM_QUERYCHECK, 0, 0));
  // Set just here, as Alt+O clicks OK and its command would dismiss the dialog.
  g_keepCommands = true;
  alt('o');
  EXPECT_EQ(commands(), std::vector<ULONG>{DID_OK});
  WinDestroyWindow(d);
}

TEST_F(Dialog, ButtonKindsAndRadioGroups) {
  HWND d = load(9001);
  WinShowWindow(d, TRUE);
  // a plain check box tells BN_CLICKED and leaves its state to the dialog
  WinSendDlgItemMsg(d, 102, BM_CLICK, 0, 0);
  pump();
  auto ctl = dlgRecs(WM_CONTROL);
  ASSERT_FALSE(ctl.empty());
  EXPECT_EQ(ctl.back().mp1, MP_FROM2SHORT(102, BN_CLICKED));
  EXPECT_FALSE(WinSendDlgItemMsg(d, 102, BM_QUERYCHECK, 0, 0));
  EXPECT_TRUE(commands().empty());
  // Enter on a check box is the dialog's: the default button, no click
  g_keepCommands = true;
  // Counts notices of any kind from 102; the number is taken before the focus moves, so neither
  // the focus change nor Enter may add one.
  auto clicksOf102 = [] {
    size_t n = 0;
    for (const Rec &r : dlgRecs(WM_CONTROL)) n += MP_LO(r.mp1) == 102;
    return n;
  };
  size_t clicks = clicksOf102();
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(d, 102));
  key(VK_NEWLINE, '\r');
  EXPECT_EQ(commands(), std::vector<ULONG>{DID_OK});
  EXPECT_EQ(clicksOf102(), clicks);
  // auto radio buttons: one of the group at a time; an item outside it is left alone
  HWND other = WinCreateWindow(d, WC_BUTTON, "Other", BS_AUTORADIOBUTTON | V | WS_GROUP, 200,
                               200, 80, 20, d, HWND_TOP, 150, nullptr, nullptr);
  // Its own WS_GROUP puts it outside 103 to 106, so its check must last through the clicks in the
  // loop.
  WinSendMsg(other, BM_SETCHECK, 1, 0);
  // Clicked out of order, so the check moves both down and up the group; after each click just the
  // clicked id answers 1.
  for (ULONG id : {103u, 106u, 104u}) {
    WinSendDlgItemMsg(d, id, BM_CLICK, 0, 0);
    for (ULONG k : {103u, 104u, 106u})
      EXPECT_EQ(ULONG(WinSendDlgItemMsg(d, k, BM_QUERYCHECK, 0, 0)), k == id ? 1u : 0u);
  }
  EXPECT_TRUE(WinSendMsg(other, BM_QUERYCHECK, 0, 0));
  WinDestroyWindow(d);
}

TEST_F(Dialog, ModalRunDisablesTheOwnerAndEndsWithTheDismissal) {
  HWND d = load(9001);
  // Posted before the loop runs, so WinProcessDlg itself dispatches it. testDlgProc then notes the
  // states and dismisses with 42, the value the loop returns.
  WinPostMsg(d, WM_USER, 0, 0);
  EXPECT_EQ(WinProcessDlg(d), 42u);
  EXPECT_FALSE(g_ownerEnabledInside);
  EXPECT_TRUE(g_activeInside);
  EXPECT_TRUE(WinIsWindowEnabled(owner));
  ULONG r = 0;
  EXPECT_TRUE(GxDrvDialogResult(9001, &r));
  EXPECT_EQ(r, 42u);
  // Dismissal ends the loop but does not destroy a dialog made by WinLoadDlg.
  WinDestroyWindow(d);
  // keys queued before the loop act in it: Esc cancels
  d = load(9001);
  // Sent without key(), whose pump would use up the message before the loop starts.
  GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, FALSE);
  EXPECT_EQ(WinProcessDlg(d), ULONG(DID_CANCEL));
  WinDestroyWindow(d);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, testDlgProc, 0, 4711, nullptr), ULONG(DID_ERROR))
      << "an unknown template";
}

TEST_F(Dialog, UndrivenItEndsAtOnceAndSaysSo) {
  // Undoes what SetUp turned on; no dismissal is sent, so a dialog that waited for input would
  // hang here.
  GxDrvDriveDialogs(FALSE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, testDlgProc, 0, 9001, nullptr), ULONG(DID_ERROR));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("dialog: Keys (no input: ended)"), std::string::npos) << err;
  EXPECT_TRUE(WinIsWindowEnabled(owner));
  EXPECT_EQ(GxDrvQueryDialog(), 0u);
}

TEST_F(Dialog, DialogUnitsFollowTheFontOfItsPresentationSpace) {
  HWND d = load(9001);
  HPS ps = WinGetPS(d);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  WinReleasePS(ps);
  LONG a = fm.averageCharWidth, h = fm.maxBaselineExtent;
  ASSERT_GT(a, 0);
  ASSERT_GT(h, 0);
  // Chosen for the rounding, which cuts toward zero: with an average width of 6, x 3 gives 18 / 4
  // = 4 and -5 gives -30 / 4 = -7. Multiplying first matters, as 3 * (6 / 4) would be 3.
  struct Case {
    LONG x, y;
  } cases[] = {{0, 0}, {4, 8}, {1, 1}, {3, 7}, {302, 161}, {297, 160}, {-5, -9}};
  for (const Case &c : cases) {
    POINTL p{c.x, c.y};
    ASSERT_TRUE(WinMapDlgPoints(d, &p, 1, TRUE));
    EXPECT_EQ(p.x, c.x * a / 4);
    EXPECT_EQ(p.y, c.y * h / 8);
    POINTL q{c.x, c.y};
    ASSERT_TRUE(WinMapDlgPoints(d, &q, 1, FALSE));
    EXPECT_EQ(q.x, c.x * 4 / a);
    EXPECT_EQ(q.y, c.y * 8 / h);
  }
  POINTL two[2] = {{8, 16}, {12, 24}};
  ASSERT_TRUE(WinMapDlgPoints(d, two, 2, TRUE));
  EXPECT_EQ(two[1].x, 12 * a / 4);
  EXPECT_FALSE(WinMapDlgPoints(0, two, 2, TRUE));
  WinDestroyWindow(d);
}

TEST_F(Dialog, TrackingKeepsTheSizeTheProcedureAllows) {
  HWND d = load(9002);
  SWP p = pos(d);
  // the default answer: any size from the frame's minimum to the screen
  ASSERT_TRUE(GxDrvTrackSize(d, 420, 310));
  EXPECT_EQ(pos(d).cx, 420);
  EXPECT_EQ(pos(d).cy, 310);
  EXPECT_EQ(pos(d).x, p.x) << "the bottom-left corner stays";
  EXPECT_EQ(pos(d).y, p.y);
  auto q = dlgRecs(WM_QUERYTRACKINFO);
  ASSERT_FALSE(q.empty());
  // The drag moves the top and right edges, which is why the bottom-left corner held still.
  EXPECT_EQ(ULONG(q.back().mp1), TF_TOP | TF_RIGHT);
  // a minimum and the boundary of the desktop
  g_minCx = 250;
  g_minCy = 180;
  LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // At (100, 50) the room left for growth is sx - 100 by sy - 50, the size expected for 5000 by
  // 5000.
  WinSetWindowPos(d, 0, 100, 50, 0, 0, SWP_MOVE);
  // Width and height are limited separately: 260 by 90 keeps its width and is raised to 180 in
  // height.
  struct Case {
    LONG cx, cy, wantCx, wantCy;
  } cases[] = {{100, 100, 250, 180}, {260, 90, 260, 180}, {5000, 5000, sx - 100, sy - 50}};
  for (const Case &c : cases) {
    ASSERT_TRUE(GxDrvTrackSize(d, c.cx, c.cy));
    EXPECT_EQ(pos(d).cx, c.wantCx) << c.cx;
    EXPECT_EQ(pos(d).cy, c.wantCy) << c.cy;
  }
  // a window that refuses tracking keeps its size
  SWP o = pos(owner);
  // The owner is a plain recorder window and not a frame, so tracking is refused.
  EXPECT_FALSE(GxDrvTrackSize(owner, 300, 300));
  EXPECT_EQ(pos(owner).cx, o.cx);
  WinDestroyWindow(d);
}

TEST_F(Dialog, ADialogWhoseProcedureKeepsWmDestroyIsForgottenWhenItGoes) {
  // This procedure swallows WM_DESTROY, so WinDefDlgProc does not learn of the end; the handle
  // must be dropped all the same.
  HWND s = WinLoadDlg(HWND_DESKTOP, owner,
                      [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
                        return m == WM_DESTROY ? 0 : WinDefDlgProc(h, m, a, b);
                      },
                      0, 9002, nullptr);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(GxDrvQueryDialog(), s);
  WinDestroyWindow(s);
  EXPECT_EQ(GxDrvQueryDialog(), 0u) << "no handle of a window that is gone";
}

