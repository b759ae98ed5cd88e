// The save protocol between an edit window and its owner: a stand-in owner
// (a subclass of the edit window, as the dialog library's client class is)
// answers each question from a script, and the stand-in interpreter runs
// the commands.
#include <atomic>
#include <deque>

#include "editwin_fixture.h"
#include "engine/display/services.h"

namespace {

// Closes edit windows by message or through promptSaveFile, then checks what was asked, which
// commands ran and whether the window survived. Save::open puts ownerProc in front of the window's
// own procedure; it records each question in the current Owner and posts the next scripted
// KM_SAVEREPLY. In these scripts answer 1 discards, 2 brings a save command, and 0, 3 and 7
// cancel. The window procedures reach the test through the static Owner::current, so it is set
// before a window is opened and cleared last.
struct Asked {
  ULONG msg;
  std::string name;
};

struct Owner {
  static Owner *current;
  // Used from the front, one per question. With none left a question gets no reply, which the
  // destruction tests rely on.
  std::deque<std::pair<ULONG, std::string>> answers;   // answer, command
  std::vector<Asked> asked;
  std::vector<ULONG> notices;
  PFNWP old = nullptr;
  std::function<void(HWND)> duringQuestion;   // runs inside the question
};
Owner *Owner::current = nullptr;

// mp1 carries the file name and mp2 the window that expects the reply. The return value of 0 is no
// answer; that comes separately as a posted message.
MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Owner *o = Owner::current;
  if (msg == KM_ASKSAVE || msg == KM_ASKSAVEONCLOSE || msg == KM_ASKSAVEAGAIN) {
    o->asked.push_back({msg, (const char *)MP_TOPTR(mp1)});
    if (o->duringQuestion) {
      auto f = o->duringQuestion;
      // Emptied before the call, so a question asked from inside the callback cannot run it a
      // second time.
      o->duringQuestion = nullptr;
      f(hwnd);
    }
    if (!o->answers.empty()) {
      // Static because the reply is posted and its pointer is read after this procedure has
      // returned. The next answered question overwrites the text.
      static std::string command;
      auto a = o->answers.front();
      o->answers.pop_front();
      command = a.second;
      WinPostMsg((HWND)mp2, KM_SAVEREPLY, a.first, MP_FROMPTR(command.c_str()));
    }
    return 0;
  }
  return o->old(hwnd, msg, mp1, mp2);
}

// The null check covers messages that arrive while no test has an Owner set.
MRESULT noticeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == KM_CLOSED && Owner::current) Owner::current->notices.push_back(msg);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Save : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    Owner::current = &owner;
    WinRegisterClass(hab, "TestNoticeOwner", noticeProc, 0, 0);
    noticeWindow = WinCreateWindow(0, "TestNoticeOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  }
  void TearDown() override {
    EditWindowTest::TearDown();
    WinDestroyWindow(noticeWindow);
    Owner::current = nullptr;
  }
  // The subclass goes in after creation, so ownerProc sees nothing of the creation itself.
  // modifiedFiles is a plain switch: any nonzero value bumps the count once. The pump and reset at
  // the end clear start-up traffic, and tests install their interpreter handlers after this call.
  HWND open(uint32_t flags = 0, int modifiedFiles = 1) {
    EditWindowCreateRecord r = record(flags);
    HWND w = createEdit(r, noticeWindow);
    EXPECT_NE(w, 0u);
    owner.old = WinSubclassWindow(w, ownerProc);
    inst = instOf(w);
    if (modifiedFiles) bumpModifyCount(inst, (uint32_t)inst->mark.commandFileid);
    pumpFor(10);
    Interp::get().reset();
    return w;
  }
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (auto &r : Interp::get().take())
      if (r.msg == KM_COMMAND || r.msg == KM_MACROCOMMAND) out.push_back(r.text);
    return out;
  }
  Owner owner;
  HWND noticeWindow = 0;
  EditInstance *inst = nullptr;
};

TEST_F(Save, UnmodifiedFilesCloseWithoutAQuestion) {
  HWND w = open(0, 0);
  EXPECT_EQ(WinSendMsg(w, WM_CLOSE, 0, 0), 1u);
  EXPECT_FALSE(WinIsWindow(hab, w));
  EXPECT_TRUE(owner.asked.empty());
  pumpFor(5);
  EXPECT_EQ(owner.notices.size(), 1u);
}

