// A buffer between two programs: a second process opens by name what the
// engine wrote and finds it at the same address; the engine opens and
// reads what the second process wrote, believing its used word only as far
// as the object reaches.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include "buffer_fixture.h"

extern char **environ;

namespace {

// The peer program with pipes on its stdin and stdout.
class Peer {
 public:
  explicit Peer(std::vector<std::string> args) {
    std::string prog = std::string(WOLQ_BIN_DIR) + "/buffer_peer";
    args.insert(args.begin(), prog);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char *> av;
    for (auto &a : args) av.push_back(a.data());
    av.push_back(nullptr);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, av.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = fdopen(out[0], "r");
  }
  ~Peer() {
    if (to_ >= 0) close(to_);
    if (from_) fclose(from_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  std::string readLine() {
    std::string s;
    int c;
    while (from_ && (c = fgetc(from_)) != EOF && c != '\n') s.push_back((char)c);
    return s;
  }
  void go() {
    if (write(to_, "go\n", 3) < 0) return;
  }
  int wait() {
    int st = 0;
    waitpid(pid_, &st, 0);
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int to_ = -1;
  FILE *from_ = nullptr;
};

std::string hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

class BufferPeer : public BufferTest {};

TEST_F(BufferPeer, ASecondProcessReadsWhatTheEngineWrote) {
  // the longest name a buffer may have, so the layer's limit is met too
  std::string name = prefix + "w" + std::string(253 - prefix.size() - 1, 'q');
  std::string h = buffer({"0", name, "500"});
  ASSERT_NE(h, "0");
  EXPECT_EQ(buffer({"4", h}), "3");
  Peer p({"read", "\\SHAREMEM\\" + name, std::to_string(std::stoul(h) * 65536u)});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.readLine(), "20 3 19");
  EXPECT_EQ(p.readLine(), hex("alpha\r\nbeta\r\ngamma\r\n"));
  EXPECT_EQ(p.wait(), 0);
  release(h);
}

TEST_F(BufferPeer, TheEngineReadsWhatASecondProcessWrote) {
  struct Row {
    const char *what;
    std::string text;
    uint32_t used;   // the peer's used word
    std::vector<std::string> got;
  } rows[] = {
      {"honest", "one\r\ntwo", 8, {"one", "two"}},
      // the object is one page: 4,064 bytes of text, the rest of it zeros
      {"used beyond the object", "one\r\ntwo\r\n", 60000,
       {"one", "two", std::string(1600, '\0'), std::string(1600, '\0'),
        std::string(4096 - 32 - 10 - 3200, '\0')}},
  };
  int n = 0;
  for (const Row &r : rows) {
    std::string name = prefix + "peer" + std::to_string(n++);
    Peer p({"write", "\\SHAREMEM\\" + name, hex(r.text), std::to_string(r.used)});
    ASSERT_TRUE(p.started());
    std::string at = p.readLine();
    ASSERT_FALSE(at.empty()) << r.what;
    std::string code;
    std::string h = buffer({"1", name}, &code);
    EXPECT_EQ(code, "0") << r.what;
    ASSERT_NE(h, "0") << r.what;
    EXPECT_EQ(std::stoul(h) * 65536u, std::stoul(at)) << r.what;   // the same address
    p.go();
    EXPECT_EQ(p.wait(), 0) << r.what;
    // the engine's hold keeps the object after the peer has gone
    setLines(fid, {});
    EXPECT_EQ(buffer({"3", h}), std::to_string(r.got.size())) << r.what;
    EXPECT_EQ(lines(fid), r.got) << r.what;
    release(h);
  }
}

}  // namespace
