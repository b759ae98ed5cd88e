// The settings pages' helpers on their own: the commands SendSetConfig
// sends (a long path whole, nothing to window 0), the texts of the error
// boxes, the directory question (yes makes it, no and a failing make give
// 0), and the checks of the Tabs and Margins fields.
#include <stdio.h>
#include <sys/stat.h>

#include "dialogs/settings.h"
#include "dialogs_fixture.h"
#include "gx_res.h"

namespace {

// Each test calls one helper through KRES and judges it by its effects: the messages in the
// Recorder log, the last message box's caption, text and style, or the directories that stat
// finds. A box takes its answer from a queue, so the answer is queued before the call that shows
// the box. The field checks run over tables of accepted and refused texts, with the limits on both
// sides.
class SettingsHelpers : public DialogsTest {};

TEST_F(SettingsHelpers, SendSetConfigSendsTheWholeCommandAndNothingToNoWindow) {
  HWND edit = recorder();
  // With "C:\" in front the path has 203 characters, and the 14 of "SETCONFIG 9 1 " bring the
  // command to 217, well past the short form.
  std::string path(200, 'p');
  path = "C:\\" + path;
  // The last argument comes before the value in the text: setting 9 with flag 1 starts the command
  // "9 1".
  EXPECT_EQ(KRES(SendSetConfig)(edit, 9, path.c_str(), 1), 1u);
  EXPECT_EQ(KRES(SendSetConfig)(edit, 3, "5 10 20", 0), 1u);
  ASSERT_EQ(Recorder::log().size(), 2u);
  // past 127 characters the command is not cut: it goes over as a block
  EXPECT_EQ(Recorder::log()[0].text, "SETCONFIG 9 1 " + path);
  // Bit 0 of mp2 marks the long form; the short command has mp2 0 altogether.
  EXPECT_EQ(Recorder::log()[0].mp2 & 1, 1u);
  EXPECT_EQ(Recorder::log()[1].text, "SETCONFIG 3 0 5 10 20");
  EXPECT_EQ(Recorder::log()[1].mp2, 0u) << "a short command is copied by the window";

  // Emptied here so that the last check speaks only of the two calls to no window.
  Recorder::log().clear();
  EXPECT_EQ(KRES(SendSetConfig)(0, 9, path.c_str(), 1), 0u);
  HWND gone = recorder();
  WinDestroyWindow(gone);
  // The handle is already destroyed, so it leaves the fixture's list; pop_back fits only because
  // this window was the last one made.
  made.pop_back();
  EXPECT_EQ(KRES(SendSetConfig)(gone, 2, "5", 0), 0u);
  EXPECT_TRUE(Recorder::log().empty());
}

TEST_F(SettingsHelpers, ConfigErrorBoxesNameTheSettingAndTheKind) {
  struct Case {
    // The setting alone picks the caption and the kind alone picks the text: 11 with kind 1 gives
    // the dictionary caption over the range text.
    ULONG setting, kind;
    const char *title, *text;
  } cases[] = {
      {2, 0, " Autosave ", " Invalid Entry . See Help for details."},
      {3, 0, " Tab String ", " Invalid Entry . See Help for details."},
      {9, 3, " Autosave Path", " Must Specify File Name . See Help for details."},
      {10, 100, " Temp File Path", " Invalid Directory Name. See Help for details."},
      {11, 1, " Dictionary File ", " Number out of Range . See Help for details."},
      {12, 0, " Addenda File ", " Invalid Entry . See Help for details."},
      {100, 0, " Unable to open Configuration file ", " Invalid Entry . See Help for details."},
      {1001, 1, " Left Margin ", " Number out of Range . See Help for details."},
      {1002, 0, " Right Margin ", " Invalid Entry . See Help for details."},
      {1003, 1, " Paragraph Margin ", " Number out of Range . See Help for details."},
  };
  for (const Case &c : cases) {
    GxDrvQueueMessageBoxAnswer(MBID_OK);
    EXPECT_EQ(KRES(ShowConfigError)(hab, c.setting, c.kind), (ULONG)MBID_OK);
    // Fresh buffers in each round keep the previous case's texts from passing for this one's.
    char caption[300] = {}, text[600] = {};
    ULONG style = 0;
    GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, &style);
    EXPECT_STREQ(caption, c.title) << c.setting;
    EXPECT_STREQ(text, c.text) << c.setting << " " << c.kind;
    // The whole style is compared, so an additional flag fails as much as a lacking one.
    EXPECT_EQ(style, MB_OK | MB_WARNING | MB_SYSTEMMODAL | MB_MOVEABLE);
  }
}

