/* Module scanner and report: one report line per small fixture, the fixup
 * walk over every record of a page, call gates through forwarders, the
 * dynamic-loading calls, the page limit and the report's columns. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <functional>
#include "helpers.h"

using namespace exew;
using vkt::Result;

namespace {

// Builds the expected table row for a module, so a layout change in the report has to be made here
// too. The five numbers go in the report's column order: 16-bit references, DosLoadModule calls,
// DosQueryProcAddr calls, then calls into call gates and own call-gate entries.
std::string line(const std::string &name, bool all32, int r16, int lm, int qp, int iopl, int cg) {
  char b[256];
  // The name is padded and also cut to 42 characters, so a longer path loses its tail here. Both
  // flag texts are five characters wide, which keeps the number columns in place for either value.
  snprintf(b, sizeof b, "%-42.42s   %s%8d      %3d/%3d %3d/%3d", name.c_str(), all32 ? "yes  " : " no  ",
           r16, lm, qp, iopl, cg);
  return b;
}

// Makes an import by ordinal with a single site. The module is the 1-based position of the library
// among the program's imports: with {"DOSCALLS", "GXWIN"}, 1 is DOSCALLS and 2 is GXWIN. Callers
// change the returned record for source lists or other field widths.
Fixup imp(uint8_t source, uint32_t module, uint32_t ordinal, int16_t site = 0) {
  Fixup f;
  f.source = source;
  f.target = TGT_ORDINAL;
  f.module = module;
  f.ordinal = ordinal;
  f.sites = {site};
  return f;
}

/* A program with one 32-bit code object of `pages` pages importing the
 * modules named. */
LxWriter program(std::vector<std::string> imports, uint32_t pages = 1) {
  // The object made here is number 1 and takes pages 1 to `pages`. Pages of objects added later
  // follow on from these, and the first argument of addFixup is such a running page number.
  LxWriter w;
  ObjectSpec o;
  o.pages = pages;
  o.virtualSize = pages * 0x1000;
  w.addObject(o);
  for (auto &i : imports) w.addImport(i);
  return w;
}

// One row of the fixture table. The build step adds to a program that already has its code object
// and both imports, and the numbers are the expected columns in the order line() takes them.
struct Case {
  const char *what;
  std::function<void(LxWriter &)> build;
  bool all32;
  int r16, lm, qp, iopl, cg;
  // Kept apart from the counts because a module can have a problem with every count at zero, as a
  // 16-bit object or a call to DOSCALLS ordinal 44 shows.
  bool clean;   /* "No problems found." expected */
};

class ScannerReport : public ::testing::TestWithParam<Case> {};

TEST_P(ScannerReport, OneLinePerFixture) {
  const Case &c = GetParam();
  std::string dir = vkt::scratch("scan");
  LxWriter w = program({"DOSCALLS", "GXWIN"});
  // The row's additions must be made before w.build() turns the writer into bytes.
  c.build(w);
  vkt::writeFixture(dir, "PROG.EXE", w.build());
  Result r = vkt::runInProcess({"scan/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  // Exactly one line also means that the imported DOSCALLS and GXWIN get no lines of their own.
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0], line("scan/PROG.EXE", c.all32, c.r16, c.lm, c.qp, c.iopl, c.cg)) << c.what;
  EXPECT_EQ(r.out.find("No problems found.") != std::string::npos, c.clean) << r.out;
  // Problems found in a module do not make the run fail: the status is 0 for rows with and without
  // problems.
  EXPECT_EQ(r.status, 0);
}

