// The status and message lines on a stand-in parent that answers the
// status snapshot and records what the lines tell it: template expansion,
// the quick path's in-place patches and the update rectangles they leave,
// the message line's two texts, the font messages and dropped colours.
#include <string.h>

#include <string>
#include <vector>

#include "editwin_fixture.h"

namespace {

// Drives real status and message line windows through their messages, then reads the outcome from
// the data behind them and from their update rectangles. SetUp builds a parent, a client and the
// two lines anew for each test. For the status line a test changes g_snap and sends KLM_REBUILD;
// the parent answers the line's KFM_QUERYSTATUS from g_snap, and the expanded template turns up in
// the line's data. What the lines send outwards lands in the two vectors. These globals outlive a
// test, so SetUp resets them once the windows exist, and traffic from creation is not counted.
StatusSnapshot g_snap;
std::vector<ULONG> g_parentSeen;
std::vector<std::string> g_clientCommands;

MRESULT parentProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == KFM_QUERYSTATUS) {
    // The sender passes its own buffer in mp1 and gets the whole snapshot, so that buffer must
    // hold at least sizeof g_snap bytes.
    memcpy(MP_TOPTR(mp1), &g_snap, sizeof g_snap);
    return 0;
  }
  // A frame update is noted and still handed on to the default procedure; the font test counts
  // these entries to see whether the frame was laid out.
  if (msg == WM_UPDATEFRAME || msg == KFM_QUERYSTATUS) g_parentSeen.push_back(msg);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT clientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == KM_MACROCOMMAND) {
    g_clientCommands.push_back((const char *)MP_TOPTR(mp1));
    // Bit 0 of mp2 hands the string over to the receiver. The free has to follow push_back, which
    // copies the characters out of it.
    if (mp2 & 1) myfree(MP_TOPTR(mp1));
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The count rules here, not a terminator: the status line's text messages take a pointer to two
// bytes of length with the characters right behind them.
struct Counted {
  uint16_t length;
  char text[2000];
};
static_assert(offsetof(Counted, text) == 2, "a counted string");

// The memcpy is not bounded, so a text must stay within the 2,000 characters of Counted; the
// longest one used below has 300.
Counted counted(const std::string &s) {
  Counted c{};
  c.length = (uint16_t)s.size();
  memcpy(c.text, s.data(), s.size());
  return c;
}

class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = testHab();
    WinRegisterClass(hab, "LinesTestParent", parentProc, 0, 0);
    WinRegisterClass(hab, "LinesTestClient", clientProc, 0, 0);
    parent = WinCreateWindow(HWND_DESKTOP, "LinesTestParent", "", WS_VISIBLE, 0, 0, 800, 200, 0,
                             HWND_TOP, 0, nullptr, nullptr);
    client = WinCreateWindow(parent, "LinesTestClient", "", WS_VISIBLE, 0, 40, 800, 160, parent,
                             HWND_TOP, FID_CLIENT, nullptr, nullptr);
    // The words are shown just as they stand here: the blank in " Files" separates it from the
    // count, and the one after "Insert" makes it as wide as "Replace".
    StatusLineCreateData scd{};
    scd.length = sizeof scd;
    strcpy(scd.modified, "Modified");
    strcpy(scd.insert, "Insert ");
    strcpy(scd.replace, "Replace");
    strcpy(scd.file, " File");
    strcpy(scd.files, " Files");
    status = WinCreateWindow(parent, registerStatusWndClass(hab), "", WS_VISIBLE, 0, 0, 800, 20,
                             parent, HWND_BOTTOM, ID_STATUS_LINE, &scd, nullptr);
    MessageLineCreateData mcd{};
    uint32_t size = sizeof mcd;
    // The data begins with its own size in four bytes and carries the resting text from byte 12,
    // which the message line test finds again in md()->resting.
    memcpy(mcd.bytes, &size, 4);
    strcpy((char *)mcd.bytes + 12, "at rest");
    message = WinCreateWindow(parent, registerMsgWndClass(hab), "", WS_VISIBLE, 0, 20, 800, 20,
                              parent, HWND_BOTTOM, ID_MESSAGE_LINE, &mcd, nullptr);
    ASSERT_NE(status, 0u);
    ASSERT_NE(message, 0u);
    g_snap = StatusSnapshot{1, 0, 'a', 0, 0, 1, 7, 12, 120};
    g_parentSeen.clear();
    g_clientCommands.clear();
  }
  void TearDown() override {
    // The client and both lines are children of the parent and are destroyed with it.
    WinDestroyWindow(parent);
    pumpFor(2);
  }
  StatusLineData *sd() { return (StatusLineData *)WinQueryWindowPtr(status, 0); }
  MessageLineData *md() { return (MessageLineData *)WinQueryWindowPtr(message, 0); }
  // Stores the template only. The shown text stays as it was until rebuild() has it expanded;
  // expand() does both.
  void setTemplate(const std::string &t) {
    Counted c = counted(t);
    WinSendMsg(status, KLM_SETTEXT, MP_FROMPTR(&c), 0);
  }
  std::string rebuild() {
    WinSendMsg(status, KLM_REBUILD, 0, 0);
    return std::string(sd()->shown, sd()->shownLength);
  }
  std::string expand(const std::string &t) {
    setTemplate(t);
    return rebuild();
  }
  // Paints what is due, then answers the update rectangles of later changes.
  void settle(HWND w) {
    WinUpdateWindow(w);
    pumpFor(2);
    // Validating the whole window drops any region left after painting, so updates() then reports
    // later changes alone.
    WinValidateRect(w, nullptr, FALSE);
  }
  std::vector<RECTL> updates(HWND w) {
    RECTL r[16];
    LONG n = GxQueryUpdateRects(w, r, 16);
    // The count is capped at 16, the size of r, so that a larger one does not make the vector read
    // past the array.
    return std::vector<RECTL>(r, r + (n < 16 ? n : 16));
  }
  HAB hab = 0;
  HWND parent = 0, client = 0, status = 0, message = 0;
};

