// End to end: a host-like owner opens a framed edit window on a real file
// with a main module written by the .KX assembler, types into it with the
// GX input driver, closes it, answers the save question with a SAVE
// command, and finds the typed text in the file.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "editwin_fixture.h"

namespace {

struct SaveOwner {
  static SaveOwner *current;
  PFNWP old = nullptr;
  std::string command;
  std::vector<ULONG> asked;
};
SaveOwner *SaveOwner::current = nullptr;

MRESULT saveOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SaveOwner *o = SaveOwner::current;
  if (msg == KM_ASKSAVEONCLOSE || msg == KM_ASKSAVEAGAIN) {
    o->asked.push_back(msg);
    WinPostMsg((HWND)mp2, KM_SAVEREPLY, 2, MP_FROMPTR(o->command.c_str()));
    return 0;
  }
  return o->old(hwnd, msg, mp1, mp2);
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FramedWindow : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    iq_setDispatchHook(nullptr);   // the engine's own dispatcher
    SaveOwner::current = &owner;
  }
  void TearDown() override {
    EditWindowTest::TearDown();
    SaveOwner::current = nullptr;
  }
  SaveOwner owner;
};

TEST_F(FramedWindow, OpenTypeAnswerTheSaveQuestionAndClose) {
  std::string path = workDir() + "/notes" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "first line\r\nsecond line\r\nthird line\r\n";
  }
  std::string module = writeModule("FRAMED" + std::to_string(getpid()) + ".KX", kMainModule);
  EditWindowCreateRecord rec{};
  rec.length = 32;
  rec.fileSpec = path.c_str();
  rec.modeFlags = MODE_OWN_THREAD | MODE_ACTIVATE;
  rec.profileName = module.c_str();
  EditFrameOptions opts{16, FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX |
                                FCF_VERTSCROLL | FCF_HORZSCROLL,
                        KFF_STATUS | KFF_MESSAGE | KFF_SWITCH, 0};
  EditFrameCreateData data{16, &opts, &rec, nullptr};
  HWND frame = WinCreateWindow(HWND_DESKTOP, KFRAME_CLASS, "", WS_VISIBLE, 20, 20, 640, 480, 0,
                               HWND_TOP, 1, &data, nullptr);
  ASSERT_NE(frame, 0u);
  made.push_back(frame);
  EXPECT_EQ(rec.result, CREATE_OK);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  ASSERT_NE(client, 0u);
  EditInstance *inst = instOf(client);
  ASSERT_NE(inst, nullptr);
  owner.old = WinSubclassWindow(client, saveOwnerProc);
  WinShowWindow(client, TRUE);
  // the file is loaded: three lines, named as given
  int32_t lines = 0;
  ASSERT_TRUE(pumpUntil([&] {
    lines = (int32_t)WinSendMsg(client, KM_QUERYFIELD, 0, 0);   // any answer: parked once
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    return f && f->bottomBound - f->topBound - 3 == 3;
  }));
  char buf[1700] = {};
  WinSendMsg(client, KM_QUERYFIELD, MP_FROM2SHORT(12, 2), MP_FROMPTR(buf));
  EXPECT_STREQ(buf, "second line");
  // the frame's title is the file's title
  ASSERT_TRUE(pumpUntil([&] {
    char t[300] = {};
    WinQueryWindowText(frame, sizeof t, t);
    return strstr(t, "notes") != nullptr;
  }));

  // type at the start of the first line
  WinSetFocus(HWND_DESKTOP, client);
  ASSERT_TRUE(GxDrvTypeText("new:"));
  ASSERT_TRUE(pumpUntil([&] { return queryModifyCount(inst, (uint32_t)inst->mark.commandFileid) != 0; }));
  pumpFor(50);

  // close through the frame: the question is answered with a save
  owner.command = "SAVE " + path;
  WinPostMsg(frame, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return !WinIsWindow(hab, frame); }, 10000));
  ASSERT_EQ(owner.asked.size(), 1u);
  EXPECT_EQ(owner.asked[0], (ULONG)KM_ASKSAVEONCLOSE);
  std::string text = readFile(path);
  EXPECT_EQ(text, "new:first line\r\nsecond line\r\nthird line\r\n");
}

}  // namespace
