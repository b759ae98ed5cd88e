// Keys typed ahead of the QUIT or FILE of the last file, on a real edit
// window: they reach the instance after its file is gone but before the
// window closes, and are dropped. (They once moved the view of the gone
// file and the process died.)
#include <fstream>
#include <iterator>
#include "../../display/editwin_fixture.h"
#include "engine/editing/editing.h"
#include "engine/display/display.h"

namespace {

MRESULT plainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Down and Up bound to the key actions (as a user's keyset does), so that
// the keys reach the actions without the keyboard-standard keys too.
const char *kKeysModule =
    ".main main\n.init init\n"
    ".proc init\nreturn\n.endproc\n"
    ".proc main\n.param arg\nreturn\n.endproc\n"
    ".keyset keys, default\n"
    "  .keys 0x0218\n  .handler\n keyAction.219 byte 0\n return\n"
    "  .keys 0x0216\n  .handler\n keyAction.248 byte 0\n return\n"
    ".endkeyset\n";

class QuitAhead : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    iq_setDispatchHook(nullptr);
    WinRegisterClass(hab, "TestQuitOwner", plainProc, 0, 0);
    owner = WinCreateWindow(0, "TestQuitOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                            nullptr);
    path = workDir() + "/quit" + std::to_string(getpid()) + ".txt";
  }
  void TearDown() override {
    EditWindowTest::TearDown();
    WinDestroyWindow(owner);
  }
  static void post(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2) {
    // a full ring drops the message, as the window's own posts do
    iq_post(inst->interp.thread, msg, mp1, mp2);
  }
  static void command(EditInstance *inst, const char *line) {
    char *block = (char *)mymalloc((uint32_t)strlen(line) + 1);
    strcpy(block, line);
    post(inst, KM_COMMAND, (uint32_t)(uintptr_t)block, 1);
  }
  static void key(EditInstance *inst, uint8_t vk) {
    post(inst, KM_CHAR, KC_VIRTUALKEY | 1u << 16, (uint32_t)vk << 16);
  }
  HWND owner = 0;
  std::string path;
};

TEST_F(QuitAhead, KeysLeftOverAfterTheLastFileAreDropped) {
  struct Row {
    const char *what;
    uint32_t flags;
    bool keyset;
    const char *command;
    int keys;
  } rows[] = {
      {"keyboard-standard keys, QUIT", MODE_CUA_KEYS, false, "QUIT", 300},
      {"keyboard-standard keys, FILE", MODE_CUA_KEYS, false, "FILE", 300},
      {"bound keys, QUIT", 0, true, "QUIT", 300},
      {"typed ahead of the own thread", MODE_CUA_KEYS | MODE_OWN_THREAD, false, "FILE", 2000},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // one line: the cursor is on the last line, so a Down reaches the bottom
    std::ofstream(path, std::ios::binary) << "one\r\n";
    if (r.keyset) module = writeModule("KEYS" + std::to_string(getpid()) + ".KX", kKeysModule);
    EditWindowCreateRecord rec = record(r.flags, path.c_str());
    HWND w = createEdit(rec, owner);
    ASSERT_NE(w, 0u);
    EditInstance *inst = instOf(w);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return edit_currentFile(inst) != nullptr; }));
    // the command and the keys behind it, before the window sees its close;
    // without a thread of its own each runs at once
    command(inst, r.command);
    for (int i = 0; i < r.keys; i++) key(inst, i % 7 == 6 ? VK_UP : VK_DOWN);
    if (!(r.flags & MODE_OWN_THREAD)) {
      EXPECT_EQ(edit_currentFile(inst), nullptr) << "the file is gone";
      EXPECT_EQ(edit_currentView(inst), nullptr) << "and so is its view";
    }
    EXPECT_TRUE(pumpUntil([&] { return !WinIsWindow(hab, w); }, 10000)) << "the window closes";
  }
  std::ifstream in(path, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "one\r\n") << "FILE saved it whole";
}

}  // namespace