// 65,536 counted edits once wrapped the count to "unmodified", and the
// close lost the text without a question.
TEST_F(Save, SixtyFiveThousandFiveHundredThirtySixEditsStillAsk) {
  HWND w = open(0, 0);
  uint32_t fid = (uint32_t)inst->mark.commandFileid;
  // Laid out like the start of an lstring, a 16-bit length followed by the text, so that it can be
  // passed as one.
  struct {
    uint16_t length;
    char text[2];
  } x{1, {'x', 0}};
  // 65536 is 2^16, exactly the number of increments that brings a 16-bit counter back to 0.
  for (int i = 0; i < 65536; i++) {
    FileRecord *f = fileFromId(inst, fid);
    ASSERT_EQ(line_replaceInFile(inst, (const lstring *)&x, f->topBound + 2, fid, nullptr, nullptr, 9), 0);
  }
  EXPECT_NE(queryModifyCount(inst, fid), 0);
  // the status's "modified" byte (the count's low byte) says so at 256 too
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  ASSERT_NE(wr, nullptr);
  // 256, 512 and 0xFF00 all have a low byte of 0, yet modifiedLow must be nonzero while
  // modifyCount keeps the exact value. 1 is the ordinary case.
  for (uint16_t count : {1, 256, 512, 0xFF00}) {
    setModifyCount(inst, fid, count);
    win_statusChanged(inst, wr);
    EXPECT_NE(wr->status.modifiedLow, 0) << count;
    EXPECT_EQ(wr->status.modifyCount, count);
  }
  // The loop left the count at 0xFF00, so the close has to ask; answer 3 cancels it and the query
  // returns 2.
  owner.answers.push_back({3, ""});
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 2u);
  ASSERT_EQ(owner.asked.size(), 1u);
  EXPECT_EQ(owner.asked[0].msg, (ULONG)KM_ASKSAVEONCLOSE);
  EXPECT_TRUE(WinIsWindow(hab, w));
}

TEST_F(Save, DiscardRunsDeleteAutosaveAndCloses) {
  HWND w = open();
  owner.answers.push_back({1, ""});
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 0u);
  EXPECT_FALSE(WinIsWindow(hab, w));
  ASSERT_EQ(owner.asked.size(), 1u);
  EXPECT_EQ(owner.asked[0].msg, (ULONG)KM_ASKSAVEONCLOSE);
  auto c = commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], "DELETEAUTOSAVEFILE");
}

// The command text reaches the interpreter unchanged, quotes included. The window is already gone
// when the send returns, so the close waits for the save on the other thread.
TEST_F(Save, SaveThatWorksCloses) {
  HWND w = open(MODE_OWN_THREAD);
  owner.answers.push_back({2, "SAVE /Q \"C:\\T.TXT\""});
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 0u);
  EXPECT_FALSE(WinIsWindow(hab, w));
  auto c = commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], "SAVE /Q \"C:\\T.TXT\"");
}

TEST_F(Save, FailingSaveAsksAgainWithTheNameOfItsCommand) {
  HWND w = open();
  // This return code applies to the command "SAVE C:\OTHER.TXT". The failure leads to a second
  // question, which names the file from that command, and answer 1 then ends the exchange.
  Interp::get().rcs["SAVE"] = -285;
  owner.answers.push_back({2, "SAVE C:\\OTHER.TXT"});
  owner.answers.push_back({1, ""});
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 0u);
  ASSERT_EQ(owner.asked.size(), 2u);
  EXPECT_EQ(owner.asked[1].msg, (ULONG)KM_ASKSAVEAGAIN);
  EXPECT_EQ(owner.asked[1].name, "C:\\OTHER.TXT");
  EXPECT_FALSE(WinIsWindow(hab, w));
}

TEST_F(Save, AnyOtherAnswerCancelsAndTheWindowStays) {
  for (ULONG answer : {0ul, 3ul, 7ul}) {
    HWND w = open();
    owner.answers.push_back({answer, ""});
    EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 2u) << answer;
    EXPECT_TRUE(WinIsWindow(hab, w));
    // A cancelled close has to reset this flag; the WM_CLOSE below then asks again and uses up the
    // second answer.
    EXPECT_EQ(inst->options.closing, 0u);
    EXPECT_TRUE(commands().empty());
    // WM_CLOSE answers 1 either way
    owner.answers.push_back({answer, ""});
    EXPECT_EQ(WinSendMsg(w, WM_CLOSE, 0, 0), 1u);
    EXPECT_TRUE(WinIsWindow(hab, w));
    WinDestroyWindow(w);
  }
  // Neither the six cancelled closes nor the three direct destructions have produced a KM_CLOSED
  // by this point.
  EXPECT_TRUE(owner.notices.empty());
}

TEST_F(Save, CloseQueryWithMp1ClosesWithoutAsking) {
  HWND w = open();
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 1, 0), 0u);
  EXPECT_FALSE(WinIsWindow(hab, w));
  EXPECT_TRUE(owner.asked.empty());
}

TEST_F(Save, SaveThatCannotRunParkedIsAskedAgain) {
  HWND w = open(MODE_OWN_THREAD);
  // static: the interpreter thread may still look at it after the test body
  static std::atomic<bool> release;
  release = false;
  // Captures nothing, so a late look from the interpreter thread touches no local variable of this
  // test.
  Interp::get().onMessage = [](InterpreterThread *, const Reached &r) -> int32_t {
    if (r.text == "LONG MACRO")
      while (!release) DosSleep(5);   // a macro that does not look at the break
    return 0;
  };
  WinSendMsg(w, KM_COMMAND, MP_FROMPTR("LONG MACRO"), 0);
  // The macro must be running before the close starts, otherwise the save could find the thread
  // free and succeed.
  ASSERT_TRUE(pumpUntil([] {
    for (auto &r : Interp::get().take(KM_COMMAND))
      if (r.text == "LONG MACRO") return true;
    return false;
  }));
  owner.answers.push_back({2, "SAVE C:\\A.TXT"});
  owner.answers.push_back({3, ""});
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 2u);
  // Set after the query, so the thread stayed busy throughout, and before the next ASSERT, which
  // could leave the test with the macro still looping.
  release = true;
  ASSERT_EQ(owner.asked.size(), 2u);
  EXPECT_EQ(owner.asked[1].msg, (ULONG)KM_ASKSAVEAGAIN);
  EXPECT_TRUE(WinIsWindow(hab, w));
  EXPECT_EQ(inst->options.closing, 0u);
}

