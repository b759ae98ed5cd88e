// The DDE roles of real edit windows: the command server (one partner at a
// time, commands marked as from another program, refusals of damaged or
// dangerous executes, data back, terminate) and the build-environment link
// (error list, go to, message texts with cut replies, damaged lists,
// terminate). A tap below the library's subclasses sees every command the
// window is sent; the link's bookmark commands stop there.
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "dialogs/dde.h"
#include "dialogs_fixture.h"

// Real edit windows are opened here, sent DDE messages, and judged by what they do in return. The
// partner procedures log what reaches them in seen(), the tap logs what the window is told to do
// in commands(), and both logs are process-wide, so the fixture empties them before a test. A test
// opens a window, builds a block with rawBlock, and posts it through execute, which pumps the
// queue so that the reaction is logged when it returns. Checks then read the logs, or the edited
// file on disk where the effect itself matters.
extern "C" PFNWP kres_engineClientProc(void);
extern "C" void kres_setEngineClientProc(PFNWP p);

namespace {

/* ---- what the partners and the tap saw ---- */
struct Seen {
  HWND to, from;
  ULONG msg;
  std::string item, data, app, topic;
  uint32_t ccSize = 0;
  uint16_t status = 0, format = 0;
  // Kept only as an address to compare. The partner procedures free the block right after
  // recording it, so it must not be read through this pointer.
  void *block = nullptr;
};
// Window procedures are plain functions without access to the fixture, so the log they share with
// the tests is a static reached through a function.
std::vector<Seen> &seen() {
  static std::vector<Seen> s;
  return s;
}
// Returns copies, so a result stays valid when the log grows or is cleared afterwards. With `to`
// left at 0, messages to any window match.
std::vector<Seen> seenOf(ULONG msg, HWND to = 0) {
  std::vector<Seen> out;
  for (auto &s : seen())
    if (s.msg == msg && (!to || s.to == to)) out.push_back(s);
  return out;
}

struct Command {
  ULONG msg;
  std::string text;
  ULONG flags;
};
std::vector<Command> &commands() {
  static std::vector<Command> c;
  return c;
}
// The procedure the tap replaced, and also the sign that the tap is in place: null means not
// installed.
PFNWP g_realEngine = nullptr;

/* Below the library's procedures: records the commands; those of the link
 * are the build environment's macros' business and stop here. */
MRESULT tapProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if ((msg == KRES_KM_COMMAND || msg == KRES_KM_MACROCOMMAND) && mp1) {
    // The text is copied before the message goes on, because the receiver may own and free the
    // string.
    std::string text = (const char *)MP_TOPTR(mp1);
    // Logged before the filter below, so the link's commands show up in the log although the
    // engine does not get them.
    commands().push_back({msg, text, (ULONG)mp2});
    // The prefixes are case-sensitive and end in a blank, so they match whole words: "GO
    // RV_ERROR_4_3" stops here, while a command starting "GOTO" would pass on to the engine.
    for (const char *w : {"COMPILER_ERROR ", "GO ", "DELETEBMCLASS ", "compiler_help_add ",
                          "COMPILER_MESSAGE "})
      if (text.rfind(w, 0) == 0) return 0;
  }
  // Anything else reaches the real engine, which is why a test can send "c /one/uno/" and later
  // find the change in the saved file.
  return g_realEngine(hwnd, msg, mp1, mp2);
}

// Must run before the block is freed, since it copies out what the tests look at. The second
// parameter is a different structure for the two initiate messages than for the rest, and is zero
// for a terminate, which leaves the defaults in place.
Seen record(HWND h, ULONG m, MPARAM a, MPARAM b) {
  Seen s;
  s.to = h;
  s.from = (HWND)a;
  s.msg = m;
  if (m == WM_DDE_INITIATE || m == WM_DDE_INITIATEACK) {
    auto *d = (PDDEINIT)MP_TOPTR(b);
    s.app = d->pszAppName;
    s.topic = d->pszTopic;
    // The context is found by its offset from the start of the initiate block; only its size field
    // is kept.
    s.ccSize = ((CONVCONTEXT *)((char *)d + d->offConvContext))->cb;
  } else if (b) {
    auto *d = (PDDESTRUCT)MP_TOPTR(b);
    s.block = d;
    s.status = d->fsStatus;
    s.format = d->usFormat;
    s.item = (char *)d + d->offszItemName;
    // Taken by length and not as a C string, so a closing NUL counts: "hello" sent with its NUL is
    // recorded as 6 bytes.
    s.data.assign((char *)d + d->offabData, d->cbData - d->offabData);
  }
  return s;
}

