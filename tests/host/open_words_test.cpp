// Through zyp on real files: opening, adding and importing with the Open
// dialogs and the file dialog, searching and changing a licence text as
// sed does, browsing undo states and switching files in the List ring.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_files.h"

namespace {

// env is a text of NAME='value' assignments separated by blanks, so a test can add a second one
// behind drive().
ZypRun zyp(const std::string &script, const std::string &env = "") {
  return runZyp("open", script, "", env);
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The tests need the licence texts that Debian-based systems keep in this folder.
std::string licence(const char *name) { return readFile(std::string("/usr/share/common-licenses/") + name); }

/* The folder as a drive of its own, so Arvos names stay short. */
std::string drive() { return "ARVOS_DRIVES='D=" + cwd() + "'"; }

void files(const std::vector<std::string> &names) {
  mkdir((cwd() + "/w").c_str(), 0700);
  for (auto &n : names) writeFile(cwd() + "/w/" + n, "text of " + n + "\n");
}

TEST(OpenWords, AddMatchesIntoTheRingAndSwitchInTheListRing) {
  // xa.txt is there to be left out: the pattern w*.txt must bring three names, which with base.txt
  // make the count of 4 in the ring.
  files({"wa.txt", "wb.txt", "wc.txt", "xa.txt"});
  writeFile(cwd() + "/base.txt", "base\n");
  ZypRun r = zyp("open D:\\base.txt\n"
                 "post 0x1406 1 0x10000\n"
                 "dialog wait 5500\n"
                 "print dialog\n"
                 "dialog print 5507\n"
                 "dialog text 5501 \"D:/w/w*.txt\"\n"
                 "dialog press 5502\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "post 0x1415\n"
                 "dialog wait 6200\n"
                 "dialog print 6201\n"
                 "dialog key 6201 Down\n"
                 "wait\n"
                 "print name\n"
                 "dialog key 6201 Down\n"
                 "wait\n"
                 "print name\n"
                 "dialog press 2\n"
                 "dialog gone 6200\n"
                 "wait\n"
                 "print name\n"
                 "post 0x1415\n"
                 "dialog wait 6200\n"
                 "dialog key 6201 Up\n"
                 "dialog key 6201 Enter\n"
                 "dialog gone 6200\n"
                 "wait\n"
                 "print name\n"
                 "print windows\n"
                 "quit\n",
                 drive());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, " Add file\n")) << r.out;
  EXPECT_TRUE(has(r.out, "text=Enter file name to Add < ")) << r.out;
  // One unbroken string, so the order counts and nothing may be printed in between. The first
  // match is current after the Add (selected=2, wa.txt); each Down switches the file at once, to
  // wb.txt and then to wc.txt, while the dialog is still open, and none of this opens a second
  // window.
  const char *ring =
      "item 6201 enabled=1 shown=1 count=4 selected=2 text=D:\\w\\wa.txt\n"
      "item 6201 [1] D:\\base.txt\n"
      "item 6201 [2] D:\\w\\wa.txt\n"
      "item 6201 [3] D:\\w\\wb.txt\n"
      "item 6201 [4] D:\\w\\wc.txt\n"
      "name D:\\w\\wb.txt\n"
      "name D:\\w\\wc.txt\n"
      "name D:\\w\\wa.txt\n"      /* Cancel: back to the first */
      "name D:\\base.txt\n"       /* Up, Enter: switched */
      "windows 1\n";
  EXPECT_TRUE(has(r.out, ring)) << r.out;
}

