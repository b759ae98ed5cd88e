// The font table, the logical font of a slot and the font texts read back.
// Tests that need another font set run this program again as a child with
// ARVOS_FONTS set (the set is read once per process); those are the
// disabled ones, run only so.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs_fixture.h"
#include "gx_dlg.h"
#include "font_model.h"

// Checks how the font table is built, how font texts are written and parsed, how logical fonts are
// made from slots, and how the Style dialog takes a font answer. Tests on the default font set
// work in this process through Table, which builds the table on a memory presentation space and
// frees it again. Tests on other font sets go through runFor, which starts this program again with
// a chosen ARVOS_FONTS and runs one disabled test there. Parent and child share nothing but files
// in the working directory and the exit status. inChild keeps each side's tests from running in
// the other's process.
extern char **environ;

namespace {

// A presentation space on a memory device context, enough to query and create fonts without a
// window. The space is destroyed before the device context it is associated with.
struct MemPs {
  HDC dc = 0;
  HPS ps = 0;
  MemPs() {
    dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    ps = GpiCreatePS(0, dc, &sz, PU_PELS | GPIA_ASSOC);
  }
  ~MemPs() {
    GpiDestroyPS(ps);
    DevCloseDC(dc);
  }
};

// Owns one enumerated table for the length of a test. The destructor's body frees the table while
// mp is still alive, because members are destroyed after the body has run.
struct Table {
  StyleDlgData d{};
  MemPs mp;
  uint32_t built = 0;
  Table() { built = KRES(EnumerateFonts)(testHab(), mp.ps, &d); }
  ~Table() { KRES(FreeFontTable)(&d); }
  // Searches by display name, which tells "Unifont" from "Unifont Bitmap" where the face name is
  // the same. Returns -1 when nothing matches, so callers check the index before using it.
  int find(const char *display) const {
    for (int i = 0; i < d.familyCount; i++)
      if (!strcmp(d.families[i]->displayName, display)) return i;
    return -1;
  }
};

// Keeps empty parts, so n dots give n + 1 parts: "Mono.DD100HH16WW8BB.32.15.1" gives five.
std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t dot = s.find('.', at);
    // After the last dot the count passed is npos, which takes the rest of the string.
    parts.push_back(s.substr(at, dot == std::string::npos ? dot : dot - at));
    if (dot == std::string::npos) return parts;
    at = dot + 1;
  }
}

/* Every family and slot written in the stored form reads back to itself. */
void expectStoredFormsReadBack(Table &t) {
  for (int fi = 0; fi < t.d.familyCount; fi++) {
    const FontFamily &f = *t.d.families[fi];
    // Slots are filled from the front, so the first zero size ends the family.
    for (int s = 0; s < FONT_SLOTS && f.sizes[s]; s++) {
      char text[300];
      // The 0 after the slot asks for the slot's own size instead of an override.
      ASSERT_GT(KRES(FormatStoredFont)(&t.d, fi, s, 0, 32, 15, 1, text, sizeof text), 0u);
      auto parts = split(text);
      ASSERT_EQ(parts.size(), 5u) << text;
      // Saved before parsing, because ParseFontSpec can write a size into the table; the last
      // check shows that this slot kept its value.
      uint32_t size = f.sizes[s];
      // The size part goes first and the face second, the reverse of the stored text. The request
      // holds pointers into parts, which therefore has to outlive it.
      FontSpecRequest r{parts[1].c_str(), parts[0].c_str(), t.mp.ps, &t.d, 0, 0, 0, 0, 0};
      ASSERT_EQ(KRES(ParseFontSpec)(&r), 1u) << text;
      // familySlot packs the family into the low 16 bits and the slot into the high 16: family 2,
      // slot 1 is 0x00010002.
      EXPECT_EQ(r.familySlot & 0xFFFF, uint32_t(fi)) << text;
      EXPECT_EQ(r.familySlot >> 16, uint32_t(s)) << text;
      EXPECT_EQ(r.outline, f.outline) << text;
      EXPECT_EQ(r.custom, s == FONT_CUSTOM_SLOT ? 1u : 0u) << text;
      EXPECT_EQ(t.d.families[fi]->sizes[s], size) << text;
    }
  }
}

/* Runs this program's test `name` as a child with ARVOS_FONTS = fonts;
 * its exit status (0 passed). */
