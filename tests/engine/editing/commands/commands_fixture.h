// An edit instance with the interpreter, the heap and the registry, files
// of its own, a scratch folder, and the window seam QUIT calls.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "interp_fixture.h"
#include "arvos.h"
#include "engine/editing/commands.h"

namespace cmdt {

// A file that cannot be opened reads as an empty string, so comparing with "" does not show that
// it exists; exists() does that.
inline std::string readFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// The temporary stream closes at the end of its statement, so the data is on file before chmod.
// Setting the mode explicitly keeps the umask out of it and also changes a file that was there
// before.
inline void writeFile(const std::string &p, const std::string &d, mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << d;
  chmod(p.c_str(), mode);
}
inline bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

class Commands : public InterpTest {
 protected:
  // The seam's callbacks are static and have no fixture object, so the counters and the answer
  // live in function statics. These outlive a test, which is why SetUp resets them.
  static int &prompts() {
    static int n = 0;
    return n;
  }
  static int16_t &answer() {
    static int16_t a = 0;
    return a;
  }
  static int &closes() {
    static int n = 0;
    return n;
  }
  static int16_t prompt(EditInstance *, uint32_t, int16_t) {
    prompts()++;
    return answer();
  }
  static void close(EditInstance *) { closes()++; }

  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    prompts() = closes() = 0;
    answer() = 0;
    // Static, so the pointer handed over stays valid after SetUp returns.
    static const CmdWindowSeam seam = {prompt, close};
    cmd_setWindowSeam(&seam);
    // mkdtemp writes the chosen name into the array, so this cannot be a string literal. The
    // template is relative: dir is a name below the current directory, absDir the same folder in
    // full.
    char tmpl[] = "cmdsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    absDir = std::string(cwd) + "/" + dir;
  }
  void TearDown() override {
    // Set only if the test called postCommand().
    if (inst->interp.thread) {
      iq_free(inst->interp.thread);
      inst->interp.thread = nullptr;
    }
    cmd_setWindowSeam(nullptr);
    cmd_allowOutsideExternal(0);
    // The quotes keep a path with blanks in one piece. A removal that fails does not fail the
    // test.
    std::string c = "rm -rf '" + absDir + "'";
    if (system(c.c_str()) != 0) {
    }
    InstHandles &h = inst->handles;
    if (h.fileTable) myfree(h.fileTable);
    if (h.viewTable) myfree(h.viewTable);
    if (h.windowTable) myfree(h.windowTable);
    InterpTest::TearDown();
    fhdestroy_heap(h.heap);
  }
  EditInstance *I() { return inst.get(); }
  // A new file with the lines, made current; its fileid.
  uint32_t newFile(const std::string &name, const std::vector<std::string> &lines) {
    LStr n(name);
    uint32_t vid = newFileNamed(I(), n.ls());
    EXPECT_NE(vid, HANDLE_NONE);
    uint32_t fid = viewFromId(I(), vid, 0)->fileid;
    for (size_t i = 0; i < lines.size(); i++) {
      // Fetched again on each pass, so the bounds used are those after the previous line was
      // stored. The first text replaces the line at topBound + 2, the others go in at the end; an
      // empty list leaves the file as created.
      FileRecord *f = fileFromId(I(), fid);
      LStr t(lines[i]);
      if (i == 0)
        line_replaceInFile(I(), t.ls(), f->topBound + 2, fid, nullptr, nullptr, 4);
      else
        line_insert(I(), t.ls(), f->bottomBound - 1, fid, nullptr, nullptr, 4);
    }
    // Filling the file must not count as a change of the user's.
    setModifyCount(I(), fid, 0);
    act_view(I(), vid, 0);
    return fid;
  }
  int16_t exec(const std::string &line, int16_t mode = 0) {
    // Cleared first, so a code found here afterwards comes from this command and not an earlier
    // one. The return value is cmd_execute's own, which can differ: a program's exit code 7 leaves
    // instanceRc at 0.
    inst->options.instanceRc = 0;
    return cmd_execute(I(), LStr(line).ls(), mode);
  }
  // A command line as the edit window queues it (KM_COMMAND with its block
  // given over; `marks` adds mp2 bits, 2: from another program), run at
  // once as without an interpreter thread; the instance rc after it.
  int16_t postCommand(const std::string &line, uint32_t marks = 0) {
    // Made on the first call and kept for later ones until TearDown frees it.
    if (!inst->interp.thread) EXPECT_NE(iq_create(I()), nullptr);
    char *block = (char *)mymalloc((uint32_t)line.size() + 1);
    memcpy(block, line.c_str(), line.size() + 1);
    // mp1 has 32 bits, so the block's address must fit in them. With marks 2, mp2 becomes 3.
    iq_post(inst->interp.thread, KM_COMMAND, (uint32_t)(uintptr_t)block, 1 | marks);
    return inst->options.instanceRc;
  }
  FileRecord *cur() { return fileFromId(I(), inst->window.currentFileid); }
  ViewRecord *view() { return viewFromId(I(), inst->window.currentViewid, 0); }
  int32_t cursorLine() { return view()->cursorLine; }
  std::string arvosName(const std::string &linuxPath) {
    char out[CCHMAXPATH];
    EXPECT_EQ(arvos_fromLinuxPath(linuxPath.c_str(), out, sizeof out), 0u);
    return out;
  }
  std::string dir, absDir;
};

}  // namespace cmdt
