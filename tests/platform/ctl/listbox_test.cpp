// The list box against a model: the lines of a licence text go in at
// chosen places, are deleted, selected, read back through small buffers and
// searched with every kind of match, and after every step the list box and
// a plain vector agree on count, selection, texts, handles and the
// LN_SELECT notices; then the keys and clicks a user gives it.
#include <strings.h>

#include <fstream>
#include <random>
#include "ctl_fixture.h"
#include "gx_ctl.h"

using namespace ctltest;

namespace {

// Drives a list box through messages and driver calls and compares its answers with what the tests
// expect. The fixture creates an owner that records what it receives, and a list with id 77 inside
// it, so notices end up in g_recs, where notices() counts them by code. Those counts grow through
// a test until g_recs is cleared. The long test keeps a vector of texts, one of handles and a
// selected index in step with the list box; the shorter ones use fixed tables, keys and pointer
// clicks.
class ListBox : public CtlTest {
 protected:
  HWND owner = 0, list = 0;
  void SetUp() override {
    CtlTest::SetUp();
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 300, 300, 0,
                            HWND_TOP, 1, nullptr, nullptr);
    list = WinCreateWindow(owner, WC_LISTBOX, "", WS_VISIBLE, 10, 10, 200, 150, owner, HWND_TOP,
                           77, nullptr, nullptr);
    ASSERT_NE(list, 0u);
  }
  void TearDown() override {
    WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  LONG send(ULONG msg, MPARAM mp1, MPARAM mp2 = 0) { return LONG(WinSendMsg(list, msg, mp1, mp2)); }
  // The 0x7F fill is no terminator, so the result rests on the returned length, not on where a NUL
  // happens to be. An item longer than size - 1 bytes would come back cut.
  std::string itemText(LONG i, ULONG size = 2048) {
    std::string b(size + 8, '\x7F');
    LONG n = send(LM_QUERYITEMTEXT, MP_FROM2SHORT(i, size), MP_FROMPTR(b.data()));
    return b.substr(0, size_t(n));
  }
  size_t notices(USHORT code) {
    size_t n = 0;
    for (const Rec &r : recsOf(WM_CONTROL))
      if (MP_LO(r.mp1) == 77 && MP_HI(r.mp1) == code) n++;
    return n;
  }
};

// Without the file the vector is empty, and the size check at the start of the long test stops it
// there. Blank lines stay in as empty items.
std::vector<std::string> licenceLines() {
  std::vector<std::string> out;
  std::ifstream f("/usr/share/common-licenses/GPL-3");
  std::string l;
  while (std::getline(f, l)) out.push_back(l);
  return out;
}

/* The model's LM_SEARCHSTRING: items after start (or from 0), no wrap. */
LONG modelSearch(const std::vector<std::string> &m, ULONG flags, LONG start, const std::string &t) {
  bool cs = flags & LSS_CASESENSITIVE;
  auto eq = [&](const std::string &a, const std::string &b) {
    return cs ? a == b : strcasecmp(a.c_str(), b.c_str()) == 0;
  };
  // The start item itself is not looked at: with start 2 the first candidate is 3, which lets a
  // caller pass the last hit to get the next one.
  for (LONG i = start == LIT_FIRST ? 0 : start + 1; i < LONG(m.size()); i++) {
    const std::string &s = m[size_t(i)];
    bool hit;
    if (flags & LSS_SUBSTRING) {
      hit = false;
      // Adding t.size() to k, and not subtracting it from s.size(), keeps the unsigned arithmetic
      // from wrapping when t is longer than s. For sizes 3 and 5, k runs from 0 to 2; an empty t
      // hits at once.
      for (size_t k = 0; !hit && k + t.size() <= s.size(); k++) hit = eq(s.substr(k, t.size()), t);
    } else if (flags & LSS_PREFIX) {
      hit = t.size() <= s.size() && eq(s.substr(0, t.size()), t);
    } else {
      hit = eq(s, t);
    }
    if (hit) return i;
  }
  return LIT_NONE;
}

}  // namespace