/* A program talking to the command server. */
MRESULT partnerProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m >= WM_DDE_INITIATE && m <= WM_DDE_INITIATEACK) {
    seen().push_back(record(h, m, a, b));
    // A posted block belongs to its receiver, so it is freed here once recorded. Blocks of the two
    // initiate messages are not freed here.
    if (m != WM_DDE_INITIATE && m != WM_DDE_INITIATEACK && b) DosFreeMem(MP_TOPTR(b));
    return m == WM_DDE_INITIATEACK ? 1 : 0;
  }
  return WinDefWindowProc(h, m, a, b);
}

/* A build environment: an initiate to "RV Editor" is answered by an
 * initiate back with the topic in its window text. */
MRESULT buildEnvProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m >= WM_DDE_INITIATE && m <= WM_DDE_INITIATEACK) {
    // Recording comes before the answer below, so the initiate stands in the log ahead of the
    // acknowledgement that the answer brings.
    seen().push_back(record(h, m, a, b));
    if (m == WM_DDE_INITIATE) {
      auto *d = (PDDEINIT)MP_TOPTR(b);
      // Only this exact name is answered. Other initiates are logged and otherwise ignored.
      if (!strcmp(d->pszAppName, "RV Editor")) {
        char topic[300];
        WinQueryWindowText(h, sizeof topic, topic);
        WinDdeInitiate(h, "RV Editor", topic, nullptr);
      }
      return 0;
    }
    if (m != WM_DDE_INITIATEACK && b) DosFreeMem(MP_TOPTR(b));
    return 1;
  }
  return WinDefWindowProc(h, m, a, b);
}

// Builds a block by hand, so that damaged ones can be made too: the data goes in as given, and a
// caller wanting a closing NUL must include it. Layout is a 12-byte header, the item with its NUL,
// then the data. "EDIT_COMMAND" with "s" and a NUL gives a data offset of 12 + 13 = 25 and a size
// of 27. Once posted, the block is the receiver's to free.
PDDESTRUCT rawBlock(const char *item, const std::string &data) {
  size_t li = strlen(item) + 1;
  ULONG size = (ULONG)(12 + li + data.size());
  PVOID p = nullptr;
  EXPECT_EQ(DosAllocSharedMem(&p, nullptr, size, MOBJ_GIVEABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE), 0u);
  auto *d = (PDDESTRUCT)p;
  d->cbData = size;
  d->fsStatus = 0;
  d->usFormat = DDEFMT_TEXT;
  d->offszItemName = 12;
  d->offabData = (USHORT)(12 + li);
  memcpy((char *)p + 12, item, li);
  memcpy((char *)p + 12 + li, data.data(), data.size());
  return d;
}

// Appends the values as raw 4-byte words in the machine's own byte order, without separators.
std::string u32s(std::initializer_list<uint32_t> v) {
  std::string s;
  for (uint32_t x : v) s.append((const char *)&x, 4);
  return s;
}

// The column counts from 0 here, while the names and commands the window makes from it count from
// 1.
struct Err {
  uint32_t line, column, id;
};
// Data of an "Initialize": the count, 16 bytes per error (line, column, 0, id), a zero word, then
// the help text with its NUL. Passing n puts a false count in front of the true records; the
// default ~0u stands for the real number. One error with help "h" takes 4 + 16 + 4 + 2 = 26 bytes.
std::string initialize(const std::vector<Err> &errs, const std::string &help, uint32_t n = ~0u) {
  std::string s = u32s({n == ~0u ? (uint32_t)errs.size() : n});
  for (auto &e : errs) s += u32s({e.line, e.column, 0, e.id});
  return s + u32s({0}) + help + std::string(1, '\0');
}

// Data of a "Goto": five words, 20 bytes in all, then the message text and its NUL. The third word
// is the error number that ties a reply to the question asked for it.
std::string gotoData(uint32_t line, uint32_t column, uint32_t number, const std::string &text) {
  return u32s({line, column, number, 0, 0}) + text + std::string(1, '\0');
}

// A failed query counts as free as well, because an address that no longer belongs to an
// allocation may give an error and not the free flag.
bool isFree(void *p) {
  ULONG size = 1, flags = 0;
  return DosQueryMem(p, &size, &flags) != 0 || (flags & MOBJ_FREE);
}