const Case kCases[] = {
    {"all 32-bit, no fixups", [](LxWriter &) {}, true, 0, 0, 0, 0, 0, true},
    {"a 16-bit object", [](LxWriter &w) { w.addObject(ObjectSpec{0x100, OBJ_READ | OBJ_EXEC, 1}); },
     false, 0, 0, 0, 0, 0, false},
    {"a data object without the 32-bit flag",
     [](LxWriter &w) { w.addObject(ObjectSpec{0x100, OBJ_READ | OBJ_WRITE, 1}); }, false, 0, 0, 0, 0, 0,
     false},
    {"16:16 pointer with a source list of 3 sites",
     [](LxWriter &w) {
       // For 16-bit references each site counts: one record with sites 0x10, 0x20 and 0x30 gives
       // 3. The DosQueryProcAddr row below shows the other rule, one count for a record with two
       // sites.
       Fixup f = imp(SRC_PTR1616, 2, 5);
       f.list = true;
       f.sites = {0x10, 0x20, 0x30};
       w.addFixup(1, f);
     },
     true, 3, 0, 0, 0, 0, false},
    {"every 16-bit source kind counts once",
     [](LxWriter &w) {
       // The five records share site 0 and ordinal 7 and still give 5, so neither the same place
       // nor the same target is merged.
       for (uint8_t s : {SRC_BYTE, SRC_SEL16, SRC_PTR1616, SRC_OFF16, SRC_PTR1632}) w.addFixup(1, imp(s, 2, 7));
     },
     true, 5, 0, 0, 0, 0, false},
    {"32-bit offsets and self-relative calls to plain entries are clean",
     [](LxWriter &w) {
       w.addFixup(1, imp(SRC_OFF32, 2, 7));
       w.addFixup(1, imp(SRC_REL32, 2, 8));
     },
     true, 0, 0, 0, 0, 0, true},
    {"DosLoadModule", [](LxWriter &w) { w.addFixup(1, imp(SRC_REL32, 1, 318)); }, true, 0, 1, 0, 0, 0, false},
    {"DosQueryProcAddr counts once per record",
     [](LxWriter &w) {
       // Module 1 is DOSCALLS here, and ordinal 321 is recognised by number. The source is a
       // 32-bit one, so the 16-bit column stays 0 while this column gets 1.
       Fixup f = imp(SRC_REL32, 1, 321);
       f.list = true;
       f.sites = {4, 8};
       w.addFixup(1, f);
     },
     true, 0, 0, 1, 0, 0, false},
    {"16-bit DosLoadModule (44) counts nothing but is a problem",
     [](LxWriter &w) { w.addFixup(1, imp(SRC_REL32, 1, 44)); }, true, 0, 0, 0, 0, 0, false},
    {"16-bit DosGetProcAddr (45) likewise", [](LxWriter &w) { w.addFixup(1, imp(SRC_REL32, 1, 45)); }, true,
     0, 0, 0, 0, 0, false},
    {"records after an internal reference are still counted",
     [](LxWriter &w) {
       // An internal target has other fields than an import, so the walk has to step over it by
       // its own length. A wrong step would misread the two 16-bit imports behind it, and the
       // count would not be 2.
       Fixup in;
       in.source = SRC_OFF32;
       in.target = TGT_INTERNAL;
       in.module = 1;
       in.targetOffset = 0x40;
       w.addFixup(1, in);
       w.addFixup(1, imp(SRC_PTR1616, 2, 9, 0x10));
       w.addFixup(1, imp(SRC_OFF16, 2, 9, 0x20));
     },
     true, 2, 0, 0, 0, 0, false},
    {"records after an internal entry reference with additive are still counted",
     [](LxWriter &w) {
       // Two internal records of different shapes stand before the one import that counts. The
       // additive 0x12345 needs more than 16 bits, so the walk has to take its width into account
       // to reach the next record.
       Fixup in;
       in.source = SRC_OFF32;
       in.target = TGT_ENTRY;
       in.ordinal = 3;
       in.hasAdditive = true;
       in.additive = 0x12345;
       w.addFixup(1, in);
       // A selector-only source to an internal target carries no target offset in this format,
       // which makes the record shorter. It is a 16-bit source too, yet it adds nothing: the
       // expected 1 comes from the imported selector after it.
       Fixup sel;
       sel.source = SRC_SEL16;
       sel.target = TGT_INTERNAL;
       sel.module = 1;
       w.addFixup(1, sel);
       w.addFixup(1, imp(SRC_SEL16, 2, 9, 0x20));
     },
     true, 1, 0, 0, 0, 0, false},
    {"two imports, then an internal reference: the two count",
     [](LxWriter &w) {
       // The reverse order of the rows above: what was counted before an internal reference must
       // survive it. The wide target offset gives that last record yet another length.
       w.addFixup(1, imp(SRC_PTR1616, 2, 9, 0x10));
       w.addFixup(1, imp(SRC_PTR1616, 2, 9, 0x20));
       Fixup in;
       in.target = TGT_INTERNAL;
       in.module = 1;
       in.wideTarget = true;
       w.addFixup(1, in);
     },
     true, 2, 0, 0, 0, 0, false},
    {"field widths: 16-bit module ordinal, 8-bit and 32-bit ordinals, additives",
     [](LxWriter &w) {
       // Each record here has a different length, so a mistake in one width spoils what follows.
       // The first three are 16-bit sources and give 3; the last is found as DosLoadModule only if
       // both its wide module and its wide ordinal are read correctly.
       Fixup a = imp(SRC_PTR1616, 2, 9);
       a.wide16Module = true;
       a.byteOrdinal = true;
       w.addFixup(1, a);
       Fixup b = imp(SRC_OFF16, 2, 9);
       b.wideTarget = true;
       b.hasAdditive = true;
       b.additive = 5;
       w.addFixup(1, b);
       Fixup c = imp(SRC_OFF16, 2, 9);
       c.hasAdditive = true;
       // 0x10000 is the smallest value that no longer fits 16 bits, while the additive 5 above
       // does fit.
       c.additive = 0x10000;
       w.addFixup(1, c);
       Fixup d = imp(SRC_REL32, 1, 318);
       d.wide16Module = true;
       d.wideTarget = true;
       w.addFixup(1, d);
     },
     true, 3, 1, 0, 0, 0, false},
    {"import by name with a 16-bit source",
     [](LxWriter &w) {
       // A by-name import has an offset into the procedure name table in place of an ordinal. The
       // additive field is present as well, so the record is longer than the name alone needs.
       Fixup f;
       f.source = SRC_PTR1616;
       f.target = TGT_NAME;
       f.module = 2;
       f.nameOffset = w.addProcName("WINCALL16");
       f.hasAdditive = true;
       w.addFixup(1, f);
     },
     true, 1, 0, 0, 0, 0, false},
    {"a fixup crossing into the next page counts once",
     [](LxWriter &w) {
       // The new object takes pages 2 and 3. A four-byte pointer at 4094 runs past the page end at
       // 4096, so the next page holds the same reference at 4094 - 4096 = -2. The negative site is
       // not counted again: one crossing pointer and one 16-bit offset give 2.
       w.addObject(ObjectSpec{0x2000, OBJ_READ | OBJ_EXEC | OBJ_32, 2});
       w.addFixup(2, imp(SRC_PTR1616, 2, 9, 4094));
       w.addFixup(3, imp(SRC_PTR1616, 2, 9, -2));
       w.addFixup(3, imp(SRC_OFF16, 2, 9, 0x10));
     },
     true, 2, 0, 0, 0, 0, false},
    {"own 286 call-gate entries",
     [](LxWriter &w) {
       // Of these entries just the two call gates count. The 16-bit entry, the unused numbers and
       // the forwarder add nothing to the column, and the 16-bit entry does not turn the 32-bit
       // flag to no.
       w.addEntry32(1, 0x10);
       w.addCallGate(1, 0x20);
       w.addCallGate(1, 0x30);
       w.addUnused(3);
       w.addEntry16(1, 0x40);
       w.addForwarder(1, 5);
     },
     true, 0, 0, 0, 0, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ScannerReport, ::testing::ValuesIn(kCases));

/* Libraries beside the program, found through VOSKAR9PATH. */
class ScannerLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkt::scratch("libs");
    // The last argument replaces a value already in the environment, so a path set outside cannot
    // lead the scanner to other libraries.
    setenv("VOSKAR9PATH", dir_.c_str(), 1);
  }
  // The environment belongs to the whole process, so the variable is removed again before tests
  // that do not use this fixture.
  void TearDown() override { unsetenv("VOSKAR9PATH"); }
  void put(const std::string &name, const LxWriter &w) { vkt::writeFixture(dir_, name, w.build()); }
  std::string dir_;
};

