/* A fresh EditInstance with the real line store and value store set up, plus helpers to assemble
 * a module, link it as the main module and run one of its procedures on the
 * virtual machine. Posts to the edit window are captured. */
#pragma once
#include "engine/interp/interp.h"
#include "kxasm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct PostedMessage {
  uint16_t msg;
  uint32_t mp1;
  uint32_t mp2;
  std::string text;   /* the block's text (C string or counted string) */
};

inline std::string lstr(const lstring *s) { return std::string(s->text, s->length); }

struct LStr {
  uint16_t length;
  char text[LSTR_MAX];
  explicit LStr(const std::string &s) {
    length = (uint16_t)s.size();
    memcpy(text, s.data(), s.size());
  }
  const lstring *ls() const { return reinterpret_cast<const lstring *>(this); }
};

class InterpTest : public ::testing::Test {
 protected:
  static std::vector<PostedMessage> &posts() {
    static std::vector<PostedMessage> p;
    return p;
  }
  static bool &visible() {
    static bool v = true;
    return v;
  }
  static int capturePost(EditInstance *, uint16_t msg, uint32_t mp1, uint32_t mp2) {
    PostedMessage m{msg, mp1, mp2, {}};
    if (msg == KM_SHOWMESSAGE) {
      m.text = lstr((const lstring *)(uintptr_t)mp1);
      myfree((void *)(uintptr_t)mp1);
    } else if (msg == KM_MESSAGETEXT || msg == KM_DEFERREDMESSAGE) {
      m.text = (const char *)(uintptr_t)mp1;
      myfree((void *)(uintptr_t)mp1);
    }
    posts().push_back(m);
    return 1;
  }
  static int captureVisible(EditInstance *) { return visible() ? 1 : 0; }

  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    posts().clear();
    visible() = true;
    MsgWindowHooks h{capturePost, captureVisible};
    msg_setWindowHooks(&h);
    /* the line store's set-up makes the value store, as at window creation */
    ASSERT_EQ(linestore_init(inst.get()), 0);
    ASSERT_NE(inst->interp.slots, nullptr);
    ASSERT_EQ(vm_prepare(inst.get()), 0);
  }
  void TearDown() override {
    vm_freeAll(inst.get());
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
    msg_setWindowHooks(nullptr);
  }

  /* Assembles and links the source as the main module; fails the test on
   * assembly errors. */
  void load(const std::string &source) {
    mod = kxasm::assemble(source);
    ASSERT_TRUE(mod.ok) << mod.errorText();
    uint8_t idx = 0xFF;
    ASSERT_EQ(vm_linkImage(inst.get(), mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx),
              0);
    ASSERT_EQ(idx, 0);
  }
  /* Pushes the arguments, calls the procedure and runs it to its end. */
  void run(const std::string &proc, const std::vector<std::string> &args = {}) {
    int off = mod.label(proc);
    ASSERT_GE(off, 0) << "no label " << proc;
    for (const std::string &a : args) vm_push(inst.get(), LStr(a).ls());
    ASSERT_EQ(vm_callOffset(inst.get(), (uint16_t)off, 0), 0);
    vm_run(inst.get());
  }
  std::string global(const std::string &name) {
    const kxasm::MapSymbol *s = mod.symbol(name);
    EXPECT_NE(s, nullptr) << name;
    if (!s) return "";
    const SymbolEntry &e = inst->interp.symbols[s->index];
    if (e.binding == 0) return "<unbound>";
    return lstr(vstore_string(inst.get(), (int16_t)e.value));
  }
  void setGlobal(const std::string &name, const std::string &value) {
    int idx = mod.symbolIndex(name);
    ASSERT_GT(idx, 0) << name;
    int16_t slot = mod_bindVariable(inst.get(), (uint16_t)idx);
    ASSERT_GT(slot, 0);
    vm_assignSlot(inst.get(), LStr(value).ls(), slot);
  }
  std::string rc() { return lstr(vstore_string(inst.get(), 1)); }
  std::vector<std::string> stack() {
    std::vector<std::string> v;
    for (int16_t i = 3; i <= inst->options.stackTop; i++)
      v.push_back(lstr(vstore_string(inst.get(), vm_stackSlot(inst.get(), i))));
    return v;
  }
  std::vector<std::string> shownTexts() {
    std::vector<std::string> v;
    for (auto &p : posts())
      if (p.msg == KM_SHOWMESSAGE || p.msg == KM_DEFERREDMESSAGE) v.push_back(p.text);
    return v;
  }

  std::unique_ptr<EditInstance> inst;
  kxasm::Result mod;
};