// A file that cannot be opened reads as empty, so waitFor simply tries again.
std::string slurp(const std::string &f) {
  std::ifstream in(f);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Dde : public DialogsTest {
 protected:
  void SetUp() override {
    // The base comes first: it creates the shared record, the directory name and the window system
    // handle used below.
    DialogsTest::SetUp();
    registerEngine(k);
    snprintf(k->defaultProfile, sizeof k->defaultProfile, "%s/ZYP.KX", WOLQ_BIN_DIR);
    // The process id keeps test processes running side by side in one directory from editing the
    // same file.
    file = dir + "/dde" + std::to_string(getpid()) + ".txt";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a window opens it.
    std::ofstream(file) << "one\ntwo\n";
    // Window classes last for the whole process; the static registers them once, however many
    // tests run.
    static bool reg = WinRegisterClass(hab, "TestDdePartner", partnerProc, 0, 0) &&
                      WinRegisterClass(hab, "TestDdeBuildEnv", buildEnvProc, 0, 0);
    (void)reg;
    seen().clear();
    commands().clear();
  }
  void TearDown() override {
    // The edit windows go first, while the tap and the partner windows still exist, because
    // closing them sends terminates that need a receiver. The base then destroys the partners and
    // frees the shared record.
    closeEditWindows();
    if (g_realEngine) KRES(kres_setEngineClientProc)(g_realEngine);
    g_realEngine = nullptr;
    DialogsTest::TearDown();
  }
  HWND open() {
    // The file name is passed as a writable, NUL-terminated copy that lives until this method
    // returns.
    std::vector<char> spec(file.begin(), file.end());
    spec.push_back(0);
    HWND c = KRES(KRESOpenEditWindow)(spec.data(), k, 1, 0, 0);
    tap();
    pump();
    // Commands from the opening itself are dropped, so a test sees only those it causes.
    commands().clear();
    return c;
  }
  void tap() {
    // Without this test a second window in the same test would save tapProc as the real engine,
    // and the tap would call itself without end.
    if (!g_realEngine) {
      g_realEngine = KRES(kres_engineClientProc)();
      KRES(kres_setEngineClientProc)(tapProc);
    }
  }
  HWND partner(const char *cls = "TestDdePartner", const char *text = "") {
    HWND w = WinCreateWindow(HWND_OBJECT, cls, text, 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    // Listed so that the base's TearDown destroys it, after the edit windows are gone.
    made.push_back(w);
    return w;
  }
  /* the windows that answered the partner's initiate */
  std::vector<HWND> connect(HWND p, const char *app = "ZYP", const char *topic = "EDIT") {
    // Only acknowledgements logged from this point on count, so a partner that tries again does
    // not see its older answers.
    size_t before = seen().size();
    // Answers are in the log when this returns; no pump is needed, unlike for posted messages.
    WinDdeInitiate(p, app, topic, nullptr);
    std::vector<HWND> out;
    for (size_t i = before; i < seen().size(); i++)
      if (seen()[i].msg == WM_DDE_INITIATEACK && seen()[i].to == p) out.push_back(seen()[i].from);
    return out;
  }
  void execute(HWND to, HWND from, PDDESTRUCT b) {
    // The block passes to the window with this call. A caller may still compare its address or ask
    // whether it is free, but must not read it.
    ASSERT_TRUE(WinDdePostMsg(to, from, WM_DDE_EXECUTE, b, 0));
    pump();
  }
  // The default leaves out macro commands, which carry another message number and must be asked
  // for.
  std::vector<std::string> texts(ULONG msg = KRES_KM_COMMAND) {
    std::vector<std::string> out;
    for (auto &c : commands())
      if (c.msg == msg) out.push_back(c.text);
    return out;
  }
  // Waits up to about 5 seconds (500 rounds of 10 ms). It pumps in each round because the windows
  // live on this thread and get no posted messages while it sleeps.
  bool waitFor(const std::string &f, const std::string &content) {
    for (int i = 0; i < 500; i++) {
      pump();
      if (slurp(f) == content) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string file;
};

/* ---- command server ---- */

TEST_F(Dde, ServerTakesOnePartnerAndRefusesASecondInitiator) {
  HWND c = open();
  ASSERT_NE(c, 0u);
  EXPECT_NE(WinQueryWindowPtr(c, DDE_WORD_SERVER), nullptr);
  EXPECT_EQ(WinQueryWindowPtr(c, DDE_WORD_LINK), nullptr);
  EXPECT_EQ(k->flags1 & KRF1_DDE_SERVER, 0u);
  HWND stranger = partner();
  // One name is wrong in each of these two attempts, so application and topic must both match.
  EXPECT_TRUE(connect(stranger, "OTHER", "EDIT").empty());
  EXPECT_TRUE(connect(stranger, "ZYP", "NOTES").empty());
  HWND p1 = partner(), p2 = partner();
  auto answered = connect(p1, "", "");   // empty names match any
  ASSERT_EQ(answered, std::vector<HWND>{c});
  auto acks = seenOf(WM_DDE_INITIATEACK, p1);
  EXPECT_EQ(acks[0].app, "ZYP");
  EXPECT_EQ(acks[0].topic, "EDIT");
  EXPECT_EQ(acks[0].ccSize, 0u);   // a zeroed context
  EXPECT_TRUE(connect(p2).empty());   // connected: the second is refused
}

TEST_F(Dde, ServerRunsAnEditCommandAsFromAnotherProgramAndAcksIt) {
  HWND c = open();
  HWND p = partner();
  ASSERT_EQ(connect(p).size(), 1u);
  // The NUL is added separately because a std::string made from a literal ends before the
  // literal's own NUL.
  PDDESTRUCT b = rawBlock("EDIT_COMMAND", std::string("c /one/uno/") + '\0');
  execute(c, p, b);
  ASSERT_EQ(texts(), std::vector<std::string>{"c /one/uno/"});
  EXPECT_EQ(commands()[0].flags, 2u);   // marked, and copied by the window
  // The partner freed the block on receiving it, so b serves below as an address only.
  auto acks = seenOf(WM_DDE_ACK, p);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].block, (void *)b);   // the same block comes back
  EXPECT_EQ(acks[0].item, "EDIT_COMMAND");
  // Saving shows that the change was really carried out and not just logged by the tap.
  execute(c, p, rawBlock("EDIT_COMMAND", std::string("s") + '\0'));
  EXPECT_TRUE(waitFor(file, "uno\ntwo\n"));
}

TEST_F(Dde, ServerStartsNoExternalCommandForAnotherProgram) {
  // a program on PATH that would leave a file behind
  std::string bin = dir + "/bin", marker = dir + "/outside.ran";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  std::ofstream(bin + "/leave.exe") << "#!/bin/sh\ntouch '" << marker << "'\n";
  chmod((bin + "/leave.exe").c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // Set before the window opens and put first, so that a search along PATH would find the program.
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  HWND c = open();
  HWND p = partner();
  ASSERT_EQ(connect(p).size(), 1u);
  execute(c, p, rawBlock("EDIT_COMMAND", std::string("leave") + '\0'));
  // This change and the save after it act as a marker: once they show in the file, the "leave"
  // command sent before them has had its turn.
  execute(c, p, rawBlock("EDIT_COMMAND", std::string("c /two/dos/") + '\0'));
  execute(c, p, rawBlock("EDIT_COMMAND", std::string("s") + '\0'));
  bool saved = waitFor(file, "one\ndos\n");
  // Restored before the assertion, which leaves the test when it fails and would otherwise leave
  // the changed PATH to later tests.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(saved);
  struct stat sb;
  EXPECT_NE(stat(marker.c_str(), &sb), 0) << "an external command ran";
}

TEST_F(Dde, ServerIgnoresDamagedAndAddressCarryingExecutes) {
  HWND c = open();
  HWND p = partner(), stranger = partner();
  ASSERT_EQ(connect(p).size(), 1u);
  struct Row {
    const char *why;
    HWND from;
    const char *item;
    std::string data;
  };
  // The item must match exactly, case included, whereas the refused command names are found in
  // either case and behind leading blanks.
  const Row rows[] = {
      {"no NUL in the data", p, "EDIT_COMMAND", "top"},
      {"wrong item", p, "EDIT_CMD", std::string("top") + '\0'},
      {"item case", p, "edit_command", std::string("top") + '\0'},
      {"not the partner", stranger, "EDIT_COMMAND", std::string("top") + '\0'},
      {"print job address", p, "EDIT_COMMAND", std::string("PROCESS_QPRINT 12345") + '\0'},
      {"file list address", p, "EDIT_COMMAND", std::string("edit_list 1 2") + '\0'},
      {"message address", p, "EDIT_COMMAND", std::string("  Compiler_Message 1 2 3") + '\0'},
  };
  for (const Row &r : rows) {
    commands().clear();
    seen().clear();
    PDDESTRUCT b = rawBlock(r.item, r.data);
    execute(c, r.from, b);
    EXPECT_TRUE(commands().empty()) << r.why;
    EXPECT_TRUE(seenOf(WM_DDE_ACK).empty()) << r.why;
    // A refused block gets no acknowledgement to carry it back, so the window itself has to free
    // it.
    EXPECT_TRUE(isFree(b)) << r.why;
  }
  // a name that only begins like one is a command like any other
  execute(c, p, rawBlock("EDIT_COMMAND", std::string("EDIT_LISTS") + '\0'));
  EXPECT_EQ(texts().size(), 1u);
  // a zero block is answered 0
  EXPECT_EQ(WinSendMsg(c, WM_DDE_EXECUTE, (MPARAM)p, 0), 0u);
}

TEST_F(Dde, ServerCutsALongCommandAt254) {
  HWND c = open();
  HWND p = partner();
  ASSERT_EQ(connect(p).size(), 1u);
  // "c /one/" is 7 characters, so a cut at 254 keeps 254 - 7 = 247 of the 300 x's and loses the
  // closing slash.
  std::string longText = "c /one/" + std::string(300, 'x') + "/";
  seen().clear();
  execute(c, p, rawBlock("EDIT_COMMAND", longText + '\0'));
  // Being too long is no ground for refusal: the shortened command is still acknowledged.
  EXPECT_EQ(seenOf(WM_DDE_ACK, p).size(), 1u);
  execute(c, p, rawBlock("EDIT_COMMAND", std::string("s") + '\0'));
  // the cut command has no closing delimiter: the change takes the rest
  ASSERT_TRUE(waitFor(file, std::string(247, 'x') + "\ntwo\n"));
}

TEST_F(Dde, ServerSendsDataToThePartner) {
  HWND c = open();
  HWND p = partner();
  ASSERT_EQ(connect(p).size(), 1u);
  EXPECT_EQ(WinSendMsg(c, KRES_KM_DDESENDDATA, MP_FROMPTR("RESULT"), MP_FROMPTR("hello")), 1u);
  // The data message is posted, so it reaches the partner only when the queue is pumped.
  pump();
  auto data = seenOf(WM_DDE_DATA, p);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].from, c);
  EXPECT_EQ(data[0].item, "RESULT");
  EXPECT_EQ(data[0].data, std::string("hello") + '\0');
  EXPECT_EQ(data[0].format, 1u);
  EXPECT_EQ(data[0].status, 0u);
}

// Only the partner's terminate ends the conversation and is answered;
// another window's is not, and the partner's commands still run. Then the
// next partner is taken, and the window's end terminates its conversation.
TEST_F(Dde, ServerEndsOnlyOnThePartnersTerminateAndTakesTheNext) {
  HWND c = open();
  HWND p1 = partner(), p2 = partner();
  ASSERT_EQ(connect(p1).size(), 1u);
  // p2 is not connected at this point; its terminate must leave the conversation with p1 as it
  // was.
  ASSERT_TRUE(WinDdePostMsg(c, p2, WM_DDE_TERMINATE, nullptr, 0));
  pump();
  EXPECT_TRUE(seenOf(WM_DDE_TERMINATE, p2).empty());
  EXPECT_TRUE(seenOf(WM_DDE_TERMINATE, p1).empty());
  execute(c, p1, rawBlock("EDIT_COMMAND", std::string("c /one/uno/") + '\0'));
  EXPECT_EQ(texts(), std::vector<std::string>{"c /one/uno/"});
  EXPECT_EQ(seenOf(WM_DDE_ACK, p1).size(), 1u);
  EXPECT_TRUE(connect(p2).empty()) << "still connected to the partner";
  ASSERT_TRUE(WinDdePostMsg(c, p1, WM_DDE_TERMINATE, nullptr, 0));
  pump();
  // The log is not cleared in this test, so the count covers it from the start: exactly one
  // terminate has gone to p1.
  ASSERT_EQ(seenOf(WM_DDE_TERMINATE, p1).size(), 1u);
  EXPECT_EQ(seenOf(WM_DDE_TERMINATE, p1)[0].from, c);
  ASSERT_EQ(connect(p2).size(), 1u);
  // the window's end ends the conversation
  WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
  pump();
  // The one terminate comes from the window's end, since p2's own earlier terminate was checked to
  // have had no answer.
  EXPECT_EQ(seenOf(WM_DDE_TERMINATE, p2).size(), 1u);
}

TEST(DdeBlock, MakeDdeStructLayoutAndSizeLimit) {
  // "SendGoto" with its NUL takes 9 bytes, so the data starts at 12 + 9 = 21 and the block ends at
  // 25. The length is passed because the data holds zero bytes.
  PDDESTRUCT b = KRES(MakeDdeStruct)(1, "SendGoto", "\x0b\0\0\0", 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->cbData, 12u + 9 + 4);
  EXPECT_EQ(b->fsStatus, 0u);
  EXPECT_EQ(b->usFormat, 1u);
  EXPECT_EQ(b->offszItemName, 12u);
  EXPECT_EQ(b->offabData, 21u);
  EXPECT_STREQ((char *)b + 12, "SendGoto");
  uint32_t id = 0;
  // Offset 21 is not a multiple of 4, so the word is copied out and not read through a pointer.
  memcpy(&id, (char *)b + 21, 4);
  EXPECT_EQ(id, 11u);
  ULONG size = 1, flags = 0;
  ASSERT_EQ(DosQueryMem(b, &size, &flags), 0u);
  EXPECT_TRUE(flags & MOBJ_SHARED);
  DosFreeMem(b);
  // The block's size must fit 16 bits. With the item "I" and its NUL the total is 12 + 2 + 65521 =
  // 65535, the largest that fits; "IT" makes it 65536 and gets null.
  std::string big(65535 - 12 - 2, 'd');
  PDDESTRUCT fits = KRES(MakeDdeStruct)(1, "I", big.data(), (uint16_t)big.size());
  ASSERT_NE(fits, nullptr);
  DosFreeMem(fits);
  EXPECT_EQ(KRES(MakeDdeStruct)(1, "IT", big.data(), (uint16_t)big.size()), nullptr);
}

/* ---- build-environment link ---- */

class DdeLinkTest : public Dde {
 protected:
  /* a window opened in link mode, connected to a build environment */
  HWND openLinked() {
    std::string topic = file.substr(0, 64);
    // The build environment's topic is in capitals while the window asks with the file name as
    // written, so they connect only if case is ignored.
    for (char &ch : topic) ch = (char)toupper((unsigned char)ch);   // topics ignore case
    env = partner("TestDdeBuildEnv", topic.c_str());
    // Allocated with the library's own allocator and handed over with the message; the test does
    // not free it.
    char *spec = (char *)KRES(AllocMem)((uint32_t)file.size() + 1);
    strcpy(spec, file.c_str());
    uint16_t before = KRES(KRESCountWndList)(k->wndList);
    WinSendMsg(object, KRM_OPENFILE, MP_FROMPTR(spec), 0x40);
    EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), before + 1);
    // A new window is added at the end of the list, so the last node is the one just opened.
    WndListNode *n = k->wndList;
    while (n && n->next) n = n->next;
    HWND c = n ? n->window : 0;
    tap();
    pump();
    commands().clear();
    return c;
  }
  void exec(HWND c, const char *item, const std::string &data) {
    // Sent in the name of env, the connected partner, so openLinked must have run, or env must
    // have been set, beforehand.
    execute(c, env, rawBlock(item, data));
  }
  HWND env = 0;
};

