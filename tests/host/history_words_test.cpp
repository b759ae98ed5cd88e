// zyp keeps its histories from one run to the next: a command accepted in
// the Command dialog is offered by the next run's Command dialog, and a
// message shown in the Messages dialog and saved with the lists is among
// the next run's messages. Both runs share the test's profiles folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host_files.h"

namespace {

ZypRun zyp(const std::string &script) { return runZyp("hist", script); }

/* The next run: what the Command and the Messages dialogs offer. */
const char kShowTheHistories[] =
    "post 0x1404\n"
    "dialog wait 5600\n"
    "dialog print 5602\n"
    "dialog press 2\n"
    "dialog gone 5600\n"
    "post 0x1405\n"
    "dialog wait 5400\n"
    "dialog print 5401\n"
    "dialog press 2\n"
    "dialog gone 5400\n"
    "quit\n";

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(HistoryWords, TheNextRunOffersTheCommandsAndMessagesOfThisOne) {
  std::string longCommand = "c /" + std::string(250, 'q') + "/r/";   /* 256 characters: past 254 */
  ZypRun first = zyp("post 0x1404 0 \"top\"\n"
                  "dialog wait 5600\n"
                  "dialog print 5601\n"
                  "dialog text 5601 \"" + longCommand + "\"\n"
                  "dialog press 5604\n"
                  "dialog gone 5600\n"
                  "post 0x1405 0 \"Lines sorted\"\n"
                  "dialog wait 5400\n"
                  "dialog print 5402\n"
                  "dialog press 2\n"
                  "dialog gone 5400\n"
                  "post 0x140F\n"
                  "quit\n");
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_TRUE(has(first.out, "item 5601 enabled=1 shown=1 checked=0 text=top\n")) << first.out;
  EXPECT_TRUE(has(first.out, "text=Lines sorted\n")) << first.out;

  ZypRun second = zyp(kShowTheHistories);
  ASSERT_EQ(second.rc, 0) << second.err;
  EXPECT_TRUE(has(second.out, "item 5602 [1] " + longCommand + "\n")) << second.out;
  EXPECT_TRUE(has(second.out, "item 5401 [1] Lines sorted\n")) << second.out;
}


/* Tried as a new user would: a file with a long name is edited, a command
 * is given in the Command dialog, the engine reports a message; quitting
 * asks about the file, and Save keeps it under its own name. The next run
 * offers that command and those messages without being told to keep them. */
TEST(HistoryWords, AfterQuittingWithSaveTheNextRunOffersWhatThisOneDid) {
  std::string name = "notes-of-a-meeting-that-went-on-far-longer-than-planned.txt";
  writeFile(cwd() + "/" + name, "one\n");
  ZypRun first = zyp("open " + name + "\n"
                     "keys \"first run \"\n"
                     "wait\n"
                     "post 0x1404\n"
                     "dialog wait 5600\n"
                     "dialog text 5601 \"c /one/two/\"\n"
                     "dialog press 5604\n"
                     "dialog gone 5600\n"
                     "wait\n"
                     "command \"l /no such text/\"\n"
                     "wait\n"
                     "message 0x10000 \"kept for the next run\"\n"
                     "quit\n"
                     "dialog wait 5804\n"
                     "dialog print 5806\n"
                     "dialog press 5805\n"
                     "dialog gone 5804\n"
                     "wait\n"
                     "print windows\n");
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_TRUE(has(first.out, name + "\n")) << first.out;
  EXPECT_TRUE(has(first.out, "windows 0\n")) << first.out;
  EXPECT_TRUE(has(readFile(cwd() + "/" + name), "first run two")) << readFile(cwd() + "/" + name);

  ZypRun second = zyp(kShowTheHistories);
  ASSERT_EQ(second.rc, 0) << second.err;
  EXPECT_TRUE(has(second.out, "item 5602 [1] c /one/two/\n")) << second.out;
  EXPECT_TRUE(has(second.out, "] String not found\n")) << second.out;
  EXPECT_TRUE(has(second.out, "] kept for the next run\n")) << second.out;
}

/* Each save question is answered in the Save-on-quit dialog. */
TEST(HistoryWords, TheSaveQuestionsDialogSavesDiscardsCancelsAndAsksBeforeOverwriting) {
  std::string file = cwd() + "/asked.txt";
  std::string other = "an-existing-file-whose-name-is-longer-than-fifty-characters.txt";
  std::string renamed = "a-new-name-for-the-file-that-is-longer-than-fifty-characters.txt";
  struct Case {
    const char *what;
    std::string script;
    std::string out;           /* printed, in part */
    std::string asked, oth, re;   /* the files afterwards ("-": not there) */
  } cases[] = {
      {"discard", "dialog press 5807\ndialog gone 5804\nwait\nprint windows\n", "windows 0\n",
       "one\n", "old\n", "-"},
      {"cancel", "dialog press 2\ndialog gone 5804\nwait\nprint windows\nanswer discard\nclose\n",
       "windows 1\n", "one\n", "old\n", "-"},
      {"new long name",
       "dialog text 5806 " + renamed + "\ndialog press 5805\ndialog gone 5804\nwait\nprint windows\n",
       "windows 0\n", "one\n", "old\n", "xone\n"},
      {"existing name: cancel, then ok",
       "dialog text 5806 " + other + "\nanswer box cancel\ndialog press 5805\ndialog gone 5804\n"
       "print msgbox\nwait\nprint windows\nclose\ndialog wait 5804\ndialog text 5806 " + other +
           "\nanswer box ok\ndialog press 5805\ndialog gone 5804\nwait\nprint windows\n",
       "\tAbove file already exists.  Overlay?\nwindows 1\nwindows 0\n", "one\n", "xone\n", "-"},
      {"F1", "dialog key F1\nprint help\ndialog press 5807\ndialog gone 5804\n",
       " 0x222 5899 0\n", "one\n", "old\n", "-"},
  };
  for (const Case &c : cases) {
    writeFile(file, "one\n");
    writeFile(cwd() + "/" + other, "old\n");
    unlink((cwd() + "/" + renamed).c_str());
    ZypRun r = zyp("open asked.txt\nkeys x\nwait\nclose\ndialog wait 5804\n" + c.script);
    ASSERT_EQ(r.rc, 0) << c.what << "\n" << r.err;
    EXPECT_TRUE(has(r.out, c.out)) << c.what << "\n" << r.out;
    auto content = [](const std::string &p) {
      return access(p.c_str(), F_OK) == 0 ? readFile(p) : std::string("-");
    };
    EXPECT_EQ(content(file), c.asked) << c.what;
    EXPECT_EQ(content(cwd() + "/" + other), c.oth) << c.what;
    EXPECT_EQ(content(cwd() + "/" + renamed), c.re) << c.what;
  }
  // a name with blanks is saved whole, not under its first word
  writeFile(file, "one\n");
  ZypRun r = zyp("open asked.txt\nkeys x\nwait\nclose\ndialog wait 5804\n"
                 "dialog text 5806 \"a name with blanks.txt\"\ndialog press 5805\ndialog gone 5804\n"
                 "wait\nprint windows\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(readFile(cwd() + "/a name with blanks.txt"), "xone\n");
  EXPECT_NE(access((cwd() + "/a").c_str(), F_OK), 0) << "not under its first word";
  // a question the interpreter asks (a quit command) shows the dialog too
  writeFile(file, "one\n");
  r = zyp("open asked.txt\nkeys x\nwait\ncommand quit\nwait\ndialog wait 5804\n"
          "dialog press 5805\ndialog gone 5804\nwait\nprint windows\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "windows 0\n")) << r.out;
  EXPECT_EQ(readFile(file), "xone\n");
}

TEST(HistoryWords, MessageWordRecordsOrShowsAsTheEngineDoes) {
  writeFile(cwd() + "/m.txt", "m\n");
  ZypRun r = zyp("open m.txt\n"
                 "message 0x10000 \"only recorded\"\n"
                 "print dialog\n"
                 "message 0 \"shown at once\"\n"
                 "dialog wait 5400\n"
                 "dialog print 5402\n"
                 "dialog print 5401\n"
                 "dialog press 2\n"
                 "dialog gone 5400\n"
                 "message nine \"x\"\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(has(r.out, "dialog 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "text=shown at once\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5401 [2] only recorded\n")) << r.out;
  EXPECT_TRUE(has(r.err, "hist.zyp:10: bad message code 'nine'")) << r.err;
}

/* The Messages dialog comes back in the next run at the size the user gave
 * it and where it stood (centred at that size it would stand elsewhere). */
TEST(HistoryWords, TheMessagesDialogKeepsItsSizeAndPlaceForTheNextRun) {
  ZypRun first = zyp("post 0x1405 0 \"hello\"\n"
                     "dialog wait 5400\n"
                     "dialog resize 500 300\n"
                     "print dialog\n"
                     "dialog press 2\n"
                     "dialog gone 5400\n"
                     "quit\n");
  ASSERT_EQ(first.rc, 0) << first.err;
  size_t at = first.out.find("dialog 5400 ");
  ASSERT_NE(at, std::string::npos) << first.out;
  std::string shown = first.out.substr(at, first.out.find('\n', at) - at);
  EXPECT_NE(shown.find(" 500 300 "), std::string::npos) << shown;
  ZypRun second = zyp("post 0x1405\n"
                      "dialog wait 5400\n"
                      "print dialog\n"
                      "dialog print 5401\n"
                      "dialog press 2\n"
                      "dialog gone 5400\n"
                      "quit\n");
  ASSERT_EQ(second.rc, 0) << second.err;
  EXPECT_TRUE(has(second.out, shown + "\n")) << second.out;
  EXPECT_TRUE(has(second.out, "item 5401 [1] hello\n")) << second.out;
}

/* The place of the window active at quit is the next run's first place. */
TEST(HistoryWords, TheNextRunOpensAtTheSizeOfTheWindowActiveAtQuit) {
  writeFile(cwd() + "/w.txt", "w\n");
  ZypRun first = zyp("open w.txt\nsize 600 400\nquit\n");
  ASSERT_EQ(first.rc, 0) << first.err;
  ZypRun second = zyp("open w.txt\nsnapshot frame.png frame\nquit\n");
  ASSERT_EQ(second.rc, 0) << second.err;
  std::string png = readFile(cwd() + "/frame.png");
  ASSERT_GE(png.size(), 24u);
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
           (uint32_t)(uint8_t)png[at + 2] << 8 | (uint32_t)(uint8_t)png[at + 3];
  };
  EXPECT_EQ(be32(16), 600u);
  EXPECT_EQ(be32(20), 400u);
}
}  // namespace
