// The edit window's clipboard copy and paste: the text goes on the
// clipboard from a C string (mp2 0) or an engine clipboard block (mp2
// non-zero), and the macros hear of it by command.
#include "editwin_fixture.h"

namespace {

class Clipboard : public EditWindowTest {
 protected:
  std::string clipText() {
    std::string t;
    if (!WinOpenClipbrd(hab)) return "<not open>";
    ULONG sel = WinQueryClipbrdData(hab, CF_TEXT);
    if (sel) t = (const char *)(uintptr_t)DosSelToFlat(sel << 16);
    WinCloseClipbrd(hab);
    return t;
  }
  std::string lastCommand() {
    auto c = Interp::get().take(KM_MACROCOMMAND);
    return c.empty() ? "" : c.back().text;
  }
};

TEST_F(Clipboard, CopyFromACStringOrAnEngineBlockAndPaste) {
  EditWindowCreateRecord r = record(0);
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  Interp::get().reset();
  static char text[] = "copied text";
  WinSendMsg(w, KM_CLIPBOARDCOPY, MP_FROMPTR(text), 0);
  EXPECT_EQ(clipText(), "copied text");
  EXPECT_EQ(lastCommand(), "PROCESSCLIPBOARDCOPY " + std::to_string((uintptr_t)text));

  // an engine block: header with the bytes used at +2, the text from +32
  static uint8_t block[64] = {};
  const char body[] = "from a block and more";
  uint16_t used = 12;
  memcpy(block + 2, &used, 2);
  memcpy(block + 32, body, sizeof body);
  WinSendMsg(w, KM_CLIPBOARDCOPY, MP_FROMPTR(block), 1);
  EXPECT_EQ(clipText(), "from a block");

  WinSendMsg(w, KM_CLIPBOARDPASTE, 7, 0);
  std::string cmd = lastCommand();
  unsigned long sel = 0, m = 0;
  ASSERT_EQ(sscanf(cmd.c_str(), "PROCESSCLIPBOARDPASTE %lu %lu", &sel, &m), 2) << cmd;
  EXPECT_EQ(m, 7u);
  ASSERT_NE(sel, 0u);
  const uint8_t *b = (const uint8_t *)(uintptr_t)(sel << 16);
  uint16_t bytes, format;
  memcpy(&bytes, b + 2, 2);
  memcpy(&format, b + 4, 2);
  EXPECT_EQ(bytes, 12);
  EXPECT_EQ(format, 19);
  EXPECT_STREQ((const char *)b + 32, "from a block");
  DosFreeMem((PVOID)b);   // the macros' to free

  // an empty clipboard pastes selector 0
  WinOpenClipbrd(hab);
  WinEmptyClipbrd(hab);
  WinCloseClipbrd(hab);
  WinSendMsg(w, KM_CLIPBOARDPASTE, 3, 0);
  EXPECT_EQ(lastCommand(), "PROCESSCLIPBOARDPASTE 0 3");
}

}  // namespace
