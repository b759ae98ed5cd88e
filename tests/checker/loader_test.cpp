/* Module loader and search paths, through the real program so that each
 * case has its own environment and current directory: VOSKAR9PATH, the
 * LIBPATH line of CONFIG.SYS (remark lines, look-alike names), .EXE before
 * .DLL for bare names, system libraries, and the debug completeness check. */
#include <gtest/gtest.h>
#include <stdio.h>
#include "helpers.h"

using namespace exew;
using vkt::writeFixture;

namespace {

// Builds a library with one default object and one 32-bit entry and no imports. Callers write its
// bytes under whatever file name they need, so the same image serves as DEEPLIB, LIBB, TWIN, ONLY,
// SHARED or A.
LxWriter lib() {
  LxWriter w;
  w.library = true;
  w.addObject(ObjectSpec{});
  w.addEntry32(1, 0x10);
  return w;
}

// The order of the names counts: an LX fixup names its import by 1-based position in this list.
// With {"DOSCALLS", "GXWIN"}, as in LoaderDamage below, module 2 is GXWIN.
LxWriter importer(const std::vector<std::string> &imports) {
  LxWriter w;
  w.addObject(ObjectSpec{});
  for (auto &i : imports) w.addImport(i);
  return w;
}

// Binary mode puts the bytes on disk exactly as given. The CONFIG.SYS cases depend on that, since
// they differ in \r\n, a bare \n and no line end at all.
void text(const std::string &path, const std::string &body) {
  FILE *f = fopen(path.c_str(), "wb");
  fputs(body.c_str(), f);
  fclose(f);
}

// The blank after the name makes it a whole-name match at the start of a report line: "MID" does
// not match a line that begins with "MIDDLE".
bool hasLine(const vkt::Result &r, const std::string &name) {
  for (auto &l : vkt::reportLines(r.out))
    if (l.rfind(name + " ", 0) == 0) return true;
  return false;
}

// One CONFIG.SYS text and its outcome. The flag decides three checks at once: whether the
// not-found message is absent, whether the library gets its own section, and whether the exit
// status is 0 or 1.
struct LibpathCase {
  const char *what;
  std::string config;   /* %s: the folder holding the library */
  bool found;
};

class LoaderLibpath : public ::testing::TestWithParam<LibpathCase> {};

TEST_P(LoaderLibpath, ConfigSysLine) {
  const LibpathCase &c = GetParam();
  // VOSKAR9PATH will point at the empty folder and the work folder gets no DEEPLIB.DLL, so the
  // LIBPATH line is what can lead to the library. If it lay in either of those, the cases that
  // expect a miss would prove nothing.
  std::string work = vkt::scratch("lp_work"), libs = vkt::scratch("lp_libs"), empty = vkt::scratch("lp_empty");
  writeFixture(libs, "DEEPLIB.DLL", lib().build());
  writeFixture(work, "PROG.EXE", importer({"DEEPLIB"}).build());
  std::string cfg = c.config;
  // Each pass searches from the start again and ends when no marker is left, so a text without one
  // passes through unchanged. The folder name must not contain "%s" itself, or the loop would not
  // end.
  for (size_t p; (p = cfg.find("%s")) != std::string::npos;) cfg.replace(p, 2, libs);
  text(work + "/CONFIG.SYS", cfg);
  vkt::Result r = vkt::runProgram({"-v", "PROG.EXE"}, {"VOSKAR9PATH=" + empty}, work);
  // Both sides are bools: the message being absent must equal "found". This way one line covers
  // the cases that hit and those that miss.
  EXPECT_EQ(r.out.find("Error: DEEPLIB.DLL not found.") == std::string::npos, c.found) << c.what << "\n" << r.out;
  EXPECT_EQ(r.out.find("\n\nThe current module is -------------------> DEEPLIB\nFully-qualified path is ") !=
                std::string::npos,
            c.found);
  EXPECT_EQ(r.status, c.found ? 0 : 1) << c.what;
}

// The cases that must fail with a remark or a longer name still carry the real folder, so a parser
// that accepts such a line finds the library and is caught. The look-alikes placed before a good
// line point at C:\NOWHERE, which catches a parser that stops at the first resemblance.
INSTANTIATE_TEST_SUITE_P(
    Lines, LoaderLibpath,
    ::testing::Values(LibpathCase{"plain line", "LIBPATH=.;%s\r\n", true},
                      LibpathCase{"lower case, leading blanks", "  libpath=%s\n", true},
                      LibpathCase{"remark first, then the line", "REM LIBPATH=C:\\NOWHERE\r\nLIBPATH=%s\r\n", true},
                      LibpathCase{"remark in lower case", "rem libpath=%s\r\n", false},
                      LibpathCase{"a longer name ending in LIBPATH", "SET MYLIBPATH=%s\r\n", false},
                      LibpathCase{"look-alike before the real line", "SET MYLIBPATH=C:\\NOWHERE\nLIBPATH=%s\n", true},
                      LibpathCase{"last line without line end", "BUFFERS=90\r\nLIBPATH=%s", true},
                      LibpathCase{"no LIBPATH line", "BUFFERS=90\r\n", false}));

// The work folder has no CONFIG.SYS here, so the LIBPATH line has to be read from the folder given
// in ARVOS_BOOT_DIR.
TEST(LoaderLibpath, ConfigSysAtTheBootDriveRoot) {
  std::string work = vkt::scratch("bd_work"), boot = vkt::scratch("bd_boot"), libs = vkt::scratch("bd_libs");
  std::string empty = vkt::scratch("bd_empty");
  writeFixture(libs, "DEEPLIB.DLL", lib().build());
  writeFixture(work, "PROG.EXE", importer({"DEEPLIB"}).build());
  text(boot + "/CONFIG.SYS", "LIBPATH=" + libs + "\r\n");
  vkt::Result r = vkt::runProgram({"PROG.EXE"}, {"VOSKAR9PATH=" + empty, "ARVOS_BOOT_DIR=" + boot}, work);
  EXPECT_TRUE(hasLine(r, "DEEPLIB")) << r.out;
}

// The program lies in the first folder of the path and its library in the second, so both entries
// must be searched. DOSCALLS and GXWIN are written nowhere, yet the status must be 0.
TEST(LoaderSearch, Voskar9PathFindsImportsAndTheFileArgument) {
  std::string work = vkt::scratch("vp_work"), a = vkt::scratch("vp_a"), b = vkt::scratch("vp_b");
  writeFixture(b, "LIBB.DLL", lib().build());
  writeFixture(a, "PROG.EXE", importer({"LIBB", "DOSCALLS", "GXWIN"}).build());
  vkt::Result r = vkt::runProgram({"-f", "PROG.EXE"}, {"VOSKAR9PATH=" + a + ";" + b}, work);
  EXPECT_EQ(r.status, 0) << r.out;
  auto lines = vkt::reportLines(r.out);
  /* with -f the long full paths run on, each on a line of its own */
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].rfind("C:\\", 0), 0u) << r.out;
  /* the table shows 42 characters; the rest is the next line, wherever the cut falls */
  auto fullPath = [&](size_t i) { return lines[i].substr(0, 42) + lines[i + 1]; };
  // The size test comes first because the subtraction would wrap for a string shorter than the
  // tail, and compare would then throw.
  auto endsWith = [](const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(endsWith(fullPath(0), "\\vp_a\\PROG.EXE")) << r.out;
  EXPECT_TRUE(endsWith(fullPath(2), "\\vp_b\\LIBB.DLL")) << "full path of the library with -f\n" << r.out;
  EXPECT_EQ(r.out.find("GXWIN"), std::string::npos) << "system libraries are not reported";
}

