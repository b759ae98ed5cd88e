/* The buffer built-in on the virtual machine over one file of a real
 * instance: a fixture that runs `buffer` with 2..5 arguments, reads the
 * command file's lines and makes buffers whose names belong to this run. */
#pragma once
#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "../registry/vm_files_fixture.h"
#include "engine/store/buffers.h"
#include "engine/store/marks.h"
#include "arvos.h"

// The buffer built-in's driver: procedures b2..b5 pass their arguments to
// `buffer` and keep its result in the global res.
class BufferVmTest : public VmFilesTest {
 protected:
  void loadBufferProgram() {
    std::string src = ".main m\n.global res\n.proc m\n.param op\nreturn\n.endproc\n";
    for (int k = 2; k <= 5; k++) {
      src += ".proc b" + std::to_string(k) + "\n";
      for (int i = 0; i < k; i++) src += ".param p" + std::to_string(i) + "\n";
      for (int i = 0; i < k; i++) src += "pushVar p" + std::to_string(i) + "\n";
      src += "buffer " + std::to_string(k) + "\nassign res\nreturn\n.endproc\n";
    }
    load(src);
  }
  // Runs buffer with the arguments; the result (or "<none>" when it raised
  // before pushing one), rc after it in *code.
  std::string buffer(const std::vector<std::string> &args, std::string *code = nullptr) {
    int idx = mod.symbolIndex("res");
    int16_t slot = mod_bindVariable(inst.get(), (uint16_t)idx);
    vm_assignSlot(inst.get(), ls("<none>"), slot);
    vm_assignSlot(inst.get(), ls(""), 1);
    run("b" + std::to_string(args.size()), args);
    if (code) *code = rc();
    return global("res");
  }
  static uint8_t *address(const std::string &handle) {
    return (uint8_t *)(uintptr_t)(std::stoul(handle) * 65536u);
  }
  static SharedBufferHeader header(const uint8_t *b) {
    SharedBufferHeader h;
    memcpy(&h, b, sizeof h);
    return h;
  }
};

class BufferTest : public BufferVmTest {
 protected:
  void SetUp() override {
    VmFilesTest::SetUp();
    fid = newFile("target");
    ASSERT_NE(fid, HANDLE_NONE);
    makeCurrent(fid);
    setLines(fid, {"alpha", "beta", "gamma"});
    loadBufferProgram();
    prefix = "buftest" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    for (void *b : made) DosFreeMem(b);
    for (uint32_t f : files) destroyFile(inst.get(), f);
    VmFilesTest::TearDown();
  }
  uint32_t newFile(const std::string &name) {
    uint32_t vid = newFileNamed(inst.get(), ls(name));
    if (vid == HANDLE_NONE) return HANDLE_NONE;
    uint32_t f = viewFromId(inst.get(), vid, 0)->fileid;
    files.push_back(f);
    return f;
  }
  void setLines(uint32_t f, const std::vector<std::string> &texts) {
    FileRecord *r = fileFromId(inst.get(), f);
    if (r->bottomBound - r->topBound - 3 > 0) {
      ASSERT_EQ(lines_delete(inst.get(), r->topBound + 2, r->bottomBound - 2, f), 0);
    }
    for (const std::string &t : texts) {
      r = fileFromId(inst.get(), f);
      ASSERT_EQ(line_insert(inst.get(), ls(t), r->bottomBound - 1, f, nullptr, nullptr, 20), 0);
    }
    makeCurrent(f, viewFromId(inst.get(), f, 1)->cursorLine);
  }
  std::vector<std::string> lines(uint32_t f) {
    std::vector<std::string> out;
    FileRecord *r = fileFromId(inst.get(), f);
    for (int32_t i = r->topBound + 2; i <= r->bottomBound - 2; i++) {
      const lstring *t = inst->lineTable.lines[i];
      out.push_back(std::string(t->text, t->length));
    }
    return out;
  }
  uint8_t kindOf(uint32_t f, int32_t k) {
    return line_recordOf(inst->lineTable.lines[fileFromId(inst.get(), f)->topBound + 1 + k])->termKind;
  }
  // A headered buffer of this run holding `text` as if written with
  // `flags`; its handle.
  std::string headered(const std::string &name, const std::string &text, uint16_t flags,
                       uint32_t capacity = BUFFER_MAX_CAPACITY) {
    std::string h = buffer({"0", prefix + name, std::to_string(capacity)});
    EXPECT_NE(h, "0") << name;
    if (h == "0") return h;
    uint8_t *b = address(h);
    SharedBufferHeader hd = header(b);
    hd.used = (uint16_t)text.size();
    hd.flags = flags;
    memcpy(b, &hd, sizeof hd);
    memcpy(b + BUFFER_HEADER, text.data(), text.size());
    return h;
  }
  // A raw buffer of this run holding `text` at its start.
  std::string raw(const std::string &name, const std::string &text, uint32_t size = 65535) {
    std::string h = buffer({"0", prefix + name, std::to_string(size), "0", "256"});
    EXPECT_NE(h, "0") << name;
    if (h != "0") memcpy(address(h), text.data(), text.size());
    return h;
  }
  void release(const std::string &h) {
    if (h != "0") buffer({"2", h});
  }

  uint32_t fid = 0;
  std::string prefix;
  std::vector<void *> made;
  std::vector<uint32_t> files;
};