/* The numbers the writer hands back are the ordinals the fixtures import by. */
TEST(LxWriterEntries, AreNumberedInCallOrderCountingUnusedOnes) {
  LxWriter w;
  w.addObject(ObjectSpec{});
  EXPECT_EQ(w.addEntry32(1, 0x10), 1u);
  EXPECT_EQ(w.addCallGate(1, 0x20), 2u);
  w.addUnused(300);  /* two bundles: 255 and 45 */
  // The 300 unused entries take the numbers 3 to 302.
  EXPECT_EQ(w.addEntry16(1, 0x30), 303u);
  EXPECT_EQ(w.addForwarder(1, 5), 304u);
}

// A library whose ordinal 1 is harmless and whose ordinal 2 is a call gate. Several tests import
// by these two numbers, so another entry put before them would change what those tests check.
LxWriter gateLib() {
  LxWriter w;
  w.library = true;
  w.addObject(ObjectSpec{});
  w.addEntry32(1, 0x10);   /* 1 */
  w.addCallGate(1, 0x20);  /* 2 */
  return w;
}

TEST_F(ScannerLibraries, CallIntoCallGateEntryIsIopl) {
  put("GATELIB.DLL", gateLib());
  LxWriter p = program({"GATELIB"});
  p.addFixup(1, imp(SRC_REL32, 1, 2, 0x10));   /* the call gate */
  p.addFixup(1, imp(SRC_REL32, 1, 1, 0x20));   /* a plain 32-bit entry */
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // The caller's column counts its calls into gates and the library's column counts the gates it
  // owns, so one gate shows as 1 in each line but in different columns. The imported library is
  // listed under its import name, without path or extension.
  EXPECT_EQ(lines[0], line("libs/PROG.EXE", true, 0, 0, 0, 1, 0));
  EXPECT_EQ(lines[1], line("GATELIB", true, 0, 0, 0, 0, 1));
}

