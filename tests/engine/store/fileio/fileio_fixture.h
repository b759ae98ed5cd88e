// Loading and saving against real files: an edit instance over the real
// line store and registry, a scratch folder of the test's own, and helpers
// that write, read and list files and lines.
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "../registry/store_fixture.h"
#include "engine/store/fileio.h"

namespace fio {

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), (std::streamsize)data.size());
}

inline bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline lstring L(const std::string &s) { return fixture::make(s); }

struct Line {
  std::string text;
  int kind;
  bool operator==(const Line &o) const { return text == o.text && kind == o.kind; }
};
inline std::ostream &operator<<(std::ostream &os, const Line &l) {
  os << "{\"";
  for (char c : l.text) {
    if ((unsigned char)c < 0x20) os << "\\x" << std::hex << (int)(unsigned char)c << std::dec;
    else os << c;
  }
  return os << "\" " << l.kind << "}";
}

class Files : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    setText(inst->fileTexts.bottom, "");
    char tmpl[] = "fileioXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    absDir = std::string(cwd) + "/" + dir;
  }
  void TearDown() override {
    std::string cmd = "chmod -R u+w '" + absDir + "' 2>/dev/null; rm -rf '" + absDir + "'";
    if (system(cmd.c_str()) != 0) {
    }
    Store::TearDown();
  }
  // A name in the scratch folder, as EDIT and SAVE take it.
  std::string path(const std::string &name) { return dir + "/" + name; }
  // cmd_edit with the argument; the current fileid after it (or NONE).
  uint32_t edit(const std::string &arg, uint32_t *viewid = nullptr) {
    lstring a = L(arg);
    uint32_t vid = 0;
    cmd_edit(I(), &a, &vid);
    if (viewid) *viewid = vid;
    return inst->window.currentFileid;
  }
  // Loads one file by name with the given options; its fileid or NONE.
  uint32_t load(const std::string &name, const LoadOptions &o = LoadOptions(), int16_t mode = 0) {
    lstring n = L(name);
    n.text[n.length++] = '\0';
    uint32_t vid = 0;
    loadFile(I(), &n, mode, &o, &vid);
    if (!vid) return HANDLE_NONE;
    return viewFromId(I(), vid, 0)->fileid;
  }
  int16_t save(uint32_t fid, const std::string &name, int16_t flags = SAVE_PERLINE) {
    lstring n = L(name);
    writeFileLines(I(), fid, &n, flags);
    return inst_pendingRc(I());
  }
  std::vector<Line> klines(uint32_t fid) {
    FileRecord *f = file(fid);
    std::vector<Line> out;
    for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++) {
      lstring *t = inst->lineTable.lines[i];
      out.push_back({std::string(t->text, t->length), line_recordOf(t)->termKind});
    }
    return out;
  }
  int16_t rc() { return inst->options.instanceRc; }
  std::string dir, absDir;
};

}  // namespace fio
