/* The checker on the real executables of the shared data. The expected
 * figures come from a small dump written here, apart from the checker: it
 * reads the MZ and LX headers, objects, entry bundles and every fixup record
 * straight from the bytes and counts what the report's columns mean. */
#include <gtest/gtest.h>
#include <dirent.h>
#include <strings.h>
#include <map>
#include "helpers.h"

namespace {

using Bytes = exew::Bytes;

// Goes from the last byte down, so bytes 34 12 with n = 2 give 0x1234. Reading through at() makes
// a position past the end throw instead of returning stray memory.
uint32_t le(const Bytes &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + (size_t)i);
  return v;
}

// Import names carry no extension and may differ in case from the file on disk, hence the added
// ".DLL" and the comparison without case. A missing folder or file gives an empty string, which
// callers take as "not beside it".
std::string findInData(const std::string &module) {
  std::string dir = vkt::realExeDir();
  std::string want = module + ".DLL";
  DIR *d = opendir(dir.c_str());
  std::string hit;
  while (dirent *e = d ? readdir(d) : nullptr)
    if (strcasecmp(e->d_name, want.c_str()) == 0) hit = dir + "/" + e->d_name;
  if (d) closedir(d);
  return hit;
}

// The kind is the bundle type without its top bit. The forwarder fields are filled for kind 4
// alone.
struct Entry { int kind = 0; uint16_t fwdModule = 0; uint32_t fwdOrdinal = 0; bool fwdByOrdinal = false; };

// Imports are stored from index 0 while LX counts them from 1, so lookups subtract one. Entries
// are keyed by ordinal, and unused ordinals have no key.
struct Module {
  Bytes f;
  uint32_t nh = 0;
  bool lx = false, ne = false;
  std::vector<std::string> imports;
  std::map<uint32_t, Entry> entries;
  uint32_t h(uint32_t off) const { return le(f, nh + off, 4); }
};

Module open(const std::string &path) {
  Module m;
  m.f = vkt::readBytes(path);
  // A file without an MZ stub starts directly with its new header, at offset 0.
  m.nh = (m.f[0] == 'M' && m.f[1] == 'Z') ? le(m.f, 0x3C, 4) : 0;
  m.lx = m.f[m.nh] == 'L' && (m.f[m.nh + 1] == 'X' || m.f[m.nh + 1] == 'E');
  m.ne = m.f[m.nh] == 'N' && m.f[m.nh + 1] == 'E';
  if (!m.lx) return m;
  // The import table is a run of names, each behind a length byte; 0x70 in the header gives its
  // offset and 0x74 the count.
  size_t p = m.nh + m.h(0x70);
  for (uint32_t i = 0; i < m.h(0x74); ++i) {
    size_t n = m.f.at(p);
    m.imports.emplace_back((const char *)&m.f.at(p + 1), n);
    p += 1 + n;
  }
  p = m.nh + m.h(0x5C);
  uint32_t ord = 1;
  while (m.f.at(p) != 0) {
    unsigned count = m.f[p], type = m.f.at(p + 1);
    p += 2;
    // A type 0 bundle skips ordinals and is just these two bytes long. After a skip of 5 at the
    // start, the next entry is ordinal 6.
    if (type == 0) { ord += count; continue; }
    // Steps over the object number that the other bundles carry once, ahead of their entries.
    p += 2;
    unsigned kind = type & 0x7F;
    // Bytes per entry for types 0 to 4. A type 1 bundle of three entries therefore takes 2 + 2 + 3
    // * 3 = 13 bytes.
    static const unsigned size[] = {0, 3, 5, 5, 7};
    for (unsigned i = 0; i < count; ++i, ++ord) {
      Entry e;
      e.kind = (int)kind;
      // A forwarder holds a flag byte, a module number and an ordinal. When bit 0 is clear the
      // last field is not an ordinal but a name offset, and reachesCallGate does not follow it.
      if (kind == 4) {
        e.fwdByOrdinal = m.f.at(p) & 1;
        e.fwdModule = (uint16_t)le(m.f, p + 1, 2);
        e.fwdOrdinal = le(m.f, p + 3, 4);
      }
      m.entries[ord] = e;
      p += size[kind];
    }
  }
  return m;
}

// Follows forwarders from library to library until an entry is a call gate (kind 2) or the trail
// ends. DOSCALLS and libraries that do not lie in the data folder end it with false, and the depth
// limit stops forwarders that point at each other.
bool reachesCallGate(const std::string &module, uint32_t ordinal, int depth = 0) {
  if (module == "DOSCALLS" || depth > 50) return false;
  std::string path = findInData(module);
  if (path.empty()) return false;
  Module m = open(path);
  auto it = m.entries.find(ordinal);
  if (it == m.entries.end()) return false;
  if (it->second.kind == 2) return true;
  if (it->second.kind == 4 && it->second.fwdByOrdinal)
    return reachesCallGate(m.imports.at(it->second.fwdModule - 1), it->second.fwdOrdinal, depth + 1);
  return false;
}

