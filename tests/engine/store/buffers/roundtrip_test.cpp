// Round trips of real files of the shared data through buffers: the lines
// of a text file written with every combination of flags and read back by
// line and through the splitter, and the bytes of executables read through
// the splitter and written back byte for byte.
#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include "buffer_fixture.h"

namespace {

using Lines = std::vector<std::string>;

std::string dataDir() { return std::string(WOLQ_SOURCE_DIR) + "/../shared/data"; }

bool haveData() {
  struct stat st;
  return stat(dataDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#define NEED_SHARED_DATA()                                                       \
  do {                                                                           \
    if (!haveData()) GTEST_SKIP() << "shared data absent: no folder " << dataDir(); \
  } while (0)

std::string readAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Regular files of the data folder and its subfolders.
std::vector<std::string> dataFiles(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + "/" + n;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (auto &q : dataFiles(p)) out.push_back(q);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back(p);
    }
  }
  closedir(d);
  return out;
}

bool endsWith(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The text files (.md, .txt) of the data as lines, line ends taken off.
std::vector<std::pair<std::string, Lines>> textFiles() {
  std::vector<std::pair<std::string, Lines>> out;
  for (auto &p : dataFiles(dataDir())) {
    if (!endsWith(p, ".md") && !endsWith(p, ".txt")) continue;
    Lines l;
    std::string all = readAll(p), cur;
    for (char c : all) {
      if (c == '\n') {
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        l.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) l.push_back(cur);
    // what one buffer holds: lines of the line store's length, 60,000 bytes
    Lines fit;
    size_t bytes = 0;
    for (auto &x : l) {
      if (x.size() > 1600 || bytes + x.size() + 3 > 60000) break;
      bytes += x.size() + 3;
      fit.push_back(x);
    }
    out.push_back({p, fit});
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class BufferRoundTrip : public BufferTest {};

TEST_F(BufferRoundTrip, TextFilesWithEveryFlagCombination) {
  NEED_SHARED_DATA();
  auto texts = textFiles();
  ASSERT_FALSE(texts.empty()) << "no text file in " << dataDir();
  uint32_t out = newFile("out");
  for (auto &[path, original] : texts) {
    bool tabs = false, nuls = false, crs = false;
    for (auto &l : original) {
      tabs = tabs || l.find('\t') != std::string::npos;
      nuls = nuls || l.find('\0') != std::string::npos;
      crs = crs || l.find('\r') != std::string::npos;
    }
    if (crs) continue;   // a CR inside a line ends it when read back
    for (uint16_t ends : {1, 2, 3, 4, 6, 7}) {
      if (nuls && (ends & 4)) continue;   // a NUL of the text would end its line
      for (uint16_t extra = 0; extra < 8; extra++) {
        if (tabs && (extra & 1)) continue;   // its own TABs would come back as blanks
        uint16_t flags = (uint16_t)(ends | ((extra & 1) ? 0x08 : 0) | ((extra & 2) ? 0x10 : 0) |
                                    ((extra & 4) ? 0x20 : 0));
        std::string what = path + " flags " + std::to_string(flags);
        setLines(fid, original);
        makeCurrent(fid, 1);
        std::string h = buffer({"0", prefix + "rt", "65503"});
        ASSERT_NE(h, "0");
        EXPECT_EQ(buffer({"4", h, "1", "0", std::to_string(flags)}),
                  std::to_string(original.size()))
            << what;
        Lines want;
        for (auto &l : original) want.push_back((flags & 0x10) ? rtrim(l) : l);
        // by line: the text ends with a line end, so one more empty line
        // comes back unless the final NUL was written
        setLines(out, {});
        makeCurrent(out, 0);
        Lines byLine = want;
        if (!(flags & 0x20)) byLine.push_back("");
        EXPECT_EQ(buffer({"3", h}), std::to_string(byLine.size())) << what;
        EXPECT_EQ(lines(out), byLine) << what;
        // through the splitter: CR and LF end lines, TABs stay TABs, NULs
        // go, and the final line end makes no empty line
        if (ends <= 3 && !(flags & 0x08)) {
          setLines(out, {});
          makeCurrent(out, 0);
          Lines split = want;
          EXPECT_EQ(buffer({"13", h}), std::to_string(split.size())) << what;
          EXPECT_EQ(lines(out), split) << what;
        }
        release(h);
      }
    }
  }
}

TEST_F(BufferRoundTrip, ExecutablesByteForByteThroughRawBuffers) {
  NEED_SHARED_DATA();
  auto files = dataFiles(dataDir());
  ASSERT_FALSE(files.empty());
  const uint32_t kChunk = 65535;   // a raw buffer's text is its whole object
  int chunks = 0;
  for (auto &path : files) {
    std::string all = readAll(path);
    for (uint32_t at = 0; at < all.size() && at < 4 * kChunk; at += kChunk) {
      std::string chunk = all.substr(at, kChunk);
      chunk.resize(kChunk, '\0');
      std::string what = path + " at " + std::to_string(at);
      std::string src = raw("src", chunk);
      std::string dst = raw("dst", std::string(kChunk, '\0'));
      ASSERT_NE(src, "0");
      ASSERT_NE(dst, "0");
      setLines(fid, {});
      makeCurrent(fid, 0);
      // 0x100 alone: every byte is kept, lines end after their LF
      int32_t n = std::stoi(buffer({"13", src, "1", "0", "256"}));
      Lines got = lines(fid);
      ASSERT_EQ((int32_t)got.size(), n) << what;
      std::string joined;
      for (auto &l : got) joined += l;
      EXPECT_EQ(joined == chunk, true) << what;
      // written back without line ends: the same bytes (the last line only
      // when it leaves a byte of room)
      int32_t w = std::stoi(buffer({"4", dst, "1", "0", "256"}));
      EXPECT_GE(w, n - 1) << what;
      size_t bytes = 0;
      for (int32_t k = 0; k < w; k++) bytes += got[k].size();
      EXPECT_EQ(memcmp(address(dst), chunk.data(), bytes), 0) << what;
      release(src);
      release(dst);
      chunks++;
    }
  }
  EXPECT_GT(chunks, 0);
}

}  // namespace
