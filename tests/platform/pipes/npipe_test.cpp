/* Named pipes as the shell pipe uses them (a non-blocking byte pipe with a
 * client opened by name), anonymous pipes and handle states. */
#include "arvos_file.h"
#include "arvos_sys.h"
#include "arvos_thread.h"
#include "pipes_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const ULONG kServerMode = NP_ACCESS_DUPLEX | NP_NOINHERIT;
// NP_NOWAIT makes the server end answer at once: connecting without a client and reading without
// data return errors instead of blocking.
const ULONG kPipeMode = NP_NOWAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1;
const ULONG kClientMode = OPENM_ACCESS_READWRITE | OPENM_DENY_NONE | OPENM_WRITE_THROUGH |
                          OPENM_FAIL_ON_ERROR;

// Opens only what exists, so a missing pipe is an error and no file is created in its place.
APIRET openClient(const char *name, HFILE *hf) {
  ULONG action = 0;
  return DosOpen(name, hf, &action, 0, 0, OPENF_EXISTING_OPEN, kClientMode, nullptr);
}

/* A connected server and client on \PIPE\TESTA. */
class NPipe : public PipesTest {
 protected:
  HPIPE server = 0;
  HFILE client = 0;
  // The first DosConnectNPipe starts listening and, being non-blocking, reports that nobody is
  // there yet. The client then opens the name in lower case, which must find the same pipe, and
  // the second call confirms the connection.
  void connect() {
    ASSERT_EQ(DosCreateNPipe("\\PIPE\\TESTA", &server, kServerMode, kPipeMode, 512, 5000, 50), 0u);
    EXPECT_EQ(DosConnectNPipe(server), (APIRET)ERROR_PIPE_NOT_CONNECTED);
    ASSERT_EQ(openClient("\\pipe\\testa", &client), 0u);
    ASSERT_EQ(DosConnectNPipe(server), 0u);
  }
  // Returns the first write-space record, stopping at the end mark. 0 means either a full pipe or
  // no such record.
  ULONG space(HEV sem) {
    PIPESEMSTATE st[4];
    EXPECT_EQ(DosQueryNPipeSemState(sem, st, sizeof st), 0u);
    for (auto &r : st) {
      if (r.fStatus == NPSS_EOI) break;
      if (r.fStatus == NPSS_WSPACE) return r.usAvail;
    }
    return 0;
  }
  ULONG readable(HEV sem) {
    PIPESEMSTATE st[4];
    EXPECT_EQ(DosQueryNPipeSemState(sem, st, sizeof st), 0u);
    for (auto &r : st) {
      if (r.fStatus == NPSS_EOI) break;
      if (r.fStatus == NPSS_RDATA) return r.usAvail;
    }
    return 0;
  }
  // A test that closes a handle itself sets it to 0, or opens a new one into it, so that it is not
  // closed twice here.
  void TearDown() override {
    if (client) DosClose(client);
    if (server) DosClose(server);
    PipesTest::TearDown();
  }
};

TEST_F(NPipe, BytesTravelBothWaysAndPeekLeavesThem) {
  connect();
  ULONG n = 0;
  ASSERT_EQ(DosWrite(client, "abc\r\nd", 6, &n), 0u);
  EXPECT_EQ(n, 6u);
  char buf[16] = {};
  ULONG got = 0, state = 0;
  AVAILDATA avail{};
  // The bytes may take a moment to arrive. Peeking again is harmless because it removes nothing,
  // and buf and got keep the last answer for the checks below.
  for (int i = 0; i < 200 && avail.cbpipe < 6; ++i) {
    ASSERT_EQ(DosPeekNPipe(server, buf, sizeof buf, &got, &avail, &state), 0u);
    if (avail.cbpipe < 6) DosSleep(5);
  }
  EXPECT_EQ(state, NP_STATE_CONNECTED);
  EXPECT_EQ(avail.cbpipe, 6);
  EXPECT_EQ(std::string(buf, got), "abc\r\nd");
  // A byte pipe keeps no write boundaries: one write of 6 is read as 4 and then 2, even between CR
  // and LF.
  ASSERT_EQ(DosRead(server, buf, 4, &got), 0u);
  EXPECT_EQ(std::string(buf, got), "abc\r");
  ASSERT_EQ(DosRead(server, buf, sizeof buf, &got), 0u);
  EXPECT_EQ(std::string(buf, got), "\nd");
  /* Nothing waiting on the non-blocking server end is "no data". */
  EXPECT_EQ(DosRead(server, buf, sizeof buf, &got), (APIRET)ERROR_NO_DATA);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(DosWrite(server, "xyz", 3, &n), 0u);
  ASSERT_EQ(DosRead(client, buf, sizeof buf, &got), 0u);
  EXPECT_EQ(std::string(buf, got), "xyz");
}