struct Counts { bool all32 = true; int r16 = 0, lm = 0, qp = 0, iopl = 0, cg = 0; };

Counts count(const Module &m) {
  Counts c;
  if (!m.lx) { c.all32 = false; return c; }
  for (auto &e : m.entries) c.cg += e.second.kind == 2;
  uint32_t nobj = m.h(0x44);
  if (nobj == 0) c.all32 = false;
  // An object table entry is 24 bytes with its flags at offset 8. One object without the 0x2000
  // bit is enough to clear all32.
  for (uint32_t i = 0; i < nobj; ++i)
    if (!(le(m.f, m.nh + m.h(0x40) + i * 24 + 8, 4) & 0x2000)) c.all32 = false;
  // The page table runs up to the record table and has one entry more than there are pages, so
  // that the last page has an end too: 12 bytes are three offsets and thus two pages.
  uint32_t pages = (m.h(0x6C) - m.h(0x68)) / 4 - 1;
  size_t fpt = m.nh + m.h(0x68), rec = m.nh + m.h(0x6C);
  for (uint32_t pg = 0; pg < pages; ++pg) {
    size_t p = rec + le(m.f, fpt + pg * 4, 4), end = rec + le(m.f, fpt + pg * 4 + 4, 4);
    while (p < end) {
      unsigned src = m.f.at(p), fl = m.f.at(p + 1);
      p += 2;
      std::vector<int16_t> sites;
      unsigned n = 1;
      // With a source list, a count byte stands where the single offset would be, and the offsets
      // follow after the target. That is why they are read further down.
      if (src & 0x20) n = m.f.at(p++);
      else { sites.push_back((int16_t)le(m.f, p, 2)); p += 2; }
      unsigned tt = fl & 3;
      uint32_t mod = 0, ord = 0;
      if (tt == 0) {
        // Internal targets are not counted, but their length must still be worked out exactly, or
        // the next record would be read from the wrong place. A selector-only source (type 2) has
        // no target offset.
        p += (fl & 0x40) ? 2 : 1;
        if ((src & 0xF) != 2) p += (fl & 0x10) ? 4 : 2;
      } else if (tt == 3) {
        p += (fl & 0x40) ? 2 : 1;
      } else {
        mod = le(m.f, p, (fl & 0x40) ? 2 : 1);
        p += (fl & 0x40) ? 2 : 1;
        if (tt == 1) {
          // The ordinal is one byte with flag 0x80, otherwise four with 0x10 and two without.
          int w = (fl & 0x80) ? 1 : (fl & 0x10) ? 4 : 2;
          ord = le(m.f, p, w);
          p += (size_t)w;
        } else {
          p += (fl & 0x10) ? 4 : 2;
        }
      }
      // An additive value may follow any target but an internal one; it is skipped, not used.
      if (tt != 0 && (fl & 0x04)) p += (fl & 0x20) ? 4 : 2;
      if (src & 0x20) {
        for (unsigned i = 0; i < n; ++i) sites.push_back((int16_t)le(m.f, p + 2 * i, 2));
        p += 2 * n;
      }
      if (tt == 0 || tt == 3) continue;
      // Counts places, not records: a list of offsets 0x10, 0x20 and -2 gives 2. A record whose
      // offsets are all negative is dropped, since its fixup is counted on the page before.
      int live = 0;
      for (int16_t s : sites) live += s >= 0;   /* a page-crossing copy has a negative offset */
      if (!live) continue;
      const std::string &callee = m.imports.at(mod - 1);
      unsigned st = src & 0xF;
      if (st == 0 || st == 2 || st == 3 || st == 5 || st == 6) c.r16 += live;
      // Types 7 and 8 are the 32-bit offset and the 32-bit self-relative fixup. They count here
      // when the imported ordinal leads to a call gate, possibly through other libraries.
      if ((st == 7 || st == 8) && tt == 1 && reachesCallGate(callee, ord)) c.iopl += live;
      if (tt == 1 && callee == "DOSCALLS") {
        // Unlike the two counts above, these grow by one per record, however many places its list
        // names.
        c.lm += ord == 318;
        c.qp += ord == 321;
      }
    }
  }
  return c;
}