TEST(OpenWords, ATypedListGoesIntoTheRingOrANewWindowOfItsOwn) {
  // The blank in "a b.txt" makes the quotes in the typed list necessary; c.txt is typed once
  // without and once with them.
  files({"a b.txt", "c.txt"});
  writeFile(cwd() + "/base.txt", "base\n");
  ZypRun r = zyp("open D:\\base.txt\n"
                 "post 0x1406 1 0x10000\n"
                 "dialog wait 5500\n"
                 "dialog text 5501 \"'D:/w/a b.txt' D:/w/c.txt\"\n"
                 "dialog press 5502\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "print name\n"
                 "post 0x1406 1 0\n"
                 "dialog wait 5500\n"
                 "dialog print 5505\n"
                 "dialog text 5501 \"'D:/w/c.txt' 'D:/w/a b.txt'\"\n"
                 "dialog press 5502\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "print windows\n"
                 "print name\n"
                 "post 0x1415\n"
                 "dialog wait 6200\n"
                 "dialog print 6201\n"
                 "dialog press 1\n"
                 "dialog gone 6200\n"
                 "command \"EDIT_LIST 1 2\"\n"
                 "wait\n"
                 "print windows\n"
                 "print name\n"
                 "quit\n",
                 drive());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "name D:\\w\\a b.txt\nitem 5505")) << "the first current\n" << r.out;
  // The second dialog offers the first entry in two forms: each name in quotes with a blank behind
  // it, and below that the text just as it was typed.
  EXPECT_TRUE(has(r.out, "item 5505 [1] 'D:/w/a b.txt' 'D:/w/c.txt' \n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5505 [2] 'D:/w/a b.txt' D:/w/c.txt\n")) << r.out;
  // The names are typed in the other order this time, so c.txt is the current one. The count of 2
  // shows that the new window has a ring of its own: base.txt from the first window is not in it.
  const char *second =
      "windows 2\n"
      "name D:\\w\\c.txt\n"
      "item 6201 enabled=1 shown=1 count=2 selected=1 text=D:\\w\\c.txt\n"
      "item 6201 [1] D:\\w\\c.txt\n"
      "item 6201 [2] D:\\w\\a b.txt\n"
      "windows 2\n"
      "name D:\\w\\c.txt\n";   /* EDIT_LIST of no list: nothing */
  EXPECT_TRUE(has(r.out, second)) << r.out;
}

TEST(OpenWords, OpenALongNameAndImportAfterTheThirdLine) {
  // With the drive and its backslash in front the full name is 3 + 252 = 255 characters long.
  std::string longName(252, 'n');
  writeFile(cwd() + "/" + longName, "long\n");
  writeFile(cwd() + "/base.txt", "one\ntwo\nthree\nfour\n");
  writeFile(cwd() + "/bsd.txt", licence("BSD"));
  ZypRun r = zyp("open D:\\base.txt\n"
                 "post 0x1406 1 0\n"
                 "dialog wait 5500\n"
                 "dialog text 5501 \"D:/" + longName + "\"\n"
                 "dialog press 5502\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "print windows\n"
                 "print name\n"
                 "close\n"
                 "key Down 2\n"
                 "wait\n"
                 "print status\n"
                 "post 0x1406 1 0x20000\n"
                 "dialog wait 5500\n"
                 "print dialog\n"
                 "dialog text 5501 D:\\bsd.txt\n"
                 "dialog press 5502\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "post 0x1406 1 0x20000\n"
                 "dialog wait 5500\n"
                 "dialog text 5501 D:\\no-such-file.txt\n"
                 "dialog press 5502\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "print windows\n"
                 "command \"SAVE D:/got.txt\"\n"
                 "wait\n"
                 "answer discard\n"
                 "quit\n",
                 drive());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "windows 2\nname D:\\" + longName + "\n")) << "the whole name\n" << r.out;
  EXPECT_TRUE(has(r.out, " Import text file\n")) << r.out;
  // The first "print windows" gave 2 and the long file's window has been closed since, so this
  // line can come only from the second print, after the import of the missing file.
  EXPECT_TRUE(has(r.out, "windows 1\n")) << "the missing file leaves nothing open\n" << r.out;
  EXPECT_EQ(readFile(cwd() + "/got.txt"), "one\ntwo\nthree\n" + licence("BSD") + "four\n");
}