TEST_F(ScannerLibraries, ForwarderToCallGateOfThirdModuleIsIopl) {
  put("GATELIB.DLL", gateLib());
  LxWriter fwd;
  fwd.library = true;
  fwd.addObject(ObjectSpec{});
  fwd.addImport("GATELIB");
  // The first argument is the import index within FWDLIB and not within the program, which never
  // names GATELIB itself.
  fwd.addForwarder(1, 2);  /* entry 1 -> GATELIB ordinal 2 */
  put("FWDLIB.DLL", fwd);
  LxWriter p = program({"FWDLIB"});
  // A 32-bit offset to the entry counts just as a self-relative call does.
  p.addFixup(1, imp(SRC_OFF32, 1, 1));
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], line("libs/PROG.EXE", true, 0, 0, 0, 1, 0));
  // The forwarder is not a gate of FWDLIB: the gate is counted for GATELIB and the use of it for
  // the program.
  EXPECT_EQ(lines[1], line("FWDLIB", true, 0, 0, 0, 0, 0));
  EXPECT_EQ(lines[2], line("GATELIB", true, 0, 0, 0, 0, 1));
}

TEST_F(ScannerLibraries, ForwarderChainPastTheLimitStops) {
  LxWriter loop;
  loop.library = true;
  loop.addObject(ObjectSpec{});
  loop.addImport("LOOPLIB");
  // Ordinal 1 leads to import 1, which is this library, ordinal 1 again. Without a limit on the
  // steps the lookup would not end.
  loop.addForwarder(1, 1);  /* forwards to itself, for ever */
  put("LOOPLIB.DLL", loop);
  LxWriter p = program({"LOOPLIB"});
  p.addFixup(1, imp(SRC_OFF32, 1, 1));
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  EXPECT_NE(r.out.find("Maximum number of forwarders exceeded.\n"), std::string::npos);
  EXPECT_NE(r.out.find("Ordinal: 1  in LOOPLIB\n\n"), std::string::npos);
  auto lines = vkt::reportLines(r.out);
  // The program still gets its row after the message, and the unresolved call is not counted as
  // one into a gate. Counting equal lines leaves the other lines of the report open.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line("libs/PROG.EXE", true, 0, 0, 0, 0, 0)), 1);
}

/* The walk keeps what it learns of each import-module index for one
 * module only: the next module's index 1 is another library. */