TEST_F(Lines, TheDefaultTemplateOnA120LineFile) {
  // %l is right-aligned to the digits of the line count, so 7 of 120 gets two blanks, while %c
  // fills four places. %m adds nothing for an unmodified file: the five blanks at the end are the
  // one in "Insert " and the four in front of %m.
  EXPECT_EQ(expand("Line %l of %s  Column %c   %f   %i    %m"),
            "Line   7 of 120  Column   12   1 File   Insert     ");
}

struct ExpandCase {
  const char *templ;
  StatusSnapshot snap;
  const char *shown;
};

TEST_F(Lines, CodesExpandAsTheTableSays) {
  const ExpandCase cases[] = {
      {"%X|%Z", {1, 0, ' ', 0, 0, 1, 1, 1, 5}, " 20| 32"},   // a blank (and past the end)
      {"%x|%z", {1, 0, 'A', 0, 0, 1, 1, 1, 5}, " 41| 65"},
      {"%X", {1, 0, 0xE9, 0, 0, 1, 1, 1, 5}, " e9"},
      {"a%Qb", {1, 0, ' ', 0, 0, 1, 1, 1, 5}, "a%Qb"},       // unknown: both shown
      {"%%l", {1, 0, ' ', 0, 0, 1, 3, 1, 50}, "% 3"},        // one %, then the line
      {"end%", {1, 0, ' ', 0, 0, 1, 1, 1, 5}, "end"},        // trailing % shows nothing
      {"%a", {1, 1, ' ', 0, 0xFFFE, 1, 1, 1, 5}, "-2"},      // signed 16 bits
      {"%m|%i", {0, 1, ' ', 0, 1, 1, 1, 1, 5}, "Modified|Replace"},
      {"%f", {1, 0, ' ', 0, 0, 3, 1, 1, 5}, "3 Files"},
      {"%L of %S", {1, 0, ' ', 0, 0, 1, 1234, 1, 99999}, " 1234 of 99999"},
  };
  for (const ExpandCase &c : cases) {
    g_snap = c.snap;
    sd()->shownLength = 0;   // no padding from the case before
    sd()->shown[0] = 0;
    EXPECT_EQ(expand(c.templ), c.shown) << c.templ;
  }
}

TEST_F(Lines, AnExpansionStopsAt128AndAShorterOneIsPadded) {
  std::string longer(120, 'x');
  EXPECT_EQ(expand(longer + "%c"), longer + "  12");   // 124 characters
  // Two columns of four places bring 120 to exactly 128, so the third %c finds no room.
  EXPECT_EQ(expand(longer + "%c%c%c"), longer + "  12" + "  12");
  EXPECT_EQ(sd()->shownLength, 128);
  EXPECT_EQ(expand("ab"), "ab" + std::string(126, ' '));   // old characters overwritten
}

TEST_F(Lines, ATextOf255CharactersIsShownWhole) {
  Counted c = counted(std::string(255, 'q'));
  WinSendMsg(status, KLM_NEWTEXT, MP_FROMPTR(&c), 0);
  // Reading shown as a C string also proves that a terminator follows the 255th character; the 300
  // characters below are cut to the same length.
  EXPECT_EQ(std::string(sd()->shown), std::string(255, 'q'));
  Counted more = counted(std::string(300, 'r'));
  WinSendMsg(status, KLM_NEWTEXT, MP_FROMPTR(&more), 0);
  EXPECT_EQ(std::string(sd()->shown), std::string(255, 'r'));
}

