/* Runs the core helper program (or another program of the build) as a
 * second process with pipes on its stdin and stdout; extra environment
 * entries replace the test's own of the same name (getenv returns the
 * first, so an appended one would go unseen). */
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

class Child {
 public:
  struct Program {
    const char *name;   // in the build's bin folder
  };
  explicit Child(std::vector<std::string> args, std::vector<std::string> env = {})
      : Child(std::move(args), std::move(env), Program{"arvos_core_helper"}) {}
  Child(std::vector<std::string> args, std::vector<std::string> env, Program program) {
    std::string prog = std::string(WOLQ_BIN_DIR) + "/" + program.name;
    args.insert(args.begin(), prog);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char *> av, ev;
    for (auto &a : args) av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> envCopy;
    for (char **e = environ; *e; e++) {
      std::string have = *e;
      bool replaced = false;
      for (auto &x : env)
        if (x.compare(0, x.find('=') + 1, have, 0, x.find('=') + 1) == 0) replaced = true;
      if (!replaced) envCopy.push_back(have);
    }
    for (auto &e : env) envCopy.push_back(e);
    for (auto &e : envCopy) ev.push_back(e.data());
    ev.push_back(nullptr);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, av.data(), ev.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_) fclose(fromChild_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t linuxPid() const { return pid_; }
  /* The next line without its newline, however long; "" at the end. */
  std::string readLine() {
    std::string s;
    int c;
    while (fromChild_ && (c = fgetc(fromChild_)) != EOF && c != '\n') s.push_back((char)c);
    return s;
  }
  void writeLine(const char *s) {
    std::string l = std::string(s) + "\n";
    if (write(toChild_, l.data(), l.size()) < 0) return;
  }
  /* The exit status, -1 for a death by signal. */
  int wait() {
    int st = 0;
    waitpid(pid_, &st, 0);
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int toChild_ = -1;
  FILE *fromChild_ = nullptr;
};
