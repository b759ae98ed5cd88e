// The combo box: LM_ messages reach its list and EM_ messages its field, its
// text is the field's, a choice from the list fills the field and tells
// CBN_LBSELECT (not CBN_EFCHANGE), typing tells CBN_EFCHANGE, Enter and a
// double click tell CBN_ENTER; a drop-down list's field takes no typing.
#include "ctl_fixture.h"
#include "gx_ctl.h"

using namespace ctltest;

namespace {

class ComboBox : public CtlTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    CtlTest::SetUp();
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 300, 300, 0,
                            HWND_TOP, 1, nullptr, nullptr);
  }
  void TearDown() override {
    WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  HWND make(ULONG style) {
    HWND c = WinCreateWindow(owner, WC_COMBOBOX, "", style | WS_VISIBLE, 10, 10, 200, 120, owner,
                             HWND_TOP, 55, nullptr, nullptr);
    for (const char *t : {"Courier", "Helvetica", "Times"})
      WinSendMsg(c, LM_INSERTITEM, MP_FROMLONG(ULONG(LIT_END) & 0xFFFFu), MP_FROMPTR(t));
    g_recs.clear();
    return c;
  }
  std::vector<USHORT> codes() {
    std::vector<USHORT> out;
    for (const Rec &r : recsOf(WM_CONTROL))
      if (MP_LO(r.mp1) == 55) out.push_back(MP_HI(r.mp1));
    return out;
  }
  void type(const char *s) {
    GxDrvTypeText(s);
    pump();
  }
};

}  // namespace

TEST_F(ComboBox, ChoosingFillsTheFieldTypingChangesItEnterIsTold) {
  HWND c = make(CBS_DROPDOWN);
  EXPECT_EQ(LONG(WinSendMsg(c, LM_QUERYITEMCOUNT, 0, 0)), 3);
  WinSendMsg(c, LM_SELECTITEM, MP_FROMLONG(1), TRUE);
  EXPECT_EQ(text(c), "Helvetica");
  EXPECT_EQ(text(WinWindowFromID(c, CBID_EDIT)), "Helvetica");
  EXPECT_EQ(codes(), std::vector<USHORT>{CBN_LBSELECT});
  // EM_ goes to the field
  EXPECT_TRUE(WinSendMsg(c, EM_SETTEXTLIMIT, MP_FROMLONG(12), 0));
  EXPECT_EQ(ULONG(WinSendMsg(c, EM_QUERYTEXTLIMIT, 0, 0)), 12u);
  g_recs.clear();
  WinSetFocus(HWND_DESKTOP, c);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(c, CBID_EDIT));
  WinSendMsg(c, EM_SETSEL, MP_FROM2SHORT(0, 20), 0);
  type("Arial");
  EXPECT_EQ(text(c), "Arial");
  size_t changes = 0;
  for (USHORT k : codes()) changes += k == CBN_EFCHANGE;
  EXPECT_EQ(changes, 5u) << "one per typed character";
  g_recs.clear();
  type("\r");
  EXPECT_EQ(codes(), std::vector<USHORT>{CBN_ENTER});
  // the list keys move the choice from the field
  g_recs.clear();
  GxDrvKey(VK_DOWN, 0, 0, 1, 0, FALSE);
  pump();
  EXPECT_EQ(text(c), "Times");
  EXPECT_EQ(codes(), std::vector<USHORT>{CBN_LBSELECT});
  // a double click in the list chooses and tells Enter
  g_recs.clear();
  ASSERT_TRUE(GxDrvListClick(c, 0, TRUE));
  EXPECT_EQ(text(c), "Courier");
  EXPECT_EQ(codes(), (std::vector<USHORT>{CBN_LBSELECT, CBN_ENTER}));
  // setting the combo's text sets the field
  WinSetWindowText(c, "Mono");
  EXPECT_EQ(text(WinWindowFromID(c, CBID_EDIT)), "Mono");
}

TEST_F(ComboBox, ADropDownListShowsTheChoiceAndTakesNoTyping) {
  HWND c = make(CBS_DROPDOWNLIST);
  EXPECT_FALSE(WinIsWindowVisible(WinWindowFromID(c, CBID_LIST))) << "closed until dropped";
  WinSendMsg(c, LM_SELECTITEM, MP_FROMLONG(2), TRUE);
  WinSetFocus(HWND_DESKTOP, c);
  g_recs.clear();
  type("x");
  EXPECT_EQ(text(c), "Times");
  EXPECT_TRUE(codes().empty());
  GxDrvKey(VK_ALT, 0, 0, 1, 0, FALSE);
  GxDrvKey(VK_DOWN, 0, 0, 1, 0, FALSE);
  GxDrvKey(VK_ALT, 0, 0, 1, 0, TRUE);
  pump();
  EXPECT_TRUE(WinIsWindowVisible(WinWindowFromID(c, CBID_LIST)));
}
