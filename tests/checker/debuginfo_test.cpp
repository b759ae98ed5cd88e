/* Debug-information reader: finding the debug data, the directory and its
 * module records, pseudo-modules when the data cannot be used, the lookup
 * of the module that holds an address, and a problem site named by its
 * source line through a whole run. */
#include <gtest/gtest.h>
#include "checker/checker.h"
#include "checker/debuginfo.h"
#include "helpers.h"

using namespace exew;

namespace {

// Builds small executables in memory with hand-made debug data, opens them with the checker's
// debug reader and checks the module lists and address lookups that result. Most fixtures start
// from twoCodeObjects, whose objects 1 and 3 hold code and whose object 2 holds data, get their
// debug bytes from buildDebug and are written to a scratch folder. The lookup tests skip files and
// register modules directly. Tests share the global run state vk::rs(), so each one that needs a
// fresh state resets it before opening or registering. The last test goes through a complete run
// and reads the printed report.
LxWriter twoCodeObjects() {
  LxWriter w;
  w.addObject(ObjectSpec{0x3000, OBJ_READ | OBJ_EXEC | OBJ_32, 3});
  w.addObject(ObjectSpec{0x1000, OBJ_READ | OBJ_WRITE | OBJ_32, 1});
  w.addObject(ObjectSpec{0x0800, OBJ_READ | OBJ_EXEC | OBJ_32, 1});
  return w;
}

// The file object goes on the heap and is handed to the run state, so the returned reference stays
// good if the vector of files grows. The state is reset first, so do not keep a reference from an
// earlier call. A failed open is recorded but does not stop the test; the caller still gets the
// file.
vk::DebugFile &open(const std::string &path) {
  vk::resetRunState();
  auto df = std::make_unique<vk::DebugFile>();
  df->path = path;
  EXPECT_EQ(vk::openDebugInfo(*df), 0);
  vk::rs().debugFiles.push_back(std::move(df));
  return *vk::rs().debugFiles.back();
}

// Names come in the order the modules are stored, which the comparisons below depend on.
std::vector<std::string> names(const vk::DebugFile &df) {
  std::vector<std::string> n;
  for (auto &m : df.modules) n.push_back(m->name);
  return n;
}

// The debug bytes are built by a function, so each case can take valid data and damage a single
// place in it.
struct FallbackCase {
  const char *what;
  std::function<Bytes()> debug;
};

class DebugFallback : public ::testing::TestWithParam<FallbackCase> {};

// Unusable debug data must still leave one module for each executable object. The names count
// modules, not objects: MYPROG:2 stands for object 3, since object 2 is data. Its segment is 0x800
// long, so 0x7FF is the last address it answers for.
TEST_P(DebugFallback, PseudoModulePerExecutableObject) {
  const FallbackCase &c = GetParam();
  std::string dir = vkt::scratch("dfb");
  LxWriter w = twoCodeObjects();
  w.setDebug(c.debug());
  std::string p = vkt::writeFixture(dir, "MYPROG.EXE", w.build());
  vk::DebugFile &df = open(p);
  EXPECT_EQ(df.base, 0u) << c.what;
  EXPECT_EQ(names(df), (std::vector<std::string>{"MYPROG:1", "MYPROG:2"})) << c.what;
  ASSERT_EQ(df.modules.size(), 2u);
  EXPECT_EQ(df.modules[1]->segments[0].number, 3);
  EXPECT_EQ(df.modules[1]->segments[0].size, 0x800u);
  EXPECT_EQ(vk::findDebugModule(df, 0x7FF, 3), df.modules[1].get());
}

DebugModuleSpec mod(uint16_t index = 0) {
  DebugModuleSpec m;
  m.index = index;
  return m;
}

// Several cases find the directory through bytes 4 and 5, the low half of the offset that follows
// the 4-byte signature; that is enough while the data stays below 64 KB. In the NB04 data the
// first entry begins 8 bytes into the directory, with its module index at +2 and its data offset
// at +4.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DebugFallback,
    ::testing::Values(
        FallbackCase{"NB02 in a 32-bit file", [] { return buildDebug("NB02", {mod()}, {}); }},
        FallbackCase{"unknown signature", [] { Bytes b = buildDebug("NB04", {mod()}, {}); b[3] = '9'; return b; }},
        FallbackCase{"only module index 0",
                     [] {
                       Bytes b = buildDebug("NB04", {mod()}, {});
                       uint32_t dirOff = b[4] | b[5] << 8;
                       poke16(b, dirOff + 8 + 2, 0);   /* the one entry's module index */
                       return b;
                     }},
        FallbackCase{"library subsection not starting with 0",
                     [] {
                       // The data opens with 8 bytes of signature and directory offset, so with
                       // the 24-byte record the library subsection begins at byte 32.
                       Bytes b = buildDebug("NB04", {mod()}, {"LIBA"});
                       /* the library subsection follows the 24-byte module record */
                       b[8 + 24] = 7;
                       return b;
                     }},
        FallbackCase{"directory count past the file",
                     [] {
                       Bytes b = buildDebug("NB00", {mod()}, {});
                       uint32_t dirOff = b[4] | b[5] << 8;
                       // The entry count is the first word of the directory; 65535 entries cannot
                       // fit in so small a file.
                       poke16(b, dirOff, 0xFFFF);
                       return b;
                     }},
        FallbackCase{"module record past the file",
                     [] {
                       Bytes b = buildDebug("NB04", {mod()}, {});
                       uint32_t dirOff = b[4] | b[5] << 8;
                       // The directory itself stays sound here; the entry's offset alone points
                       // far beyond the end of the file.
                       poke32(b, dirOff + 8 + 4, 0x7FFFFFF0);
                       return b;
                     }}));