TEST_F(DdeLinkTest, LinkModeConnectsTheNextWindowToTheBuildEnvironment) {
  HWND c = openLinked();
  ASSERT_NE(c, 0u);
  EXPECT_EQ(k->flags1 & KRF1_LINK_MODE, 0u);
  EXPECT_NE(WinQueryWindowPtr(c, DDE_WORD_LINK), nullptr);
  EXPECT_EQ(WinQueryWindowPtr(c, DDE_WORD_SERVER), nullptr);
  auto init = seenOf(WM_DDE_INITIATE, env);
  ASSERT_GE(init.size(), 1u);
  EXPECT_EQ(init[0].from, c);
  EXPECT_EQ(init[0].app, "RV Editor");
  // The topic is the first 64 characters of the file name, with its case unchanged.
  EXPECT_EQ(init[0].topic, file.substr(0, 64));
  EXPECT_EQ(init[0].ccSize, 24u);
  auto ack = seenOf(WM_DDE_INITIATEACK, env);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0].from, c);
  EXPECT_EQ(ack[0].app, "RV Editor");
  EXPECT_EQ(ack[0].ccSize, 24u);
  auto *l = (DdeLink *)WinQueryWindowPtr(c, DDE_WORD_LINK);
  EXPECT_EQ(l->partner, env);
  EXPECT_EQ(l->connected, 1u);
  // link mode was for one window: the next is a command server
  HWND d = open();
  EXPECT_NE(WinQueryWindowPtr(d, DDE_WORD_SERVER), nullptr);
  EXPECT_EQ(WinQueryWindowPtr(d, DDE_WORD_LINK), nullptr);
}