TEST_F(NPipe, ANameIsHeldByOneServerAndOneClient) {
  connect();
  HPIPE second = 0;
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\TESTA", &second, kServerMode, kPipeMode, 512, 5000, 50),
            (APIRET)ERROR_PIPE_BUSY);
  HFILE other = 0;
  EXPECT_EQ(openClient("\\PIPE\\TESTA", &other), (APIRET)ERROR_PIPE_BUSY);
  EXPECT_EQ(openClient("\\PIPE\\NOSUCH", &other), (APIRET)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosCreateNPipe("\\QUEUES\\X", &second, kServerMode, kPipeMode, 512, 5000, 50),
            (APIRET)ERROR_INVALID_NAME);
  /* Once the server closed, the name is free again. */
  ASSERT_EQ(DosClose(server), 0u);
  server = 0;
  // The old client handle is still open here; only the server's close matters for the name.
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\TESTA", &server, kServerMode, kPipeMode, 512, 5000, 50), 0u);
}

TEST_F(NPipe, WriteSpaceIsTheOutgoingSizeLessWhatThePeerHasNotRead) {
  connect();
  HEV sem = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, 0), 0u);
  ASSERT_EQ(DosSetNPipeSem(server, sem, 6), 0u);
  EXPECT_EQ(space(sem), 512u);
  ULONG n = 0;
  // 512 less 500 unread leaves 12. The client reading 100 gives 112, and reading the other 400
  // brings back the full 512.
  ASSERT_EQ(DosWrite(server, std::string(500, 'x').data(), 500, &n), 0u);
  EXPECT_EQ(space(sem), 12u);
  char buf[600];
  ULONG got = 0;
  ASSERT_EQ(DosRead(client, buf, 100, &got), 0u);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(space(sem), 112u);
  ASSERT_EQ(DosRead(client, buf, sizeof buf, &got), 0u);
  EXPECT_EQ(space(sem), 512u);
  /* The record carries the key the semaphore was attached with. */
  PIPESEMSTATE st[4];
  ASSERT_EQ(DosQueryNPipeSemState(sem, st, sizeof st), 0u);
  EXPECT_EQ(st[0].fStatus, NPSS_WSPACE);
  EXPECT_EQ(st[0].usKey, 6);
  EXPECT_EQ(st[1].fStatus, NPSS_EOI);
  /* Room for one record only: the one that fits, and "buffer overflow". */
  EXPECT_EQ(DosQueryNPipeSemState(sem, st, sizeof st[0]), (APIRET)ERROR_BUFFER_OVERFLOW);
  // Semaphore 0 detaches the pipe, which comes before closing the semaphore so that the pipe no
  // longer refers to it.
  DosSetNPipeSem(server, 0, 0);
  DosCloseEventSem(sem);
}

// A process may end while a semaphore is still attached to a pipe (a shell
// its host never ended): the layer's watcher still runs then and must not
// touch what the exit has already destroyed (the sanitizer build reports it).
TEST_F(NPipe, AProcessEndsCleanlyWithASemaphoreStillAttached) {
  std::string err = "exit-" + std::to_string(getpid()) + ".err";
  // Output still buffered at the fork would otherwise be written by both processes.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The sanitizer reports to stderr, so the parent can read the child's report from this file.
    freopen(err.c_str(), "w", stderr);
    connect();
    HEV sem = 0;
    DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, 0);
    DosSetNPipeSem(server, sem, 6);
    ULONG n = 0;
    DosWrite(client, "x", 1, &n);
    DosSleep(50);
    // exit runs the static destructors and exit handlers, which _exit would skip. TearDown does
    // not run in the child, so the semaphore stays attached.
    exit(0);
  }
  /* a watcher that trips over the exit can also hang it: 30 s at most */
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 3000 && (ended = waitpid(child, &status, WNOHANG)) == 0; i++) usleep(10000);
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // After a timeout ended is still 0, so this fails even though the killed child has been
  // collected.
  EXPECT_EQ(ended, child) << "the process did not end";
  std::stringstream text;
  text << std::ifstream(err).rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
  EXPECT_EQ(text.str().find("ERROR: AddressSanitizer"), std::string::npos) << text.str();
  unlink(err.c_str());
}

TEST_F(NPipe, TheSemaphoreIsPostedWhenDataArrivesAndWhenThePeerGoes) {
  connect();
  HEV sem = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, 0), 0u);
  ASSERT_EQ(DosSetNPipeSem(server, sem, 6), 0u);
  ULONG posts;
  DosWaitEventSem(sem, 1000);  /* the first look counts as a change */
  // An event semaphore stays posted until it is reset. Without a reset before each step, the next
  // wait would succeed on the old post.
  DosResetEventSem(sem, &posts);
  EXPECT_EQ(DosWaitEventSem(sem, 100), (APIRET)ERROR_TIMEOUT);
  ULONG n = 0;
  ASSERT_EQ(DosWrite(client, "hello", 5, &n), 0u);
  EXPECT_EQ(DosWaitEventSem(sem, 2000), 0u);
  EXPECT_EQ(readable(sem), 5u);
  DosResetEventSem(sem, &posts);
  /* The server writing and the peer reading change the write space. */
  ASSERT_EQ(DosWrite(server, "abc", 3, &n), 0u);
  // Uses up the post for the server's own write, so that the later wait can only answer to the
  // client's read.
  DosWaitEventSem(sem, 1000);
  DosResetEventSem(sem, &posts);
  char buf[8];
  ULONG got;
  ASSERT_EQ(DosRead(client, buf, sizeof buf, &got), 0u);
  EXPECT_EQ(DosWaitEventSem(sem, 2000), 0u);
  DosResetEventSem(sem, &posts);
  ASSERT_EQ(DosClose(client), 0u);
  client = 0;
  EXPECT_EQ(DosWaitEventSem(sem, 2000), 0u);
  PIPESEMSTATE st[4];
  ASSERT_EQ(DosQueryNPipeSemState(sem, st, sizeof st), 0u);
  bool closed = false;
  for (auto &r : st) closed = closed || r.fStatus == NPSS_CLOSE;
  EXPECT_TRUE(closed);
  DosSetNPipeSem(server, 0, 0);
  DosCloseEventSem(sem);
}