TEST_F(ListBox, AgreesWithAModelOverALicenceText) {
  std::vector<std::string> lines = licenceLines();
  ASSERT_GT(lines.size(), 500u);
  std::vector<std::string> model;
  std::vector<ULONG> handles;
  LONG sel = LIT_NONE;
  size_t selectNotices = 0;
  std::mt19937 rng(31);
  auto pick = [&](size_t n) { return size_t(rng() % n); };

  for (int step = 0; step < 2500; step++) {
    int op = int(pick(100));
    LONG n = LONG(model.size());
    // Fewer than five items force an insert, so the branches below have something to pick from and
    // pick() is not called with 0, which would divide by zero.
    if (op < 45 || n < 5) {
      const std::string &t = lines[pick(lines.size())];
      bool atEnd = pick(3) == 0;
      LONG at = atEnd ? n : LONG(pick(size_t(n) + 1));
      ASSERT_EQ(send(LM_INSERTITEM, MP_FROMLONG(ULONG(atEnd ? LIT_END : at) & 0xFFFFu),
                     MP_FROMPTR(t.c_str())),
                at);
      model.insert(model.begin() + at, t);
      handles.insert(handles.begin() + at, 0);
      // An insert at or before the selected item pushes it down: 3 becomes 4 for an insert at 3.
      // LIT_NONE is negative and at is not, so no selection stays no selection.
      if (sel >= at) sel++;
    } else if (op < 60) {
      LONG at = LONG(pick(size_t(n)));
      ASSERT_EQ(send(LM_DELETEITEM, MP_FROMLONG(ULONG(at))), n - 1);
      model.erase(model.begin() + at);
      handles.erase(handles.begin() + at);
      // Deleting the selected item clears the selection but adds nothing to selectNotices, so the
      // check after the step also proves that the list box sends no LN_SELECT for it.
      if (sel == at) sel = LIT_NONE;
      else if (sel > at) sel--;
    } else if (op < 72) {
      LONG at = LONG(pick(size_t(n)));
      bool on = pick(4) != 0;
      ASSERT_TRUE(send(LM_SELECTITEM, MP_FROMLONG(ULONG(at)), on ? TRUE : FALSE));
      // Deselecting an item that is not selected leaves the selection alone: with 4 selected,
      // deselecting 2 keeps 4 and no notice is due.
      LONG now = on ? at : (at == sel ? LIT_NONE : sel);
      if (now != sel) selectNotices++;
      sel = now;
    } else if (op < 80) {
      LONG at = LONG(pick(size_t(n)));
      ULONG h = ULONG(rng());
      ASSERT_TRUE(send(LM_SETITEMHANDLE, MP_FROMLONG(ULONG(at)), h));
      handles[size_t(at)] = h;
    } else if (op < 88) {
      // a cut text: at most size - 1 bytes and the NUL
      LONG at = LONG(pick(size_t(n)));
      ULONG size = ULONG(1 + pick(40));
      std::string want = model[size_t(at)].substr(0, size - 1);
      std::string b(size + 4, '\x7F');
      LONG got = send(LM_QUERYITEMTEXT, MP_FROM2SHORT(at, size), MP_FROMPTR(b.data()));
      ASSERT_EQ(got, LONG(want.size()));
      ASSERT_EQ(b.substr(0, want.size()), want);
      ASSERT_EQ(b[want.size()], '\0');
      ASSERT_EQ(b[size], '\x7F') << "nothing past the buffer";
    } else {
      // a search for part of an item, with every flag combination and start
      const std::string &src = model[pick(size_t(n))];
      // pick(0) must be avoided for an empty line; the search text is then empty too, which a
      // prefix or substring search finds in the first item it looks at.
      size_t from = src.empty() ? 0 : pick(src.size());
      std::string t = src.substr(from, 1 + pick(12));
      if (pick(2)) for (char &c : t) c = char(toupper((unsigned char)c));
      static const ULONG kinds[] = {0, LSS_PREFIX, LSS_SUBSTRING};
      ULONG flags = kinds[pick(3)] | (pick(2) ? LSS_CASESENSITIVE : 0);
      LONG start = pick(3) == 0 ? LIT_FIRST : LONG(pick(size_t(n)));
      ASSERT_EQ(send(LM_SEARCHSTRING, MP_FROM2SHORT(flags, start), MP_FROMPTR(t.c_str())),
                modelSearch(model, flags, start, t))
          << "flags " << flags << " start " << start << " text '" << t << "'";
    }
    // Checked after each step, so a failure points at the operation that broke the agreement; the
    // full texts and the handles are compared once, after the loop.
    ASSERT_EQ(send(LM_QUERYITEMCOUNT, 0), LONG(model.size()));
    ASSERT_EQ(send(LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu)), sel);
    ASSERT_EQ(notices(LN_SELECT), selectNotices);
  }
  for (LONG i = 0; i < LONG(model.size()); i++) {
    ASSERT_EQ(itemText(i), model[size_t(i)]);
    ASSERT_EQ(ULONG(send(LM_QUERYITEMHANDLE, MP_FROMLONG(ULONG(i)))), handles[size_t(i)]);
  }
  EXPECT_TRUE(send(LM_DELETEALL, 0));
  EXPECT_EQ(send(LM_QUERYITEMCOUNT, 0), 0);
  EXPECT_EQ(send(LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu)), LIT_NONE);
}