TEST_F(Lines, ACursorMoveRepaintsOnlyTheDigitsThatChanged) {
  // The rectangles below are worked out from the average width, which only holds when each
  // character is equally wide.
  ASSERT_TRUE(sd()->typeFlags & FM_TYPE_FIXED) << "the status line starts fixed-pitch";
  LONG w = sd()->averageWidth;
  EXPECT_EQ(expand("Line %l of %s  Column %c"), "Line   7 of 120  Column   12");
  settle(status);
  g_snap.cursorLine = 8;
  EXPECT_EQ(rebuild(), "Line   8 of 120  Column   12");   // the quick path
  std::vector<RECTL> u = updates(status);
  ASSERT_EQ(u.size(), 1u);
  // The 8 stands at index 7, behind "Line" and three blanks, and the text starts 10 pixels in: one
  // character cell is all that is due.
  EXPECT_EQ(u[0].xLeft, 10 + 7 * w);
  EXPECT_EQ(u[0].xRight, 10 + 8 * w);
  EXPECT_EQ(u[0].yBottom, 1);
  EXPECT_EQ(u[0].yTop, sd()->lineHeight - 1);
  settle(status);
  // the same snapshot again changes nothing
  EXPECT_EQ(rebuild(), "Line   8 of 120  Column   12");
  EXPECT_TRUE(updates(status).empty());
  // a changed line count takes the full expansion
  g_snap.lineCount = 1200;
  // 1200 has four digits, so %l grows from three places to four and everything behind it shifts;
  // patching digits in place could not give this.
  EXPECT_EQ(rebuild(), "Line    8 of 1200  Column   12");
}

TEST_F(Lines, ANewTemplateAloneRepaintsNothing) {
  expand("Line %l");
  settle(status);
  setTemplate("Col %c");
  EXPECT_TRUE(updates(status).empty());
  EXPECT_EQ(std::string(sd()->shown, 5), "Line ");
  // "Col " and four places for the column make eight characters, as many as "Line   7" had, so no
  // padding follows.
  EXPECT_EQ(rebuild(), "Col   12");
  EXPECT_FALSE(updates(status).empty());
}

TEST_F(Lines, TheMessageLineShowsItsPriorityTextOverTheResting) {
  EXPECT_STREQ(md()->resting, "at rest");
  // A second parameter of 0 sets the priority text, 1 the resting one.
  WinSendMsg(message, KLM_SETTEXT, MP_FROMPTR("urgent"), 0);
  EXPECT_TRUE(md()->priority);
  EXPECT_STREQ(md()->priorityText, "urgent");
  settle(message);
  WinSendMsg(message, KLM_SETTEXT, MP_FROMPTR("new rest"), MP_FROMLONG(1));
  EXPECT_TRUE(updates(message).empty()) << "a resting text under a priority one waits";
  // Each clear takes away one layer: the first uncovers the resting text set meanwhile, the second
  // empties that too.
  WinSendMsg(message, KLM_CLEAR, 0, 0);
  EXPECT_FALSE(md()->priority);
  EXPECT_STREQ(md()->resting, "new rest");
  WinSendMsg(message, KLM_CLEAR, 0, 0);
  EXPECT_STREQ(md()->resting, "");
  std::string longer(400, 'z');
  WinSendMsg(message, KLM_SETTEXT, MP_FROMPTR(longer.c_str()), MP_FROMLONG(1));
  EXPECT_EQ(strlen(md()->resting), 254u);
}

// The second parameter picks the operation: 0 ors, 1 ands, 2 sets. From 0x5, and with 0x4 leaves
// 0x4, and setting 0x30 keeps nothing of it.
TEST_F(Lines, FlagsChangeByOrAndAndSet) {
  WinSendMsg(message, KLM_SETFLAGS, MP_FROMLONG(0x5), 0);
  EXPECT_EQ(md()->flags, 0x5u);
  WinSendMsg(message, KLM_SETFLAGS, MP_FROMLONG(0x4), MP_FROMLONG(1));
  EXPECT_EQ(md()->flags, 0x4u);
  WinSendMsg(message, KLM_SETFLAGS, MP_FROMLONG(0x30), MP_FROMLONG(2));
  EXPECT_EQ(md()->flags, 0x30u);
  EXPECT_EQ(WinSendMsg(status, KLM_SETFLAGS, MP_FROMLONG(1), 0), 0u) << "not the status line's";
}

