/* The layer's process services that the checker's hand-off stands on:
 * message files, queues and sessions with their termination notice. */
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "arvos.h"
#include "helpers.h"

namespace {

// Folds text and return code into one string so that a test needs one comparison: the message on
// success or when it was cut, otherwise "rc=" and the number. A test that wants both passes rcOut.
std::string message(const char *file, ULONG number, std::vector<const char *> ins = {}, ULONG room = 200,
                    APIRET *rcOut = nullptr) {
  char buf[512];
  // The filler makes a wrong length visible: the result is taken by the reported count, not up to
  // a zero byte, so a count that is too large brings '#' characters into the string.
  memset(buf, '#', sizeof buf);
  ULONG got = 0;
  APIRET rc = DosGetMessage(const_cast<char **>(ins.data()), (ULONG)ins.size(), buf, room, number, file, &got);
  if (rcOut) *rcOut = rc;
  return rc == NO_ERROR || rc == ERROR_MR_MSG_TOO_LONG ? std::string(buf, got) : "rc=" + std::to_string(rc);
}

TEST(ProcMessages, LookupInsertionsAndErrors) {
  std::string dir = vkt::scratch("msgs");
  std::string path = dir + "/test.msg";
  FILE *f = fopen(path.c_str(), "w");
  // The doubled backslash puts a backslash and an n into the file, which the lookup must turn into
  // a line break. %3 has no insertion in the test below and must stay as written.
  fputs("# comment\nARVOSMSG TST\n7 plain text\n42 %1 and %2, %3 stays\\nsecond line\n", f);
  fclose(f);
  EXPECT_EQ(message(path.c_str(), 7), "TST0007: plain text");
  EXPECT_EQ(message(path.c_str(), 42, {"one", "two"}), "TST0042: one and two, %3 stays\nsecond line");
  // The three failures stay apart: 317 for a number the file lacks, 318 for a missing file, 319
  // for a file without the header line.
  EXPECT_EQ(message(path.c_str(), 8), "rc=317");
  EXPECT_EQ(message((dir + "/none.msg").c_str(), 7), "rc=318");
  APIRET rc = 0;
  // A room of 12 holds "TST0007: " with its 9 characters and 3 of the text. The cut text is still
  // delivered along with the error code.
  EXPECT_EQ(message(path.c_str(), 7, {}, 12, &rc), "TST0007: pla");
  EXPECT_EQ(rc, (APIRET)ERROR_MR_MSG_TOO_LONG);
  f = fopen((dir + "/bad.msg").c_str(), "w");
  fputs("7 no header\n", f);
  fclose(f);
  EXPECT_EQ(message((dir + "/bad.msg").c_str(), 7), "rc=319");
}

TEST(ProcMessages, FoundInCurrentDirectoryThenBesideTheProgram) {
  /* The test program's working folder holds no voskar9.msg at first; DPATH
   * lists the build's output folder. */
  unlink("voskar9.msg");
  setenv("DPATH", WOLQ_BIN_DIR, 1);
  // Just the prefix is compared, so the wording in the built message file may change without
  // breaking this test.
  EXPECT_EQ(message("voskar9.msg", 1122).rfind("VSK1122: ", 0), 0u);
  FILE *f = fopen("voskar9.msg", "w");
  fputs("ARVOSMSG VSK\n1122 local copy\n", f);
  fclose(f);
  // DPATH is still set, so this shows that the copy in the current directory wins.
  EXPECT_EQ(message("voskar9.msg", 1122), "VSK1122: local copy");
  unlink("voskar9.msg");
  unsetenv("DPATH");
}

/* Queue names of this run only: two copies of the suite at once (one
 * user, one runtime folder) must not meet. */
std::string queueName(const char *name) {
  // Process 4711 gets \QUEUES\CHECKER\P4711\ORDER.QUE for "ORDER.QUE". Within one run the names
  // repeat, so a test must close its queue before the same name is created again.
  return "\\QUEUES\\CHECKER\\P" + std::to_string((long)getpid()) + "\\" + name;
}

TEST(ProcQueues, FifoLifoAndPriority) {
  struct Case { ULONG type; std::vector<ULONG> order; };
  // Requests 1, 2 and 3 are written with priorities 1, 9 and 5, so the priority queue must hand
  // them out as 2, 3, 1.
  for (const Case &c : {Case{QUE_FIFO, {1, 2, 3}}, Case{QUE_LIFO, {3, 2, 1}}, Case{QUE_PRIORITY, {2, 3, 1}}}) {
    HQUEUE q = 0;
    const std::string name = queueName("ORDER.QUE");
    std::string lower = name;
    for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
    ASSERT_EQ(DosCreateQueue(&q, c.type, name.c_str()), NO_ERROR);
    HQUEUE w = 0;
    PID owner = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &w, lower.c_str()), NO_ERROR) << "names are case-insensitive";
    const ULONG prio[] = {1, 9, 5};
    for (ULONG i = 1; i <= 3; ++i) {
      // This variable lasts for one pass of the loop, while the reads come after all three writes
      // and expect 100, 200 and 300. The queue must therefore hold the bytes, not the address.
      ULONG data = i * 100;
      ASSERT_EQ(DosWriteQueue(w, i, sizeof data, &data, prio[i - 1]), NO_ERROR);
    }
    for (ULONG want : c.order) {
      REQUESTDATA req;
      ULONG len = 0;
      PVOID data = nullptr;
      BYTE p = 0;
      ASSERT_EQ(DosReadQueue(q, &req, &len, &data, 0, DCWW_WAIT, &p, 0), NO_ERROR);
      EXPECT_EQ(req.data, want) << c.type;
      ASSERT_EQ(len, 4u);
      EXPECT_EQ(*(ULONG *)data, want * 100);
    }
    REQUESTDATA req;
    ULONG len;
    PVOID data;
    BYTE p;
    // The queue is drained by now, so a waiting read would block; the no-wait form has to report
    // that it is empty.
    EXPECT_EQ(DosReadQueue(q, &req, &len, &data, 0, DCWW_NOWAIT, &p, 0), (APIRET)ERROR_QUE_EMPTY);
    // The handle from DosOpenQueue can write but not read, even in the process that owns the
    // queue.
    EXPECT_EQ(DosReadQueue(w, &req, &len, &data, 0, DCWW_NOWAIT, &p, 0), (APIRET)ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCloseQueue(w), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
  }
}

