/* Programs started without waiting: waiting for them later, ending their
 * whole tree, Ctrl+C to their group; and the layer's CMD.EXE /K, which runs
 * line after line behind a pipe. */
#include "arvos_file.h"
#include "arvos_proc.h"
#include "arvos_sys.h"
#include "pipes_fixture.h"

#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

/* "NAME\0ARGS\0\0" */
std::string argBlock(const std::string &name, const std::string &args) {
  // The NULs are appended as characters, since a literal with a NUL inside would be cut short.
  // argBlock("CMD", "/K ") gives 9 bytes: CMD, NUL, "/K ", NUL, NUL.
  std::string b = name;
  b += '\0';
  b += args;
  b += '\0';
  b += '\0';
  return b;
}

// The script travels inside double quotes as a single argument of -c, so it must not hold a double
// quote itself. An asynchronous start hands back the process id in codeTerminate, not a kind of
// ending.
APIRET startShell(const std::string &script, PID *pid) {
  std::string a = argBlock("/bin/sh", "-c \"" + script + "\"");
  RESULTCODES res{};
  char obj[64];
  APIRET rc = DosExecPgm(obj, sizeof obj, EXEC_ASYNCRESULT, a.data(), nullptr, &res, "/bin/sh");
  *pid = (PID)res.codeTerminate;
  return rc;
}

// The program name in the stat line may hold spaces or brackets, so the state letter is found from
// the last ')'. In "123 (sh) S 1" that is index 7 and the state is index 9. A zombie counts as
// gone although its entry remains.
bool alive(pid_t p) {
  std::ifstream f("/proc/" + std::to_string(p) + "/stat");
  std::string s;
  if (!std::getline(f, s)) return false;
  size_t r = s.rfind(')');
  return r != std::string::npos && r + 2 < s.size() && s[r + 2] != 'Z';
}

// Polls for at least 2 s (400 times 5 ms), because a killed process does not vanish at the moment
// of the kill.
bool waitGone(pid_t p) {
  for (int i = 0; i < 400; ++i) {
    if (!alive(p)) return true;
    DosSleep(5);
  }
  return false;
}

/* Whether a process named comm runs in process group pgid (waits up to 5 s). */
bool inGroup(int pgid, const std::string &comm) {
  for (int i = 0; i < 1000; ++i) {
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
      std::string s;
      // A process can end between the listing and this read; it is skipped.
      if (!std::getline(f, s)) continue;
      size_t l = s.find('('), r = s.rfind(')');
      if (l == std::string::npos || r == std::string::npos) continue;
      char state;
      int ppid, pg;
      // After the name come the state, the parent's id and the process group. The kernel cuts
      // names in this file to 15 characters, so a longer comm would never match.
      if (s.substr(l + 1, r - l - 1) == comm &&
          sscanf(s.c_str() + r + 1, " %c %d %d", &state, &ppid, &pg) == 3 && pg == pgid) {
        closedir(d);
        return true;
      }
    }
    if (d) closedir(d);
    DosSleep(5);
  }
  return false;
}

std::string cwdFile(const char *name) {
  char buf[4096];
  return std::string(getcwd(buf, sizeof buf)) + "/" + name;
}

TEST_F(PipesTest, AsyncChildIsWaitedForLater) {
  PID pid = 0;
  ASSERT_EQ(startShell("exit 7", &pid), 0u);
  EXPECT_NE(pid, 0u);
  RESULTCODES res{};
  PID who = 0;
  ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &who, pid), 0u);
  EXPECT_EQ(who, pid);
  EXPECT_EQ(res.codeTerminate, TC_EXIT);
  EXPECT_EQ(res.codeResult, 7u);
  /* Waited for once: it is gone. */
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &who, pid),
            (APIRET)ERROR_WAIT_NO_CHILDREN);
  // Collecting the result also gave up the id, so a late kill is refused.
  EXPECT_EQ(DosKillProcess(DKP_PROCESSTREE, pid), (APIRET)ERROR_INVALID_PROCID);
}

TEST_F(PipesTest, KillProcessTreeEndsTheChildAndWhatItStarted) {
  std::string marker = cwdFile("grandchild.pid");
  PID pid = 0;
  // The shell writes the id of its background sleep to the marker and then waits, which keeps
  // parent and grandchild alive together until the kill.
  ASSERT_EQ(startShell("sleep 30 & echo $! > " + marker + "; wait", &pid), 0u);
  pid_t grand = 0;
  for (int i = 0; i < 400 && !grand; ++i) {
    std::ifstream f(marker);
    // The file may be missing or still empty; a failed read puts 0 back so that the loop goes on.
    if (!(f >> grand)) {
      grand = 0;
      DosSleep(5);
    }
  }
  ASSERT_NE(grand, 0);
  RESULTCODES res{};
  PID who;
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &who, pid),
            (APIRET)ERROR_CHILD_NOT_COMPLETE);
  ASSERT_EQ(DosKillProcess(DKP_PROCESSTREE, pid), 0u);
  EXPECT_TRUE(waitGone(grand));
  // The child has not been waited for yet, so it may still be a zombie here, which waitGone
  // accepts. Its result is collected below.
  EXPECT_TRUE(waitGone((pid_t)pid));
  ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &who, pid), 0u);
  EXPECT_EQ(res.codeTerminate, TC_KILLPROCESS);
  EXPECT_EQ(res.codeResult, (ULONG)SIGKILL);
}