TEST_F(ScannerLibraries, WhatIsKnownOfAnImportIndexStaysWithItsModule) {
  put("GATELIB.DLL", gateLib());
  LxWriter plain;
  plain.library = true;
  plain.addObject(ObjectSpec{});
  plain.addEntry32(1, 0x10);
  plain.addEntry32(1, 0x20);  /* ordinal 2: a plain entry here */
  put("PLAINLIB.DLL", plain);
  // Run first, this program makes index 1 mean GATELIB, where ordinal 2 is a gate. Kept over into
  // the next program, that would make its two PLAINLIB calls count as well and give 3 in place of
  // 1.
  LxWriter one = program({"GATELIB"});
  one.addFixup(1, imp(SRC_REL32, 1, 2, 0x10));
  put("ONE.EXE", one);
  LxWriter two = program({"PLAINLIB", "GATELIB"});
  two.addFixup(1, imp(SRC_REL32, 1, 2, 0x10));   /* PLAINLIB 2: clean */
  two.addFixup(1, imp(SRC_REL32, 2, 2, 0x20));   /* GATELIB 2: IOPL */
  two.addFixup(1, imp(SRC_REL32, 1, 2, 0x30));   /* PLAINLIB 2 again */
  put("TWO.EXE", two);
  Result r = vkt::runInProcess({"libs/ONE.EXE", "libs/TWO.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], line("libs/ONE.EXE", true, 0, 0, 0, 1, 0));
  EXPECT_EQ(lines[1], line("GATELIB", true, 0, 0, 0, 0, 1));
  // GATELIB has no second line under this program, since it was already reported under the first
  // one.
  EXPECT_EQ(lines[2], line("libs/TWO.EXE", true, 0, 0, 0, 1, 0));
  EXPECT_EQ(lines[3], line("PLAINLIB", true, 0, 0, 0, 0, 0));
}

/* Nothing of one record carries into the next: a long procedure name is
 * not seen through a shorter one, a source list's skipped sites do not
 * change the next record's count, and an ordinal target after a by-name
 * one shows its number. */
TEST_F(ScannerLibraries, EachRecordIsReadAfreshAfterTheLast) {
  LxWriter lib;
  lib.library = true;
  lib.addObject(ObjectSpec{});
  lib.addEntry32(1, 0x10);
  put("NAMELIB.DLL", lib);
  // Object 1 has pages 1 and 2, and the object added next has page 3.
  LxWriter p = program({"NAMELIB"}, 2);
  p.addObject(ObjectSpec{0x1000, OBJ_READ | OBJ_EXEC | OBJ_32, 1});
  Fixup longName;
  longName.source = SRC_PTR1616;
  longName.target = TGT_NAME;
  longName.module = 1;
  longName.nameOffset = p.addProcName("AVERYLONGPROCEDURENAME");
  longName.sites = {0x10};
  p.addFixup(1, longName);
  // The copy differs from the long record in name and site alone, so text left over from the
  // longer name would show up in the verbose output.
  Fixup shortName = longName;
  shortName.nameOffset = p.addProcName("SHORT");
  shortName.sites = {0x20};
  p.addFixup(1, shortName);
  p.addFixup(1, imp(SRC_OFF16, 1, 77, 0x30));
  Fixup listed = imp(SRC_PTR1616, 1, 5);
  listed.list = true;
  listed.sites = {-2, 0x40, -4, 0x50};  /* two sites belong to the page before */
  p.addFixup(2, listed);
  // Follows the list with two skipped sites. If the skips were carried over, this single site
  // would be lost from the count.
  p.addFixup(2, imp(SRC_SEL16, 1, 6, 0x60));
  p.addFixup(3, imp(SRC_PTR1616, 1, 7, -1));  /* only a continuation: nothing */
  p.addFixup(3, imp(SRC_OFF16, 1, 8, 0x70));
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // Page 1 gives 3 (two by name, one by ordinal). Page 2 gives 3: two of the four listed sites and
  // the selector. Page 3 gives 1, as its first record is a continuation. Together that is 7.
  EXPECT_EQ(lines[0], line("libs/PROG.EXE", true, 7, 0, 0, 0, 0));
  Result v = vkt::runInProcess({"-v", "libs/PROG.EXE"});
  const std::string calls = "16-bit call (no debug information available)\n   libs/PROG.EXE calls";
  // The three messages are looked for as one unbroken text, so their order and the absence of
  // anything between them are checked too.
  EXPECT_NE(v.out.find(calls + " AVERYLONGPROCEDURENAME in NAMELIB.\n\n" + calls + " SHORT in NAMELIB.\n\n" +
                       calls + " 77 in NAMELIB.\n\n"),
            std::string::npos)
      << v.out;
}

/* Runs of plain 32-bit calls are stepped over quickly; whatever breaks a
 * run (a call gate, a DOSCALLS call, an ordinal past the table, another
 * field width, the block's last bytes) is still seen. */
TEST_F(ScannerLibraries, CallsAmongRunsOfPlainCallsAreAllSeen) {
  put("GATELIB.DLL", gateLib());
  LxWriter p = program({"GATELIB", "DOSCALLS"});
  // The lambda shares this variable with the single records between the runs, so sites rise by 8
  // throughout. The last of the 33 steps would be 264; one record has a fixed site of -2, which
  // makes it 32 steps and 256, well inside the page.
  int16_t site = 0;
  auto plain = [&](int n) {
    for (int i = 0; i < n; ++i) p.addFixup(1, imp(SRC_REL32, 1, 1, site += 8));
  };
  // The run has to be long enough for the quick stepping to start before the gate breaks it.
  plain(20);
  p.addFixup(1, imp(SRC_REL32, 1, 2, site += 8));   /* the call gate */
  plain(5);
  p.addFixup(1, imp(SRC_REL32, 1, 2, -2));          /* the gate again, a site of the page before */
  p.addFixup(1, imp(SRC_REL32, 2, 318, site += 8)); /* DosLoadModule */
  // No entry has this number, so the call is stepped over without a count and the records after it
  // are still read.
  p.addFixup(1, imp(SRC_REL32, 1, 99, site += 8));  /* past the library's table */
  Fixup wide = imp(SRC_OFF32, 1, 2, site += 8);     /* the gate, 32-bit ordinal, 16-bit module */
  wide.wideTarget = true;
  wide.wide16Module = true;
  p.addFixup(1, wide);
  plain(3);
  p.addFixup(1, imp(SRC_REL32, 1, 2, site += 8));   /* the gate as the block's last record */
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // Four records name the gate, but the one at site -2 belongs to the page before and is left out,
  // which leaves 3. The one DosLoadModule call fills the next column to the left.
  EXPECT_EQ(lines[0], line("libs/PROG.EXE", true, 0, 1, 0, 3, 0));
  Result v = vkt::runInProcess({"-v", "libs/PROG.EXE"});
  size_t gates = 0;
  // Moving on by one character is enough, because the search then starts behind the beginning of
  // the match just counted.
  for (size_t at = 0; (at = v.out.find(" 286 callgate entry:: number: 2 ", at)) != std::string::npos; ++at) ++gates;
  EXPECT_EQ(gates, 1u + 3u) << "the library's own entry, then each call into it\n" << v.out;
}

/* A damaged library can number its entries past any real table: 4 MB of
 * unused bundles put its one call gate at ordinal 534,773,761. The answer
 * is the table walk's, without an index of half a billion slots (more than
 * a 32-bit process can hold). */
TEST_F(ScannerLibraries, CallGateFarPastAHugeRunOfUnusedEntries) {
  const uint32_t unused = 255u * 2097152u;
  LxWriter far;
  far.library = true;
  far.addObject(ObjectSpec{});
  far.addUnused(unused);
  // The writer's own numbering is checked first, since the calls below rely on it.
  EXPECT_EQ(far.addCallGate(1, 0x20), unused + 1);
  put("FARLIB.DLL", far);
  LxWriter p = program({"FARLIB"});
  // Three answers from one table: a gate behind the run, a number inside the run, and a number
  // behind the last entry. The first alone counts.
  p.addFixup(1, imp(SRC_REL32, 1, unused + 1, 0x10));  /* the call gate */
  p.addFixup(1, imp(SRC_REL32, 1, 300, 0x20));         /* an unused ordinal */
  p.addFixup(1, imp(SRC_REL32, 1, unused + 2, 0x30));  /* past the table */
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], line("libs/PROG.EXE", true, 0, 0, 0, 1, 0));
  EXPECT_EQ(lines[1], line("FARLIB", true, 0, 0, 0, 0, 1));
}

