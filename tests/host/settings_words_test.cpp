// The settings notebook from outside, through zyp and its default macros:
// the pages show the window's values in force, each page's checks refuse
// what they should (the dialog stays open), what they accept is in force at
// once (print field, Tab columns, Enter actions in a saved file), and with
// saving it is what the next run starts with.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../../platform/gpi/raster.h"
#include "host_files.h"

namespace {

// Runs the script under the name "set", which is why failures in r.err start with "set.zyp:" and
// the number of the script's line. The script gets no arguments, so file names have to be written
// into it.
ZypRun zyp(const std::string &script) { return runZyp("set", script); }

// A plain substring search over the whole output: it says that a line was printed somewhere, not
// when or how often. Expected parts therefore carry a closing "\n" where a longer value must not
// match, as "field 7 1 79 3\n" does.
bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* The notebook over a.txt (0x1409 without saving, 0x141B with). */
std::string opened(bool save = false, const std::string &omitted = "0") {
  // The file is written anew on each call, so a second run in the same test starts from the same
  // two lines. The call has this side effect besides returning text.
  writeFile(cwd() + "/a.txt", "alpha\nbeta\n");
  return std::string("open a.txt\npost ") + (save ? "0x141B " : "0x1409 ") + omitted +
         " 0\ndialog wait 8590\nwait\n";
}

/* Closing a refused page: the box, the dialog still there, then cancel. */
const char kRefused[] = "print msgbox\nprint dialog\ndialog command 8594\ndialog gone 8590\nquit\n";

// The expected tab columns are not written down here: field 11 is printed after the notebook has
// been cancelled, and the entry field has to have shown the same text. The selected numbers count
// from 1, so colour 1, the upper digit of 0x17, is entry 2, Blue.
TEST(SettingsNotebook, PagesShowTheValuesInForceAndTheTabsOfTheNotebook) {
  ZypRun r = zyp(opened() +
              "dialog print 5\ndialog print 5216\ndialog page 2\nwait\ndialog print 5213\n"
              "dialog print 5214\ndialog print 5215\ndialog page 3\nwait\ndialog print 5206\n"
              "dialog page 4\nwait\ndialog print 5221\ndialog print 5222\ndialog page 5\nwait\n"
              "dialog print 5209\ndialog page 7\nwait\ndialog print 8798\n"
              "dialog command 8594\ndialog gone 8590\nprint field 11\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 5 enabled=1 shown=1 count=7 selected=1 text=~Tabs\n"));
  EXPECT_TRUE(has(r.out, "item 5 [7] ~Keys\n"));
  // the window's tabs, margins, text colour (0x17: blue behind), dictionary
  // names, autosave count and Enter action (split)
  size_t tabs = r.out.find("field 11 ");
  // Without this stop the substr below would start from npos. The 9 added next is the length of
  // "field 11 ", so inForce is the rest of that line without its newline.
  ASSERT_NE(tabs, std::string::npos);
  std::string inForce = r.out.substr(tabs + 9, r.out.find('\n', tabs) - tabs - 9);
  EXPECT_TRUE(has(r.out, "item 5216 enabled=1 shown=1 checked=0 text=" + inForce + "\n"));
  EXPECT_TRUE(has(r.out, "item 5213 enabled=1 shown=1 checked=0 text=1\n"));
  EXPECT_TRUE(has(r.out, "item 5214 enabled=1 shown=1 checked=0 text=1599\n"));
  EXPECT_TRUE(has(r.out, "item 5206 enabled=1 shown=1 count=16 selected=2 text=Blue\n"));
  EXPECT_TRUE(has(r.out, "item 5221 enabled=1 shown=1 checked=0 text=US.DCT\n"));
  EXPECT_TRUE(has(r.out, "item 5222 enabled=1 shown=1 checked=0 text=TORBA.ADL\n"));
  EXPECT_TRUE(has(r.out, "item 5209 enabled=1 shown=1 checked=0 text=0\n"));
  EXPECT_TRUE(has(r.out, "item 8798 enabled=1 shown=1 count=6 selected=6 text=6. Split line at cursor\n"));
}

// The mask 0x21 has bits 0 and 5 set, which drops page 1 (Tabs) and page 6 (Fonts). Seven tabs
// become five, Margins moves to the front, and Autosave and Keys close up to places 4 and 5.
TEST(SettingsNotebook, LeftOutPagesHaveNoTab) {
  ZypRun r = zyp(opened(false, "0x21") + "dialog print 5\ndialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 5 enabled=1 shown=1 count=5 selected=1 text=~Margins\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5 [4] ~Autosave\nitem 5 [5] ~Keys\n")) << r.out;
}