TEST_F(PipesTest, SignalExceptionIsSigintToTheGroup) {
  PID pid = 0;
  // With exec the sleep takes over the shell's process, so pid is the sleep itself.
  ASSERT_EQ(startShell("exec sleep 30", &pid), 0u);
  EXPECT_EQ(DosSendSignalException(pid, 3), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSendSignalException(0xFFFF, XCPT_SIGNAL_INTR), (APIRET)ERROR_INVALID_PROCID);
  DosSleep(50);
  ASSERT_EQ(DosSendSignalException(pid, XCPT_SIGNAL_BREAK), 0u);
  RESULTCODES res{};
  PID who;
  ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &who, pid), 0u);
  EXPECT_EQ(res.codeTerminate, TC_KILLPROCESS);
  EXPECT_EQ(res.codeResult, (ULONG)SIGINT);
}

TEST_F(PipesTest, AsyncStartOfAMissingProgramFails) {
  std::string a = argBlock("nosuch.exe", "");
  RESULTCODES res{};
  char obj[64];
  EXPECT_EQ(DosExecPgm(obj, sizeof obj, EXEC_ASYNC, a.data(), nullptr, &res, "nosuch.exe"),
            (APIRET)ERROR_FILE_NOT_FOUND);
  // The name is still missing, yet the unknown start mode is what gets reported.
  EXPECT_EQ(DosExecPgm(obj, sizeof obj, 3, a.data(), nullptr, &res, "nosuch.exe"),
            (APIRET)ERROR_INVALID_FUNCTION);
}

/* CMD.EXE /K on two anonymous pipes, as a shell pipe drives it. */
class CmdK : public PipesTest {
 protected:
  HFILE toCmd = 0, fromCmd = 0;
  PID pid = 0;
  void start() {
    HFILE inR, inW, outR, outW;
    ASSERT_EQ(DosCreatePipe(&inR, &inW, 180), 0u);
    ASSERT_EQ(DosCreatePipe(&outR, &outW, 180), 0u);
    // CMD must not inherit the test's own ends. If it held a copy of the write end, closing toCmd
    // would never show it the end of its input.
    DosSetFHState(inW, FHSTATE_NOINHERIT);
    DosSetFHState(outR, FHSTATE_NOINHERIT);
    // All bits set asks DosDupHandle for a new handle; a real number, as with h below, names the
    // handle to replace.
    HFILE save0 = 0xFFFFFFFFu, save1 = 0xFFFFFFFFu;
    ASSERT_EQ(DosDupHandle(0, &save0), 0u);
    ASSERT_EQ(DosDupHandle(1, &save1), 0u);
    DosSetFHState(save0, FHSTATE_NOINHERIT);
    DosSetFHState(save1, FHSTATE_NOINHERIT);
    HFILE h = 0;
    DosDupHandle(inR, &h);
    h = 1;
    DosDupHandle(outW, &h);
    std::string cmd = std::string(WOLQ_BIN_DIR) + "/CMD.EXE";
    std::string a = argBlock("CMD", "/K ");
    RESULTCODES res{};
    APIRET rc = DosExecPgm(nullptr, 0, EXEC_ASYNC, a.data(), nullptr, &res, cmd.c_str());
    // Standard input and output are put back before rc is checked, so a failed start cannot leave
    // the test's own output going into the pipe.
    h = 0;
    DosDupHandle(save0, &h);
    h = 1;
    DosDupHandle(save1, &h);
    DosClose(save0);
    DosClose(save1);
    DosClose(inR);
    DosClose(outW);
    ASSERT_EQ(rc, 0u);
    pid = (PID)res.codeTerminate;
    toCmd = inW;
    fromCmd = outR;
  }
  void send(const std::string &s) {
    ULONG n;
    ASSERT_EQ(DosWrite(toCmd, s.data(), (ULONG)s.size(), &n), 0u);
  }
  /* Reads until `until` has been seen (or 5 s passed). */
  std::string readUntil(const std::string &until) {
    // The mark may arrive split over two reads, so the search covers everything gathered. Whatever
    // came is returned even without the mark, and the caller's comparison then shows it.
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      char buf[256];
      ULONG n = 0;
      if (DosRead(fromCmd, buf, sizeof buf, &n) != 0 || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  void TearDown() override {
    if (toCmd) DosClose(toCmd);
    if (fromCmd) DosClose(fromCmd);
    if (pid) DosKillProcess(DKP_PROCESSTREE, pid);
    PipesTest::TearDown();
  }
};

TEST_F(CmdK, RunsEachLineWithCrLfAndNoPrompt) {
  start();
  send("echo one\r\n");
  send("echo two; echo err 1>&2\n");
  send("echo end\n");
  // Lines ending in LF alone are run too, and all output comes back with CR LF. start() left
  // handle 2 as it was, so "err" arriving here means CMD.EXE itself joins error output to the
  // pipe.
  EXPECT_EQ(readUntil("end\r\n"), "one\r\ntwo\r\nerr\r\nend\r\n");
}

TEST_F(CmdK, OutlivesCtrlCAndEndsAtEndOfInput) {
  start();
  send("sleep 30\n");
  /* Ctrl+C once the command runs (not before its sleep has started). */
  ASSERT_TRUE(inGroup((int)pid, "sleep"));
  ASSERT_EQ(DosSendSignalException(pid, XCPT_SIGNAL_INTR), 0u);
  send("echo still here\n");
  EXPECT_EQ(readUntil("still here\r\n"), "still here\r\n");
  DosClose(toCmd);
  toCmd = 0;
  RESULTCODES res{};
  PID who;
  ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &who, pid), 0u);
  // The process has been collected, so TearDown must not kill by this id again.
  pid = 0;
  EXPECT_EQ(res.codeTerminate, TC_EXIT);
  EXPECT_EQ(res.codeResult, 0u);
}

}  // namespace