TEST(ProcQueues, NamesAndDuplicates) {
  HQUEUE q = 0, q2 = 0, w = 0;
  PID owner;
  const std::string dup = queueName("DUP.QUE");
  EXPECT_EQ(DosCreateQueue(&q, QUE_FIFO, "NOTAQUEUE"), (APIRET)ERROR_INVALID_NAME);
  ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, dup.c_str()), NO_ERROR);
  EXPECT_EQ(DosCreateQueue(&q2, QUE_FIFO, dup.c_str()), (APIRET)ERROR_QUE_DUPLICATE);
  EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
  // Closing the owner's handle removes the name, which is why opening fails here and creating
  // succeeds on the next line.
  EXPECT_EQ(DosOpenQueue(&owner, &w, dup.c_str()), (APIRET)ERROR_QUE_NAME_NOT_EXIST);
  ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, dup.c_str()), NO_ERROR) << "a closed name can be made again";
  EXPECT_EQ(DosCloseQueue(q), NO_ERROR);
  EXPECT_EQ(DosCloseQueue(q), (APIRET)ERROR_INVALID_HANDLE);
}

// The structure keeps the three pointers, not the text, so the buffers must outlive the
// DosStartSession call. Fields not set here stay zero.
STARTDATA startData(char *program, char *inputs, char *queue) {
  STARTDATA sd;
  memset(&sd, 0, sizeof sd);
  sd.length = sizeof sd;
  sd.related = SSF_RELATED_CHILD;
  sd.pgmName = program;
  sd.pgmInputs = inputs;
  sd.termQ = queue;
  sd.inheritOpt = SSF_INHERTOPT_PARENT;
  return sd;
}

/* A child session whose end is posted to a queue of the test's own. */
class ProcSessions : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so the queue name is freed for the next test. A zero handle
  // means none was opened.
  void TearDown() override {
    if (q_) DosCloseQueue(q_);
  }
  // A fatal assertion leaves just this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void openQueue(const std::string &name) {
    qname_ = name;
    ASSERT_EQ(DosCreateQueue(&q_, QUE_FIFO, qname_.data()), NO_ERROR);
  }
  // The strings come by value because the structure wants writable char pointers; these copies
  // live until the call returns.
  APIRET start(std::string program, std::string inputs) {
    STARTDATA sd = startData(program.data(), inputs.data(), qname_.data());
    return DosStartSession(&sd, &id_, &pid_);
  }
  HQUEUE q_ = 0;
  std::string qname_;
  ULONG id_ = 0;
  PID pid_ = 0;
};

TEST_F(ProcSessions, ChildEndPostsNoticeWithItsExitCode) {
  ASSERT_NO_FATAL_FAILURE(openQueue(queueName("END.QUE")));
  ASSERT_EQ(start("/bin/sh", "-c \"exit 3\""), NO_ERROR);
  REQUESTDATA req;
  ULONG len = 0;
  PVOID data = nullptr;
  BYTE p;
  // The waiting read blocks until the child has ended, so no sleep or polling is needed.
  ASSERT_EQ(DosReadQueue(q_, &req, &len, &data, 0, DCWW_WAIT, &p, 0), NO_ERROR);
  ASSERT_EQ(len, 4u);
  // The notice is two 16-bit words, session id and then exit code. The id is narrowed to 16 bits
  // for the comparison.
  uint16_t sid, code;
  memcpy(&sid, data, 2);
  memcpy(&code, (char *)data + 2, 2);
  EXPECT_EQ(sid, (uint16_t)id_);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(req.data, 0u);
  EXPECT_EQ(DosStopSession(STOP_SESSION_ALL, id_), NO_ERROR);
}

TEST_F(ProcSessions, StopEndsARunningChildAndMissingProgramFails) {
  ASSERT_NO_FATAL_FAILURE(openQueue(queueName("STOP.QUE")));
  ASSERT_EQ(start("/bin/sleep", "30"), NO_ERROR);
  EXPECT_EQ(DosStopSession(STOP_SESSION_SPECIFIED, id_), NO_ERROR);
  // The first stop also forgets the session, so the same id is now an invalid parameter.
  EXPECT_EQ(DosStopSession(STOP_SESSION_SPECIFIED, id_), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(start("/nonexistent/ZYP.EXE", "30"), (APIRET)ERROR_FILE_NOT_FOUND);
}

}  // namespace