// A case with a field is typed in, accepted and read back from the window; one without must bring
// up the box and leave the dialog open, which kRefused prints before it cancels.
TEST(SettingsNotebook, TabsPageSendsRisingNumbersAsTypedAndRefusesTheRest) {
  struct Case {
    const char *text, *field;   /* field 11 afterwards, or 0: refused */
  } cases[] = {{"5 10 20", "5 10 20"}, {"8", nullptr}, {"10 5", nullptr}, {"0", nullptr},
               {"256", nullptr},       {"8a", nullptr}, {"", nullptr}};
  // A lone 8 is accepted, unlike the other single entries in the table. The string set here only
  // steers the case into the accepted branch; the columns it leads to are compared separately
  // below.
  cases[1].field = "8";
  for (const Case &c : cases) {
    std::string s = opened() + "dialog text 5216 \"" + c.text + "\"\ndialog close\n";
    ZypRun r = zyp(s + (c.field ? "dialog gone 8590\nwait\nprint field 11\nquit\n" : kRefused));
    ASSERT_EQ(r.rc, 0) << c.text << r.err;
    if (c.field) {
      EXPECT_TRUE(has(r.out, "msgbox 0") || !has(r.out, "msgbox")) << c.text;
      // One number is a distance and not a column: 8 gives stops at 1, 1 + 8 = 9, 17, 25 and so
      // on. Only the start of the list is compared, since it runs on past these.
      if (std::string(c.text) == "8")
        EXPECT_TRUE(has(r.out, "field 11 1 9 17 25 ")) << r.out;   // every 8 columns
      else
        EXPECT_TRUE(has(r.out, std::string("field 11 ") + c.field + "\n")) << r.out;
    } else {
      // The same text is expected for every refused entry, whether falling, out of range, not a
      // number or empty. The Margins and Autosave pages differ here: they tell "Number out of
      // Range" from "Invalid Entry".
      EXPECT_TRUE(has(r.out, "msgbox 1 0x5020  Tab String \t Invalid Entry . See Help for details.\n"))
          << c.text << "\n" << r.out;
      EXPECT_TRUE(has(r.out, "dialog 8590 ")) << "the dialog stays open: " << c.text;
    }
  }
}

// The accepted range is 1 to 1599, so 0 and 1600 are the nearest refused values. Blanks around a
// number are dropped, as " 5" and "70 " show. Order is checked too: a right margin equal to the
// left one (10, 10) or to the paragraph margin (79, 79) is refused, and in both cases the box
// names the right margin.
TEST(SettingsNotebook, MarginsPageChecksEachFieldAndTheOrder) {
  // A case fills either field or the pair title and text. A null field marks a refusal, so title
  // and text must then be set, because the box's expected line is put together from them.
  struct Case {
    const char *left, *right, *para;
    const char *field;               /* field 7 afterwards */
    const char *title, *text;        /* or the box */
  } cases[] = {
      {"1", "79", "3", "1 79 3", nullptr, nullptr},
      {" 5", "70 ", "9", "5 70 9", nullptr, nullptr},
      {"0", "79", "3", nullptr, " Left Margin ", " Number out of Range "},
      {"1", "1600", "3", nullptr, " Right Margin ", " Number out of Range "},
      {"1", "79", "", nullptr, " Paragraph Margin ", " Invalid Entry "},
      // two numbers in one field are no margin
      {"1 2", "79", "3", nullptr, " Left Margin ", " Number out of Range "},
      {"1", "7 9", "3", nullptr, " Right Margin ", " Number out of Range "},
      {"10", "10", "3", nullptr, " Right Margin ", " Invalid Entry "},
      {"1", "79", "79", nullptr, " Right Margin ", " Invalid Entry "},
  };
  for (const Case &c : cases) {
    // Fields 5213, 5214 and 5215 take left, right and paragraph margin, the order in which field 7
    // prints them afterwards. The page has to be turned to before its fields can be filled.
    std::string s = opened() + "dialog page 2\nwait\ndialog text 5213 \"" + c.left +
                    "\"\ndialog text 5214 \"" + c.right + "\"\ndialog text 5215 \"" + c.para +
                    "\"\ndialog close\n";
    ZypRun r = zyp(s + (c.field ? "dialog gone 8590\nwait\nprint field 7\nquit\n" : kRefused));
    ASSERT_EQ(r.rc, 0) << c.left << "/" << c.right << r.err;
    if (c.field) {
      EXPECT_TRUE(has(r.out, std::string("field 7 ") + c.field + "\n")) << r.out;
    } else {
      // The blanks inside title and text belong to the box's own wording: the title ends before
      // the tab, and the text's last blank stands before the full stop.
      EXPECT_TRUE(has(r.out, std::string("msgbox 1 0x5020 ") + c.title + "\t" + c.text +
                                 ". See Help for details.\n"))
          << c.left << "/" << c.right << "/" << c.para << "\n" << r.out;
      EXPECT_TRUE(has(r.out, "dialog 8590 "));
    }
  }
}