TEST(OpenWords, TheFileListAndTheFileDialogInPlaceOfTheOpenDialog) {
  files({"f.txt", "g.txt"});
  writeFile(cwd() + "/base.txt", "base\n");
  // The environment answers the file dialog with two names, f.txt and g.txt, but the expected 2
  // windows are those of base.txt and f.txt: g.txt is not opened.
  ZypRun r = zyp("open D:\\base.txt\n"
                 "post 0x1406 0 0\n"
                 "dialog wait 5500\n"
                 "dialog press 5503\n"
                 "dialog gone 5500\n"
                 "wait\n"
                 "print windows\n"
                 "print name\n"
                 "quit\n",
                 drive() + " ARVOS_FILEDLG_ANSWER='OK|D:\\w\\f.txt|D:\\w\\g.txt'");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[file dialog] Open: flags=0x109 initial=\n")) << "one name only\n" << r.err;
  EXPECT_TRUE(has(r.out, "windows 2\nname D:\\w\\f.txt\n")) << r.out;
}

/* Where a case-blind search for the word stops, line and column, as the
 * editor counts them. */
std::vector<std::string> occurrences(const std::string &text, const std::string &word, size_t most) {
  std::vector<std::string> v;
  size_t line = 1, start = 0;
  while (start < text.size() && v.size() < most) {
    // A last line without a line end is taken up to the end of the text. Each line is searched by
    // itself, so a word broken over two lines is no hit.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    // The sum is compared with the line length because an unsigned difference would wrap for a
    // line shorter than the word. Stepping by one position would also find overlapping hits. "a
    // Program" as the first line gives at = 2 and so line=1 col=3.
    for (size_t at = 0; at + word.size() <= l.size() && v.size() < most; at++)
      if (strncasecmp(l.c_str() + at, word.c_str(), word.size()) == 0)
        v.push_back("status line=" + std::to_string(line) + " col=" + std::to_string(at + 1));
    start = end + 1;
    line++;
  }
  return v;
}

TEST(OpenWords, SearchFindsEveryOccurrenceAndChangeAllIsSed) {
  std::string gpl = licence("GPL-3");
  writeFile(cwd() + "/gpl.txt", gpl);
  std::vector<std::string> want = occurrences(gpl, "program", 40);
  std::string script = "open D:\\gpl.txt\npost 0x1408\ndialog wait 5300\ndialog text 5301 program\n";
  // One press for each expected place, 40 at most. A hit that the editor misses or adds shifts the
  // rest of its list, so the comparison below notices it.
  for (size_t i = 0; i < want.size(); i++) script += "dialog press 5306\nwait\nprint status\n";
  // The searches leave the cursor somewhere inside the text, while the expected result has every w
  // changed, also those before the last hit. The cursor is therefore sent to the top before 5309
  // is pressed.
  script += "dialog text 5301 w\n"
            "dialog text 5310 W\n"
            "dialog press 5311\n"
            "key Ctrl+Home\n"
            "dialog press 5309\n"
            "wait\n"
            "dialog press 2\n"
            "command \"SAVE D:/changed.txt\"\n"
            "wait\n"
            "answer discard\n"
            "quit\n";
  ZypRun r = zyp(script, drive());
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> got;
  size_t at = 0;
  while ((at = r.out.find("status line=", at)) != std::string::npos) {
    // Each entry is cut before " insert", which leaves just line and column as occurrences writes
    // them. Going on from e keeps the same entry from being found again; without " insert" e is
    // npos, the rest is taken and the loop ends.
    size_t e = r.out.find(" insert", at);
    got.push_back(r.out.substr(at, e - at));
    at = e;
  }
  EXPECT_EQ(got, want);
  std::string sed = gpl;
  for (char &c : sed)
    if (c == 'w') c = 'W';
  EXPECT_EQ(readFile(cwd() + "/changed.txt"), sed);
}