/* Entries past such a run are found by their bundle: call gates, a
 * forwarder to another library's call gate, plain entries and gaps, each
 * called many times over several pages (one table walk for all the calls,
 * not one per call). */
TEST_F(ScannerLibraries, ManyCallsPastAHugeRunOfUnusedEntries) {
  const uint32_t unused = 255u * 2097152u;
  put("GATELIB.DLL", gateLib());
  LxWriter far;
  far.library = true;
  far.addObject(ObjectSpec{});
  // The forwarder below needs the import's index, so GATELIB is added first and its number kept.
  uint32_t gl = far.addImport("GATELIB");
  far.addUnused(unused);
  const uint32_t gate = far.addCallGate(1, 0x20);
  const uint32_t plain = far.addEntry32(1, 0x30);
  far.addUnused(10);
  const uint32_t fwd = far.addForwarder((uint16_t)gl, 2);
  const uint32_t gate2 = far.addCallGate(1, 0x40);
  put("FARLIB.DLL", far);
  LxWriter p = program({"FARLIB"}, 8);
  // With U unused entries in front, these are U+1 (gate), U+2 (plain), U+7 (in the gap from U+3 to
  // U+12), U+13 (forwarder), U+14 (gate) and U+15 (behind the end).
  const uint32_t targets[] = {gate, plain, plain + 5, fwd, gate2, gate2 + 1};
  // Must stay in step with the targets above. The forwarder is true because GATELIB's ordinal 2 is
  // a gate.
  const bool iopl[] = {true, false, false, true, true, false};
  int expect = 0;
  for (uint32_t i = 0; i < 6000; ++i) {
    const unsigned t = i % 6;
    // Each of the 8 pages gets 750 records, 4 bytes apart, the last at 749 * 4 = 2996. The sites
    // therefore stay positive and within the page, and none is taken for a continuation. Each
    // target is called 1000 times, so 3000 calls are expected to count.
    p.addFixup(1 + i % 8, imp(SRC_REL32, 1, targets[t], (int16_t)((i / 8) * 4 % 0x1000)));
    expect += iopl[t];
  }
  put("PROG.EXE", p);
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], line("libs/PROG.EXE", true, 0, 0, 0, expect, 0));
  // The library owns two gates; its forwarder to a third is not one of them.
  EXPECT_EQ(lines[1], line("FARLIB", true, 0, 0, 0, 0, 2));
  EXPECT_EQ(lines[2], line("GATELIB", true, 0, 0, 0, 0, 1));
}