// Must match the report byte for byte, because the tests compare whole lines. The name is both
// padded and cut to 42 characters, and the two answers have equal width to keep the columns in
// place.
std::string line(const std::string &name, const Counts &c) {
  char b[256];
  snprintf(b, sizeof b, "%-42.42s   %s%8d      %3d/%3d %3d/%3d", name.c_str(), c.all32 ? "yes  " : " no  ",
           c.r16, c.lm, c.qp, c.iopl, c.cg);
  return b;
}

class RealFiles : public ::testing::TestWithParam<const char *> {};

TEST_P(RealFiles, ReportMatchesIndependentDump) {
  VKT_NEED_REAL_EXES();
  std::string name = GetParam();
  std::string path = vkt::realExe(name);
  vkt::Result r = vkt::runProgram({path}, {"VOSKAR9PATH=" + vkt::realExeDir()});
  // Both 0 and 1 are normal results for these files, depending on what they contain; higher values
  // count as failure.
  ASSERT_LT(r.status, 2) << r.out << r.err;
  auto lines = vkt::reportLines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  Module m = open(path);
  // The file given as argument is listed first and by the path as passed, while imports are listed
  // by module name.
  EXPECT_EQ(lines[0], line(path, count(m))) << r.out;
  /* Imported libraries that lie beside it get their own lines, once each. */
  for (const std::string &imp : m.imports) {
    std::string lib = findInData(imp);
    if (lib.empty()) continue;
    EXPECT_NE(std::find(lines.begin(), lines.end(), line(imp, count(open(lib)))), lines.end())
        << imp << "\n" << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedData, RealFiles,
                         ::testing::Values("emx.dll", "emxio.dll", "emxlibc.dll", "emxlibcm.dll",
                                           "WORMS.EXE", "DLLAPI.EXE", "DLLIB.DLL", "PALETTE.EXE",
                                           "GRAPHIC.EXE", "main.exe", "api.dll", "subclass.exe",
                                           "t1.exe", "MINMAX.DLL", "cbenable.sys", "hellolx.dll"));

/* What the data's README says each file shows, checked against the dump so
 * that the dump itself is seen to look at the right things. */
TEST(RealFilesDump, DumpSeesWhatTheFilesAreKnownFor) {
  VKT_NEED_REAL_EXES();
  Counts emx = count(open(vkt::realExe("emx.dll")));
  EXPECT_GT(emx.r16, 0);
  EXPECT_GT(emx.lm + emx.qp, 0);
  EXPECT_GT(count(open(vkt::realExe("emxio.dll"))).cg, 0);
  EXPECT_FALSE(count(open(vkt::realExe("WORMS.EXE"))).all32);
  Counts t1 = count(open(vkt::realExe("t1.exe")));
  EXPECT_TRUE(t1.all32);
  // None of the counts can be negative, so a sum of zero means that each one is zero.
  EXPECT_EQ(t1.r16 + t1.lm + t1.qp + t1.iopl + t1.cg, 0);
  int forwarders = 0;
  // The loop binds to a member of the temporary Module, which keeps the whole object alive until
  // the loop ends.
  for (auto &e : open(vkt::realExe("emxlibc.dll")).entries) forwarders += e.second.kind == 4;
  EXPECT_GT(forwarders, 100);
}

TEST(RealFilesRun, CleanFileSaysSoAndExitsZero) {
  VKT_NEED_REAL_EXES();
  for (const char *n : {"t1.exe", "hellolx.dll"}) {
    vkt::Result r = vkt::runProgram({vkt::realExe(n)}, {"VOSKAR9PATH=" + vkt::realExeDir()});
    EXPECT_EQ(r.status, 0) << n;
    EXPECT_NE(r.out.find("No problems found.\n\n"), std::string::npos) << r.out;
  }
}

TEST(RealFilesRun, ChainThroughNonSystemLibrariesIsFollowed) {
  VKT_NEED_REAL_EXES();
  vkt::Result r = vkt::runProgram({vkt::realExe("emxlibc.dll")},
                                  {"VOSKAR9PATH=" + vkt::realExeDir()});
  auto lines = vkt::reportLines(r.out);
  // Gives the position of a module's line, or -1 without one. The added blank keeps "EMX" from
  // matching the line of EMXLIBCM.
  auto at = [&](const std::string &n) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(n + " ", 0) == 0) return (int)i;
    return -1;
  };
  EXPECT_GT(at("EMXLIBCM"), 0) << r.out;
  EXPECT_GT(at("EMX"), at("EMXLIBCM")) << r.out;
}

/* Damaged files: a clean exit, never a clean verdict. */
class Malformed : public ::testing::TestWithParam<std::string> {};