TEST_F(DdeLinkTest, InitializeAddsTheHelpAndABookmarkPerError) {
  HWND c = openLinked();
  exec(c, "Initialize", initialize({{5, 0, 101}, {5, 7, 102}, {5, 9, 103}, {9, 2, 104}}, "see help"));
  EXPECT_EQ(texts(KRES_KM_MACROCOMMAND), std::vector<std::string>{"compiler_help_add see help"});
  EXPECT_EQ(texts(), (std::vector<std::string>{"COMPILER_ERROR RV_ERROR_5_1 16 5 1",
                                               "COMPILER_ERROR RV_ERROR_5_8 16 5 8",
                                               "COMPILER_ERROR RV_ERROR_5_10 16 5 10",
                                               "COMPILER_ERROR RV_ERROR_9_3 16 9 3"}));
  EXPECT_EQ(commands()[0].msg, (ULONG)KRES_KM_MACROCOMMAND);   // the help first
  EXPECT_EQ(seenOf(WM_DDE_ACK, env).size(), 1u);
  // an empty list: the help only
  commands().clear();
  exec(c, "Initialize", initialize({}, ""));
  EXPECT_EQ(texts(KRES_KM_MACROCOMMAND), std::vector<std::string>{"compiler_help_add "});
  EXPECT_TRUE(texts().empty());
}