TEST_F(ListBox, SearchFromTheLastHitEndsAtTheEndWithoutWrapping) {
  for (const char *t : {"apple", "Banana", "apricot", "cherry", "APPLE"})
    send(LM_INSERTITEM, MP_FROMLONG(ULONG(LIT_END) & 0xFFFFu), MP_FROMPTR(t));
  struct Case {
    ULONG flags;
    LONG start;
    const char *text;
    LONG want;
  } cases[] = {
      {LSS_PREFIX | LSS_CASESENSITIVE, LIT_FIRST, "ap", 0},
      {LSS_PREFIX | LSS_CASESENSITIVE, 0, "ap", 2},
      {LSS_PREFIX | LSS_CASESENSITIVE, 2, "ap", LIT_NONE},   // no wrap back to 0
      {LSS_PREFIX, 2, "ap", 4},
      {0, LIT_FIRST, "apple", 0},
      {0, 0, "apple", 4},
      {LSS_CASESENSITIVE, 0, "apple", LIT_NONE},
      {0, LIT_FIRST, "appl", LIT_NONE},                      // neither flag: the whole text
      {LSS_SUBSTRING, LIT_FIRST, "NAN", 1},
      {LSS_SUBSTRING | LSS_CASESENSITIVE, LIT_FIRST, "NAN", LIT_NONE},
      {LSS_SUBSTRING, 4, "e", LIT_NONE},                     // start at the last item
      {LSS_PREFIX, LIT_FIRST, "", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(send(LM_SEARCHSTRING, MP_FROM2SHORT(c.flags, c.start), MP_FROMPTR(c.text)), c.want)
        << c.flags << " " << c.start << " " << c.text;
}

TEST_F(ListBox, BadIndexesAreRefusedAndChangeNothing) {
  send(LM_INSERTITEM, MP_FROMLONG(ULONG(LIT_END) & 0xFFFFu), MP_FROMPTR("only"));
  EXPECT_EQ(send(LM_INSERTITEM, MP_FROMLONG(5), MP_FROMPTR("far")), LIT_ERROR);
  EXPECT_EQ(send(LM_DELETEITEM, MP_FROMLONG(1)), LIT_ERROR);
  EXPECT_FALSE(send(LM_SELECTITEM, MP_FROMLONG(3), TRUE));
  EXPECT_FALSE(send(LM_SETITEMHANDLE, MP_FROMLONG(1), 9));
  char b[8] = "xxxxxxx";
  EXPECT_EQ(send(LM_QUERYITEMTEXT, MP_FROM2SHORT(1, sizeof b), MP_FROMPTR(b)), 0);
  EXPECT_EQ(b[0], '\0');
  EXPECT_EQ(send(LM_QUERYITEMCOUNT, 0), 1);
  EXPECT_EQ(notices(LN_SELECT), 0u);
}

TEST_F(ListBox, ArrowsHomeEndSelectEnterAndDoubleClickTellEnter) {
  for (const char *t : {"one", "two", "three", "four"})
    send(LM_INSERTITEM, MP_FROMLONG(ULONG(LIT_END) & 0xFFFFu), MP_FROMPTR(t));
  WinSetFocus(HWND_DESKTOP, list);
  EXPECT_EQ(notices(LN_SETFOCUS), 1u);
  struct Step {
    ULONG vk;
    LONG sel;
  } steps[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_END, 3}, {VK_DOWN, 3}, {VK_UP, 2}, {VK_HOME, 0}, {VK_UP, 0}};
  // The seven keys give five changes, since Down on the last item and Up on the first leave the
  // selection where it is.
  size_t want = 0;
  LONG prev = LIT_NONE;
  for (const Step &s : steps) {
    ASSERT_TRUE(GxDrvKey(s.vk, 0, 0, 1, 0, FALSE));
    GxDrvKey(s.vk, 0, 0, 1, 0, TRUE);
    pump();
    EXPECT_EQ(send(LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu)), s.sel) << s.vk;
    if (s.sel != prev) want++;
    prev = s.sel;
    EXPECT_EQ(notices(LN_SELECT), want) << "only a change is told";
  }
  GxDrvKey(VK_ENTER, '\r', 0, 1, 0, FALSE);
  pump();
  EXPECT_EQ(notices(LN_ENTER), 1u);
  // keys it does not use reach the owner (a dialog's Tab, Esc)
  g_recs.clear();
  GxDrvKey(VK_TAB, '\t', 0, 1, 0, FALSE);
  pump();
  EXPECT_EQ(recsOf(WM_CHAR).size(), 1u);
  // the driver's click selects and tells LN_SELECT even on the selected item; twice is Enter
  g_recs.clear();
  ASSERT_TRUE(GxDrvListClick(list, 0, FALSE));
  EXPECT_EQ(notices(LN_SELECT), 1u);
  ASSERT_TRUE(GxDrvListClick(list, 2, TRUE));
  EXPECT_EQ(send(LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu)), 2);
  EXPECT_EQ(notices(LN_ENTER), 1u);
  // Four items end at index 3, so 4 is one too far; the owner is refused because it is no list
  // box.
  EXPECT_FALSE(GxDrvListClick(list, 4, FALSE));
  EXPECT_FALSE(GxDrvListClick(owner, 0, FALSE));
}

