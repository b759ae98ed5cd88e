// The switch list: adding, changing, querying and removing entries, the
// title bound, and entries that go with their window.
#include <cstring>
#include "ctl_fixture.h"

using namespace ctltest;

namespace {

// Takes switch list entries through their life: added for a frame window, read back, changed,
// removed, or dropped when the window is destroyed. Counts are compared with one taken beforehand,
// so entries already in the list do not matter. Adding answers a handle, or 0 when refused, while
// the query, change and remove calls answer 0 for success.
class SwitchList : public CtlTest {
 protected:
  static SWCNTRL entry(HWND w, const char *title) {
    SWCNTRL c;
    std::memset(&c, 0, sizeof c);
    c.hwnd = w;
    c.uchVisibility = SWL_VISIBLE;
    c.fbJump = SWL_JUMPABLE;
    std::strncpy(c.szSwtitle, title, sizeof c.szSwtitle - 1);
    return c;
  }
  static std::vector<HSWITCH> all() {
    // Called with no buffer, the query answers just the count, which sizes the vector for the
    // second call that fills it.
    std::vector<HSWITCH> v(GxQuerySwitchList(nullptr, 0));
    GxQuerySwitchList(v.data(), ULONG(v.size()));
    return v;
  }
};

}  // namespace

TEST_F(SwitchList, AddChangeQueryRemove) {
  HWND f = frame(FCF_TITLEBAR);
  size_t before = all().size();
  SWCNTRL c = entry(f, "Editor - a.txt");
  HSWITCH h = WinAddSwitchEntry(&c);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(all().size(), before + 1);
  EXPECT_EQ(all().back(), h);
  EXPECT_EQ(WinQuerySwitchHandle(f, 0), h);

  SWCNTRL got;
  ASSERT_EQ(WinQuerySwitchEntry(h, &got), 0u);
  EXPECT_STREQ(got.szSwtitle, "Editor - a.txt");
  EXPECT_EQ(got.hwnd, f);
  EXPECT_EQ(got.uchVisibility, ULONG(SWL_VISIBLE));
  EXPECT_EQ(got.fbJump, ULONG(SWL_JUMPABLE));
  // entry() leaves idProcess zero, so a non-zero value here was filled in by the switch list.
  EXPECT_NE(got.idProcess, 0u);

  SWCNTRL c2 = entry(f, "Editor - b.txt");
  EXPECT_EQ(WinChangeSwitchEntry(h, &c2), 0u);
  WinQuerySwitchEntry(h, &got);
  EXPECT_STREQ(got.szSwtitle, "Editor - b.txt");

  EXPECT_EQ(WinRemoveSwitchEntry(h), 0u);
  EXPECT_NE(WinQuerySwitchEntry(h, &got), 0u);
  EXPECT_NE(WinRemoveSwitchEntry(h), 0u);
  EXPECT_NE(WinChangeSwitchEntry(h, &c2), 0u);
  EXPECT_EQ(all().size(), before);
  WinDestroyWindow(f);
}

TEST_F(SwitchList, TitleIsCutAt59Characters) {
  HWND f = frame(FCF_TITLEBAR);
  SWCNTRL c = entry(f, "");
  /* a title with no NUL in its buffer at all */
  std::memset(c.szSwtitle, 'x', sizeof c.szSwtitle);
  HSWITCH h = WinAddSwitchEntry(&c);
  SWCNTRL got;
  WinQuerySwitchEntry(h, &got);
  EXPECT_EQ(std::strlen(got.szSwtitle), 59u);
  /* 40 + 40 characters, as a prefix and a name give them */
  std::string t = std::string(40, 'p') + std::string(19, 'n');
  SWCNTRL c2 = entry(f, t.c_str());
  WinChangeSwitchEntry(h, &c2);
  WinQuerySwitchEntry(h, &got);
  EXPECT_EQ(std::string(got.szSwtitle), t);
  WinDestroyWindow(f);
}

TEST_F(SwitchList, EntriesGoWithTheirWindowAndNeedOne) {
  HWND f = frame(FCF_TITLEBAR), g = frame(FCF_TITLEBAR);
  SWCNTRL a = entry(f, "one"), b = entry(g, "two");
  HSWITCH ha = WinAddSwitchEntry(&a), hb = WinAddSwitchEntry(&b);
  WinDestroyWindow(f);
  SWCNTRL got;
  EXPECT_NE(WinQuerySwitchEntry(ha, &got), 0u);
  EXPECT_EQ(WinQuerySwitchEntry(hb, &got), 0u);
  EXPECT_STREQ(got.szSwtitle, "two");
  // f still holds the handle of a destroyed window, for which no entry may be made.
  SWCNTRL dead = entry(f, "dead");
  EXPECT_EQ(WinAddSwitchEntry(&dead), 0u);
  EXPECT_EQ(WinAddSwitchEntry(nullptr), 0u);
  WinDestroyWindow(g);
}