TEST_F(DdeLinkTest, DamagedInitializeIsRefusedAndTheTableKept) {
  HWND c = openLinked();
  exec(c, "Initialize", initialize({{3, 0, 77}}, "h"));
  struct Row {
    const char *why;
    std::string data;
  };
  // The two wrapping counts would pass a length check done in 32 bits: 0x10000001 * 16 is
  // 0x100000010, which is cut to 16, the size of the single record present. The check therefore
  // has to hold without overflow.
  const Row rows[] = {
      {"n past the data", initialize({{1, 0, 1}}, "h", 5)},
      {"n * 16 wraps to 16", initialize({{1, 0, 1}}, "h", 0x10000001u)},
      {"n * 16 wraps to 0", initialize({}, "h", 0x10000000u)},
      {"no NUL after the help", initialize({{1, 0, 1}}, "h").substr(0, 4 + 16 + 4 + 1)},
      {"shorter than n", std::string("\x01\x00", 2)},
  };
  for (const Row &r : rows) {
    commands().clear();
    seen().clear();
    exec(c, "Initialize", r.data);
    EXPECT_TRUE(commands().empty()) << r.why;
    EXPECT_TRUE(seenOf(WM_DDE_ACK, env).empty()) << r.why;
  }
  seen().clear();
  char out[600] = {};
  WinSendMsg(c, KRES_KM_LINKQUERYLINE, (MPARAM)3, MP_FROMPTR(out));
  pump();
  auto asks = seenOf(WM_DDE_DATA, env);
  ASSERT_EQ(asks.size(), 1u);   // the first list is still there
  EXPECT_EQ(asks[0].data, u32s({77}));
}