/* Without the shared data one case stands for the folder, and skips. */
std::vector<std::string> malformedFiles() {
  std::vector<std::string> names;
  if (!vkt::haveRealExes()) return {"absent"};
  std::string dir = std::string(WOLQ_SHARED_DATA) + "/exe/malformed";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives no fixed order; sorting keeps the test order the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(Malformed, RejectedCleanly) {
  VKT_NEED_REAL_EXES();
  std::string path = std::string(WOLQ_SHARED_DATA) + "/exe/malformed/" + GetParam();
  for (const char *sw : {"-f", "-v", "-e"}) {
    vkt::Result r = vkt::runProgram({sw, path}, {"PATH=/nonexistent"});
    // A run that crashes or gives up with another status fails here; 0 and 1 both pass.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << sw << " status " << r.status << "\n" << r.out;
    EXPECT_EQ(r.out.find("No problems found."), std::string::npos) << sw << "\n" << r.out;
  }
}

// googletest allows letters, digits and underscores in these names, so "bad-hdr.exe" becomes
// "bad_hdr_exe". They must also be unique: two files that differ just in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(SharedData, Malformed, ::testing::ValuesIn(malformedFiles()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                           std::string s;
                           for (char c : i.param) s += isalnum((unsigned char)c) ? c : '_';
                           return s;
                         });

}  // namespace

/* Debug information of the real files: the modules the reader registers
 * against a count taken from the directory here. */
#include "checker/checker.h"
#include "checker/debuginfo.h"

namespace {

struct DirCount { std::string sig; int modules = 0; int lineTables = 0; };

// Expects an MZ stub and debug data, as it reads the header offset at 0x3C and the debug offset at
// 0x98 without checks. The directory offset found there counts from the start of the debug data,
// not of the file.
DirCount countDirectory(const std::string &path) {
  Bytes f = vkt::readBytes(path);
  DirCount c;
  uint32_t nh = le(f, 0x3C, 4);
  uint32_t base = le(f, nh + 0x98, 4);
  c.sig.assign((const char *)&f.at(base), 4);
  uint32_t dir = base + le(f, base + 4, 4);
  bool v04 = c.sig == "NB04";
  // NB04 has a directory header that states its own length and a 32-bit entry count at offset 4.
  // The older form has a 16-bit count with the entries right behind it.
  uint32_t n = v04 ? le(f, dir + 4, 4) : le(f, dir, 2);
  uint32_t at = dir + (v04 ? le(f, dir, 2) : 2);
  std::map<uint32_t, bool> seen;
  for (uint32_t i = 0; i < n; ++i, at += v04 ? 12 : 10) {
    uint32_t kind = le(f, at, 2), mod = le(f, at + 2, 2);
    // The map counts a module once even if it has several such entries, and module number 0 is
    // left out.
    if (kind == 0x101 && mod) seen[mod] = true;
    if (kind == 0x109 || kind == 0x10B || (!v04 && kind == 0x105)) c.lineTables++;
  }
  c.modules = (int)seen.size();
  return c;
}

TEST(RealFilesDebug, ModulesOfTheDirectoryAreRegistered) {
  VKT_NEED_REAL_EXES();
  for (const char *n : {"PALETTE.EXE", "GRAPHIC.EXE", "main.exe", "api.dll"}) {
    std::string path = vkt::realExe(n);
    DirCount want = countDirectory(path);
    // Clears what the previous file left behind, so that each file is read from a fresh state.
    vk::resetRunState();
    vk::DebugFile df;
    df.path = path;
    ASSERT_EQ(vk::openDebugInfo(df), 0) << n;
    EXPECT_NE(df.base, 0u) << n;
    EXPECT_EQ(std::string(df.dbgSig, 4), want.sig) << n;
    EXPECT_EQ((int)df.modules.size(), want.modules) << n;
    int withLines = 0;
    // A nonzero offset marks a module with line numbers; their number must equal the line tables
    // found in the directory.
    for (auto &m : df.modules) withLines += m->linesOffset != 0;
    EXPECT_EQ(withLines, want.lineTables) << n;
  }
}

TEST(RealFilesDebug, SixteenBitProgramGetsPseudoModules) {
  VKT_NEED_REAL_EXES();
  vk::resetRunState();
  vk::DebugFile df;
  df.path = vkt::realExe("subclass.exe");
  ASSERT_EQ(vk::openDebugInfo(df), 0);
  EXPECT_EQ(std::string(df.dbgSig, 4), "NB02");
  ASSERT_FALSE(df.modules.empty());
  // The first pseudo module is named after the file without its extension, followed by a colon and
  // a number starting at 1.
  EXPECT_EQ(df.modules[0]->name, "subclass:1");
}

}  // namespace