// The format depends on both signature and style: without a style NB00 gives 2 and NB04 gives 5,
// while a style the reader does not know gives 0 and still keeps the module's name, segments and
// library.
TEST(DebugModules, RecordsOfEachLayout) {
  struct Case { std::string sig; uint16_t style; uint16_t format; };
  for (const Case &c : {Case{"NB00", 0, 2}, Case{"NB04", 0, 5}, Case{"NB04", 0x5643, 5},
                        Case{"NB04", 0x4C48, 6}, Case{"NB04", 0x1234, 0}}) {
    std::string dir = vkt::scratch("drec");
    LxWriter w = twoCodeObjects();
    DebugModuleSpec a;
    a.name = "MAIN.OBJ";
    a.segments = {{1, 0x1000, 0x200}, {3, 0x10, 0x20}};
    a.style = c.style;
    a.major = 0;
    a.minor = 2;
    // Library numbers count from 1, so 2 selects SECOND.LIB. Module b sets none and must report
    // that it has no library.
    a.library = 2;
    DebugModuleSpec b;
    b.name = "UTIL.OBJ";
    b.segments = {{1, 0x1200, 0x100}};
    w.setDebug(buildDebug(c.sig, {a, b}, {"FIRST.LIB", "SECOND.LIB"}));
    vk::DebugFile &df = open(vkt::writeFixture(dir, "P.EXE", w.build()));
    ASSERT_EQ(names(df), (std::vector<std::string>{"MAIN.OBJ", "UTIL.OBJ"})) << c.sig << c.style;
    const vk::DebugModule &m = *df.modules[0];
    EXPECT_EQ(m.format, c.format) << c.sig << " " << c.style;
    ASSERT_EQ(m.segments.size(), 2u);
    EXPECT_EQ(m.segments[1].number, 3);
    EXPECT_EQ(m.segments[1].offset, 0x10u);
    EXPECT_TRUE(m.hasLibrary);
    EXPECT_EQ(m.library, "SECOND.LIB");
    EXPECT_FALSE(df.modules[1]->hasLibrary);
    if (c.sig == "NB04") {
      EXPECT_EQ(m.version, 2);
    }
    /* [0x1000, 0x1200) answers 0x11FF but not 0x1200, which is UTIL's */
    EXPECT_EQ(vk::findDebugModule(df, 0x11FF, 1), df.modules[0].get());
    EXPECT_EQ(vk::findDebugModule(df, 0x1200, 1), df.modules[1].get());
    // UTIL covers 0x1200 up to but not including 0x1300, so this address is the first one past it.
    EXPECT_EQ(vk::findDebugModule(df, 0x1300, 1), nullptr);
    EXPECT_EQ(vk::findDebugModule(df, 0x1000, 2), nullptr);
  }
}

// Both modules lie in object 1 of their own file, ONE at 0 to 0xFF and TWO at 0x100 to 0x1FF, so
// address 0x10 must be found in A.EXE and not in B.EXE. The files are opened without open(), whose
// reset would fall between them, because the global module numbers have to run on from the first
// file to the second.
TEST(DebugModules, LookupStaysInsideItsFile) {
  std::string dir = vkt::scratch("dtwo");
  LxWriter w1 = twoCodeObjects(), w2 = twoCodeObjects();
  DebugModuleSpec a;
  a.name = "ONE";
  a.segments = {{1, 0, 0x100}};
  w1.setDebug(buildDebug("NB04", {a}, {}));
  DebugModuleSpec b;
  b.name = "TWO";
  b.segments = {{1, 0x100, 0x100}};
  w2.setDebug(buildDebug("NB04", {b}, {}));
  vk::resetRunState();
  std::vector<vk::DebugFile> files(2);
  files[0].path = vkt::writeFixture(dir, "A.EXE", w1.build());
  files[1].path = vkt::writeFixture(dir, "B.EXE", w2.build());
  for (auto &f : files) ASSERT_EQ(vk::openDebugInfo(f), 0);
  EXPECT_EQ(vk::findDebugModule(files[1], 0x10, 1), nullptr);
  EXPECT_NE(vk::findDebugModule(files[0], 0x10, 1), nullptr);
  EXPECT_EQ(files[1].modules[0]->globalNumber, files[0].modules[0]->globalNumber + 1);
}