TEST_F(SettingsHelpers, AskCreateDirectoryMakesItOnYesOnly) {
  std::string base = dir + "/made";
  std::string deep = base + "/one/two";   /* parents made too, cut at '/' */
  // No comes first, while nothing exists yet; after the Yes below, a missing directory could no
  // longer be shown.
  GxDrvQueueMessageBoxAnswer(MBID_NO);
  EXPECT_EQ(KRES(AskCreateDirectory)(hab, 9, deep.c_str()), 0u);
  struct stat st;
  // The topmost new directory is looked for, not the deepest, so even a partly made path would be
  // noticed.
  EXPECT_NE(stat(base.c_str(), &st), 0) << "No makes nothing";
  char caption[300] = {}, text[600] = {};
  ULONG style = 0;
  GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, &style);
  EXPECT_STREQ(caption, " Autosave Path");
  EXPECT_EQ(std::string(text), deep + " Doesn't exist! Create The Directory?");
  EXPECT_EQ(style, MB_YESNO | MB_WARNING | MB_MOVEABLE);

  GxDrvQueueMessageBoxAnswer(MBID_YES);
  EXPECT_EQ(KRES(AskCreateDirectory)(hab, 10, deep.c_str()), 1u);
  EXPECT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // below a plain file nothing can be made
  FILE *f = fopen((dir + "/plain").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  // The parent is a regular file, so making a directory under it fails whatever rights the test
  // runs with.
  std::string bad = dir + "/plain/sub";
  GxDrvQueueMessageBoxAnswer(MBID_YES);
  EXPECT_EQ(KRES(AskCreateDirectory)(hab, 10, bad.c_str()), 0u);
  EXPECT_NE(stat(bad.c_str(), &st), 0);
}

TEST_F(SettingsHelpers, TabsTextsAreRisingNumbersFrom1To255) {
  // Each number must exceed the one before: "5 10 20" passes, "5 5" and "10 5" do not. 255 is the
  // last value taken, and blanks around numbers do not matter.
  struct Case {
    const char *text;
    ULONG valid;
  } cases[] = {{"8", 1},   {"5 10 20", 1}, {" 5  10 ", 1}, {"255", 1}, {"10 5", 0},
               {"5 5", 0}, {"0", 0},       {"256", 0},     {"8a", 0},  {"", 0},
               {"   ", 0}, {"-3", 0},      {"1000000", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(KRES(kres_tabsValid)(c.text), c.valid) << "'" << c.text << "'";
}

TEST_F(SettingsHelpers, AMarginFieldIsANumberWithBlanksOnlyAroundIt) {
  // Success is this value, apart from the CFGERR codes, so one return value carries both the
  // verdict and the kind of error. An empty field is CFGERR_INVALID, but a single blank is already
  // CFGERR_RANGE.
  const ULONG ok = 0xFFFFFFFFu;
  struct Case {
    const char *text;
    ULONG kind;
    uint32_t value;
  } cases[] = {{"1", ok, 1},         {"1599", ok, 1599}, {" 79", ok, 79}, {"79 ", ok, 79},
               {"", CFGERR_INVALID, 0}, {"0", CFGERR_RANGE, 0}, {"1600", CFGERR_RANGE, 0},
               {"1 2", CFGERR_RANGE, 0},  // two numbers in one field
               {"7 9", CFGERR_RANGE, 0},    {" ", CFGERR_RANGE, 0},  {"1a", CFGERR_RANGE, 0},
               {"-1", CFGERR_RANGE, 0}};
  for (const Case &c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(KRES(kres_marginField)(c.text, &v), c.kind) << "'" << c.text << "'";
    // The number is compared only on success; what a refused text leaves in v is not laid down
    // here.
    if (c.kind == ok) EXPECT_EQ(v, c.value) << "'" << c.text << "'";
  }
}

}  // namespace
