// zyp's dialog words from outside, on the Profile filename dialog (8001,
// opened by posting KRM_PROFILEDLG to the library's object window): each
// word acts on the dialog while its modal loop waits, the prints say what
// the dialog shows, a refused folder keeps it open and a good one ends it
// with 1; bad lines are named; a script that ends with the dialog open
// fails; and the shipped example script drives and pictures the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host_files.h"

namespace {

/* zyp runs SCRIPT (a file of the test's folder, or the text given) with its
 * own profiles folder. */
ZypRun zypFile(const std::string &scriptPath, const std::string &args) {
  return runZypFile("dlg", scriptPath, args);
}

ZypRun zyp(const std::string &script, const std::string &args = "") {
  return runZyp("dlg", script, args);
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

uint32_t be32(const std::string &s, size_t at) {
  return ((uint32_t)(uint8_t)s[at] << 24) | ((uint32_t)(uint8_t)s[at + 1] << 16) |
         ((uint32_t)(uint8_t)s[at + 2] << 8) | (uint8_t)s[at + 3];
}

const char kOpen[] = "post 0x1533 \"\" \"ZYP\"\n";

TEST(DialogWords, EachWordActsOnTheProfileDialogWhileItWaits) {
  // folders are named relative to the test's own, which may lie deep below
  // a build folder: the dialog takes no profile name past 259 characters
  std::string folder = cwd() + "/chosen";
  mkdir(folder.c_str(), 0700);
  ZypRun run = zyp(std::string("print dialog\n") + kOpen +
                    "dialog wait 8001\n"
                    "print dialog\n"
                    "dialog print 8003\n"
                    "dialog print 8002\n"
                    "dialog print 1\n"
                    "dialog place 8002\n"
                    "print result 8001\n"
                    "dialog text 8002 \"a\\tb\"\n"
                    "dialog print 8002\n"
                    "dialog text 8002 \"C:\\\\no\\\\such\"\n"
                    "dialog key 8002 End\n"
                    "dialog keys \"xy\"\n"
                    "dialog key Backspace 2\n"
                    "dialog print 8002\n"
                    "dialog press 1\n"          // no such folder: refused
                    "dialog print 8003\n"
                    "dialog command 2\n"        // Cancel only sounds the alarm
                    "dialog close\n"            // so does the system menu's Close
                    "print dialog\n"
                    "print result 8001\n"
                    "print msgbox\n"
                    "answer box ok\n"
                    "answer file ok a.txt b.txt\n"
                    "answer file cancel\n"
                    "dialog snapshot dlg.png\n"
                    "dialog text 8002 $1\n"
                    "dialog key 8002 Enter\n"   // OK is the default
                    "dialog gone 8001\n"
                    "print result 8001\n"
                    "print dialog\n",
                "chosen");
  ASSERT_EQ(run.rc, 0) << run.err;
  const std::string &o = run.out;
  // nothing shows before the post; then the dialog, on the desktop
  EXPECT_EQ(o.rfind("dialog 0\n", 0), 0u) << o;
  EXPECT_TRUE(has(o, "\ndialog 8001 ")) << o;
  EXPECT_TRUE(has(o, " Profile filename\n")) << o;
  EXPECT_TRUE(has(o, "item 8003 enabled=1 shown=1 checked=0 text=Specify the directory where "
                     "ZYP.INI should be placed"))
      << o;
  EXPECT_TRUE(has(o, "item 8002 enabled=1 shown=1 checked=0 text=C:\\arvos\n")) << o;
  EXPECT_TRUE(has(o, "item 1 enabled=1 shown=1 checked=0 text=~OK\n")) << o;
  EXPECT_TRUE(has(o, "place 8002 60 138 330 20\n")) << o;
  // a control byte prints as \xHH
  EXPECT_TRUE(has(o, "item 8002 enabled=1 shown=1 checked=0 text=a\\x09b\n")) << o;
  // typed at the end of the field, two rubbed out again
  EXPECT_TRUE(has(o, "item 8002 enabled=1 shown=1 checked=0 text=C:\\no\\such\n")) << o;
  EXPECT_TRUE(has(o, "item 8003 enabled=1 shown=1 checked=0 text=An invalid directory was "
                     "entered."))
      << o;
  size_t nones = 0;
  for (size_t p = o.find("result 8001 none\n"); p != std::string::npos;
       p = o.find("result 8001 none\n", p + 1))
    nones++;
  EXPECT_EQ(nones, 2u) << "no result while it is open: " << o;
  EXPECT_TRUE(has(o, "msgbox 0\n")) << o;
  // the good folder ends it with 1, and it is gone
  EXPECT_TRUE(has(o, "result 8001 1\ndialog 0\n")) << o;
  std::string user = readFile(cwd() + "/profiles/ARVOS.INI");
  EXPECT_TRUE(has(user, "chosen\\ZYP.INI")) << user;
  struct stat st;
  EXPECT_EQ(stat((folder + "/ZYP.INI").c_str(), &st), 0);
  // the picture has the dialog's size
  std::string png = readFile(cwd() + "/dlg.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  size_t at = o.find("\ndialog 8001 ");
  ASSERT_NE(at, std::string::npos);
  long x, y, cx, cy;
  ASSERT_EQ(sscanf(o.c_str() + at, "\ndialog 8001 %ld %ld %ld %ld", &x, &y, &cx, &cy), 4);
  EXPECT_EQ(be32(png, 16), (uint32_t)cx);
  EXPECT_EQ(be32(png, 20), (uint32_t)cy);
}

TEST(DialogWords, HelpAlarmsAndResize) {
  ZypRun run = zyp(std::string(kOpen) +
                "print alarms\n"
                "dialog command 2\n"   // the dialog's Cancel sounds the error alarm
                "print alarms\n"
                "dialog press 8005\n"
                "print help\n"
                "dialog resize 520 300\n"
                "print dialog\n"
                "dialog text 8002 $1\n"
                "dialog press 1\n",
                ".");
  ASSERT_EQ(run.rc, 0) << run.err;
  long a1 = -1, a2 = -1;
  size_t p = run.out.find("alarms ");
  ASSERT_NE(p, std::string::npos) << run.out;
  sscanf(run.out.c_str() + p, "alarms %ld", &a1);
  p = run.out.find("alarms ", p + 1);
  ASSERT_NE(p, std::string::npos) << run.out;
  sscanf(run.out.c_str() + p, "alarms %ld", &a2);
  EXPECT_GE(a1, 1) << "the dialog sounds the alarm when it starts";
  EXPECT_EQ(a2, a1 + 1);
  EXPECT_TRUE(has(run.out, "\nhelp ")) << run.out;
  EXPECT_TRUE(has(run.out, " 520 300 Profile filename\n")) << run.out;
}

TEST(DialogWords, BadLinesAreNamed) {
  struct Row {
    std::string script, error;
  };
  const std::string o = kOpen;
  const Row rows[] = {
      {"dialog press 1\n", "dlg.zyp:1: no dialog is open"},
      {"dialog\n", "dlg.zyp:1: dialog wants a word"},
      {"dialog frob\n", "dlg.zyp:1: dialog wait, gone, text, press, select, key, keys, scroll, "
                        "page, command, close, resize, print, place or snapshot, not 'frob'"},
      {"post zz\n", "dlg.zyp:1: bad message 'zz'"},
      {"post\n", "dlg.zyp:1: 'post' takes 1 to 3 argument(s)"},
      {"print result\n", "dlg.zyp:1: 'print result' takes 1 argument(s)"},
      {"answer box maybe\n", "dlg.zyp:1: answer box is ok, cancel, yes, no, retry, abort, "
                             "ignore, enter or a number, not 'maybe'"},
      {"answer file\n", "dlg.zyp:1: answer file is 'ok NAME...' or 'cancel'"},
      {"dialog key Nope\n", "dlg.zyp:1: unknown key 'Nope'"},
      {o + "dialog text 9999 x\n", "dlg.zyp:2: no item 9999 in dialog 8001"},
      {o + "dialog select 8002 a\n", "dlg.zyp:2: item 8002 is not a list box or combo box"},
      {o + "dialog scroll 8002 9\n", "dlg.zyp:2: scroll codes are 1 to 7, not 9"},
      {o + "dialog scroll 8002 1\n", "dlg.zyp:2: item 8002 is not a scroll bar"},
      {o + "dialog page 1\n", "dlg.zyp:2: dialog 8001 has no notebook"},
      {o + "dialog press 8003\n", "dlg.zyp:2: item 8003 is not a button"},
      {o + "dialog key 8002 End 0\n", "dlg.zyp:2: bad key count '0'"},
      {o + "dialog gone 8001\n", "dlg.zyp:2: dialog 8001 still shows after 10 s"},
  };
  for (const Row &r : rows) {
    ZypRun run = zyp(r.script);
    EXPECT_EQ(run.rc, 1) << r.script;
    EXPECT_TRUE(has(run.err, r.error)) << r.script << "\n" << run.err;
  }
}

TEST(DialogWords, AScriptEndingWithADialogOpenFails) {
  ZypRun run = zyp(std::string("# opened, never answered\n") + kOpen);
  EXPECT_EQ(run.rc, 1);
  EXPECT_TRUE(has(run.err, "dlg.zyp:2: dialog 8001 (Profile filename) is still open at the end "
                           "of the script"))
      << run.err;
  // answered, the same script passes
  run = zyp(std::string(kOpen) + "dialog text 8002 $1\ndialog press 1\n", ".");
  EXPECT_EQ(run.rc, 0) << run.err;
}

TEST(DialogWords, TheExampleScriptDrivesAndPicturesTheDialog) {
  std::string folder = cwd() + "/example";
  mkdir(folder.c_str(), 0700);
  ZypRun run = zypFile(std::string(WOLQ_SOURCE_DIR) + "/tests/host/dialog8001.zyp",
                          "example example.png");
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_TRUE(has(run.out, "result 8001 1\n")) << run.out;
  std::string png = readFile(cwd() + "/example.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  struct stat st;
  EXPECT_EQ(stat((folder + "/ZYP.INI").c_str(), &st), 0);
}

}  // namespace