TEST_F(DdeLinkTest, GotoWithoutQueriesGoesToTheError) {
  HWND c = openLinked();
  exec(c, "Goto", gotoData(4, 2, 0, "ignored"));
  EXPECT_EQ(texts(), std::vector<std::string>{"GO RV_ERROR_4_3"});
  EXPECT_EQ(seenOf(WM_DDE_ACK, env).size(), 1u);
  commands().clear();
  exec(c, "Goto", std::string(12, '\0'));   // too short to hold a place
  EXPECT_TRUE(commands().empty());
}

// The partner's numbers are taken as signed 32-bit values and the column
// counted from 1, without wrapping at the largest column.
TEST_F(DdeLinkTest, ExtremeLinesAndColumnsNameTheirPlaceUnwrapped) {
  HWND c = openLinked();
  struct Row {
    uint32_t line, column;
    const char *place;
  };
  // 0x7FFFFFFF plus 1 must come out as 2147483648, which needs more than 32 signed bits.
  // 0xFFFFFFFF is -1, so as a column it becomes 0.
  const Row rows[] = {{1, 0x7FFFFFFFu, "1_2147483648"},
                      {0xFFFFFFFFu, 0xFFFFFFFFu, "-1_0"},
                      {0x80000000u, 0x80000000u, "-2147483648_-2147483647"}};
  for (const Row &r : rows) {
    commands().clear();
    exec(c, "Initialize", initialize({{r.line, r.column, 5}}, ""));
    std::string place = r.place, line = place.substr(0, place.find('_'));
    std::string column = place.substr(place.find('_') + 1);
    EXPECT_EQ(texts(), std::vector<std::string>{"COMPILER_ERROR RV_ERROR_" + place + " 16 " + line +
                                                " " + column});
    commands().clear();
    // The "Goto" has to form the same name as the "Initialize" did, as the name is the only link
    // between an error and its bookmark.
    exec(c, "Goto", gotoData(r.line, r.column, 0, ""));
    EXPECT_EQ(texts(), std::vector<std::string>{"GO RV_ERROR_" + place});
  }
}

TEST_F(DdeLinkTest, QueryLineFetchesTheMessagesAndCutsLongReplies) {
  HWND c = openLinked();
  exec(c, "Initialize", initialize({{7, 0, 11}, {8, 0, 99}, {7, 3, 12}}, ""));
  commands().clear();
  seen().clear();
  // Room for two replies of up to 260 characters with their newline, plus 2. The '#' filling would
  // show in the comparison if the closing NUL were not written.
  std::vector<char> out(2 * 260 + 2, '#');
  EXPECT_EQ(WinSendMsg(c, KRES_KM_LINKQUERYLINE, (MPARAM)7, MP_FROMPTR(out.data())), 0u);
  pump();
  auto asks = seenOf(WM_DDE_DATA, env);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].item, "SendGoto");
  EXPECT_EQ(asks[0].data, u32s({11}));
  EXPECT_EQ(asks[1].data, u32s({12}));
  EXPECT_EQ(asks[0].format, 1u);
  // Replies are told apart by the error number; line and column are 0 and play no part.
  exec(c, "Goto", gotoData(0, 0, 11, "first"));
  EXPECT_TRUE(texts().empty());   // one still missing: no go to either
  exec(c, "Goto", gotoData(0, 0, 12, std::string(300, 'x')));
  pump();
  // The number and its blank count towards the limit: 3 + 256 = 259 characters remain of the 303.
  std::string second = "12 " + std::string(256, 'x');   // 259 characters
  std::string want = "\n11 first\n" + second + "\n";
  EXPECT_EQ(std::string(out.data()), want);
  ASSERT_EQ(texts().size(), 1u);
  char expect[100];
  // The command gives the number of messages, the length of the text and the buffer's address in
  // decimal. The length is 270: 8 for "11 first", 259 for the cut one and 3 newlines, without the
  // NUL. As the address travels as text, the buffer must outlive the command.
  snprintf(expect, sizeof expect, "COMPILER_MESSAGE 2 %u %lu", (unsigned)(2 + 8 + 259 + 1),
           (unsigned long)(uintptr_t)out.data());
  EXPECT_EQ(texts()[0], expect);
  // the replies are done: a Goto goes to its place again
  commands().clear();
  exec(c, "Goto", gotoData(1, 1, 0, ""));
  EXPECT_EQ(texts(), std::vector<std::string>{"GO RV_ERROR_1_2"});
}

