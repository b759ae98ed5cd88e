// The engine's answer to a print job: one WM_COMMAND 102 / 100 to the job's
// window, the running word cleared and one "printer 2 error" line in the
// log; and addresses that name no job (0, small, freed, huge, not the
// object's start, a wrong size word, no answer window) touch nothing, post
// nothing and are logged as refused.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "arvos.h"
#include "engine/store/lstring.h"
#include "gx.h"

// Passes decimal addresses as text to printFile and watches three results: the job's own memory,
// the messages on this thread's queue and the lines in zyp.log. A Job lays out a block with its
// size word at 0, the answer window at 4 and the running word at 84. SetUp deletes the log and
// empties the queue, so the counts taken from the log are totals for the current test.
struct EditInstance;
extern "C" int16_t printFile(EditInstance *inst, const lstring *text, uint32_t fileid);

namespace {

// The static initialiser runs once, so later calls return the same anchor block. SetUp calls it
// first because a window needs the queue made here.
HAB hab() {
  static HAB h = [] {
    HAB a = WinInitialize(0);
    WinCreateMsgQueue(a, 0);
    return a;
  }();
  return h;
}

std::string logText() {
  std::ifstream in("zyp.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The bytes are copied without a terminator and the length is cut to 16 bits, so the text must fit
// the string's buffer.
int16_t print(const std::string &text) {
  lstring s{};
  s.length = (uint16_t)text.size();
  memcpy(s.text, text.data(), text.size());
  return printFile(nullptr, &s, 0);
}

struct Job {
  uint8_t *base = nullptr;
  // The block has to hold at least 88 bytes, since the running word fills bytes 84 to 87.
  explicit Job(HWND answer, ULONG size = 88) {
    PVOID p = nullptr;
    EXPECT_EQ(DosAllocMem(&p, size, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE), NO_ERROR);
    base = (uint8_t *)p;
    memset(base, 0, size);
    uint16_t word = 88;
    memcpy(base, &word, 2);
    memcpy(base + 4, &answer, 4);
    uint32_t one = 1;
    memcpy(base + 84, &one, 4);
  }
  ~Job() {
    if (base) DosFreeMem(base);
  }
  uint32_t running() const {
    uint32_t r;
    memcpy(&r, base + 84, 4);
    return r;
  }
  std::string address(size_t offset = 0) const {
    return std::to_string((unsigned long)(uintptr_t)(base + offset));
  }
};

class PrintJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    hab();
    unlink("zyp.log");
    answer = WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    ASSERT_NE(answer, 0u);
    drain();
  }
  void TearDown() override { WinDestroyWindow(answer); }
  // Empties the whole queue but returns only what was addressed to the answer window; the rest is
  // dropped undispatched.
  std::vector<QMSG> drain() {
    std::vector<QMSG> out;
    QMSG q;
    while (WinPeekMsg(hab(), &q, 0, 0, 0, PM_REMOVE))
      if (q.hwnd == answer) out.push_back(q);
    return out;
  }
  HWND answer = 0;
};

TEST_F(PrintJobs, EveryJobEndsAtOnceWithoutPrinting) {
  for (int round = 0; round < 3; round++) {
    // A fresh job each round starts with running at 1, while the log keeps growing: 1, 2, then 3
    // error lines.
    Job job(answer);
    EXPECT_EQ(print(job.address()), 0);
    EXPECT_EQ(job.running(), 0u);
    std::vector<QMSG> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, (ULONG)WM_COMMAND);
    EXPECT_EQ(got[0].mp1, 102u);
    EXPECT_EQ(got[0].mp2, 100u);
    EXPECT_EQ(count(logText(), "printer 2 error 0x"), (size_t)round + 1);
  }
  EXPECT_EQ(count(logText(), "refused"), 0u);
}

TEST_F(PrintJobs, AnAddressThatNamesNoJobIsRefused) {
  Job good(answer);
  Job wrongSize(answer);
  uint16_t w87 = 87;
  memcpy(wrongSize.base, &w87, 2);
  Job noWindow(0x7FFFFF01u);
  std::string freed;
  {
    // The inner scope frees the block and leaves just its number as text.
    Job gone(answer);
    freed = gone.address();
  }
  // 4294967296 is 2^32, which would become 0 if cut to 32 bits. The blank, the "x" and the minus
  // sign surround an otherwise valid address, so a lenient number parser would show up here.
  const std::string cases[] = {"0",
                               "5",
                               "4096",
                               freed,
                               "4294967295",
                               "4294967296",
                               "99999999999999",
                               "",
                               " " + good.address(),
                               good.address() + "x",
                               "-" + good.address(),
                               good.address(8),
                               wrongSize.address(),
                               noWindow.address()};
  size_t refused = 0;
  for (const std::string &c : cases) {
    EXPECT_EQ(print(c), 0) << c;
    EXPECT_TRUE(drain().empty()) << "'" << c << "' posted";
    // Counting up by one per case demands exactly one refusal line for each address.
    EXPECT_EQ(count(logText(), "print job refused"), ++refused) << "'" << c << "'";
  }
  EXPECT_EQ(good.running(), 1u);
  EXPECT_EQ(wrongSize.running(), 1u);
  EXPECT_EQ(noWindow.running(), 1u);
  EXPECT_EQ(count(logText(), "printer 2 error"), 0u);
}

}  // namespace