TEST(OpenWords, UndoStatesOkKeepsTheChosenCancelTheNewest) {
  writeFile(cwd() + "/u.txt", "abc\n");
  // Cancel (6140) is tried first, after one step back, while the newest state is still the one to
  // return to. OK (6135) comes second because it leaves the text at the chosen state, which would
  // spoil the check on the newest one.
  ZypRun r = zyp("open D:\\u.txt\n"
                 "keys xx\n"
                 "key Down\n"
                 "wait\n"
                 "keys yy\n"
                 "key Up\n"
                 "wait\n"
                 "post 0x140B\n"
                 "dialog wait 6100\n"
                 "wait\n"
                 "dialog print 6105\n"
                 "dialog print 6125\n"
                 "dialog scroll 6120 1\n"
                 "dialog press 6140\n"
                 "dialog gone 6100\n"
                 "wait\n"
                 "command \"SAVE D:/newest.txt\"\n"
                 "wait\n"
                 "post 0x140B\n"
                 "dialog wait 6100\n"
                 "wait\n"
                 "dialog scroll 6120 3\n"
                 "dialog print 6115\n"
                 "dialog press 6135\n"
                 "dialog gone 6100\n"
                 "wait\n"
                 "command \"SAVE D:/earliest.txt\"\n"
                 "wait\n"
                 "answer discard\n"
                 "quit\n",
                 drive());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 6125 enabled=1 shown=1 checked=0 text=1\n")) << r.out;
  // 6115 reads 1 after the scroll by three, the same number that 6125 shows: the earliest state,
  // whose text is the file before any typing.
  EXPECT_TRUE(has(r.out, "item 6115 enabled=1 shown=1 checked=0 text=1\n")) << r.out;
  std::string newest = readFile(cwd() + "/newest.txt");
  EXPECT_NE(newest, "abc\n") << "Cancel left the newest state";
  EXPECT_EQ(readFile(cwd() + "/earliest.txt"), "abc\n");
}

}  // namespace

namespace {

/* Past 9,999 states the numbers are read whole: the newest shows as it is,
 * a step back is one state back, and Cancel gives the newest text again. */
TEST(OpenWords, TenThousandChangesAreBrowsedWhole) {
  std::string lines;
  for (int i = 0; i < 10200; i++) lines += "line\n";
  writeFile(cwd() + "/u.txt", lines);
  std::string script = "open D:\\u.txt\n";
  for (int i = 0; i < 10100; i++) script += "keys x\nkey Down\n";
  script += "wait\n"
            "command \"SAVE D:/typed.txt\"\n"
            "wait\n"
            "post 0x140B\n"
            "dialog wait 6100\n"
            "wait\n"
            "dialog print 6105\n"
            "dialog scroll 6120 1\n"
            "dialog print 6115\n"
            "dialog press 6140\n"
            "dialog gone 6100\n"
            "wait\n"
            "command \"SAVE D:/cancelled.txt\"\n"
            "wait\n"
            "answer discard\n"
            "quit\n";
  ZypRun r = zyp(script, drive());
  ASSERT_EQ(r.rc, 0) << r.err;
  size_t at = r.out.find("item 6105 enabled=1 shown=1 checked=0 text=");
  ASSERT_NE(at, std::string::npos) << r.out;
  // 43 is the length of the text searched for above, so atol starts at the first digit and stops
  // at the line end.
  long newest = atol(r.out.c_str() + at + 43);
  // Five digits are needed here: a number cut to four places would stay below 10,000.
  EXPECT_GE(newest, 10000) << r.out;
  EXPECT_TRUE(has(r.out, "item 6115 enabled=1 shown=1 checked=0 text=" + std::to_string(newest - 1) + "\n"))
      << r.out;
  EXPECT_EQ(readFile(cwd() + "/cancelled.txt"), readFile(cwd() + "/typed.txt"));
}

}  // namespace
