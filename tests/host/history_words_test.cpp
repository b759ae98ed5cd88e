// zyp keeps its histories from one run to the next: a command accepted in
// the Command dialog is offered by the next run's Command dialog, and a
// message shown in the Messages dialog and saved with the lists is among
// the next run's messages. Both runs share the test's profiles folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "host_files.h"

namespace {

struct ZypRun {
  int rc;
  std::string out, err;
};

ZypRun zyp(const std::string &script) {
  std::string dir = cwd();
  mkdir((dir + "/profiles").c_str(), 0700);
  writeFile(dir + "/hist.zyp", script);
  std::string cmd = "cd '" + dir + "' && ARVOS_PROFILES='" + dir + "/profiles' timeout 120 '" +
                    WOLQ_BIN_DIR + "/zyp' --script hist.zyp >hist-out.txt 2>hist-err.txt";
  int st = system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, readFile(dir + "/hist-out.txt"),
          readFile(dir + "/hist-err.txt")};
}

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

  ZypRun second = zyp("post 0x1404\n"
                   "dialog wait 5600\n"
                   "dialog print 5602\n"
                   "dialog press 2\n"
                   "dialog gone 5600\n"
                   "post 0x1405\n"
                   "dialog wait 5400\n"
                   "dialog print 5401\n"
                   "dialog press 2\n"
                   "dialog gone 5400\n"
                   "quit\n");
  ASSERT_EQ(second.rc, 0) << second.err;
  EXPECT_TRUE(has(second.out, "item 5602 [1] " + longCommand + "\n")) << second.out;
  EXPECT_TRUE(has(second.out, "item 5401 [1] Lines sorted\n")) << second.out;
}

}  // namespace