// TWIN exists in both forms and ONLY just as a DLL, so one run shows the preference and the
// fallback.
TEST(LoaderSearch, BareNameIsProgramFirstThenLibrary) {
  std::string work = vkt::scratch("bare_work"), a = vkt::scratch("bare_a");
  writeFixture(a, "TWIN.EXE", importer({"TWIN"}).build());
  writeFixture(a, "TWIN.DLL", lib().build());
  writeFixture(a, "ONLY.DLL", lib().build());
  vkt::Result r = vkt::runProgram({"-v", "TWIN", "ONLY"}, {"VOSKAR9PATH=" + a}, work);
  EXPECT_NE(r.out.find("Fully-qualified path is ") , std::string::npos);
  size_t first = r.out.find("Fully-qualified path is ");
  EXPECT_NE(r.out.substr(first, 200).find("TWIN.EXE"), std::string::npos) << r.out;
  size_t only = r.out.find("The current module is -------------------> ONLY");
  // This has to stop the test: substr with npos as its start would throw.
  ASSERT_NE(only, std::string::npos);
  EXPECT_NE(r.out.substr(only, 300).find("ONLY.DLL"), std::string::npos) << r.out.substr(only, 300);
}

TEST(LoaderSearch, UnsetVoskar9PathExplainsItself) {
  std::string work = vkt::scratch("unset_work");
  writeFixture(work, "A.DLL", lib().build());
  vkt::Result r = vkt::runProgram({"A.DLL"}, {"VOSKAR9PATH="}, work);
  EXPECT_NE(r.out.find("Can not find file in current directory or in VOSKAR9PATH environmental variable.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

// SHARED is reached twice, straight from PROG and again through MID. The check for MID's line
// shows that MID was reported too, so the single count does not come from a walk that stopped
// early.
TEST(LoaderSearch, LibraryImportedTwiceIsLoadedOnce) {
  std::string work = vkt::scratch("twice_work"), a = vkt::scratch("twice_a");
  writeFixture(a, "SHARED.DLL", lib().build());
  writeFixture(a, "MID.DLL", [] { LxWriter w = lib(); w.addImport("SHARED"); return w; }().build());
  writeFixture(a, "PROG.EXE", importer({"SHARED", "MID"}).build());
  vkt::Result r = vkt::runProgram({"PROG.EXE"}, {"VOSKAR9PATH=" + a}, work);
  auto lines = vkt::reportLines(r.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("SHARED ", 0) == 0; }), 1)
      << r.out;
  EXPECT_TRUE(hasLine(r, "MID"));
}

TEST(LoaderDebug, MissingClosingSignatureIsIncorrectDebugInformation) {
  std::string dir = vkt::scratch("dbgclose");
  LxWriter w = importer({});
  Bytes dbg = buildDebug("NB04", {DebugModuleSpec{}}, {});
  // The debug data ends in a four-byte signature and a four-byte offset, so size - 8 is the first
  // letter of the signature: "NB04" becomes "XB04" and the opening one stays intact.
  dbg[dbg.size() - 8] = 'X';   /* the closing signature */
  w.setDebug(dbg);
  writeFixture(dir, "D.EXE", w.build());
  vkt::Result r = vkt::runProgram({"-v", dir + "/D.EXE"});
  EXPECT_NE(r.out.find("\nDebug information is incorrect in " + dir + "/D.EXE.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Debug info is invalid or not in EXE file\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nNo debug information.\n"), std::string::npos);
  // The same program with undamaged debug data is the counterpart: it shows that the one changed
  // byte caused the messages above.
  w.setDebug(buildDebug("NB04", {DebugModuleSpec{}}, {}));
  writeFixture(dir, "G.EXE", w.build());
  vkt::Result g = vkt::runProgram({"-v", dir + "/G.EXE"});
  EXPECT_NE(g.out.find("\nDebug information exists.\n"), std::string::npos) << g.out;
}

/* Damaged tables: each gets "Error reading file.", no line and no verdict. */
struct DamageCase {
  const char *what;
  uint32_t Layout::*table;   /* damage relative to this table's start (0: header) */
  Damage::Kind kind;
  int32_t delta;
  // What a poke writes at the chosen place; the truncating case passes 0 here.
  uint32_t value;
};

class LoaderDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(LoaderDamage, IsRejected) {
  const DamageCase &c = GetParam();
  std::string dir = vkt::scratch("dmg");
  // The image gets imports, a plain entry, a call gate and a fixup, so that the tables the cases
  // damage have contents to spoil.
  LxWriter w = importer({"DOSCALLS", "GXWIN"});
  w.addEntry32(1, 0x10);
  w.addCallGate(1, 0x20);
  Fixup f;
  f.source = SRC_OFF32;
  f.module = 2;
  f.ordinal = 3;
  w.addFixup(1, f);
  Layout lay;
  Bytes b = w.build(&lay);
  // The layout filled in by build gives the file offset to count from. A null table with delta
  // 0x44 hits the object count field of the header; entryTable with delta 1 hits the type byte of
  // the first bundle.
  size_t base = c.table ? lay.*(c.table) : lay.newHeader;
  applyDamage(b, Damage{c.kind, (size_t)((int64_t)base + c.delta), c.value});
  writeFixture(dir, "BAD.DLL", b);
  vkt::Result r = vkt::runProgram({dir + "/BAD.DLL"});
  EXPECT_NE(r.out.find("Error reading file.\n"), std::string::npos) << c.what << "\n" << r.out;
  EXPECT_EQ(r.out.find("No problems found."), std::string::npos) << c.what;
  EXPECT_EQ(r.status, 1) << c.what;
}

// In a fixup record, bytes 0 to 3 are source type, flags and page offset, so byte 4 is the module
// ordinal, and 9 exceeds the two imports. In the page table, byte 4 is the second offset, which
// ends the first page's block: the value 3 cuts its record short. A first byte of 200 in the entry
// table claims 200 entries that the bundle does not have.
INSTANTIATE_TEST_SUITE_P(
    Tables, LoaderDamage,
    ::testing::Values(
        DamageCase{"header cut short", nullptr, Damage::Truncate, 100, 0},
        DamageCase{"object count beyond the file", nullptr, Damage::Poke32, 0x44, 0x01000000},
        DamageCase{"object table offset beyond the file", nullptr, Damage::Poke32, 0x40, 0x7FFFFF00},
        DamageCase{"entry table after its end", nullptr, Damage::Poke32, 0x5C, 0x7FFFFFF0},
        DamageCase{"import count beyond its table", nullptr, Damage::Poke32, 0x74, 200},
        DamageCase{"fixup tables in the wrong order", nullptr, Damage::Poke32, 0x6C, 0},
        DamageCase{"fixup section size wraps", nullptr, Damage::Poke32, 0x30, 0xFFFFFFF0},
        DamageCase{"page offsets running backwards", &Layout::fixupPageTable, Damage::Poke32, 4, 0xFFFFFF00},
        DamageCase{"record with an import ordinal past the names", &Layout::fixupRecords, Damage::Poke8, 4, 9},
        DamageCase{"record cut by its block", &Layout::fixupPageTable, Damage::Poke32, 4, 3},
        DamageCase{"entry bundle of unknown kind", &Layout::entryTable, Damage::Poke8, 1, 0x09},
        DamageCase{"entry table without its end", &Layout::entryTable, Damage::Poke8, 0, 200}));

}  // namespace