// Starting from the left margin 1, scroll code 1 has nowhere to go and leaves 1, while code 4
// moves five columns on to 6. A position of 2000 for the right margin ends at 1599, and 0 for the
// paragraph margin ends at 1, so the bars cannot produce a number the page would refuse as out of
// range.
TEST(SettingsNotebook, MarginsScrollBarsStayInRange) {
  ZypRun r = zyp(opened() +
              "dialog page 2\nwait\ndialog scroll 5210 1\ndialog print 5213\n"
              "dialog scroll 5210 4\ndialog print 5213\ndialog scroll 5211 6 2000\n"
              "dialog print 5214\ndialog scroll 5212 5 0\ndialog print 5215\n"
              "dialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 5213 enabled=1 shown=1 checked=0 text=1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5213 enabled=1 shown=1 checked=0 text=6\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5214 enabled=1 shown=1 checked=0 text=1599\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5215 enabled=1 shown=1 checked=0 text=1\n")) << r.out;
}

// Both ends, 0 and 999, are accepted. An empty field is an invalid entry, but "9a" and "-1" are
// reported as out of range, unlike "8a" on the Tabs page, which is an invalid entry.
TEST(SettingsNotebook, AutosavePageTakes0To999) {
  struct Case {
    const char *text, *field, *kind;
  } cases[] = {{"0", "0", nullptr},         {"999", "999", nullptr},
               {"12", "12", nullptr},       {"", nullptr, " Invalid Entry "},
               {"9a", nullptr, " Number out of Range "}, {"-1", nullptr, " Number out of Range "}};
  for (const Case &c : cases) {
    std::string s = opened() + "dialog page 5\nwait\ndialog text 5209 \"" + c.text +
                    "\"\ndialog close\n";
    ZypRun r = zyp(s + (c.field ? "dialog gone 8590\nwait\nprint field 0\nquit\n" : kRefused));
    ASSERT_EQ(r.rc, 0) << c.text << r.err;
    if (c.field)
      EXPECT_TRUE(has(r.out, std::string("field 0 ") + c.field + "\n")) << r.out;
    else
      EXPECT_TRUE(has(r.out, std::string("msgbox 1 0x5020  Autosave \t") + c.kind +
                                 ". See Help for details.\n"))
          << c.text << "\n" << r.out;
  }
}