TEST_F(DdeLinkTest, QueryOfALineWithoutErrorsAsksNothing) {
  HWND c = openLinked();
  exec(c, "Initialize", initialize({{7, 0, 11}}, ""));
  commands().clear();
  seen().clear();
  char out[8] = {};
  WinSendMsg(c, KRES_KM_LINKQUERYLINE, (MPARAM)8, MP_FROMPTR(out));
  pump();
  EXPECT_TRUE(seenOf(WM_DDE_DATA, env).empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(DdeLinkTest, AtMost248RepliesAreAsked) {
  HWND c = openLinked();
  std::vector<Err> errs;
  // The ids run from 1000 to 1249, so the 248th and last one asked for is 1247; the two after it
  // are left out.
  for (uint32_t i = 0; i < 250; i++) errs.push_back({1, i, 1000 + i});
  exec(c, "Initialize", initialize(errs, ""));
  seen().clear();
  std::vector<char> out(248 * 260 + 2, 0);
  WinSendMsg(c, KRES_KM_LINKQUERYLINE, (MPARAM)1, MP_FROMPTR(out.data()));
  pump();
  auto asks = seenOf(WM_DDE_DATA, env);
  ASSERT_EQ(asks.size(), 248u);
  EXPECT_EQ(asks.back().data, u32s({1247}));
}

TEST_F(DdeLinkTest, ThePartnersTerminateEndsTheLinkAStrangersDoesNot) {
  HWND c = openLinked();
  HWND stranger = partner();
  ASSERT_TRUE(WinDdePostMsg(c, stranger, WM_DDE_TERMINATE, nullptr, 0));
  pump();
  // Still linked: a terminate counts only when it comes from the window recorded as partner.
  EXPECT_NE(WinQueryWindowPtr(c, DDE_WORD_LINK), nullptr);
  ASSERT_TRUE(WinDdePostMsg(c, env, WM_DDE_TERMINATE, nullptr, 0));
  pump();
  EXPECT_EQ(WinQueryWindowPtr(c, DDE_WORD_LINK), nullptr);
  ASSERT_EQ(seenOf(WM_DDE_TERMINATE, env).size(), 1u);
  // Ending the link also removes its bookmarks; 16 is the same number that the COMPILER_ERROR
  // commands carry.
  EXPECT_EQ(texts(), std::vector<std::string>{"DELETEBMCLASS 16"});
  // the link's procedure is gone: an execute is no longer read
  commands().clear();
  exec(c, "Goto", gotoData(4, 2, 0, ""));
  EXPECT_TRUE(commands().empty());
}

TEST_F(DdeLinkTest, StartLinkOnAServerWindowAndDestroyTerminates) {
  HWND c = open();
  // Set up by hand because this link starts on a window already open as a command server. The two
  // spellings of the topic differ in case only.
  env = partner("TestDdeBuildEnv", "Make Topic");
  char *topic = (char *)KRES(AllocMem)(32);
  strcpy(topic, "make topic");
  WinSendMsg(object, KRES_KM_STARTLINK, (MPARAM)c, MP_FROMPTR(topic));
  EXPECT_NE(WinQueryWindowPtr(c, DDE_WORD_LINK), nullptr);
  ASSERT_EQ(seenOf(WM_DDE_INITIATEACK, env).size(), 1u);
  // c is the client window, so its parent, the frame, is destroyed and takes c with it. The link
  // must say goodbye to env, which still exists until TearDown.
  WinDestroyWindow(WinQueryWindow(c, QW_PARENT));
  pump();
  EXPECT_EQ(seenOf(WM_DDE_TERMINATE, env).size(), 1u);
}

}  // namespace