TEST_F(ListBox, APointerClickSelectsTheItemUnderItAndADoubleClickTellsEnter) {
  for (const char *t : {"one", "two", "three"})
    send(LM_INSERTITEM, MP_FROMLONG(ULONG(LIT_END) & 0xFFFFu), MP_FROMPTR(t));
  HPS ps = WinGetPS(list);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  WinReleasePS(ps);
  LONG h = fm.maxBaselineExtent + 2;
  SWP p = pos(list);
  // With the clock held by the test, whether two clicks make a double click does not depend on how
  // fast the machine runs.
  GxDrvSetManualClock(TRUE, 5000);
  auto click = [&](LONG item) {
    // y grows upwards, so items are counted down from the list's top edge to the middle of a row.
    // With h 18 and the list at y 10, 150 high, item 2 gives 159 - 36 - 9 = 114.
    LONG y = p.y + p.cy - 1 - item * h - h / 2;
    GxDrvMouseMove(p.x + 20, y);
    GxDrvMouseButton(1, TRUE);
    GxDrvMouseButton(1, FALSE);
    pump();
  };
  click(2);
  EXPECT_EQ(send(LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu)), 2);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), list);
  EXPECT_EQ(notices(LN_SELECT), 1u);
  EXPECT_EQ(notices(LN_ENTER), 0u);
  click(2);   // within the double-click time
  EXPECT_EQ(notices(LN_ENTER), 1u);
  GxDrvAdvanceClock(2000);
  click(0);
  EXPECT_EQ(send(LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu)), 0);
  EXPECT_EQ(notices(LN_ENTER), 1u);
  // The checks above are EXPECTs, so this is reached even if one fails; an ASSERT would return
  // early and skip it.
  GxDrvSetManualClock(FALSE, 0);
}