TEST_F(Lines, FontMessagesChooseAgainAndLayTheFrameOutWhenTheHeightChanges) {
  for (HWND line : {status, message}) {
    g_parentSeen.clear();
    LONG before = (LONG)WinSendMsg(line, KLM_QUERYHEIGHT, 0, 0);
    WinSendMsg(line, KLM_SETPIXELSIZE, MP_FROM2SHORT(20, 10), 0);   // the 10 x 20 font
    LONG after = (LONG)WinSendMsg(line, KLM_QUERYHEIGHT, 0, 0);
    EXPECT_EQ(after, 22);
    // Only a changed height may reach the parent, and then just once; a line that already had this
    // height must stay silent.
    EXPECT_EQ(g_parentSeen.size(), before != after ? 1u : 0u);
    g_parentSeen.clear();
    WinSendMsg(line, KLM_SETPIXELSIZE, MP_FROM2SHORT(20, 10), 0);
    EXPECT_TRUE(g_parentSeen.empty()) << "the same height lays nothing out";
    char *face = (char *)mymalloc(64);
    strcpy(face, "System Proportional");
    WinSendMsg(line, KLM_SETFONT, MP_FROMPTR(face), MP_FROMLONG(1));   // freed by the line
    WinSendMsg(line, KLM_SETPOINTSIZE, MP_FROMLONG(12), 0);
  }
  EXPECT_STREQ(sd()->face, "System Proportional");
  // Sizes are kept in tenths of a point, so the 12 sent above reads back as 120.
  EXPECT_EQ(sd()->font.points, 120);
  EXPECT_FALSE(sd()->typeFlags & FM_TYPE_FIXED);
}

TEST_F(Lines, ADroppedColourBecomesASetPresParamCommand) {
  // These two colours come back as oldfgattr=2 and oldbgattr=7 in the first command; the message
  // line gets none and reports 0 and 15.
  WinSendMsg(status, KLM_SETCOLORS, MP_FROMLONG(2), MP_FROMLONG(7));
  uint32_t red = 0xFF0000;
  ASSERT_TRUE(WinSetPresParam(status, PP_FOREGROUNDCOLOR, 4, &red));
  uint32_t grey = 0x808080;
  ASSERT_TRUE(WinSetPresParam(message, PP_BACKGROUNDCOLOR, 4, &grey));
  static const char font[] = "10.System VIO";
  ASSERT_TRUE(WinSetPresParam(message, PP_FONTNAMESIZE, sizeof font, (PVOID)font));
  uint16_t odd = 5;
  ASSERT_TRUE(WinSetPresParam(status, PP_BACKGROUNDCOLOR, 2, &odd));   // not a colour: dropped
  ASSERT_TRUE(WinSetPresParam(status, 2, 4, &red));                     // not an id taken
  pumpFor(5);
  // Five parameters were set, but the two-byte colour and the id not taken yield no command.
  ASSERT_EQ(g_clientCommands.size(), 3u);
  const std::string hwnd = " hwnd=" + std::to_string((long)status) + " ";
  EXPECT_EQ(g_clientCommands[0].rfind("SETPRESPARAM STATFGCOLOR" + hwnd, 0), 0u) << g_clientCommands[0];
  // 0xFF0000 is 16711680 in decimal and is matched to colour 12; the grey below is matched to 8.
  EXPECT_NE(g_clientCommands[0].find(" rgb=16711680 clrattr=12 oldfgattr=2 oldbgattr=7"),
            std::string::npos) << g_clientCommands[0];
  EXPECT_EQ(g_clientCommands[1].rfind("SETPRESPARAM MSGBGCOLOR", 0), 0u) << g_clientCommands[1];
  EXPECT_NE(g_clientCommands[1].find("clrattr=8 oldfgattr=0 oldbgattr=15"), std::string::npos);
  EXPECT_EQ(g_clientCommands[2].rfind("SETPRESPARAM MSGFONTSIZENAME", 0), 0u);
  EXPECT_NE(g_clientCommands[2].find(" string=10.System VIO"), std::string::npos);
}

TEST_F(Lines, FontScoring) {
  HPS ps = WinGetPS(status);
  // exact pixel size of the 10 x 20 strike; 2 pixels off either way scores the same
  struct Case {
    int16_t height, width;
    LONG wantWidth;
  } cases[] = {{20, 10, 10}, {22, 12, 10}, {13, 6, 6}};
  for (const Case &c : cases) {
    FontRequest req{"System Monospaced", FONTREQ_PIXELS, c.height, c.width, 0};
    ASSERT_EQ(chooseWindowFont(status, ps, &req), 0);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    EXPECT_STREQ(fm.faceName, "System Monospaced");
    EXPECT_EQ(fm.averageCharWidth, c.wantWidth) << c.height << "x" << c.width;
  }
  // a point size: 11.0 lies between 10 and 12, the first listed wins
  FontRequest points{"System Monospaced", FONTREQ_POINTS, 0, 0, 110};
  ASSERT_EQ(chooseWindowFont(status, ps, &points), 0);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  // 110 tenths are 10 away from both 100 and 120, and the tie goes to 100.
  EXPECT_EQ(fm.nominalPointSize, 100);
  // The default set is selected first because GPI refuses to delete a set id that is still current
  // in the presentation space.
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, CHOOSE_FONT_LCID);
  WinReleasePS(ps);
}

}  // namespace