TEST_F(ScannerLibraries, SharedLibraryReportedOnceUnderFirstFile) {
  put("GATELIB.DLL", gateLib());
  put("ONE.EXE", program({"GATELIB"}));
  put("TWO.EXE", program({"GATELIB"}));
  Result r = vkt::runInProcess({"libs/ONE.EXE", "libs/TWO.EXE"});
  // Splits the output where the second program begins, so that the library's row can be required
  // before that point and its name ruled out after it.
  size_t second = r.out.find("Current file is ===> libs/TWO.EXE");
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(r.out.substr(0, second).find(line("GATELIB", true, 0, 0, 0, 0, 1)), std::string::npos);
  EXPECT_EQ(r.out.substr(second).find("GATELIB"), std::string::npos);
  /* The same file twice: the second time it is taken up and skipped. */
  Result v = vkt::runInProcess({"-v", "libs/ONE.EXE", "libs/ONE.EXE"});
  EXPECT_NE(v.out.find("We've already done this file - libs/ONE.EXE\n"), std::string::npos);
}

TEST_F(ScannerLibraries, ImportedLibraryMissingFailsTheRun) {
  put("PROG.EXE", program({"NOSUCHLB"}));
  Result r = vkt::runInProcess({"libs/PROG.EXE"});
  // The plain run shows the failure by its status and the absent closing message; the text naming
  // the missing library is looked for in the verbose run.
  EXPECT_EQ(r.out.find("No problems found."), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  Result v = vkt::runInProcess({"-v", "libs/PROG.EXE"});
  EXPECT_NE(v.out.find("Error: NOSUCHLB.DLL not found.\n"), std::string::npos);
}

TEST(ScannerSignatures, NeModuleLineAndUnknownSignature) {
  std::string dir = vkt::scratch("sigs");
  NeWriter ne;
  vkt::writeFixture(dir, "OLD.DLL", ne.build());
  Bytes junk = program({}).build();
  // The stub is 0x80 bytes long, so these two bytes are the header's signature. Read as a
  // little-endian word, 'Z' (0x5A) and 'Q' (0x51) give the 0x515A of the message.
  junk[0x80] = 'Z';
  junk[0x81] = 'Q';
  vkt::writeFixture(dir, "ODD.DLL", junk);
  Result r = vkt::runInProcess({"sigs/OLD.DLL", "sigs/ODD.DLL"});
  auto lines = vkt::reportLines(r.out);
  // An older-format module still gets a row, marked as not all 32-bit and with zeros. The row is
  // searched for because the second file may add output as well.
  EXPECT_NE(std::find(lines.begin(), lines.end(), line("sigs/OLD.DLL", false, 0, 0, 0, 0, 0)), lines.end())
      << r.out;
  EXPECT_NE(r.out.find("    Unknown Arvos signature (0x515A) in sigs/ODD.DLL\n\n"), std::string::npos);
  EXPECT_EQ(r.out.find("No problems found."), std::string::npos);
  EXPECT_EQ(r.status, 1);
}

TEST(ScannerSignatures, DoscallsByNameIsSkippedSilently) {
  // The name is matched without regard to case. No such file is written here, so a failed attempt
  // to open it would show as an error.
  for (const char *n : {"doscalls", "DosCalls", "DOSCALLS"}) {
    Result r = vkt::runInProcess({n});
    EXPECT_TRUE(vkt::reportLines(r.out).empty()) << n;
    // Leaving out the first letter catches both "Error" and "error".
    EXPECT_EQ(r.out.find("rror"), std::string::npos) << r.out;
  }
}

TEST(ScannerObjects, ModuleWithoutObjects) {
  std::string dir = vkt::scratch("noobj");
  LxWriter w;
  vkt::writeFixture(dir, "EMPTY.DLL", w.build());
  Result r = vkt::runInProcess({"noobj/EMPTY.DLL"});
  EXPECT_NE(r.out.find("noobj/EMPTY.DLL has no object information. \n"), std::string::npos);
  auto lines = vkt::reportLines(r.out);
  // With no objects at all the flag is no, so "all 32-bit" is not taken as true for an empty set.
  EXPECT_NE(std::find(lines.begin(), lines.end(), line("noobj/EMPTY.DLL", false, 0, 0, 0, 0, 0)), lines.end());
}

TEST(ScannerPages, ThousandPagesIsTheLimit) {
  std::string dir = vkt::scratch("pages");
  vkt::writeFixture(dir, "K1000.DLL", program({}, 1000).build());
  vkt::writeFixture(dir, "K1001.DLL", program({}, 1001).build());
  Result ok = vkt::runInProcess({"pages/K1000.DLL"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.out.find("No problems found."), std::string::npos);
  // The file over the limit comes first, to show that the good one after it is not taken up any
  // more.
  Result big = vkt::runInProcess({"pages/K1001.DLL", "pages/K1000.DLL"});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.out.find("VOSKAR9 currently only supports up to 1000 object pages.\n"), std::string::npos);
  EXPECT_EQ(big.out.find("pages/K1000.DLL"), std::string::npos) << "the run ends at the limit";
}

TEST(ScannerReportColumns, FullPathSwitchContinuesLongPaths) {
  /* a path of exactly 43 characters: the 43rd stands alone on the next line */
  std::string rel = "fp/";
  // 43 less 3 for "fp/" and 4 for ".DLL" leaves 36 letters.
  std::string name(43 - rel.size() - 4, 'A');
  name += ".DLL";
  std::string dir = vkt::scratch("fp");
  vkt::writeFixture(dir, name, program({}).build());
  std::string path = rel + name;
  ASSERT_EQ(path.size(), 43u);
  Result r = vkt::runInProcess({"-f", path});
  // line() cuts the path at 42 characters itself; what remains is the final L of the extension.
  std::string expect = line(path.substr(0, 42), true, 0, 0, 0, 0, 0) + "\nL\n";
  EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
}

TEST(ScannerVerbose, TraceInsteadOfTable) {
  std::string dir = vkt::scratch("verb");
  LxWriter w = program({"DOSCALLS", "GXWIN"});
  // The entries are numbered 1 to 4 in this order, and the texts below contain those numbers.
  w.addEntry16(1, 0x10);
  w.addCallGate(1, 0x20);
  w.addEntry32(1, 0x30);
  w.addForwarder(2, 1);
  Fixup a = imp(SRC_OFF16, 2, 9);
  a.hasAdditive = true;
  a.additive = 7;
  w.addFixup(1, a);
  w.addFixup(1, imp(SRC_REL32, 1, 318));
  vkt::writeFixture(dir, "V.EXE", w.build());
  Result r = vkt::runInProcess({"-v", "verb/V.EXE"});
  // Each text is searched for separately, so the order of the messages is not checked here.
  for (const char *t : {"\n\nThe current module is -------------------> verb/V.EXE\n",
                        " 16 bit entry:: number: 1   object referenced: 1  \n",
                        " 286 callgate entry:: number: 2   object referenced: 1  \n",
                        "32 bit entry point:: number 3   object referenced: 1\n",
                        "Forwarder entry:: number 4\n",
                        "Object 1 :  size 4096, executable, 32bit\n",
                        "objectstartpage[1] = 1\n",
                        "Number of Object pages is 1\n",
                        "    Imported module : DOSCALLS\n",
                        "    Imported module : GXWIN\n",
                        "\nNo debug information.\n",
                        "We have an additive to a fixup -> 7 \n",
                        "Warning: File verb/V.EXE makes a call to DosLoadModule.\n",
                        "  VOSKAR9 cannot check the code executed by the DosLoadModule.\n\n",
                        "16-bit call (no debug information available)\n   verb/V.EXE calls 9 in GXWIN.\n\n"}) {
    EXPECT_NE(r.out.find(t), std::string::npos) << "missing: " << t << "\n" << r.out;
  }
  // The heading of the table must be missing, as the trace takes the table's place.
  EXPECT_EQ(r.out.find("Module  "), std::string::npos);
  EXPECT_EQ(r.out.find("No problems found."), std::string::npos);
}

}  // namespace