TEST_F(Save, ACloseDuringAQuestionAnswersNoWithoutAsking) {
  HWND w = open();
  // 99 is not an expected answer, so it would reveal that the nested query did not run.
  MRESULT nested = 99;
  owner.duringQuestion = [&](HWND h) { nested = WinSendMsg(h, KM_CLOSEQUERY, 0, 0); };
  owner.answers.push_back({3, ""});
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 2u);
  EXPECT_EQ(nested, 2u);
  EXPECT_EQ(owner.asked.size(), 1u);
  EXPECT_TRUE(WinIsWindow(hab, w));
}

TEST_F(Save, DestructionDuringAQuestionWaitsForIt) {
  HWND w = open(MODE_OWN_THREAD);
  // No answer is scripted: the destruction itself ends the question, and the query reports it like
  // a cancel, with 2.
  owner.duringQuestion = [&](HWND h) { WinDestroyWindow(h); };
  EXPECT_EQ(WinSendMsg(w, KM_CLOSEQUERY, 0, 0), 2u);
  EXPECT_FALSE(WinIsWindow(hab, w));
  EXPECT_EQ(owner.asked.size(), 1u);
}

TEST_F(Save, QuestionFromTheInterpreterThread) {
  for (ULONG answer : {1ul, 3ul}) {
    HWND w = open(MODE_OWN_THREAD);
    std::atomic<int> result{-1};
    uint32_t fid = (uint32_t)inst->mark.commandFileid;
    Interp::get().onMessage = [&](InterpreterThread *t, const Reached &r) -> int32_t {
      if (r.text == "QUIT") result = promptSaveFile(t->inst, fid, 0);
      return 0;
    };
    owner.answers.push_back({answer, ""});
    WinSendMsg(w, KM_COMMAND, MP_FROMPTR("QUIT"), 0);
    // -1 means promptSaveFile has not returned. This thread has to keep pumping, because the
    // question and its reply pass through the window while the interpreter thread waits.
    ASSERT_TRUE(pumpUntil([&] { return result >= 0; }));
    EXPECT_EQ(result, answer == 1 ? 1 : 0);
    ASSERT_EQ(owner.asked.size(), 1u);
    EXPECT_EQ(owner.asked[0].msg, (ULONG)KM_ASKSAVE);
    owner.asked.clear();
    // The handler holds references to this round's variables, so it must be removed before they go
    // out of scope.
    Interp::get().onMessage = nullptr;
    WinDestroyWindow(w);
  }
}

TEST_F(Save, DestructionEndsAnInterpreterSideQuestion) {
  HWND w = open(MODE_OWN_THREAD);
  std::atomic<int> result{-1};
  uint32_t fid = (uint32_t)inst->mark.commandFileid;
  Interp::get().onMessage = [&](InterpreterThread *t, const Reached &r) -> int32_t {
    if (r.text == "QUIT") result = promptSaveFile(t->inst, fid, 0);
    return 0;
  };
  WinSendMsg(w, KM_COMMAND, MP_FROMPTR("QUIT"), 0);   // nobody answers
  // Without this wait the window could be destroyed before the question was asked.
  ASSERT_TRUE(pumpUntil([&] { return owner.asked.size() == 1; }));
  WinDestroyWindow(w);
  // Checked without pumping again, so WinDestroyWindow must not return before the interpreter side
  // has its answer.
  EXPECT_EQ(result, 0);
}

}  // namespace

namespace {

TEST_F(Save, DestructionDuringAQuitQuestionOnTheWindowThread) {
  // no thread of its own: the quit command's question runs on this thread
  HWND w = open(0);
  // A plain int is enough here: the handler runs inside the WinSendMsg below and has finished when
  // that returns.
  int result = -1;
  uint32_t fid = (uint32_t)inst->mark.commandFileid;
  Interp::get().onMessage = [&](InterpreterThread *t, const Reached &r) -> int32_t {
    if (r.text == "QUIT") result = promptSaveFile(t->inst, fid, 0);
    return 0;
  };
  owner.duringQuestion = [&](HWND h) { WinDestroyWindow(h); };
  WinSendMsg(w, KM_COMMAND, MP_FROMPTR("QUIT"), 0);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(WinIsWindow(hab, w));
  ASSERT_EQ(owner.asked.size(), 1u);
  EXPECT_EQ(owner.asked[0].msg, (ULONG)KM_ASKSAVE);
  Interp::get().onMessage = nullptr;
}

}  // namespace
