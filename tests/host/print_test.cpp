// Printing through zyp as a user does it, on queues of the test's own
// (ARVOS_PRINTERS: no CUPS server is needed): the Print document dialog with
// its options and layout, raw text to a port file, formatted print and the
// preview, answered by the engine or by the script's job word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../platform/gpi/raster.h"
#include "host_files.h"

namespace {

// Queues are parted by semicolons and each has three fields: the name kept in the options, the
// text shown in the list and the paper in millimetres. Laser is upright and Wide lies on its side,
// so the preview test can measure both shapes.
const char kQueues[] = "Laser|Laser in room 2|210x297;Wide|Wide plotter|420x297";

/* zyp runs the script with its own profiles and the queues given. */
ZypRun zyp(const std::string &script, const char *printers = kQueues) {
  // A null pointer and an empty text are two cases: null takes the variable out of the
  // environment, empty leaves it set with no queue in it.
  std::string env = printers ? std::string("env ARVOS_PRINTERS='") + printers + "'"
                             : std::string("env -u ARVOS_PRINTERS");
  return runZyp("print", script, "", env);
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

/* The licence text, copied into the test's folder with its LF line ends. */
std::string licence() {
  std::string text = readFile("/usr/share/common-licenses/GPL-2");
  writeFile(cwd() + "/gpl.txt", text);
  return text;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

/* The bytes of a hex word printed by `job show` (from offset, count). */
std::vector<uint8_t> hexBytes(const std::string &out, const std::string &name) {
  // The first place with the name counts. A name that is missing gives an empty vector, so the
  // tests assert the size before they read at fixed offsets.
  size_t at = out.find(name + " ");
  std::vector<uint8_t> b;
  if (at == std::string::npos) return b;
  at += name.size() + 1;
  // Two digits make one byte, so 980a becomes 0x98 and 0x0a; the first pair that does not begin
  // with a hex digit, as at the line end, ends the word.
  while (at + 1 < out.size() && isxdigit((unsigned char)out[at])) {
    b.push_back((uint8_t)std::stoi(out.substr(at, 2), nullptr, 16));
    at += 2;
  }
  return b;
}

int16_t i16(const std::vector<uint8_t> &b, size_t at) { return (int16_t)(b[at] | (b[at + 1] << 8)); }
// Low byte first, as in i16. The top byte is made unsigned before the shift, because a value from
// 0x80 up would run into the sign bit of an int.
uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

const char kOpenDialog[] = "open gpl.txt\ncommand \"PRINTDLG\"\ndialog wait 8800\n";

TEST(Print, FirstRunDefaultsAreShownAndKept) {
  licence();
  // Each settings dialog is opened from the one before (8800, 8820, 8850) and closed in the
  // reverse order. "job show fail" prints the options handed over and then fails the job, so the
  // stored block can be checked without a picture.
  ZypRun r = zyp(std::string(kOpenDialog) +
              "dialog print 8804\ndialog print 8807\ndialog print 8809\ndialog print 8810\n"
              "dialog print 8812\ndialog print 8801\n"
              "dialog press 8808\ndialog wait 8820\n"
              "dialog print 8821\ndialog print 8822\ndialog print 8823\ndialog print 8824\n"
              "dialog print 8825\ndialog print 8829\n"
              "dialog press 8827\ndialog wait 8850\n"
              "dialog print 8852\ndialog print 8855\ndialog print 8856\ndialog print 8858\n"
              "dialog print 8859\ndialog print 8863\ndialog print 8860\ndialog print 8864\n"
              "dialog print 8865\ndialog print 8851\n"
              "dialog close\ndialog gone 8850\ndialog close\ndialog gone 8820\n"
              "dialog close\ndialog gone 8800\nprint result 8800\n"
              // the settings came back from the profile in the next dialog
              "command \"PRINTDLG\"\ndialog wait 8800\ndialog print 8807\n"
              "job show fail\ndialog press 8811\ndialog gone 8840\n"
              "dialog close\ndialog gone 8800\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const char *line :
       {"item 8804 enabled=1 shown=1 checked=1 text=Formatted print\n",
        "item 8807 enabled=1 shown=1 count=2 selected=1 text=Laser in room 2\n",
        "item 8807 [2] Wide plotter\n", "item 8809 enabled=1 shown=1 checked=0 text=Draft, color\n",
        "item 8810 enabled=1 shown=1 checked=0 text=\n", "item 8812 enabled=1 shown=0",
        "item 8801 enabled=1 shown=0", "item 8821 enabled=1 shown=1 checked=1 text=Draft\n",
        "item 8822 enabled=1 shown=1 checked=0", "item 8824 enabled=1 shown=1 checked=1 text=Color\n",
        "item 8825 enabled=1 shown=1 checked=0", "item 8829 enabled=1 shown=1 checked=1",
        "item 8852 enabled=1 shown=1 checked=0 text=0.50\n",
        "item 8855 enabled=1 shown=1 checked=0 text=0.50\n", "item 8856 enabled=1 shown=1 checked=1",
        "item 8858 enabled=1 shown=1 checked=1", "item 8859 enabled=1 shown=1 checked=0",
        "item 8863 enabled=1 shown=1 count=7 selected=2 text=page #\n",
        "item 8860 enabled=1 shown=1 count=7 selected=1 text=none\n",
        "item 8864 enabled=1 shown=1 checked=0 text=%f(%n) [%t, %d]\n",
        "item 8865 enabled=1 shown=1 checked=0 text=Ostrel Internal Use Only\n",
        "item 8851 enabled=1 shown=1 count=10 selected=0 text=\n", "result 8800 0\n"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  std::vector<uint8_t> o = hexBytes(r.out, "options");
  ASSERT_EQ(o.size(), 244u) << r.out;
  EXPECT_EQ(std::string((const char *)o.data()), "Laser");
  EXPECT_EQ(u32(o, 132), 0x98u);
  EXPECT_EQ(u32(o, 136), 100u);
  // The margins are four 16-bit numbers from offset 140 on, in 1/1440 inch: the 0.50 shown in the
  // dialog is 720.
  for (int m = 0; m < 4; m++) EXPECT_EQ(i16(o, 140 + 2 * m), 720);
  EXPECT_EQ(i16(o, 154), 1);
}

TEST(Print, TheLayoutDialogReadsUnitsMarginsAndTexts) {
  licence();
  // 0.50 inch shows as 12.7 mm, and 25.4 typed there shows as 1.00 inch. What is typed before 8866
  // is taken back by it, so the values are entered a second time and these are the ones that reach
  // the options block; 8830 does the same in dialog 8820. The last round opens both dialogs again
  // and reads what was kept.
  ZypRun r = zyp(std::string(kOpenDialog) +
              "dialog press 8808\ndialog wait 8820\ndialog press 8827\ndialog wait 8850\n"
              // millimetres shown, one typed, then back in inches
              "dialog press 8857\ndialog print 8852\ndialog text 8852 25.4\n"
              "dialog press 8856\ndialog print 8852\ndialog print 8853\n"
              // 23 inches do not fit: the margin keeps its value; no number neither
              "dialog text 8853 23\ndialog text 8854 abc\ndialog text 8855 1.25\n"
              "dialog press 8859\ndialog print 8868\ndialog print 8870\ndialog print 8871\n"
              "dialog select 8851 \"#3\"\ndialog select 8861 \"#5\"\ndialog text 8864 \"S one\"\n"
              "dialog press 8858\n"
              // Undo shows the options as they were, then they are typed again
              "dialog press 8866\ndialog print 8852\ndialog print 8859\ndialog print 8868\n"
              "dialog print 8864\n"
              "dialog text 8852 1\ndialog text 8853 23\ndialog text 8854 abc\n"
              "dialog text 8855 1.25\ndialog press 8859\ndialog select 8851 \"#3\"\n"
              "dialog select 8861 \"#5\"\ndialog text 8864 \"S one\"\ndialog press 8858\n"
              "dialog close\ndialog gone 8850\n"
              // the options dialog: WYSIWYG, monochrome, job properties; Undo first
              "dialog press 8822\ndialog press 8823\ndialog press 8830\ndialog print 8821\n"
              "dialog press 8822\ndialog press 8823\ndialog press 8825\n"
              "dialog close\ndialog gone 8820\ndialog print 8809\n"
              "job show fail\ndialog press 8811\ndialog gone 8840\n"
              "dialog press 8808\ndialog wait 8820\ndialog press 8827\ndialog wait 8850\n"
              "dialog print 8852\ndialog print 8853\ndialog print 8855\ndialog print 8859\n"
              "dialog print 8870\ndialog print 8864\ndialog print 8865\n"
              "dialog close\ndialog gone 8850\ndialog close\ndialog gone 8820\n"
              "dialog close\ndialog gone 8800\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const char *line :
       {"item 8852 enabled=1 shown=1 checked=0 text=12.7\n",
        "item 8852 enabled=1 shown=1 checked=0 text=1.00\n",
        "item 8853 enabled=1 shown=1 checked=0 text=0.50\n", "item 8868 enabled=1 shown=0",
        "item 8870 enabled=1 shown=1", "item 8871 enabled=1 shown=1",
        "item 8859 enabled=1 shown=1 checked=0", "item 8868 enabled=1 shown=1",
        "item 8864 enabled=1 shown=1 checked=0 text=%f(%n) [%t, %d]\n",
        "item 8821 enabled=1 shown=1 checked=1",
        "item 8809 enabled=1 shown=1 checked=0 text=WYSIWYG, monochrome\n",
        "item 8853 enabled=1 shown=1 checked=0 text=0.50\n",
        "item 8855 enabled=1 shown=1 checked=0 text=1.25\n",
        "item 8859 enabled=1 shown=1 checked=1", "item 8870 enabled=1 shown=1",
        "item 8864 enabled=1 shown=1 checked=0 text=S one\n",
        "item 8865 enabled=1 shown=1 checked=0 text=Ostrel Internal Use Only\n"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  std::vector<uint8_t> o = hexBytes(r.out, "options");
  ASSERT_EQ(o.size(), 244u) << r.out;
  // The sum is 0xC6. Of the first-run value 0x98 only 0x80 is left; 0x10 and 0x08 are cleared.
  EXPECT_EQ(u32(o, 132), 0x80u | 0x40 | 0x04 | 0x02);   // wrap off, duplex, WYSIWYG, props
  EXPECT_EQ(u32(o, 136), 2u);
  EXPECT_EQ(i16(o, 140), 1440);
  // This margin and the next still hold 0.50 inch, as neither 23 nor abc was taken: 23 inches is
  // more than the whole 297 mm page, which is about 11.7. Their neighbours are 1 x 1440 and 1.25 x
  // 1440 = 1800.
  EXPECT_EQ(i16(o, 142), 720);
  EXPECT_EQ(i16(o, 144), 720);
  EXPECT_EQ(i16(o, 146), 1800);
  // "dialog select" counts from 1 and the block from 0, so "#5" is stored as 4.
  EXPECT_EQ(i16(o, 150), 4);
  EXPECT_EQ(std::string((const char *)o.data() + 164), "S one");
}

TEST(Print, QueueAndPortAreRemembered) {
  licence();
  // The list 8807 serves queues and ports, and the dialog keeps one choice for each: with Wide
  // plotter and LPT3 chosen, 8804 brings back entry 2 of 2 and 8805 entry 3 of 6. The second
  // dialog must find both again.
  ZypRun r = zyp(std::string(kOpenDialog) +
              "dialog select 8807 \"#2\"\ndialog press 8805\ndialog print 8806\ndialog print 8807\n"
              "dialog print 8811\ndialog print 8808\ndialog print 8809\n"
              "dialog select 8807 \"#3\"\ndialog press 8804\ndialog print 8807\n"
              "dialog press 8805\ndialog print 8807\n"
              "dialog close\ndialog gone 8800\n"
              "command \"PRINTDLG\"\ndialog wait 8800\ndialog print 8805\ndialog print 8807\n"
              "dialog press 8804\ndialog print 8807\ndialog print 8806\n"
              "dialog close\ndialog gone 8800\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const char *line :
       {"item 8806 enabled=1 shown=1 checked=0 text=Port:\n",
        "item 8807 enabled=1 shown=1 count=6 selected=1 text=LPT1\n", "item 8807 [6] LPT6\n",
        "item 8811 enabled=0", "item 8808 enabled=0",
        "item 8809 enabled=1 shown=1 checked=0 text=\n",
        "item 8807 enabled=1 shown=1 count=2 selected=2 text=Wide plotter\n",
        "item 8807 enabled=1 shown=1 count=6 selected=3 text=LPT3\n",
        "item 8805 enabled=1 shown=1 checked=1",
        "item 8806 enabled=1 shown=1 checked=0 text=Queue:\n"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  // the second dialog starts on the port and goes back to the queue by name
  size_t second = r.out.find("item 8805 enabled=1 shown=1 checked=1");
  // 8805 is printed only in the second dialog, so the text from there on holds nothing of the
  // first one, where the same two list lines have already appeared.
  ASSERT_NE(second, std::string::npos);
  EXPECT_TRUE(has(r.out.substr(second), "count=6 selected=3 text=LPT3")) << r.out;
  EXPECT_TRUE(has(r.out.substr(second), "count=2 selected=2 text=Wide plotter")) << r.out;
}

TEST(Print, WithoutAQueueOnlyRawTextIsOffered) {
  licence();
  // Set but empty and not set at all must look the same: formatted print disabled, the ports in
  // the list and no preview.
  for (const char *printers : {"", (const char *)nullptr}) {
    ZypRun r = zyp(std::string(kOpenDialog) +
                    "dialog print 8804\ndialog print 8805\ndialog print 8807\ndialog print 8811\n"
                    "dialog close\ndialog gone 8800\nquit\n",
                printers);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.out, "item 8804 enabled=0")) << r.out;
    EXPECT_TRUE(has(r.out, "item 8805 enabled=1 shown=1 checked=1")) << r.out;
    EXPECT_TRUE(has(r.out, "count=6 selected=1 text=LPT1")) << r.out;
    EXPECT_TRUE(has(r.out, "item 8811 enabled=0")) << r.out;
  }
}

TEST(Print, RawTextOfTheFileAndOfTheMarkGoesToThePortFile) {
  std::string text = licence();
  writeFile(cwd() + "/mark.rex", "call KtkSetSelection 4, 6, 1, 1, 0, KtkQueryFileID()\n");
  ZypRun r = zyp(std::string(kOpenDialog) +
              "dialog press 8805\ndialog select 8807 \"#2\"\n"
              "watch on\n"
              "dialog press 1\ndialog gone 8800\nprint result 8800\nwait\n"
              "rexx mark.rex\ncommand \"PRINTDLG M\"\ndialog wait 8800\ndialog print 8810\n"
              "dialog select 8807 \"#3\"\ndialog press 1\ndialog gone 8800\nprint result 8800\nwait\n"
              "print name\nprint windows\nquit\n");
  // watch comes with another part; without it the lines are the same
  if (has(r.err, "unknown")) {
    // The whole script runs again without "watch on" and r is replaced, so the checks behind the
    // branch hold for either run. Only a run that knows watch can show the commands, which is why
    // they are looked for in the else branch.
    r = zyp(std::string(kOpenDialog) +
            "dialog press 8805\ndialog select 8807 \"#2\"\n"
            "dialog press 1\ndialog gone 8800\nprint result 8800\nwait\n"
            "rexx mark.rex\ncommand \"PRINTDLG M\"\ndialog wait 8800\ndialog print 8810\n"
            "dialog select 8807 \"#3\"\ndialog press 1\ndialog gone 8800\nprint result 8800\nwait\n"
            "print name\nprint windows\nquit\n");
  } else {
    EXPECT_TRUE(has(r.out, "command 1 PRINTFILE LPT2\n")) << r.out;
    EXPECT_TRUE(has(r.out, "command 1 PRINT LPT3\n")) << r.out;
  }
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(count(r.out, "result 8800 1\n"), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "text=Marked area\n")) << r.out;
  EXPECT_TRUE(has(r.out, "windows 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "gpl.txt\n")) << r.out;
  // The file reaches the port byte for byte with its LF line ends, while the marked lines, 4 to 6
  // of the text, each get CR and LF.
  EXPECT_EQ(readFile(cwd() + "/LPT2"), text);
  std::vector<std::string> all = lines(text);
  EXPECT_EQ(readFile(cwd() + "/LPT3"), all[3] + "\r\n" + all[4] + "\r\n" + all[5] + "\r\n");
  EXPECT_EQ(readFile(cwd() + "/gpl.txt"), text);
}

TEST(Print, TheEngineEndsAFormattedPrintAndThePreviewAtOnce) {
  licence();
  // The counts below are taken from the whole log, so lines from an earlier run must not be in it.
  unlink((cwd() + "/zyp.log").c_str());
  // There is no job word here, so the engine itself answers, first for the preview (8811) and then
  // for the print. Both end with an error in the log, which shows in the dialog only as result 0:
  // no alarm is raised and no page selection is left in 8810.
  ZypRun r = zyp(std::string(kOpenDialog) +
              "dialog press 8811\nwait\ndialog print 8810\n"
              "dialog press 1\ndialog gone 8800\nprint result 8800\nprint alarms\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out, "result 8800 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 8810 enabled=1 shown=1 checked=0 text=\n")) << r.out;
  EXPECT_TRUE(has(r.out, "alarms 0\n")) << r.out;
  std::string log = readFile(cwd() + "/zyp.log");
  EXPECT_EQ(count(log, "printer 2 error 0x"), 2u) << log;   // the preview's and the print's
  EXPECT_EQ(count(log, "refused"), 0u) << log;
}

TEST(Print, AJobRunsUntilItIsDoneOrAborted) {
  licence();
  // The first job stops at 30 and stays running, so the dialog can be tried meanwhile: Esc and
  // Close do nothing, and button 8812 ends the job with result 0. The second job reaches 100 and
  // gives 1, the third fails and gives 0.
  ZypRun r = zyp(std::string(kOpenDialog) +
              "job show progress 30\ndialog press 1\nwait\n"
              "dialog print 8812\ndialog print 8801\ndialog print 1\ndialog print 8804\n"
              // Cancel and Close are refused while it runs
              "dialog key 8812 Esc\ndialog close\nwait\ndialog print 8812\n"
              "dialog press 8812\ndialog gone 8800\nprint result 8800\n"
              "command \"PRINTDLG\"\ndialog wait 8800\n"
              "job progress 50 progress 100\ndialog press 1\ndialog gone 8800\nprint result 8800\n"
              "command \"PRINTDLG\"\ndialog wait 8800\n"
              "job fail\ndialog press 1\ndialog gone 8800\nprint result 8800\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const char *line : {"item 8812 enabled=1 shown=1", "item 8801 enabled=1 shown=1",
                           "item 1 enabled=0", "item 8804 enabled=0"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  // Once before and once after Esc and Close: the second one proves that the dialog is still there
  // with its job.
  EXPECT_EQ(count(r.out, "item 8812 enabled=1 shown=1"), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "result 8800 0\nresult 8800 1\nresult 8800 0\n")) << r.out;
  std::vector<uint8_t> job = hexBytes(r.out, "job");
  ASSERT_EQ(job.size(), 88u) << r.out;
  EXPECT_EQ(job[0], 88);
  EXPECT_EQ(u32(job, 84), 1u);   // running while it is handed over
  EXPECT_EQ(u32(job, 24), 0u);   // no preview
  // Millimetres become 1/1440 inch: 25.4 mm are 1440 units, and both are taken ten times to stay
  // in whole numbers. 210 mm give 3024000 / 254 = 11905, with the rest cut off, and 297 mm give
  // 16837.
  EXPECT_EQ(u32(job, 40), 210u * 14400 / 254);
  EXPECT_EQ(u32(job, 44), 297u * 14400 / 254);
  EXPECT_EQ(u32(job, 64), 720u);
  EXPECT_NE(u32(job, 28), 0u);   // driver data
}

/* The white page of a preview snapshot: its width and height, measured
 * along the middle row and along the column just inside its left edge. */
bool pageSize(const std::string &png, int &w, int &h) {
  arvos_gpi::Raster r;
  if (!arvos_gpi::readPng(png, r)) return false;
  const int my = r.height() / 2;
  int x0 = -1, x1 = -1;
  // Only the first and the last white point of the row count, so text printed on the page between
  // them does no harm. The whole value is compared, with no mask for the top byte.
  for (int x = 0; x < r.width(); x++)
    if (r.get(x, my) == 0xFFFFFF) {
      if (x0 < 0) x0 = x;
      x1 = x;
    }
  // No white in the middle row means that no page was found; w and h are then left as they were.
  if (x0 < 0) return false;
  // Both walks start in the middle row and stop at the first point that is not white. The column
  // lies one point inside the left edge, in the page's margin, so the text does not stop them
  // early.
  int y0 = my, y1 = my;
  while (y0 > 0 && r.get(x0 + 1, y0 - 1) == 0xFFFFFF) y0--;
  while (y1 + 1 < r.height() && r.get(x0 + 1, y1 + 1) == 0xFFFFFF) y1++;
  // Both ends belong to the page: white from 10 to 19 is 10 points wide.
  w = x1 - x0 + 1;
  h = y1 - y0 + 1;
  return true;
}

TEST(Print, APreviewPagesThroughItsPictures) {
  licence();
  // Each page word gives the first and last line of a page. PageUp on page 1 and PageDown on page
  // 3 each add one alarm. 8841 takes page 2 out, and paging forth and back must not put it in
  // again; the print that follows is handed the list with 1, 0, 1 as the last numbers of its
  // lines.
  ZypRun r = zyp(std::string(kOpenDialog) +
              "job show page 1 60 page 61 120 page 121 180 done\ndialog press 8811\n"
              "dialog wait 8840\nwait\n"
              "dialog print 8842\ndialog print 8846\ndialog print 8843\ndialog print 8844\n"
              "dialog print 8845\ndialog print 8841\n"
              "dialog snapshot page1.png\n"
              "dialog key 8841 PageUp\nprint alarms\n"
              "dialog press 8844\ndialog print 8842\ndialog print 8846\n"
              "dialog press 8841\ndialog print 8841\ndialog snapshot page2.png\n"
              "dialog press 8844\ndialog print 8844\ndialog key 8841 PageDown\nprint alarms\n"
              "dialog press 8843\ndialog print 8841\ndialog print 8842\n"
              "dialog close\ndialog gone 8840\ndialog print 8810\n"
              "job show fail\ndialog press 1\ndialog gone 8800\n"
              // landscape: the whole width, centred
              "command \"PRINTDLG\"\ndialog wait 8800\ndialog select 8807 \"#2\"\n"
              "job page 1 30 done\ndialog press 8811\ndialog wait 8840\nwait\n"
              "dialog snapshot wide.png\ndialog close\ndialog gone 8840\ndialog print 8810\n"
              "dialog close\ndialog gone 8800\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const char *line :
       {"item 8842 enabled=1 shown=1 checked=0 text=Page 1  (of 3)\n",
        "item 8846 enabled=1 shown=1 checked=0 text=Lines  1 to 60  (of 180)\n",
        "item 8843 enabled=0", "item 8844 enabled=1", "item 8845 enabled=1 shown=0",
        "item 8841 enabled=1 shown=1 checked=1", "alarms 1\n",
        "text=Page 2  (of 3)\n", "text=Lines  61 to 120  (of 180)\n",
        "item 8841 enabled=1 shown=1 checked=0", "alarms 2\n",
        "text=Selected pages\n", "pages 3\n", "pages [1] 1 60 1\n", "pages [2] 61 120 0\n",
        "pages [3] 121 180 1\n"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  // all pages kept for printing: the list is dropped again
  EXPECT_TRUE(has(r.out, "item 8810 enabled=1 shown=1 checked=0 text=\n")) << r.out;
  int w = 0, h = 0;
  ASSERT_TRUE(pageSize(cwd() + "/page1.png", w, h));
  // The pictures are measured in whole points, so the ratio is met only roughly: 210 / 297 is
  // about 0.71 here, and 420 / 297 about 1.41 for the wide page, which is given a little more
  // room.
  EXPECT_NEAR((double)w / h, 210.0 / 297, 0.03) << w << " x " << h;
  ASSERT_TRUE(pageSize(cwd() + "/wide.png", w, h));
  EXPECT_NEAR((double)w / h, 420.0 / 297, 0.05) << w << " x " << h;
  // the pictures differ from page to page
  EXPECT_NE(readFile(cwd() + "/page1.png"), readFile(cwd() + "/page2.png"));
}

TEST(Print, ADamagedStoredValueEndsItsTextsInsideTheirFields) {
  licence();
  // the library's profile ZYP.INI with a value of 244 letters and no NUL
  std::string value;
  // %41 stands for one letter A in the profile, so the value fills all 244 bytes of the options
  // block and no text in it has an end of its own.
  for (int i = 0; i < 244; i++) value += "%41";
  writeFile(cwd() + "/profiles/ZYP.INI",
            "#ARVOS-PROFILE 1\n[ZYP]\nPRINT_OPTS=" + value + "\n");
  mkdir((cwd() + "/profiles").c_str(), 0700);
  writeFile(cwd() + "/profiles/ZYP.INI",
            "#ARVOS-PROFILE 1\n[ZYP]\nPRINT_OPTS=" + value + "\n");
  ZypRun r = zyp(std::string(kOpenDialog) +
              "dialog press 8805\ndialog press 8804\n"
              "dialog press 8808\ndialog wait 8820\ndialog press 8827\ndialog wait 8850\n"
              "dialog print 8864\ndialog print 8865\ndialog print 8852\n"
              "dialog close\ndialog gone 8850\ndialog close\ndialog gone 8820\n"
              "job show fail\ndialog press 1\ndialog gone 8800\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::string a39(39, 'A');
  EXPECT_TRUE(has(r.out, "item 8864 enabled=1 shown=1 checked=0 text=" + a39 + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "item 8865 enabled=1 shown=1 checked=0 text=" + a39 + "\n")) << r.out;
  std::vector<uint8_t> o = hexBytes(r.out, "options");
  ASSERT_EQ(o.size(), 244u) << r.out;
  // no queue of that name: the first is taken
  EXPECT_EQ(std::string((const char *)o.data()), "Laser");
  // These are the last bytes of the two text fields, 164 to 203 and 204 to 243. With 40 bytes each
  // and a NUL at the end, 39 letters are left to show.
  EXPECT_EQ(o[163 + 40], 0);
  EXPECT_EQ(o[243], 0);
}

}  // namespace