TEST(SettingsNotebook, ColorsPageSetsForegroundAndBackgroundOfEachField) {
  // text 0x17: red in front gives 0x14; the mark (0) gets a yellow back
  ZypRun r = zyp(opened() +
              "dialog page 3\nwait\ndialog press 5205\ndialog select 5206 \"Red \"\n"
              "dialog select 5207 Mark\ndialog press 5204\ndialog select 5206 Yellow\n"
              "dialog select 5207 Text\ndialog print 5206\n"
              "dialog close\ndialog gone 8590\nwait\nprint field 20\nprint field 8\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  // Printed after the list is back on Text with the background button still pressed. Blue shows
  // that Yellow went to the mark alone and that choosing red in front left the text's background
  // as it was.
  EXPECT_TRUE(has(r.out, "item 5206 enabled=1 shown=1 count=16 selected=2 text=Blue\n")) << r.out;
  // A colour field is one byte, background in the upper four bits and foreground in the lower.
  // 0x17 with its 7 replaced by red's 4 is 0x14, printed in decimal as 20.
  EXPECT_TRUE(has(r.out, "field 20 20\n")) << r.out;
  // Yellow is 14, so a background of yellow over the mark's old 0 is 14 * 16 + 0 = 224.
  EXPECT_TRUE(has(r.out, "field 8 224\n")) << r.out;
}

TEST(SettingsNotebook, PathsPageAsksToMakeAMissingFolder) {
  std::string here = cwd();
  // The first folder must exist and the second must not when the dialog closes. The results are
  // ignored because an earlier run may have left either state. The inner folder goes first, since
  // rmdir removes only an empty one.
  mkdir((here + "/exists").c_str(), 0700);
  rmdir((here + "/later/deep").c_str());
  rmdir((here + "/later").c_str());
  // The notebook is closed twice: the answer no has to leave it open with the typed paths still in
  // it, so that the second close, answered yes, works on the same entries. It is then posted again
  // to read back what was stored.
  std::string s = opened() + "dialog page 4\nwait\ndialog text 5219 \"" + here +
                  "/exists\\\\\"\ndialog text 5220 \"" + here +
                  "/later/deep\"\ndialog text 5221 \"\"\nanswer box no\ndialog close\n"
                  "print msgbox\nprint dialog\nanswer box yes\ndialog close\ndialog gone 8590\n"
                  "wait\npost 0x1409 0 0\ndialog wait 8590\ndialog page 4\nwait\n"
                  "dialog print 5219\ndialog print 5220\ndialog print 5221\n"
                  "dialog command 8594\ndialog gone 8590\nquit\n";
  ZypRun r = zyp(s);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "msgbox 1 0x4024  Temp File Path\t" + here +
                             "/later/deep Doesn't exist! Create The Directory?\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "dialog 8590 ")) << "No keeps the dialog open";
  struct stat st;
  // Neither "later" nor "later/deep" existed, so finding the inner folder means that both levels
  // were made from the one answer.
  EXPECT_EQ(stat((here + "/later/deep").c_str(), &st), 0) << "Yes made it";
  // shown again without the backslash each path went with; the empty
  // dictionary went as the default name
  EXPECT_TRUE(has(r.out, "item 5219 enabled=1 shown=1 checked=0 text=" + here + "/exists\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5220 enabled=1 shown=1 checked=0 text=" + here + "/later/deep\n"));
  EXPECT_TRUE(has(r.out, "item 5221 enabled=1 shown=1 checked=0 text=US.DCT\n")) << r.out;
}

/* Each Enter form on a line of its own, then the file saved. */
const char kTyping[] =
    "key Ctrl+Home\nkey End\nkey Newline\nkeys one\nkey Ctrl+Newline\nkeys two\n"
    "key Home\nkey Alt+Newline\nkeys three\ncommand \"SAVE out.txt\"\nwait\n"
    "key Ctrl+Home\nkey Home\nkey Tab\nprint status\n";

// Two runs in one folder: the first stores tabs and Enter actions, the second cancels the notebook
// and types the same keys. Equal files and an equal Tab stop then show that the stored values were
// in force without any page being applied.
TEST(SettingsNotebook, EnterActionsAndTabsAreKeptForTheNextRun) {
  unlink((cwd() + "/out.txt").c_str());
  // Enter 1 (a new line), Alt+Enter 2 (to the next line), Ctrl+Enter 6
  // (split); tabs every 4 columns; with saving
  ZypRun first = zyp(opened(true) +
                  "dialog text 5216 \"4 8 12\"\ndialog page 7\nwait\n"
                  "dialog select 8791 Enter\ndialog select 8798 \"#1\"\n"
                  "dialog select 8791 Alt+Enter\ndialog select 8798 \"#2\"\n"
                  "dialog close\ndialog gone 8590\nwait\n" +
                  kTyping + "print field 11\nanswer discard\nquit\n");
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_TRUE(has(first.out, "field 11 4 8 12\n")) << first.out;
  std::string saved = readFile(cwd() + "/out.txt");
  // From the end of "alpha", Newline adds an empty line for "one"; Ctrl+Newline splits after "one"
  // and gives the line for "two"; Alt+Newline only moves down to "beta", so "three" lands in front
  // of it. A different action on any of the three keys would give different lines.
  EXPECT_EQ(saved, "alpha\none\ntwo\nthreebeta\n") << saved;
  EXPECT_TRUE(has(first.out, "status line=1 col=4 ")) << "Tab to the first stop" << first.out;

  // Removed again so that the second comparison cannot read the file the first run saved.
  unlink((cwd() + "/out.txt").c_str());
  // Opened without saving and cancelled, so the notebook serves only to read the stored action of
  // Alt+Enter; it changes nothing the typing depends on.
  ZypRun second = zyp(opened() + "dialog page 7\nwait\ndialog select 8791 Alt+Enter\n"
                   "dialog print 8798\ndialog command 8594\ndialog gone 8590\n" +
                   kTyping + "print field 11\nanswer discard\nquit\n");
  ASSERT_EQ(second.rc, 0) << second.err;
  EXPECT_TRUE(has(second.out, "field 11 4 8 12\n")) << second.out;
  EXPECT_TRUE(has(second.out, "item 8798 enabled=1 shown=1 count=6 selected=2 ")) << second.out;
  EXPECT_EQ(readFile(cwd() + "/out.txt"), saved) << "the same actions in the next run";
  EXPECT_TRUE(has(second.out, "status line=1 col=4 ")) << "Tab to the first stop" << second.out;
}

// The second run expects the built-in columns 1, 9, 17, so this test needs a start without stored
// tabs. Columns kept by an earlier saving run would show up here instead.
TEST(SettingsNotebook, WithoutSavingTheNextRunStartsAsBefore) {
  ZypRun first = zyp(opened(false) +
                  "dialog text 5216 \"6 12\"\ndialog close\ndialog gone 8590\nwait\n"
                  "print field 11\nquit\n");
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_TRUE(has(first.out, "field 11 6 12\n")) << "in force at once";
  ZypRun second = zyp(opened(false) + "dialog command 8594\ndialog gone 8590\nprint field 11\nquit\n");
  ASSERT_EQ(second.rc, 0) << second.err;
  EXPECT_TRUE(has(second.out, "field 11 1 9 17 ")) << second.out;
}

// Button 8583 fills the page with the defaults and 8582 brings back the values in force. Tabs of 3
// and 6 are saved first, because with the default columns in force the two buttons would show the
// same text.
TEST(SettingsNotebook, DefaultButtonsShowANewWindowsValues) {
  ZypRun r = zyp(opened(true) +
              "dialog text 5216 \"3 6\"\ndialog close\ndialog gone 8590\nwait\n"
              "post 0x1409 0 0\ndialog wait 8590\nwait\ndialog print 5216\n"
              "dialog press 8583\nwait\ndialog print 5216\ndialog press 8582\nwait\n"
              "dialog print 5216\ndialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> shown;
  // Gathers the lines printed for field 5216 in the order of the script: on reopening, after
  // Default and after Undo. The exact count is asserted before the entries are used by index.
  for (size_t at = r.out.find("item 5216 "); at != std::string::npos;
       at = r.out.find("item 5216 ", at + 1))
    shown.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  ASSERT_EQ(shown.size(), 3u) << r.out;
  EXPECT_TRUE(has(shown[0], "text=3 6"));
  EXPECT_TRUE(has(shown[1], "text=1 9 17 ")) << "Default: a window without profile";
  EXPECT_TRUE(has(shown[2], "text=3 6")) << "Undo: the values in force";
}

// Four lines from opened() and two to close the dialog make "print field 300" the seventh, the
// number the message has to give. Changing the number of lines in opened() changes it.
TEST(SettingsNotebook, PrintFieldNamesBadNumbers) {
  ZypRun r = zyp(opened() + "dialog command 8594\ndialog gone 8590\nprint field 300\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(has(r.err, "set.zyp:7: 'print field' takes a field number 0 to 255")) << r.err;
}

}  // namespace

namespace {

/* The commands the window got, in order, without the RENDERCONFIG asks. */
std::vector<std::string> sent(const std::string &out) {
  // Each match is cut from behind "command 1 " (10 characters) to the end of its line, so "command
  // 1 SETCONFIG 0" gives "SETCONFIG 0". Such lines appear in the output only for the stretch of a
  // script where watch is on. Order and repeats are kept, as the tests compare both.
  std::vector<std::string> v;
  size_t at = 0;
  while ((at = out.find("command 1 ", at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    std::string c = out.substr(at + 10, end - at - 10);
    // The 13 characters include the blank after RENDERCONFIG, so a longer word with the same start
    // would be kept. STARTCONFIG is dropped only when it stands alone.
    if (c.compare(0, 13, "RENDERCONFIG ") != 0 && c != "STARTCONFIG") v.push_back(c);
    at = end;
  }
  return v;
}

// One string with a newline after each command lets a single comparison check number, order and
// exact text, down to the trailing blank in "SETCONFIG 1 1 5 70 9 ".
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &c : v) s += c + "\n";
  return s;
}

// Watching starts before the notebook opens so that its RENDERCONFIG asks are seen as well. The
// other pages were never turned to and send nothing, and without saving there is no closing
// SETCONFIG 0.
TEST(SettingsCommands, ClosingAtOnceSendsTheTabsPageOnlyWithoutSaving) {
  ZypRun r = zyp("watch on\n" + opened(false) +
                 "dialog text 5216 \"4 8\"\ndialog close\ndialog gone 8590\nwait\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(joined(sent(r.out)), "SETCONFIG 3 0 4 8\n") << r.out;
  EXPECT_TRUE(has(r.out, "RENDERCONFIG ")) << r.out;
}

// Pages are turned to in the order 7, 4, 3, 2, 5 but must send in the notebook's order. Page 6 is
// left unopened and sends nothing. Watching starts just before the close, which keeps the earlier
// ENTERKEYS command out of the list. Ctrl+Enter is the third action, so setting it to 6 turns 1 2
// 3 4 5 6 1 2 into 1 2 6 4 5 6 1 2.
TEST(SettingsCommands, SavingSendsEveryLoadedPageWithFlag1ThenSetconfig0) {
  ZypRun r = zyp(opened(true) +
                 "command \"ENTERKEYS 0 1 2 3 4 5 6 1 2\"\nwait\n"
                 "dialog text 5216 \"4 8\"\ndialog page 7\nwait\ndialog print 8798\n"
                 "dialog select 8791 Ctrl+Enter\ndialog select 8798 \"#6\"\n"
                 "dialog page 4\nwait\ndialog text 5219 C:\ndialog text 5220 \"C:\\\\\"\n"
                 "dialog page 3\nwait\ndialog page 2\nwait\ndialog text 5213 5\n"
                 "dialog text 5214 70\ndialog text 5215 9\ndialog page 5\nwait\n"
                 "dialog text 5209 50\nwatch on\ndialog close\ndialog gone 8590\nwait\n"
                 "watch off\nanswer discard\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  // the answer 1 2 3 4 5 6 1 2 shows action 1 for Enter
  EXPECT_TRUE(has(r.out, "item 8798 enabled=1 shown=1 count=6 selected=1 ")) << r.out;
  // slot order, the colours even unchanged, a bare drive with its backslash
  EXPECT_EQ(joined(sent(r.out)),
            "SETCONFIG 3 1 4 8\n"
            "SETCONFIG 1 1 5 70 9 \n"
            "SETCONFIG 4 1 23\nSETCONFIG 5 1 0\nSETCONFIG 6 1 240\nSETCONFIG 7 1 252\n"
            "SETCONFIG 9 1 C:\\\nSETCONFIG 10 1 C:\\\n"
            "SETCONFIG 11 1 US.DCT\nSETCONFIG 12 1 TORBA.ADL\n"
            "SETCONFIG 2 1 50\n"
            "ENTERKEYS 1 1 2 6 4 5 6 1 2\n"
            "SETCONFIG 0\n")
      << r.out;
}

// Pages are checked and sent one after another, not checked together first: the tabs are already
// sent when the margins are refused. Both 80 and 70 are in range, so it is their order that fails.
TEST(SettingsCommands, ARefusedMarginsPageStopsClosingAfterTheTabsPageSent) {
  ZypRun r = zyp("watch on\n" + opened(false) +
                 "dialog page 2\nwait\ndialog text 5213 80\ndialog text 5214 70\n"
                 "dialog key Esc\nwait\nprint msgbox\nprint dialog\nwatch off\n"
                 "dialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> v = sent(r.out);
  ASSERT_EQ(v.size(), 1u) << r.out;
  EXPECT_EQ(v[0].compare(0, 14, "SETCONFIG 3 0 "), 0) << v[0];
  EXPECT_TRUE(has(r.out, "msgbox 1 0x5020  Right Margin \t Invalid Entry . See Help for details.\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "dialog 8590 "));
}

// Esc is not a cancel here: it stores the typed 77 and ends the dialog with result 1. Leaving
// without applying is command 8594, which other tests use.
TEST(SettingsCommands, EscapeOnAPageAppliesAndCloses) {
  ZypRun r = zyp(opened(false) +
                 "dialog page 5\nwait\ndialog text 5209 77\ndialog key 5209 Esc\n"
                 "dialog gone 8590\nwait\nprint field 0\nprint result 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "field 0 77\n")) << r.out;
  EXPECT_TRUE(has(r.out, "result 8590 1\n")) << r.out;
}

// Alt+PageUp goes from page 7 to 6. The script then returns to page 7, where Alt+PageDown finds no
// further page and does not wrap round to the first.
TEST(SettingsCommands, KeysPageTurnsTheNotebookWithAlt) {
  ZypRun r = zyp(opened(false) +
                 "dialog page 7\nwait\ndialog key 8791 Alt+PageUp\ndialog print 5\n"
                 "dialog page 6\ndialog page 7\nwait\ndialog key 8791 Alt+PageDown\n"
                 "dialog print 5\ndialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 5 enabled=1 shown=1 count=7 selected=6 text=~Fonts\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5 enabled=1 shown=1 count=7 selected=7 text=~Keys\n"))
      << "the last page stays" << r.out;
}

}  // namespace

namespace {

// The first three commands are good and set values unlike the defaults, so a bad command that
// reset a field would show as well as one that stored nonsense. In the ENTERKEYS list only the
// leading 2 is a usable action: Enter takes it, and 9, x and 0 leave their keys as they were.
TEST(SettingsCommands, BadValuesChangeNothing) {
  writeFile(cwd() + "/a.txt", "alpha\n");
  ZypRun r = zyp("open a.txt\ncommand \"SETCONFIG 3 0 5 10\"\ncommand \"SETCONFIG 4 0 30\"\n"
                 "command \"SETCONFIG 2 0 7\"\nwait\n"
                 "command \"SETCONFIG 3 0 10 5\"\ncommand \"SETCONFIG 4 0 red\"\n"
                 "command \"SETCONFIG 2 0 -1\"\ncommand \"SETCONFIG 99 1 x\"\n"
                 "command \"SETCONFIG x\"\ncommand \"SETCONFIG 4\"\ncommand SETCONFIG\n"
                 "command \"ENTERKEYS 0 2 9 x 0\"\ncommand \"RENDERCONFIG 12345 1 2\"\n"
                 "command \"RENDERCONFIG\"\nwait\nprint field 11\nprint field 20\n"
                 "print field 0\nkey Ctrl+Home\nkey Newline\nkey Ctrl+Home\nkey Alt+Newline\n"
                 "print status\nanswer discard\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "field 11 5 10\n")) << r.out;
  EXPECT_TRUE(has(r.out, "field 20 30\n")) << r.out;
  EXPECT_TRUE(has(r.out, "field 0 7\n")) << r.out;
  // Enter took action 2 (no line added), Alt+Enter kept its split
  EXPECT_TRUE(has(r.out, "status line=2 col=1 insert=1 modified=2\n")) << r.out;
}

// Stored entries are judged one by one. Margins 1 60 2, the count 12 and Enter's action 2 are
// taken; the falling tabs 9 5, the word "blue" and action 7, above the highest of 6, leave the
// defaults, for the text colour 0x17, which is 23.
TEST(SettingsCommands, ADamagedProfileStartsWithWhatIsGood) {
  mkdir((cwd() + "/profiles").c_str(), 0700);
  writeFile(cwd() + "/profiles/ZYP.INI",
            "#ARVOS-PROFILE 1\n[ZYP]\nCONFIG1=1%2060%202%00\nCONFIG3=9%205%00\n"
            "CONFIG4=blue%00\nCONFIG5=%00\nCONFIG2=12%00\nENTERKEYS=2%207%00\n");
  writeFile(cwd() + "/a.txt", "alpha\nbeta\n");
  ZypRun r = zyp("open a.txt\nwait\nprint field 7\nprint field 11\nprint field 20\n"
                 "print field 0\nkey Ctrl+Home\nkey Newline\nprint status\nkey Ctrl+Home\n"
                 "key Alt+Newline\nprint status\nanswer discard\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "field 7 1 60 2\n")) << r.out;
  EXPECT_TRUE(has(r.out, "field 11 1 9 17 ")) << "falling tabs are refused" << r.out;
  EXPECT_TRUE(has(r.out, "field 20 23\n")) << r.out;
  EXPECT_TRUE(has(r.out, "field 0 12\n")) << r.out;
  EXPECT_TRUE(has(r.out, "status line=2 col=1 insert=1 modified=0\n")) << "Enter: action 2" << r.out;
  EXPECT_TRUE(has(r.out, "status line=2 col=1 insert=1 modified=2\n")) << "Alt+Enter kept 6" << r.out;
}

// A dialog unit is a quarter of the character width and an eighth of its height, with fractions
// dropped: 302 * 9 / 4 = 679 and 161 * 17 / 8 = 342 for the frame, 297 * 9 / 4 = 668 for the
// notebook, and (3, 2) becomes (6, 4).
TEST(SettingsCommands, HelpAsksForThePagesPanelAndTheSizesAreTheFrames) {
  ZypRun r = zyp(opened(false) +
                 "dialog press 8584\nwait\nprint help\nprint dialog\ndialog place 5\n"
                 "dialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  // the panel the answers carried (zyp gives 8500 + the page)
  EXPECT_TRUE(has(r.out, "help 1 1 0x222 8501 0\n")) << r.out;
  // 302 x 161 and a notebook 297 wide at (3, 2) in dialog units of 9 x 17,
  // below the title bar so that every tab shows
  EXPECT_TRUE(has(r.out, " 679 342 Settings\n")) << r.out;
  size_t at = r.out.find("place 5 6 4 668 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The search text is 16 characters long, so the number read here is the one after the width, the
  // notebook's height.
  long cy = atol(r.out.c_str() + at + 16);
  EXPECT_GT(cy, 280);
  // Positions count from the bottom edge, so the 4 below the notebook plus its height is where its
  // top lies.
  EXPECT_LT(cy + 4, 342 - 16) << "clear of the title bar";
}

}  // namespace

namespace {

TEST(SettingsCommands, TheColorSampleShowsTheFieldsColours) {
  ZypRun r = zyp(opened(false) +
                 "dialog page 3\nwait\ndialog press 5204\ndialog select 5206 Yellow\n"
                 "dialog press 5205\ndialog select 5206 \"Red \"\ndialog place 5201\n"
                 "dialog snapshot sample.png\ndialog command 8594\ndialog gone 8590\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  int x = 0, y = 0, cx = 0, cy = 0;
  size_t at = r.out.find("place 5201 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Takes the sample's position and size from the printed line, so the test follows the layout
  // instead of fixed pixels. All four numbers must be read before they are used on the picture.
  ASSERT_EQ(sscanf(r.out.c_str() + at, "place 5201 %d %d %d %d", &x, &y, &cx, &cy), 4);
  arvos_gpi::Raster png;
  ASSERT_TRUE(arvos_gpi::readPng(cwd() + "/sample.png", png));
  ASSERT_GE(png.width(), x + cx);
  // yellow behind, dark red text ("Sample Text" from x = 5)
  EXPECT_EQ(png.get(x + 2, y + 2) & 0xFFFFFF, 0xFFFF00u);
  // With the first pixel this samples two opposite corners, so the yellow has to fill the field
  // and not just one end of it.
  EXPECT_EQ(png.get(x + cx - 3, y + cy - 3) & 0xFFFFFF, 0xFFFF00u);
  int red = 0;
  for (int px = x; px < x + cx; px++)
    for (int py = y; py < y + cy; py++) red += (png.get(px, py) & 0xFFFFFF) == 0x800000u;
  // Only pixels of exactly 0x800000 are counted. A lower limit is used because the exact number
  // depends on the shapes of the letters.
  EXPECT_GT(red, 40) << "the text's pixels";
}

}  // namespace

namespace {

// Of the first five pages only Tabs was loaded, so three commands are expected: the tabs with flag
// 1, the font request, and SETCONFIG 0 last. For tabs and font only the start is compared, as the
// rest depends on the values in force and the fonts at hand.
TEST(SettingsCommands, TheFontsPageAppliesAfterTheFirstFiveAndBeforeSaving) {
  ZypRun r = zyp(opened(true) +
                 "dialog page 6\nwait\ndialog print 5901\ndialog select 5902 \"#1\"\n"
                 "watch on\ndialog close\ndialog gone 8590\nwait\nwatch off\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 5901 enabled=1 shown=1 count=")) << r.out;
  std::vector<std::string> v = sent(r.out);
  ASSERT_EQ(v.size(), 3u) << r.out;
  EXPECT_EQ(v[0].compare(0, 14, "SETCONFIG 3 1 "), 0) << v[0];
  EXPECT_EQ(v[1].compare(0, 19, "PROCESSFONTREQUEST "), 0) << v[1];
  EXPECT_EQ(v[2], "SETCONFIG 0");
}

}  // namespace