int runChild(const std::string &name, const std::string &fonts) {
  // The filter names a single test of the disabled suite, so the child runs nothing else.
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=DISABLED_FontTableChild." + name;
  std::vector<std::string> env;
  // Inherited settings are dropped first, so the values appended below are the only ones the child
  // sees. The numbers are the lengths of the prefixes compared.
  for (char **e = environ; *e; e++)
    if (strncmp(*e, "ARVOS_FONTS=", 12) && strncmp(*e, "WOLQ_FONT_", 10) &&
        strncmp(*e, "ARVOS_FONT_CACHE=", 17))
      env.push_back(*e);
  env.push_back("ARVOS_FONTS=" + fonts);
  env.push_back("WOLQ_FONT_CHILD=1");
  env.push_back("ARVOS_FONT_CACHE=" + cwd() + "/cache");
  env.push_back("WOLQ_FONT_OUT=" + cwd());
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char *> envp, argv{&exe[0], &filter[0], &disabled[0], nullptr};
  // These pointers refer into the strings of env, so env must not change from here until the
  // spawn.
  for (std::string &s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  char self[4096];
  // readlink adds no terminator; one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  pid_t pid;
  // posix_spawn returns an error number, not -1, so anything but 0 is a failure.
  if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128. Like the -1 for a child that could not be started, this
  // is not 0 and fails the parent's check.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The variable is set by runChild. Parent tests skip when it is present, so a child cannot start
// children of its own; the child tests skip when it is absent.
bool inChild() { return getenv("WOLQ_FONT_CHILD") != nullptr; }

/* Where a child leaves what its parent reads. */
std::string childOut(const char *name) {
  const char *d = getenv("WOLQ_FONT_OUT");
  return std::string(d ? d : ".") + "/" + name;
}

// True for directories as well as files, which the check on the font directory relies on.
bool exists(const char *p) {
  struct stat st;
  return stat(p, &st) == 0;
}

}  // namespace

TEST(FontTable, FixedSetAgreesWithTheModel) {
  if (inChild()) GTEST_SKIP();
  Table t;
  ASSERT_EQ(t.built, 1u);
  // 96 is the resolution that proportional bitmap fonts must have to enter the model.
  auto model = modelTable(platformFonts(t.mp.ps), 96);
  // Comparing the descriptions as text makes a failure print both tables in full.
  EXPECT_EQ(describe(libraryTable(t.d)), describe(model));
  // The family pointers end with a null one after the last counted entry.
  ASSERT_EQ(t.d.families[t.d.familyCount], nullptr);
  /* the faces in byte order; the 9 x 17 cell of "System Monospaced" 10 */
  int mono = t.find("System Monospaced");
  ASSERT_GE(mono, 0);
  const FontFamily &m = *t.d.families[mono];
  EXPECT_EQ(m.fixed, 1u);
  EXPECT_EQ(m.outline, 0u);
  EXPECT_EQ(m.heights[1], 17u);
  EXPECT_EQ(m.widths[1], 9u);
  EXPECT_EQ(m.sizes[1], 100u);
  int sans = t.find("Outline Sans");
  ASSERT_GE(sans, 0);
  EXPECT_LT(sans, mono);
  // The nine standard sizes fill slots 0 to 8, and the zero in slot 9 ends the list until a custom
  // size is put there.
  EXPECT_EQ(t.d.families[sans]->sizes[8], 720u);
  EXPECT_EQ(t.d.families[sans]->sizes[9], 0u);
  // Strictly ascending, so in this font set no face appears as both an outline and a bitmap
  // family.
  for (int i = 1; i < t.d.familyCount; i++)
    EXPECT_LT(strcmp(t.d.families[i - 1]->faceName, t.d.families[i]->faceName), 0);
}

TEST(FontTable, SizePartsReadAsThePartSays) {
  if (inChild()) GTEST_SKIP();
  Table t;
  // Each row gives a size part and the numbers expected from it. A bare "12" is points and becomes
  // 120 tenths, "D120" gives no size although "xD120" does, and missing digits after a tag read as
  // 0.
  struct Case {
    const char *part;
    uint32_t size, height, width;
  } cases[] = {
      {"DD120HH16WW8BB", 120, 16, 8}, {"12", 120, 0, 0},    {"D120", 0, 0, 0},
      {"xD120", 120, 0, 0},           {"DD90HHWW", 90, 0, 0}, {"DD100HH0WW0", 100, 0, 0},
      {"xDHx", 0, 0, 0},
  };
  for (const Case &c : cases) {
    FontSpecRequest r{c.part, "Outline Sans", t.mp.ps, &t.d, 0, 0, 0, 0, 0};
    ASSERT_EQ(KRES(ParseFontSpec)(&r), 1u) << c.part;
    EXPECT_EQ(r.size, c.size) << c.part;
    // heightWidth holds the height in the high 16 bits and the width in the low 16, so a 16 by 8
    // cell is 0x00100008.
    EXPECT_EQ(r.heightWidth >> 16, c.height) << c.part;
    EXPECT_EQ(r.heightWidth & 0xFFFF, c.width) << c.part;
  }
}

TEST(FontTable, SizeOutsideTheStandardSizesGoesIntoSlotNine) {
  if (inChild()) GTEST_SKIP();
  Table t;
  int sans = t.find("Outline Sans");
  ASSERT_GE(sans, 0);
  // 130 is not among the standard sizes 90, 120, 140 and so on, so the request has to use the
  // custom slot.
  FontSpecRequest r{"DD130HH0WW0", "Outline Sans", t.mp.ps, &t.d, 0, 0, 0, 0, 0};
  ASSERT_EQ(KRES(ParseFontSpec)(&r), 1u);
  EXPECT_EQ(r.familySlot, uint32_t(sans) | (9u << 16));
  EXPECT_EQ(r.custom, 1u);
  EXPECT_EQ(r.outline, 1u);
  // Parsing changes the table itself: the custom size is now stored in the family.
  EXPECT_EQ(t.d.families[sans]->sizes[9], 130u);
  /* a standard size is found where it is */
  FontSpecRequest s{"DD240HH0WW0", "Outline Sans", t.mp.ps, &t.d, 0, 0, 0, 0, 0};
  ASSERT_EQ(KRES(ParseFontSpec)(&s), 1u);
  // 240 is the fifth standard size, hence slot 4, and nothing is marked custom.
  EXPECT_EQ(s.familySlot, uint32_t(sans) | (4u << 16));
  EXPECT_EQ(s.custom, 0u);
  /* the old stored form's bare size is points */
  FontSpecRequest o{"12", "Outline Sans", t.mp.ps, &t.d, 0, 0, 0, 0, 0};
  ASSERT_EQ(KRES(ParseFontSpec)(&o), 1u);
  // 12 points are 120 tenths, the second standard size, hence slot 1.
  EXPECT_EQ(o.familySlot, uint32_t(sans) | (1u << 16));
}

TEST(FontTable, FailureWritesNothing) {
  if (inChild()) GTEST_SKIP();
  Table t;
  int sans = t.find("Outline Sans");
  ASSERT_GE(sans, 0);
  // The requests start with these marker values in their result fields, so any write by a failed
  // parse shows up.
  auto untouched = [](const FontSpecRequest &r) {
    return r.familySlot == 0xAAAAu && r.heightWidth == 0xBBBBu && r.outline == 7 && r.size == 8 &&
           r.custom == 9;
  };
  /* a face the platform does not know */
  FontSpecRequest r{"DD120HH0WW0", "No Such Face", t.mp.ps, &t.d, 0xAAAA, 0xBBBB, 7, 8, 9};
  EXPECT_EQ(KRES(ParseFontSpec)(&r), 0u);
  EXPECT_TRUE(untouched(r));
  /* a face the platform has but no family of its kind: family 0 keeps its
   * slots and nothing else is shown */
  strcpy(t.d.families[sans]->faceName, "Renamed");
  // Family 0 is copied because a failed search must not leave the requested 130 in its custom
  // slot.
  uint32_t before[FONT_SLOTS];
  memcpy(before, t.d.families[0]->sizes, sizeof before);
  FontSpecRequest q{"DD130HH0WW0", "Outline Sans", t.mp.ps, &t.d, 0xAAAA, 0xBBBB, 7, 8, 9};
  EXPECT_EQ(KRES(ParseFontSpec)(&q), 0u);
  EXPECT_TRUE(untouched(q));
  EXPECT_EQ(memcmp(before, t.d.families[0]->sizes, sizeof before), 0);
  /* an empty table */
  StyleDlgData empty{};
  FontSpecRequest e{"DD120HH0WW0", "Outline Mono", t.mp.ps, &empty, 0xAAAA, 0xBBBB, 7, 8, 9};
  EXPECT_EQ(KRES(ParseFontSpec)(&e), 0u);
  EXPECT_TRUE(untouched(e));
  // The second form of an empty table: first the family array is null, now it exists but holds
  // only the ending null. The request e points at empty, so it sees the change, and its markers
  // are still in place from the first failure.
  FontFamily *none[1] = {nullptr};
  empty.families = none;
  EXPECT_EQ(KRES(ParseFontSpec)(&e), 0u);
  EXPECT_TRUE(untouched(e));
}

TEST(FontTable, SampleFontOnlyForSlotsOfTheTable) {
  if (inChild()) GTEST_SKIP();
  Table t;
  ASSERT_GT(t.d.familyCount, 0);
  int last = t.d.familyCount - 1;
  // The cases lie on both sides of each limit: slots 0 and 23 are accepted while -1 and 24 are
  // not, and families run from 0 to last.
  struct Case {
    LONG family, slot;
    bool made;
  } cases[] = {{0, 0, true},     {last, 0, true},   {0, 23, true},
               {0, -1, false},   {-1, 0, false},    {0, 24, false},
               {last + 1, 0, false}, {0, 0x7FFF, false}, {-32768, -1, false}};
  for (const Case &c : cases) {
    LONG r = KRES(CreateSampleFont)(t.mp.ps, 1, c.family, c.slot, 0x20, &t.d);
    EXPECT_EQ(r > 0, c.made) << c.family << "/" << c.slot;
    if (r > 0) {
      // 56 is the size of the FATTRS structure in bytes.
      EXPECT_EQ(t.d.fattrs.recordLength, 56u);
      EXPECT_EQ(t.d.fattrs.selection, 0x20u);
      EXPECT_STREQ(t.d.fattrs.faceName, t.d.families[c.family]->faceName);
      // Frees set id 1, so that the next case can create its font under the same id.
      EXPECT_TRUE(GpiDeleteSetId(t.mp.ps, 1));
    }
  }
  // With no families even family 0, slot 0 is out of range, and the result is 0.
  StyleDlgData empty{};
  EXPECT_EQ(KRES(CreateSampleFont)(t.mp.ps, 1, 0, 0, 0, &empty), 0);
}

TEST(FontTable, SampleFontOfEachKind) {
  if (inChild()) GTEST_SKIP();
  Table t;
  int mono = t.find("System Monospaced"), sans = t.find("Outline Sans"),
      prop = t.find("System Proportional");
  ASSERT_TRUE(mono >= 0 && sans >= 0 && prop >= 0);
  // A fixed font is asked for by its cell: match stays 0 and slot 1's height of 17 and width of 9
  // go into the request.
  ASSERT_GT(KRES(CreateSampleFont)(t.mp.ps, 1, mono, 1, 0, &t.d), 0);
  EXPECT_EQ(t.d.fattrs.match, 0);
  EXPECT_EQ(t.d.fattrs.maxBaselineExtent, 17);
  EXPECT_EQ(t.d.fattrs.averageCharWidth, 9);
  // Selecting the font and querying its metrics shows what the platform really chose, not just
  // what was asked for.
  ASSERT_TRUE(GpiSetCharSet(t.mp.ps, 1));
  FONTMETRICS fm;
  ASSERT_TRUE(GpiQueryFontMetrics(t.mp.ps, sizeof fm, &fm));
  EXPECT_STREQ(fm.faceName, "System Monospaced");
  EXPECT_EQ(fm.maxBaselineExtent, 17);
  // Goes back to the default font first, since a set id that is still selected cannot be deleted.
  GpiSetCharSet(t.mp.ps, 0);
  GpiDeleteSetId(t.mp.ps, 1);
  ASSERT_GT(KRES(CreateSampleFont)(t.mp.ps, 2, sans, 0, 0, &t.d), 0);
  EXPECT_EQ(t.d.fattrs.fontUse, FATTR_FONTUSE_OUTLINE | FATTR_FONTUSE_TRANSFORMABLE);
  // Outline and proportional fonts are requested by the match number kept with the slot, unlike
  // the fixed one above.
  EXPECT_EQ(t.d.fattrs.match, t.d.families[sans]->match[0]);
  GpiDeleteSetId(t.mp.ps, 2);
  ASSERT_GT(KRES(CreateSampleFont)(t.mp.ps, 3, prop, 2, 0, &t.d), 0);
  EXPECT_EQ(t.d.fattrs.match, t.d.families[prop]->match[2]);
  EXPECT_EQ(t.d.fattrs.fontUse, 0u);
  GpiDeleteSetId(t.mp.ps, 3);
}

TEST(FontTable, EveryFamilyAndSlotReadsBack) {
  if (inChild()) GTEST_SKIP();
  Table t;
  expectStoredFormsReadBack(t);
}

TEST(FontTexts, WrittenInTheirForms) {
  if (inChild()) GTEST_SKIP();
  // The table is put together by hand, so the expected texts do not depend on the platform's
  // fonts. Its families live on the stack and are not passed to FreeFontTable.
  FontFamily mono{}, outline{};
  strcpy(mono.faceName, "Mono");
  mono.sizes[0] = 100;
  mono.heights[0] = 16;
  mono.widths[0] = 8;
  mono.fixed = 1;
  strcpy(outline.faceName, "Mono");
  outline.outline = 1;
  outline.fixed = 1;
  outline.sizes[1] = 120;
  outline.heights[1] = 99;   /* an outline family writes no cell */
  FontFamily *table[] = {&mono, &outline, nullptr};
  StyleDlgData d{};
  d.families = table;
  d.familyCount = 2;
  char out[300];
  EXPECT_GT(KRES(FormatStoredFont)(&d, 0, 0, 0, 32, 15, 1, out, sizeof out), 0u);
  EXPECT_STREQ(out, "Mono.DD100HH16WW8BB.32.15.1");
  // The request form has two more numbers than the stored form, placed between the attributes (32)
  // and the colours (15 and 1).
  EXPECT_GT(KRES(FormatFontRequest)(&d, 0, 0, 0, 32, 1, 0, 15, 1, out, sizeof out), 0u);
  EXPECT_STREQ(out, "Mono.DD100HH16WW8BB.32.1.0.15.1");
  EXPECT_GT(KRES(FormatFontRequest)(&d, 1, 1, 0, 0, 1, 1, 0, 15, out, sizeof out), 0u);
  EXPECT_STREQ(out, "Mono.DD120HH0WW0.0.1.1.0.15");
  // A size that is not 0 replaces the slot's own: slot 1 holds 120, but the text says DD130.
  EXPECT_GT(KRES(FormatFontRequest)(&d, 1, 1, 130, 0, 0, 0, 0, 15, out, sizeof out), 0u);
  EXPECT_STREQ(out, "Mono.DD130HH0WW0.0.0.0.0.15");
  /* outside the table, or no room: nothing */
  EXPECT_EQ(KRES(FormatStoredFont)(&d, 2, 0, 0, 0, 0, 0, out, sizeof out), 0u);
  EXPECT_EQ(KRES(FormatStoredFont)(&d, 0, -1, 0, 0, 0, 0, out, sizeof out), 0u);
  // Ten bytes cannot hold the text. The call returns 0 and, as the next check shows, leaves an
  // empty string and not a cut one.
  EXPECT_EQ(KRES(FormatStoredFont)(&d, 0, 0, 0, 0, 0, 0, out, 10), 0u);
  EXPECT_STREQ(out, "");
  char slot[40];
  KRES(FontSlotText)(&mono, 0, slot, sizeof slot);
  // A bitmap slot is shown as height x width, an outline slot as points: 120 tenths becomes "12".
  EXPECT_STREQ(slot, "16 x 8");
  KRES(FontSlotText)(&outline, 1, slot, sizeof slot);
  EXPECT_STREQ(slot, "12");
}

/* ---- run as a child with ARVOS_FONTS ---- */

namespace {

/* The child's table agrees with the model; the parent sees the table in
 * "table.txt". */
void childAgreesWithModel(Table &t) {
  auto lib = libraryTable(t.d);
  // Written before the comparison, so the parent can print the table even when the model
  // disagrees.
  std::ofstream(childOut("table.txt")) << describe(lib);
  EXPECT_EQ(describe(lib), describe(modelTable(platformFonts(t.mp.ps), 96)));
  expectStoredFormsReadBack(t);
}

}  // namespace

TEST(DISABLED_FontTableChild, AgreesWithTheModel) {
  if (!inChild()) GTEST_SKIP();
  Table t;
  EXPECT_EQ(t.built, 1u);
  childAgreesWithModel(t);
  // Tells the parent that the test's body ran. The exit status alone cannot, because a skipped
  // test also exits with 0.
  std::ofstream(childOut("child-ran")) << t.built;
}

TEST(DISABLED_FontTableChild, ManyFontsOfAFace) {
  if (!inChild()) GTEST_SKIP();
  Table t;
  EXPECT_EQ(t.built, 1u);
  // Makes sure the font set really goes past the 23 slots that are filled from a face.
  EXPECT_GT(platformFonts(t.mp.ps, "Fixed").size(), 23u);
  childAgreesWithModel(t);
  int fixed = t.find("Fixed");
  ASSERT_GE(fixed, 0);
  // However many fonts the face has, the last slot stays empty and ends the list.
  EXPECT_EQ(t.d.families[fixed]->sizes[23], 0u);
  std::ofstream(childOut("child-ran")) << t.built;
}

/* Writes whether the table was built and how many families it has, and
 * that an empty table gives nothing to draw or match. */
TEST(DISABLED_FontTableChild, Count) {
  if (!inChild()) GTEST_SKIP();
  Table t;
  // One line of three numbers: fonts the platform lists, whether the table was built, and families
  // in it.
  std::ofstream(childOut("count.txt")) << platformFonts(t.mp.ps).size() << " " << t.built << " "
                                       << t.d.familyCount;
  if (!t.built) {
    EXPECT_EQ(t.d.familyCount, 0);
    // A table that was not built still has a family array, holding just the ending null, so code
    // that walks it stops at once.
    ASSERT_NE(t.d.families, nullptr);
    EXPECT_EQ(t.d.families[0], nullptr);
    EXPECT_EQ(KRES(CreateSampleFont)(t.mp.ps, 1, 0, 0, 0, &t.d), 0);
    FontSpecRequest r{"DD120HH0WW0", "Outline Sans", t.mp.ps, &t.d, 5, 5, 5, 5, 5};
    EXPECT_EQ(KRES(ParseFontSpec)(&r), 0u);
    // The five result fields began as 5 each, so a sum of 25 shows them unchanged.
    EXPECT_EQ(r.familySlot + r.heightWidth + r.outline + r.size + r.custom, 25u);
    /* the dialog shows empty lists and sends nothing */
    HWND edit = Recorder::make();
    // Starts from an empty log, so whatever is found later was sent by the dialog.
    Recorder::log().clear();
    StyleDlgParams p{sizeof(StyleDlgParams), 0, edit, edit, STYLE_KIND_DIALOG, 0};
    HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, KRES(KRESStyleDlgProc), dialogsModule(), 110, &p);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(LONG(WinSendDlgItemMsg(dlg, 5901, LM_QUERYITEMCOUNT, 0, 0)), 0);
    EXPECT_EQ(LONG(WinSendDlgItemMsg(dlg, 5902, LM_QUERYITEMCOUNT, 0, 0)), 0);
    // Command 13 delivers a font answer, and 114 below is the command that applies a font; with no
    // families neither may lead to a request.
    WinSendMsg(dlg, WM_COMMAND, 13, MP_FROMPTR("Outline Sans.DD120HH0WW0.0.1.2"));
    WinSendMsg(dlg, WM_COMMAND, 115, 0);
    WinSendMsg(dlg, WM_COMMAND, 114, 0);
    QMSG q;
    while (WinPeekMsg(testHab(), &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(testHab(), &q);
    // Checked after the queue has been drained, so messages that were posted and not sent directly
    // are counted too.
    EXPECT_TRUE(Recorder::log().empty());
    WinDestroyWindow(dlg);
    WinDestroyWindow(edit);
  }
  std::ofstream(childOut("child-ran")) << t.built;
}

/* ---- the parents ---- */

namespace {

// Runs one child test and returns the contents of table.txt. The Count test does not write that
// file; its caller reads count.txt instead.
std::string runFor(const std::string &name, const std::string &fonts) {
  // Removes the marker of an earlier run, which would otherwise pass for this one's.
  unlink("child-ran");
  EXPECT_EQ(runChild(name, fonts), 0) << name << " with " << fonts;
  EXPECT_TRUE(exists("child-ran")) << name;
  std::ifstream in("table.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Ends in a slash because it serves both as a prefix for file names and as a directory entry in
// the font list.
const char *kMisc = "/usr/share/fonts/X11/misc/";

}  // namespace

TEST(FontTable, DebianFilesJoinTheFixedSet) {
  if (inChild()) GTEST_SKIP();
  std::vector<std::string> files = {
      std::string(kMisc) + "6x13.pcf.gz",
      std::string(kMisc) + "6x13-ISO8859-1.pcf.gz",   /* the same cell again */
      "/usr/share/fonts/X11/75dpi/helvR12.pcf.gz",    /* proportional, 75 dpi */
      "/usr/share/fonts/X11/75dpi/courR12.pcf.gz",    /* fixed, 75 dpi */
      "/usr/share/fonts/opentype/terminus/terminus-bold.otb",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/opentype/unifont/unifont.otf",
      std::string(kMisc) + "unifont.pcf.gz",
      "no-such-file.pcf",
      "damaged.pcf.gz",
  };
  // The damaged file and the absent one have to be passed over without spoiling the table built
  // from the others.
  std::ofstream("damaged.pcf.gz") << "not a font";
  std::string list;
  for (const std::string &f : files) {
    // Only names with a slash are files that must be installed. The two bare names are the
    // deliberately bad ones and must not cause a skip.
    if (f.find('/') != std::string::npos && !exists(f.c_str())) GTEST_SKIP() << f << " is missing";
    // Entries are joined with colons, and bare names are made absolute from the working directory.
    list += (list.empty() ? "" : ":") + (f[0] == '/' ? f : cwd() + "/" + f);
  }
  std::string table = runFor("AgreesWithTheModel", list);
  // A newline at the end of an expected text means that no further slot follows. "Fixed fixed:
  // 120/13x6" with its newline therefore shows that the second font with the same cell was
  // dropped.
  for (const char *line :
       {"Courier fixed: 120/13x7\n", "Fixed fixed: 120/13x6\n", "DejaVu Sans outline: 90/0x0",
        "Unifont outline: 90/0x0", "Unifont Bitmap fixed: 160/16x16\n",
        "Terminus Bold fixed: 90/12x6 120/14x8 140/16x8 160/18x10",
        "System Monospaced fixed: 80/13x6 100/17x9 120/20x10\n"})
    EXPECT_NE(table.find(line), std::string::npos) << line << " in\n" << table;
  // The Helvetica file is proportional and made for 75 dpi, so it fails the 96 dpi condition;
  // Courier from the same directory is fixed and stays.
  EXPECT_EQ(table.find("Helvetica"), std::string::npos) << table;
  /* the order: faces byte-wise, after the fixed set's in the platform's list */
  EXPECT_LT(table.find("Courier"), table.find("DejaVu"));
  // For one face the outline family comes before the bitmap one.
  EXPECT_LT(table.find("Unifont outline"), table.find("Unifont Bitmap"));
  /* a second run takes the same from its cache */
  EXPECT_EQ(runFor("AgreesWithTheModel", list), table);
}

TEST(FontTable, OverTwentyThreeFontsOfAFace) {
  if (inChild()) GTEST_SKIP();
  if (!exists(kMisc)) GTEST_SKIP();
  runFor("ManyFontsOfAFace", kMisc);
}

TEST(FontTable, TooManyFontsLeaveAnEmptyTable) {
  if (inChild()) GTEST_SKIP();
  std::string one = std::string(kMisc) + "6x13.pcf.gz";
  if (!exists(one.c_str())) GTEST_SKIP();
  MemPs mp;
  size_t fixedSet = platformFonts(mp.ps).size();
  // Also protects the unsigned subtraction below, which would wrap round if the fixed set were
  // larger than 2875.
  ASSERT_LT(fixedSet, 2875u);
  mkdir("many", 0700);
  // Fills the font list up to exactly 2875. If the fixed set had 75 fonts, 2800 links would be
  // made; each link counts as a font although all lead to the same file.
  for (size_t i = 0; i < 2875 - fixedSet; i++) {
    char name[64];
    snprintf(name, sizeof name, "many/f%05zu.pcf.gz", i);
    ASSERT_EQ(symlink(one.c_str(), name), 0);
  }
  // The first list is exactly at the limit and gives a built table. The second adds one font,
  // making 2876, and gives no table and no families.
  struct {
    std::string list;
    std::string want;
  } cases[] = {{cwd() + "/many", "2875 1 "}, {cwd() + "/many:" + one, "2876 0 0"}};
  for (auto &c : cases) {
    runFor("Count", c.list);
    std::ifstream in("count.txt");
    std::string got;
    std::getline(in, got);
    // Only the expected beginning is compared, so the first case leaves the number of families
    // open.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.list;
  }
}

/* ---- the Style dialog's handling of the window's answer ---- */

class StyleAnswer : public DialogsTest {
 protected:
  // The base set-up comes before the skip because TearDown runs in either case. dlg is still 0
  // after a skip, which is why TearDown tests it.
  void SetUp() override {
    DialogsTest::SetUp();
    if (inChild()) GTEST_SKIP();
    edit = recorder();
    params = StyleDlgParams{sizeof(StyleDlgParams), 0, object, edit, STYLE_KIND_DIALOG, 0};
    dlg = WinLoadDlg(HWND_DESKTOP, 0, KRES(KRESStyleDlgProc), dialogsModule(), 110,
                     &params);
    ASSERT_NE(dlg, 0u);
    // The dialog keeps its data pointer in window word 0. The tests read the fields through it
    // while the dialog exists.
    d = (StyleDlgData *)WinQueryWindowPtr(dlg, 0);
    ASSERT_NE(d, nullptr);
    pump();
  }
  void TearDown() override {
    if (dlg) WinDestroyWindow(dlg);
    DialogsTest::TearDown();
  }
  // The message is sent, not posted, so the text needs to live only until the call returns.
  void answer(const std::string &text) {
    WinSendMsg(dlg, WM_COMMAND, 13, MP_FROMPTR(text.c_str()));
  }
  std::string faceShown() {
    char b[300] = {};
    WinQueryDlgItemText(dlg, 5901, sizeof b, b);
    return b;
  }
  std::string sizeShown() {
    char b[300] = {};
    WinQueryDlgItemText(dlg, 5902, sizeof b, b);
    return b;
  }
  HWND edit = 0, dlg = 0;
  StyleDlgParams params{};
  StyleDlgData *d = nullptr;
};

TEST_F(StyleAnswer, TheFontInForceIsShown) {
  ASSERT_FALSE(Recorder::log().empty());
  // The first 13 characters are the command and its space. Opening the dialog has already sent
  // this to the edit window.
  EXPECT_EQ(Recorder::log()[0].text.substr(0, 13), "RENDERCONFIG ");
  // After the face and the size part come the attributes (32), the foreground (14) and the
  // background (1).
  answer("Terminal.DD110HH20WW10BB.32.14.1");
  EXPECT_EQ(faceShown(), "Terminal");
  EXPECT_EQ(sizeShown(), "20 x 10");
  EXPECT_EQ(d->currentAttributes, 32);
  EXPECT_EQ(d->foreground, 14);
  EXPECT_EQ(d->background, 1);
  EXPECT_EQ(d->answered, 1u);
  /* a size the face lacks goes into the tenth entry */
  answer("Outline Sans.DD130HH0WW0.0.2.3");
  EXPECT_EQ(faceShown(), "Outline Sans");
  EXPECT_EQ(sizeShown(), "13");
  // The tenth entry is index 9, the custom slot, because 130 is not a standard size.
  EXPECT_EQ(d->currentSlot, 9);
}

TEST_F(StyleAnswer, BadAnswersChangeNothingTheyCannotMean) {
  answer("Terminal.DD110HH20WW10BB.32.14.1");
  struct Case {
    std::string text;
    const char *face, *size;
    int attributes, fg, bg;
  } cases[] = {
      {"No Such Face.DD120HH0WW0.0.1.2", "Terminal", "20 x 10", 32, 14, 1},
      {"Terminal", "Terminal", "20 x 10", 32, 14, 1},
      /* colours outside 0-15 are not taken; the font is */
      {"Outline Sans.DD240HH0WW0.1.16.99", "Outline Sans", "24", 1, 14, 1},
      {"Outline Sans.DD120HH0WW0.0.-1.3", "Outline Sans", "12", 0, 14, 3},
      /* past 259 characters the answer is cut: the background goes */
      {"Outline Sans.DD180HH0WW0.0.2." + std::string(400, '4'), "Outline Sans", "18", 0, 2, 3},
  };
  // The cases build on each other: what an answer does not change stays from the one before. The
  // fourth sets background 3 but keeps foreground 14; the last sets foreground 2 and keeps that 3.
  for (const Case &c : cases) {
    answer(c.text);
    EXPECT_EQ(faceShown(), c.face) << c.text;
    EXPECT_EQ(sizeShown(), c.size) << c.text;
    EXPECT_EQ(d->currentAttributes, c.attributes) << c.text;
    EXPECT_EQ(d->foreground, c.fg) << c.text;
    EXPECT_EQ(d->background, c.bg) << c.text;
    // The long answer has 29 characters before its 400 digits, 429 in all, of which 259 are kept.
    EXPECT_EQ(strlen(d->answer), std::min<size_t>(c.text.size(), 259)) << c.text;
  }
}

TEST_F(StyleAnswer, ApplySendsTheFontAndNoneIsSentWithoutAFont) {
  answer("Terminal.DD110HH20WW10BB.0.14.1");
  // Drops what opening the dialog and the answer sent, so the single entry counted below comes
  // from command 114.
  Recorder::log().clear();
  WinSendMsg(dlg, WM_COMMAND, 114, 0);
  ASSERT_EQ(Recorder::log().size(), 1u);
  // The answer's numbers 0, 14 and 1 return as attributes and colours, with the request form's two
  // extra numbers, 0 and 1, between them.
  EXPECT_EQ(Recorder::log()[0].text, "PROCESSFONTREQUEST Terminal.DD110HH20WW10BB.0.0.1.14.1");
}