/* The module that holds an address is the first registered one whose
 * first segment holds it, however the segments overlap. */
struct HoldCase {
  const char *what;
  std::vector<vk::DebugSegment> firsts;    /* first segment of each module, in order */
  std::vector<std::pair<uint32_t, int>> asks;   /* object 1 address -> module index, -1 none */
};

void PrintTo(const HoldCase &c, std::ostream *os) { *os << c.what; }

class DebugModuleHolding : public ::testing::TestWithParam<HoldCase> {};

// Modules are registered in list order, so an index in asks is also an index in df.modules, and
// modules that can never answer still count. The closing check needs every layout to leave address
// 0x10 of object 2 free.
TEST_P(DebugModuleHolding, FirstRegisteredWins) {
  const HoldCase &c = GetParam();
  vk::resetRunState();
  vk::DebugFile df;
  for (const vk::DebugSegment &s : c.firsts) {
    auto m = std::make_unique<vk::DebugModule>();
    m->segments.push_back(s);
    ASSERT_EQ(vk::registerDebugModule(df, std::move(m)), 0);
  }
  for (auto &a : c.asks) {
    vk::DebugModule *want = a.second < 0 ? nullptr : df.modules[(size_t)a.second].get();
    EXPECT_EQ(vk::findDebugModule(df, a.first, 1), want) << c.what << " at " << a.first;
  }
  EXPECT_EQ(vk::findDebugModule(df, 0x10, 2), nullptr) << "another object";
}

vk::DebugSegment seg(uint16_t number, uint32_t offset, uint32_t size) {
  vk::DebugSegment s;
  s.number = number;
  s.offset = offset;
  s.size = size;
  return s;
}

// In the overlapping layout the first module holds 0x80 to 0x17F and the second 0 to 0x1FF, so
// 0x17F goes to the first and 0x180 to the second. In the last layout, offset plus size is
// 0x100000100, which wraps to 0x100 in 32 bits; a lookup comparing against that end would miss
// 0xFFFFFF00.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DebugModuleHolding,
    ::testing::Values(
        HoldCase{"adjacent", {seg(1, 0, 0x100), seg(1, 0x100, 0x100)},
                 {{0, 0}, {0xFF, 0}, {0x100, 1}, {0x1FF, 1}, {0x200, -1}}},
        HoldCase{"overlapping: the earlier wins where both hold",
                 {seg(1, 0x80, 0x100), seg(1, 0, 0x200)},
                 {{0x7F, 1}, {0x80, 0}, {0x17F, 0}, {0x180, 1}, {0x1FF, 1}, {0x200, -1}}},
        HoldCase{"nested later module never answers", {seg(1, 0, 0x1000), seg(1, 0x10, 0x10)},
                 {{0x10, 0}, {0x1F, 0}, {0xFFF, 0}}},
        HoldCase{"gap, empty segment, other object",
                 {seg(1, 0, 0x10), seg(1, 0x20, 0), seg(2, 0x20, 0x10), seg(1, 0x30, 0x10)},
                 {{0x0F, 0}, {0x10, -1}, {0x20, -1}, {0x2F, -1}, {0x30, 3}, {0x40, -1}}},
        HoldCase{"up to the top of the address space", {seg(1, 0xFFFFFF00u, 0x200)},
                 {{0xFFFFFEFFu, -1}, {0xFFFFFF00u, 0}, {0xFFFFFFFFu, 0}}}),
    [](const ::testing::TestParamInfo<HoldCase> &i) { return "case" + std::to_string(i.index); });

