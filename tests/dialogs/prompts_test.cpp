// The macro prompts, called by name with their 13 and 18 arguments as the
// interpreter calls them, run modally and driven from a second thread: the
// buffer they leave, the limits, the help panels, the layouts.
#include "drive.h"
#include "gx_ctl.h"

namespace {

// Starts from a zeroed SWP, so a width above zero, as the two-row test asks of b5.cx, shows that
// the query filled it in.
SWP posOf(HWND w) {
  SWP s{};
  WinQueryWindowPos(w, &s);
  return s;
}

using EntryBoxFn = uint32_t (*)(HWND, const char *, int32_t, int32_t, uint32_t, uint32_t,
                                const char *, uint32_t, const char *, const char *, const char *,
                                const char *, char *);
using ListBoxFn = uint32_t (*)(HWND, uint32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t,
                               const char *, const char *, const char *, const char *, const char *,
                               const char *, const char *, const char *, uint32_t, char *, char *);

// Both prompts read their input from buffer and leave their answer in the same place.
// entryBuffer() or listBuffer() lays out the input, drive() makes the call and works the dialog,
// and the test then finds the button's number at +0 and the text from +1, or 0 at +0 when there is
// no answer. The answer overwrites the input, so lay the buffer out again before a call that
// depends on its panel or prompt.
class Prompts : public DialogsTest {
 protected:
  // help has to exist before a buffer is laid out, because both builders copy its handle.
  void SetUp() override {
    DialogsTest::SetUp();
    help = recorder();
    entryBox = kresByName<EntryBoxFn>("ENTRYBOX");
    listBox = kresByName<ListBoxFn>("LISTBOX");
  }
  /* Runs call while act drives the dialog it shows. */
  void drive(const std::function<void()> &call, const std::function<void(HWND)> &act) {
    // pump() follows the dialog's end, so help requests still waiting for the recorder window are
    // in its log before helpPanels() reads it.
    driveDialog(call, act);
    pump();
  }
  /* The entry box's buffer: panel at +2, help window at +4, prompt at +8. */
  void entryBuffer(uint16_t panel, const char *prompt) {
    // The fill 0x55 is neither 0 nor a button number, so a 0 or 1 found at +0 afterwards was
    // written by the call.
    memset(buffer, 0x55, sizeof buffer);
    memcpy(buffer + 2, &panel, 2);
    memcpy(buffer + 4, &help, 4);
    // strcpy checks no length: from +8 the prompt has 292 of the 300 bytes, its terminator
    // included.
    strcpy(buffer + 8, prompt);
  }
  /* The list box's buffer: help window at +0, focus button at +4, panel at +8, prompt at +10. */
  void listBuffer(uint16_t panel, const char *prompt) {
    // The help handle covers +0 here, so the answer's button number lands on the handle's first
    // byte. Bytes 6 and 7 keep the fill.
    memset(buffer, 0x55, sizeof buffer);
    memcpy(buffer, &help, 4);
    uint16_t focus = 0;
    memcpy(buffer + 4, &focus, 2);
    memcpy(buffer + 8, &panel, 2);
    strcpy(buffer + 10, prompt);
  }
  // Keeps log order and repeats, and clears nothing: a test that makes several calls gets the
  // panels of all of them in one list.
  std::vector<uint32_t> helpPanels() {
    std::vector<uint32_t> out;
    for (auto &m : Recorder::log())
      if (m.msg == KRM_HELP) out.push_back(m.mp1);
    return out;
  }
  uint32_t entry(const char *title, const char *initial, uint32_t buttons, uint32_t width = 20,
                 uint32_t maxLength = 0) {
    return entryBox(object, title, 0, 0, width, maxLength, initial, buttons, "", "", "Third",
                    "Fourth", buffer);
  }
  // The first character of items is its separator, so "/a/b" is two items. The length goes without
  // the terminator, and for an empty string &items[0] still points at a valid zero byte.
  uint32_t list(uint32_t flags, std::string &items, uint32_t buttons,
                const char *names[7] = nullptr) {
    static const char *numbers[7] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven"};
    const char **b = names ? names : numbers;
    return listBox(object, flags, 100, 100, 5, 0, buttons, "Pick", b[0], b[1], b[2], b[3], b[4],
                   b[5], b[6], (uint32_t)items.size(), &items[0], buffer);
  }
  HWND help = 0;
  EntryBoxFn entryBox = nullptr;
  ListBoxFn listBox = nullptr;
  char buffer[300];
};

TEST_F(Prompts, EntryBoxGivesTheButtonAndTheText) {
  entryBuffer(0, "Name please");
  std::string prompt, shown;
  drive([&] { entry("Ask", "start", 2); },
        [&](HWND dlg) {
          // Both texts are read while the dialog is up; once drive() returns there is no window
          // left to ask.
          prompt = itemText(dlg, 5801);
          shown = itemText(dlg, 5803);
          GxDrvTypeText(" typed");   /* the cursor stands behind the initial text */
          pressKey(VK_ENTER, '\r');
        });
  EXPECT_EQ(prompt, "Name please");
  EXPECT_EQ(shown, "start");
  EXPECT_EQ(buffer[0], 1);
  EXPECT_STREQ(buffer + 1, "start typed");
}

// The limit counts the button byte: 1 + 253 = 254 bytes are kept, 1 + 254 = 255 are refused, and
// the refusal shows as button 0. The three calls share one help log, so finding 545 alone in it
// also proves that ending with button 1 dismisses no help.
TEST_F(Prompts, EntryBoxLimitsAndEscape) {
  struct Case {
    size_t typed;
    bool kept;
  } cases[] = {{253, true}, {254, false}};
  for (const Case &c : cases) {
    entryBuffer(0, "p");
    std::string want(c.typed, 'x');
    drive([&] { entry("Ask", want.c_str(), 2); },
          [&](HWND dlg) { WinPostMsg(WinWindowFromID(dlg, 5812), BM_CLICK, 0, 0); });
    if (c.kept) {
      EXPECT_EQ(buffer[0], 1) << c.typed;
      EXPECT_EQ(std::string(buffer + 1), want);
    } else {
      EXPECT_EQ(buffer[0], 0) << "255 bytes with the button byte: no answer";
    }
  }
  entryBuffer(0, "p");
  drive([&] { entry("Ask", "text", 2, 20, 3); }, [](HWND) { pressKey(VK_ESC, 0x1B); });
  EXPECT_EQ(buffer[0], 0) << "Escape empties the buffer";
  EXPECT_EQ(helpPanels(), (std::vector<uint32_t>{545})) << "and dismisses help";
}

// Both prompts are called without drive(), so nothing presses a button; the calls have to come
// back by themselves with 0 at +0.
TEST_F(Prompts, EntryBoxUndrivenIsCancelled) {
  entryBuffer(0, "p");
  entry("Ask", "x", 1);
  EXPECT_EQ(buffer[0], 0) << "DID_ERROR is no result block";
  listBuffer(0, "p");
  std::string items = "/a/b";
  list(0, items, 2);
  EXPECT_EQ(buffer[0], 0);
}

// With three buttons and panel 777 in the buffer, button 3 asks for help and leaves the dialog
// open. Button 2 can therefore still end it, and the answer is 2 with the text untouched.
TEST_F(Prompts, EntryBoxLastButtonShowsItsHelpPanel) {
  entryBuffer(777, "p");
  drive([&] { entry("Ask", "keep", 3); },
        [&](HWND dlg) {
          WinPostMsg(WinWindowFromID(dlg, 5814), BM_CLICK, 0, 0);   /* button 3 */
          // Gives the dialog time to act on the help button before the click that closes it.
          DosSleep(30);
          WinPostMsg(WinWindowFromID(dlg, 5813), BM_CLICK, 0, 0);
        });
  EXPECT_EQ(helpPanels(), (std::vector<uint32_t>{777}));
  EXPECT_EQ(buffer[0], 2);
  EXPECT_STREQ(buffer + 1, "keep");
}

TEST_F(Prompts, EntryBoxLayouts) {
  std::string wide(60, 'W');
  int narrowEntry = 0, wideEntry = 0, wideTitle = 0;
  // Both start true, so the false expected below has to come from the dialog.
  bool third = true, fourth = true;
  entryBuffer(0, "p");
  drive([&] { entry("T", "", 2, 10); },
        [&](HWND dlg) {
          narrowEntry = posOf(WinWindowFromID(dlg, 5803)).cx;
          third = WinIsWindowVisible(WinWindowFromID(dlg, 5814));
          fourth = WinIsWindowVisible(WinWindowFromID(dlg, 5815));
          pressKey(VK_ESC, 0x1B);
        });
  EXPECT_FALSE(third);
  EXPECT_FALSE(fourth);
  // The width asked is 10 as before, so the field's growth does not come from that argument.
  // fourth is false from the first run and has to turn true here.
  drive([&] { entry(wide.c_str(), "", 4, 10); },
        [&](HWND dlg) {
          wideEntry = posOf(WinWindowFromID(dlg, 5803)).cx;
          HPS hps = WinGetPS(dlg);
          POINTL box[TXTBOX_COUNT];
          // Measures the title in the dialog's own presentation space; its width is the distance
          // between the two top corners.
          GpiQueryTextBox(hps, (LONG)wide.size(), wide.c_str(), TXTBOX_COUNT, box);
          wideTitle = box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x;
          WinReleasePS(hps);
          fourth = WinIsWindowVisible(WinWindowFromID(dlg, 5815));
          pressKey(VK_ESC, 0x1B);
        });
  EXPECT_GT(wideEntry, narrowEntry);
  EXPECT_GE(wideEntry, wideTitle) << "the field grows to the title's width";
  EXPECT_TRUE(fourth);
}

TEST_F(Prompts, ListBoxItemsSelectionAndTrailingSeparator) {
  listBuffer(0, "Choose");
  std::string items = "/apple/pear/plum/";
  LONG count = 0, selected = -1;
  std::string prompt;
  drive([&] { list(0, items, 3); },
        [&](HWND dlg) {
          count = WinSendDlgItemMsg(dlg, 5701, LM_QUERYITEMCOUNT, 0, 0);
          // The answer is a 16-bit index: the cast turns 0xFFFF into -1, which is LIT_NONE, where
          // a plain widening would give 65535.
          selected = (int16_t)WinSendDlgItemMsg(dlg, 5701, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
          prompt = itemText(dlg, 5710);
          GxDrvListClick(WinWindowFromID(dlg, 5701), 1, FALSE);
          WinPostMsg(WinWindowFromID(dlg, 5703), BM_CLICK, 0, 0);
        });
  EXPECT_EQ(count, 3) << "no empty last item";
  EXPECT_EQ(selected, 0) << "the first item starts selected";
  EXPECT_EQ(prompt, "Choose");
  EXPECT_EQ(buffer[0], 2);
  EXPECT_STREQ(buffer + 1, "pear");
}

TEST_F(Prompts, ListBoxEmptyListAndShowNothing) {
  listBuffer(0, "p");
  std::string none;
  // Starts as a valid index, so LIT_NONE has to come from the list box.
  LONG selected = 0;
  drive([&] { list(0, none, 2); },
        [&](HWND dlg) {
          selected = (int16_t)WinSendDlgItemMsg(dlg, 5701, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
          WinPostMsg(WinWindowFromID(dlg, 5702), BM_CLICK, 0, 0);
        });
  EXPECT_EQ(selected, LIT_NONE);
  EXPECT_EQ(buffer[0], 0);

  listBuffer(0, "untouched");
  // Built with an explicit length, so all 300 bytes are compared and not just those up to the
  // first zero.
  std::string before(buffer, sizeof buffer);
  std::string items = "/a/b";
  EXPECT_EQ(list(8, items, 2), 8u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), before) << "flag 8 leaves the buffer";
}

// The number before an item is its help panel and is cut from the text shown. Enter and button 1
// on "123 Apple" each ask for 123, Enter on "0 Pear" asks for nothing, and Escape adds 545, which
// gives 123, 123, 545.
TEST_F(Prompts, ListBoxHelpModeShowsPanelsAndStaysOpen) {
  listBuffer(0, "p");
  std::string items = "/123 Apple/0 Pear";
  std::string first;
  drive([&] { list(4, items, 2); },
        [&](HWND dlg) {
          char b[100] = {};
          WinSendDlgItemMsg(dlg, 5701, LM_QUERYITEMTEXT, MP_FROM2SHORT(0, sizeof b), (MPARAM)b);
          first = b;
          HWND lb = WinWindowFromID(dlg, 5701);
          WinSetFocus(HWND_DESKTOP, lb);
          pressKey(VK_ENTER, '\r');                                      /* panel 123 */
          DosSleep(30);
          WinPostMsg(WinWindowFromID(dlg, 5702), BM_CLICK, 0, 0);   /* button 1: the same */
          DosSleep(30);
          GxDrvListClick(lb, 1, FALSE);
          DosSleep(10);
          pressKey(VK_ENTER, '\r');                                      /* handle 0: nothing */
          DosSleep(30);
          pressKey(VK_ESC, 0x1B);
        });
  EXPECT_EQ(first, "Apple");
  EXPECT_EQ(helpPanels(), (std::vector<uint32_t>{123, 123, 545}));
  EXPECT_EQ(buffer[0], 0);
}

// Window coordinates grow upwards from the bottom, so the higher row has the larger y. With six
// buttons, 5 and 6 fall into the second row and 7 stays hidden.
TEST_F(Prompts, ListBoxTwoButtonRowsSitBelowTheList) {
  listBuffer(0, "p");
  std::string items = "/one/two";
  SWP listPos{}, b1{}, b5{}, b7{};
  bool sevenShown = false;
  drive([&] { list(0, items, 6); },
        [&](HWND dlg) {
          listPos = posOf(WinWindowFromID(dlg, 5701));
          b1 = posOf(WinWindowFromID(dlg, 5702));
          b5 = posOf(WinWindowFromID(dlg, 5706));
          b7 = posOf(WinWindowFromID(dlg, 5708));
          sevenShown = WinIsWindowVisible(WinWindowFromID(dlg, 5708));
          pressKey(VK_ESC, 0x1B);
        });
  EXPECT_FALSE(sevenShown) << "button 7 is past the count";
  EXPECT_GT(b1.y, b5.y) << "buttons 1-4 above 5-7";
  EXPECT_GE(listPos.y, b1.y + b1.cy) << "the list above both rows";
  EXPECT_GT(b5.cx, 0);
}

}  // namespace