TEST_F(NPipe, DisconnectGivesTheClientEndOfFileAndListensAgain) {
  connect();
  ASSERT_EQ(DosDisConnectNPipe(server), 0u);
  char buf[4];
  // Starts at a value other than 0 to show that the read really sets it. End of file is a
  // successful read of no bytes.
  ULONG got = 9;
  EXPECT_EQ(DosRead(client, buf, sizeof buf, &got), 0u);
  EXPECT_EQ(got, 0u);
  ULONG state = 0;
  AVAILDATA avail;
  EXPECT_EQ(DosPeekNPipe(server, buf, sizeof buf, &got, &avail, &state), 0u);
  // The pipe listens again straight after the disconnect, so the new client can open it before the
  // server calls DosConnectNPipe.
  EXPECT_EQ(state, NP_STATE_LISTENING);
  DosClose(client);
  ASSERT_EQ(openClient("\\PIPE\\TESTA", &client), 0u);
  EXPECT_EQ(DosConnectNPipe(server), 0u);
  ULONG n;
  ASSERT_EQ(DosWrite(server, "ok", 2, &n), 0u);
  ASSERT_EQ(DosRead(client, buf, sizeof buf, &got), 0u);
  EXPECT_EQ(std::string(buf, got), "ok");
}

TEST_F(NPipe, ServerNotInheritedClientAsAsked) {
  connect();
  // Inheritance rests on the descriptor's close-on-exec flag: set means that a started program
  // does not get the handle.
  EXPECT_TRUE(fcntl(arvos_fdOfHandle(server), F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(arvos_fdOfHandle(client), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(DosPeekNPipe(0x7FFF, nullptr, 0, nullptr, nullptr, nullptr),
            (APIRET)ERROR_INVALID_PARAMETER);
  ULONG got, state;
  AVAILDATA avail;
  // Handle 1 is standard output: a valid handle, but not a named pipe's.
  EXPECT_EQ(DosPeekNPipe(1, nullptr, 0, &got, &avail, &state), (APIRET)ERROR_BAD_PIPE);
}

TEST_F(PipesTest, AnonymousPipeCarriesBytesAndHandleStateSetsInheritance) {
  HFILE r = 0, w = 0;
  ASSERT_EQ(DosCreatePipe(&r, &w, 180), 0u);
  EXPECT_FALSE(fcntl(arvos_fdOfHandle(r), F_GETFD) & FD_CLOEXEC);
  ULONG n;
  ASSERT_EQ(DosWrite(w, "pipe", 4, &n), 0u);
  char buf[8];
  ASSERT_EQ(DosRead(r, buf, sizeof buf, &n), 0u);
  EXPECT_EQ(std::string(buf, n), "pipe");
  ASSERT_EQ(DosSetFHState(w, FHSTATE_NOINHERIT), 0u);
  EXPECT_TRUE(fcntl(arvos_fdOfHandle(w), F_GETFD) & FD_CLOEXEC);
  /* A duplicate of a not-inherited handle is not inherited either. */
  HFILE d = 0xFFFFFFFFu;
  ASSERT_EQ(DosDupHandle(w, &d), 0u);
  // A plain dup clears close-on-exec, so the layer has to carry the flag over to the copy.
  EXPECT_TRUE(fcntl(arvos_fdOfHandle(d), F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(DosSetFHState(w, 0), 0u);
  EXPECT_FALSE(fcntl(arvos_fdOfHandle(w), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(DosSetFHState(0x7FFF, 0), (APIRET)ERROR_INVALID_HANDLE);
  DosClose(d);
  DosClose(r);
  DosClose(w);
}

TEST(Handles, SetMaxFHRaisesButNeverLowers) {
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // The limit may already be above 60, in which case it must not drop.
  EXPECT_EQ(DosSetMaxFH(60), 0u);
  rlimit after;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_GE(after.rlim_cur, 60u);
  EXPECT_GE(after.rlim_cur, before.rlim_cur);
  // Asking for less succeeds, but the limit stays at 60 or more.
  EXPECT_EQ(DosSetMaxFH(1), 0u);
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_GE(after.rlim_cur, 60u);
}

}  // namespace