/* Many modules of one object against a walk through them in order. */
TEST(DebugModuleHolding, ManyModulesAgreeWithAWalk) {
  vk::resetRunState();
  vk::DebugFile df;
  // A fixed seed makes the sequence repeatable. The arithmetic wraps at 32 bits by design, and the
  // shift drops the low bits, which repeat after short periods in a generator of this kind.
  uint32_t r = 12345;
  auto next = [&] { r = r * 1103515245u + 12345u; return r >> 8; };
  for (int i = 0; i < 30000; ++i) {
    auto m = std::make_unique<vk::DebugModule>();
    // Sizes run from 0 to 0x3FF, so empty segments and heavy overlap both occur.
    m->segments.push_back(seg((uint16_t)(1 + next() % 2), next() % 0x100000, next() % 0x400));
    vk::registerDebugModule(df, std::move(m));
  }
  int mismatches = 0;
  for (int q = 0; q < 20000; ++q) {
    const uint16_t obj = (uint16_t)(1 + next() % 2);
    // The range goes past the highest possible segment end, 0xFFFFF + 0x3FF, so addresses that no
    // module holds are asked for too.
    const uint32_t at = next() % 0x100400;
    vk::DebugModule *walk = nullptr;
    for (auto &m : df.modules) {
      const vk::DebugSegment &s = m->segments[0];
      // Subtracting the offset instead of adding the size avoids overflow, and an empty segment
      // never matches. The break keeps the first registered module, the rule the lookup must
      // follow.
      if (s.number == obj && s.offset <= at && at - s.offset < s.size) { walk = m.get(); break; }
    }
    if (vk::findDebugModule(df, at, obj) != walk) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

// Three segments give two pseudo-modules, because the one with flag 1 gets none. The signature is
// still kept; it is compared with an explicit length of 4, so it needs no terminator.
TEST(DebugModules, NeFileEndsWithPseudoModules) {
  std::string dir = vkt::scratch("dne");
  NeWriter ne;
  ne.segmentFlags = {0, 1, 0};
  ne.debug = buildDebug("NB02", {mod()}, {}, false);
  vk::DebugFile &df = open(vkt::writeFixture(dir, "OLD16.EXE", ne.build()));
  EXPECT_EQ(std::string(df.dbgSig, 4), "NB02");
  EXPECT_EQ(names(df), (std::vector<std::string>{"OLD16:1", "OLD16:2"}));
}

// An unreadable file differs from unusable debug data: the call fails and no pseudo-modules are
// made.
TEST(DebugModules, UnreadableFileGivesMinusOne) {
  vk::DebugFile df;
  df.path = vkt::scratch("dgone") + "/NONE.EXE";
  EXPECT_EQ(vk::openDebugInfo(df), -1);
  EXPECT_TRUE(df.modules.empty());
}

/* A whole run: a 16-bit fixup in a module with line numbers is named by
 * file and line in verbose mode. */
TEST(DebugRun, ProblemSiteNamedBySourceLine) {
  std::string dir = vkt::scratch("drun");
  LxWriter w;
  w.addObject(ObjectSpec{0x2000, OBJ_READ | OBJ_EXEC | OBJ_32, 2});
  // The order of the imports sets the module numbers used by the fixups: GXWIN is 1 and DOSCALLS
  // is 2.
  w.addImport("GXWIN");
  w.addImport("DOSCALLS");
  Fixup f;
  f.source = SRC_PTR1616;
  f.module = 1;
  f.ordinal = 12;
  f.list = true;
  f.sites = {0x24, 0x31};
  w.addFixup(2, f);          /* second page: object offsets 0x1024 and 0x1031 */
  Fixup dl;
  dl.source = SRC_REL32;
  dl.module = 2;
  dl.ordinal = 321;
  dl.sites = {0x08};
  w.addFixup(1, dl);
  DebugModuleSpec m;
  m.name = "MAIN.OBJ";
  m.segments = {{1, 0, 0x2000}};
  m.lines = linesFormat2("C:\\WORK\\MAIN.C", 1, {{5, 0x0}, {7, 0x1020}, {9, 0x1030}});
  w.setDebug(buildDebug("NB04", {m}, {}));
  vkt::writeFixture(dir, "LINES.EXE", w.build());
  // Run inside the test process, so that vk::rs() can be examined afterwards.
  vkt::Result r = vkt::runInProcess({"-v", "drun/LINES.EXE"});
  for (const char *t : {"16 BIT FIXUP\n    Caller       : drun/LINES.EXE\n    Entry Number : 12\n"
                        "    Callee       : GXWIN\n    Line number  : 7\n    File name    : MAIN.C\n\n",
                        "    Line number  : 9\n    File name    : MAIN.C\n\n",
                        "DosQueryProcAddr\n    Caller       : drun/LINES.EXE\n    Entry Number : 321\n"
                        "    Callee       : DOSCALLS\n    Line number  : 5\n"}) {
    EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
  }
  ASSERT_EQ(vk::rs().problemList.size(), 0u) << "the list is released at the end of the run";
}

}  // namespace