namespace {

TEST(ScannerFormats, LeModuleIsScannedLikeLx) {
  std::string dir = vkt::scratch("lefmt");
  LxWriter w = program({"GXWIN"}, 2);
  // The flag is read when the bytes are built, so it can be set after the object and import were
  // added.
  w.le = true;
  // Placed on the second page, so the scan has to get past page 1, which has no fixups, in this
  // format as well.
  w.addFixup(2, imp(SRC_PTR1616, 1, 4, 0x20));
  vkt::writeFixture(dir, "OLD.DLL", w.build());
  Result r = vkt::runInProcess({"lefmt/OLD.DLL"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0], line("lefmt/OLD.DLL", true, 1, 0, 0, 0, 0));
}

TEST(ScannerFormats, BareHeaderWithoutStub) {
  std::string dir = vkt::scratch("bare");
  Bytes b = program({"GXWIN"}).build();
  // The result starts with the module header itself, so the scanner has to recognise the signature
  // at offset 0 without a stub to lead it there.
  b.erase(b.begin(), b.begin() + 0x80);   /* drop the stub: the header at 0, offsets relative to it */
  vkt::writeFixture(dir, "BARE.DLL", b);
  Result r = vkt::runInProcess({"bare/BARE.DLL"});
  auto lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0], line("bare/BARE.DLL", true, 0, 0, 0, 0, 0));
}

}  // namespace
