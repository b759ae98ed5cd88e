// Locate and change against grep and sed on real text no one here wrote:
// the licence texts and package documentation of the system. The number
// of lines holding a word, counted by L/^.*word/G+ and repeat-finds, equals
// grep -c -F (with the option C, grep -c -i -F); C/word/other/* then SAVE
// gives the bytes sed 's/word/other/g' gives.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "locate_fixture.h"
#include "engine/store/fileio.h"

namespace {

using fixture::make;

// Returns what the command wrote to standard output, or an empty string if popen fails. The exit
// status is dropped: grep ends with 1 when it counts no line, yet still prints the 0 wanted here.
std::string shell(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char *kFiles[] = {
    "/usr/share/common-licenses/GPL-3",        "/usr/share/common-licenses/Apache-2.0",
    "/usr/share/common-licenses/Artistic",     "/usr/share/common-licenses/LGPL-2.1",
    "/usr/share/common-licenses/MPL-2.0",      "/usr/share/common-licenses/GFDL-1.3",
    "/usr/share/doc/adduser/copyright",        "/usr/share/doc/appstream/copyright",
};
const char *kWords[] = {"the", "License", "software", "warranty", "copy", "or"};

class RealText : public locatefx::Locate {
 protected:
  void SetUp() override {
    Locate::SetUp();
    setText(inst->fileTexts.bottom, "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    out = std::string(cwd) + "/saved.txt";
  }
  // Loads the file as the current file (trailing blanks kept).
  bool load(const std::string &path) {
    lstring n = make(path);
    n.text[n.length++] = '\0';
    LoadOptions o;
    // Without this, blanks stripped at the ends of lines would be missing from the saved bytes,
    // which sed keeps.
    o.flags = LOAD_DEFAULT_FLAGS & ~LOAD_STRIP;
    uint32_t vid = 0;
    loadFile(I(), &n, 0, &o, &vid);
    if (!vid) return false;
    current(vid);
    fid = viewFromId(I(), vid, 0)->fileid;
    inst->curline.autoScroll = 0;
    return true;
  }
  // The pattern is anchored and .* runs on to the last occurrence, so a line holding the word
  // twice matches once, as grep -c counts it. A word found nowhere fails the first locate and
  // gives 0.
  int countLines(const std::string &word, const char *letters) {
    place(0, 1);
    L("L/^.*" + word + "/G+" + letters);
    int n = 0;
    while (rc() == 0) {
      n++;
      repeat();
    }
    // Any nonzero code ends the loop, so this tells a search that ran out of matches from one that
    // broke off with another error and a short count.
    EXPECT_EQ(rc(), -273);
    return n;
  }
  std::string out;
};

TEST_F(RealText, LinesHoldingAWordAgreeWithGrep) {
  int files = 0;
  for (const char *path : kFiles) {
    struct stat st;
    if (stat(path, &st) != 0) continue;
    ASSERT_TRUE(load(path)) << path;
    files++;
    for (const char *word : kWords) {
      std::string q = std::string("'") + path + "'";
      // LC_ALL=C makes grep compare bytes, whatever locale the test runs in.
      int exact = atoi(shell(std::string("LC_ALL=C grep -c -F ") + word + " " + q).c_str());
      int folded = atoi(shell(std::string("LC_ALL=C grep -c -i -F ") + word + " " + q).c_str());
      EXPECT_EQ(countLines(word, ""), exact) << path << " " << word;
      EXPECT_EQ(countLines(word, "C"), folded) << path << " " << word << " (C)";
    }
  }
  if (!files) GTEST_SKIP() << "no licence texts on this system";
}

TEST_F(RealText, ChangeAllThenSaveAgreesWithSed) {
  int files = 0;
  // The pairs keep the length, shorten, lengthen and delete. In the third the new text holds the
  // old: "for" must become "for either" once, so replaced text must not be searched again.
  struct Change {
    const char *from, *to;
  } changes[] = {{"the", "THE"}, {"License", "Lic"}, {"or", "or either"}, {"e", ""}};
  for (const char *path : kFiles) {
    struct stat st;
    if (stat(path, &st) != 0) continue;
    files++;
    for (const Change &c : changes) {
      // Loaded afresh for each pair, because sed always reads the unchanged file.
      ASSERT_TRUE(load(path)) << path;
      place(0, 1);
      C(std::string("C/") + c.from + "/" + c.to + "/*");
      lstring n = make(out);
      writeFileLines(I(), fid, &n, SAVE_PERLINE);
      ASSERT_EQ(inst_pendingRc(I()), 0) << path;
      std::string sed = shell(std::string("LC_ALL=C sed 's/") + c.from + "/" + c.to + "/g' '" +
                              path + "'");
      // EXPECT_TRUE on the comparison keeps a mismatch from printing both whole texts.
      EXPECT_TRUE(readFile(out) == sed) << path << " C/" << c.from << "/" << c.to << "/*";
      destroyFile(I(), fid);
    }
  }
  if (!files) GTEST_SKIP() << "no licence texts on this system";
}

}  // namespace
