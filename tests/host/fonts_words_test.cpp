// The Style dialog from outside, through zyp and its default macros: the
// dialog shows the window's font in force, what it sends becomes the
// window's font and colours (the picture shows the new cells), the saved
// font is what the next run starts with, and named styles come from and go
// to the profile.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host_files.h"

namespace {

ZypRun zyp(const std::string &script) {
  writeFile(cwd() + "/a.txt", "hello\n");
  return runZyp("style", script);
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* The commands the edit window got, in order, without the window number. */
std::vector<std::string> commands(const std::string &out) {
  std::vector<std::string> got;
  size_t at = 0;
  while ((at = out.find("command 1 ", at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    got.push_back(out.substr(at + 10, end - at - 10));
    at = end;
  }
  return got;
}

const char kOpen[] = "open a.txt\nwatch on\npost 0x140A\ndialog wait 110\nwait\n";
/* the same on the window already open */
const char kDialog[] = "watch on\npost 0x140A\ndialog wait 110\nwait\n";
const char kClose[] = "dialog gone 110\nquit\n";

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

Picture readPng(const std::string &path) {
  Picture p;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return p;
  img.format = PNG_FORMAT_BGRA;
  p.w = int(img.width);
  p.h = int(img.height);
  p.px.resize(size_t(p.w) * size_t(p.h));
  if (!png_image_finish_read(&img, nullptr, p.px.data(), 0, nullptr)) p.w = p.h = 0;
  for (uint32_t &c : p.px) c &= 0xFFFFFF;
  return p;
}

/* The cell height of the picture's text: the top line's double rule and the
 * bottom line's (two lines further down) cross x = 222 in the same rows of
 * their cells. 0 when the picture does not show them. */
int cellHeight(const Picture &p) {
  if (p.w <= 222 || p.h < 10) return 0;
  uint32_t back = p.at(300, p.h / 2);
  std::vector<int> rows;
  for (int y = 0; y < p.h; y++)
    if (p.at(222, y) != back && (rows.empty() || rows.back() != y - 1 || true)) rows.push_back(y);
  if (rows.empty()) return 0;
  int first = rows[0];
  for (int y : rows)
    if (y > first + 8) return (y - first) / 2;
  return 0;
}

}  // namespace

TEST(StyleDialog, ChangesTheWindowsFontAndColoursAndTheNextRunStartsWithThem) {
  std::string pick =
      "dialog select 5901 Terminal\ndialog select 5902 \"20 x 10\"\ndialog press 8751\n"
      "dialog print 8754\ndialog press 118\ndialog select 119 Blue\ndialog press 117\n"
      "dialog select 119 Yellow\ndialog command 1\n";
  ZypRun r = zyp(std::string("open a.txt\nsnapshot before.png\nprint field 20\nwatch on\n"
                             "post 0x140A\ndialog wait 110\nwait\ndialog print 5901\ndialog print 5902\n"
                             "dialog print 119\n") +
                 pick + "dialog gone 110\nsnapshot after.png\nprint field 20\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  /* the dialog showed the window's font in force, then sent the choice */
  EXPECT_TRUE(has(r.out, "item 5901 enabled=1 shown=1 count=5 selected=3 text=System Monospaced\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "item 5902 enabled=1 shown=1 count=3 selected=2 text=17 x 9\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 8754 enabled=0 ")) << r.out;   /* no outline on a bitmap font */
  auto cmds = commands(r.out);
  ASSERT_EQ(cmds.size(), 2u) << r.out;
  EXPECT_EQ(cmds[0].substr(0, 13), "RENDERCONFIG ");
  EXPECT_EQ(cmds[0].substr(cmds[0].size() - 4), " 6 2");
  EXPECT_EQ(cmds[1], "PROCESSFONTREQUEST Terminal.DD110HH20WW10BB.32.1.1.14.1");
  EXPECT_TRUE(has(r.out, "field 20 30\n")) << r.out;   /* yellow on blue */
  /* the picture: the default 9 x 17 cells, then Terminal's 10 x 20 in yellow on blue */
  Picture before = readPng(cwd() + "/before.png"), after = readPng(cwd() + "/after.png");
  EXPECT_EQ(cellHeight(before), 17);
  EXPECT_EQ(cellHeight(after), 20);
  ASSERT_GT(after.w, 300);
  auto yellowIn = [](const Picture &p) {
    bool yellow = false;
    for (uint32_t c : p.px) yellow |= (c & 0xFFFF00) == 0xFFFF00 && (c & 0xFF) < 0x80;
    return yellow;
  };
  EXPECT_FALSE(yellowIn(before));
  EXPECT_TRUE(yellowIn(after));
  std::string ini = readFile(cwd() + "/profiles/ZYP.INI");
  EXPECT_TRUE(has(ini, "FONT=Terminal.DD110HH20WW10BB.32.14.1%00")) << ini;

  /* the next run starts with them, and the dialog shows them */
  ZypRun again = zyp(std::string("open a.txt\nsnapshot next.png\nprint field 20\n") + kDialog +
                     "dialog print 5901\ndialog print 5902\ndialog print 119\n"
                     "dialog press 116\n" + kClose);
  ASSERT_EQ(again.rc, 0) << again.err;
  EXPECT_TRUE(has(again.out, "field 20 30\n")) << again.out;
  EXPECT_TRUE(has(again.out, "item 5901 enabled=1 shown=1 count=5 selected=5 text=Terminal\n"));
  EXPECT_TRUE(has(again.out, "item 5902 enabled=1 shown=1 count=3 selected=2 text=20 x 10\n"));
  EXPECT_TRUE(has(again.out, "item 119 enabled=1 shown=1 count=16 selected=15 text=Yellow\n"));
  EXPECT_EQ(cellHeight(readPng(cwd() + "/next.png")), 20);
  EXPECT_EQ(commands(again.out).size(), 1u) << again.out;   /* Cancel sends nothing */
}

TEST(StyleDialog, WhatEachButtonSends) {
  struct Case {
    const char *name, *steps;
    std::vector<std::string> sent;   /* after RENDERCONFIG */
    const char *ini;                 /* in the profile afterwards, or "" */
  } cases[] = {
      {"Apply keeps nothing", "dialog select 5901 \"Outline Sans\"\ndialog press 114\n",
       {"PROCESSFONTREQUEST Outline Sans.DD120HH0WW0.0.0.1.7.1"}, ""},
      {"a typed size goes into the tenth entry",
       "dialog select 5901 \"Outline Sans\"\ndialog text 5902 13\ndialog press 114\n",
       {"PROCESSFONTREQUEST Outline Sans.DD130HH0WW0.0.0.1.7.1"}, ""},
      {"a typed size is cut at a letter",
       "dialog select 5901 \"Outline Sans\"\ndialog text 5902 24a\ndialog print 5902\n"
       "dialog press 114\n",
       {"PROCESSFONTREQUEST Outline Sans.DD240HH0WW0.0.0.1.7.1"}, ""},
      {"Register a new style sends nothing",
       "dialog text 111 Mine\ndialog press 115\ndialog print 111\ndialog press 116\n", {},
       "Mine=System%20Monospaced.DD100HH17WW9BB.0.7.1%00"},
      {"OK with an unchanged style applies it",
       "dialog text 111 Mine\ndialog press 115\ndialog command 1\n", {"PROCESS_STYLE Mine"},
       "Mine="},
      {"No to redefining sends a font request",
       "dialog text 111 Mine\ndialog press 115\ndialog press 8750\nanswer box no\n"
       "dialog command 1\n",
       {"PROCESSFONTREQUEST System Monospaced.DD100HH17WW9BB.1.1.1.7.1"},
       "Mine=System%20Monospaced.DD100HH17WW9BB.0.7.1%00"},
      {"Yes redefines the style",
       "dialog text 111 Mine\ndialog press 115\ndialog press 8750\nanswer box yes\n"
       "dialog command 1\n",
       {"CHANGESTYLE Mine", "PROCESS_STYLE Mine"},
       "Mine=System%20Monospaced.DD100HH17WW9BB.1.7.1%00"},
      {"Cancel to redefining keeps the dialog",
       "dialog text 111 Mine\ndialog press 115\ndialog press 8750\nanswer box cancel\n"
       "dialog command 1\nprint dialog\ndialog press 116\n",
       {}, "Mine=System%20Monospaced.DD100HH17WW9BB.0.7.1%00"},
      {"Default asks for a new window's font",
       "dialog command 103\nwait\ndialog press 116\n", {"RENDERCONFIG"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unlink((cwd() + "/profiles/ZYP.INI").c_str());
    ZypRun r = zyp(std::string(kOpen) + c.steps + kClose);
    ASSERT_EQ(r.rc, 0) << r.err;
    auto cmds = commands(r.out);
    ASSERT_EQ(cmds.size(), c.sent.size() + 1) << r.out;
    for (size_t i = 0; i < c.sent.size(); i++)
      EXPECT_EQ(cmds[i + 1].substr(0, c.sent[i].size()), c.sent[i]) << r.out;
    if (*c.ini) EXPECT_TRUE(has(readFile(cwd() + "/profiles/ZYP.INI"), c.ini)) << c.ini;
    if (std::string(c.name) == "a typed size is cut at a letter")
      EXPECT_TRUE(has(r.out, "text=24\n")) << r.out;
    if (std::string(c.name) == "Cancel to redefining keeps the dialog")
      EXPECT_TRUE(has(r.out, "dialog 110 ")) << r.out;
    if (std::string(c.name) == "Register a new style sends nothing")
      EXPECT_TRUE(has(r.out, "item 111 [1] Mine\n")) << r.out;
  }
}

TEST(StyleDialog, StylesFromAHandWrittenProfile) {
  mkdir((cwd() + "/profiles").c_str(), 0700);
  std::string longName(300, 'x');
  writeFile(cwd() + "/profiles/ZYP.INI",
            "#ARVOS-PROFILE 1\n[Style]\n"
            "New=Terminal.DD110HH20WW10BB.32.14.1%00\n"
            "Old=Outline Sans.240.0.4.15%00\n"
            "BadColour=Outline Sans.DD120HH0WW0.0.99.1%00\n"
            "Short=Terminal.DD90HH16WW8BB%00\n"
            "Long=Outline Sans.DD120HH0WW0.0.1." + longName + "%00\n");
  ZypRun r = zyp(std::string(kOpen) +
                 "dialog print 111\ndialog select 111 Old\ndialog print 5901\ndialog print 5902\n"
                 "dialog print 119\ndialog press 116\ndialog gone 110\n"
                 "command \"PROCESS_STYLE New\"\nwait\nprint field 20\n"
                 "command \"PROCESS_STYLE Nope\"\nwait\nprint field 20\n"
                 "command \"CHANGESTYLE BadColour\"\nwait\nprint field 20\n"
                 "command \"PROCESS_STYLE Old\"\nwait\nprint field 20\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 111 enabled=1 shown=1 count=2 ")) << r.out;
  EXPECT_TRUE(has(r.out, "item 111 [1] New\nitem 111 [2] Old\n")) << r.out;
  EXPECT_TRUE(has(r.out, "text=Outline Sans\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 5902 enabled=1 shown=1 count=9 selected=5 text=24\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 119 enabled=1 shown=1 count=16 selected=5 text=Red \n")) << r.out;
  /* New: yellow on blue; an unknown or damaged style changes nothing; Old:
   * red on white */
  std::string fields;
  for (size_t at = 0; (at = r.out.find("field 20 ", at)) != std::string::npos; at++)
    fields += r.out.substr(at + 9, r.out.find('\n', at) - at - 9) + " ";
  EXPECT_EQ(fields, "30 30 30 244 ");
  /* the damaged ones stay in the profile */
  std::string ini = readFile(cwd() + "/profiles/ZYP.INI");
  EXPECT_TRUE(has(ini, "BadColour=") && has(ini, "Short=") && has(ini, "Long=")) << ini;
}


TEST(StyleDialog, AKeyListPastItsBufferIsReadAsFarAsItWent) {
  /* some 40,000 bytes of style names: the dialog reads what fits and lists
   * at most 99 styles */
  mkdir((cwd() + "/profiles").c_str(), 0700);
  std::string ini = "#ARVOS-PROFILE 1\n[Style]\n";
  for (int i = 0; i < 1300; i++) {
    char key[64];
    snprintf(key, sizeof key, "AStyleWithALongishName%05d", i);
    ini += std::string(key) + "=Terminal.DD110HH20WW10BB.0.14.1%00\n";
  }
  writeFile(cwd() + "/profiles/ZYP.INI", ini);
  ZypRun r = zyp(std::string(kOpen) + "dialog print 111\ndialog press 116\n" + kClose);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "item 111 enabled=1 shown=1 count=99 ")) << r.out.substr(0, 300);
  EXPECT_TRUE(has(r.out, "item 111 [99] AStyleWithALongishName00098\n"));
}
