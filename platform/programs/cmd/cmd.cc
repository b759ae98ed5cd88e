/* CMD.EXE: the command processor the libraries start through COMSPEC.
 *   CMD.EXE /C command...   (also /c, and /Ccommand without a blank)
 *   CMD.EXE /K              (also /k; words after it are ignored)
 * The words after /C, joined by blanks, are the command; /bin/sh -c runs it
 * and its exit code is this program's. When the command's first word names
 * an existing .CMD batch file by its Arvos name (a word of its own, or in
 * double quotes at the start), the batch file is run as a shell script by
 * its Linux name and the rest of the line stays shell text.
 * /K keeps running: each line of standard input is run as /C would run it,
 * its output and errors written with CR LF line ends; no banner, no prompt.
 * A Ctrl+C (SIGINT to the group) ends the running command, not this
 * program; end of input ends it. Anything else is a usage error (exit 1). */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "arvos_file.h"

namespace {

/* The Linux name of an existing .CMD file named in Arvos form, or "". */
std::string batchFile(const std::string &word) {
  if (word.size() < 5 || strcasecmp(word.c_str() + word.size() - 4, ".CMD") != 0) return "";
  char linuxPath[4096];
  if (arvos_toLinuxPath(word.c_str(), linuxPath, sizeof linuxPath) != NO_ERROR) return "";
  struct stat sb;
  if (stat(linuxPath, &sb) != 0 || !S_ISREG(sb.st_mode)) return "";
  return linuxPath;
}

std::string shellQuoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

/* The shell text for a command whose first word is `first`. */
std::string shellCommand(const std::string &first, const std::string &rest) {
  std::string command;
  std::string batch = batchFile(first);
  if (!batch.empty()) {
    command = "/bin/sh " + shellQuoted(batch) + (rest.empty() ? "" : " " + rest);
  } else {
    std::string text = first + (rest.empty() ? "" : " " + rest);
    size_t close = text.size() > 1 && text[0] == '"' ? text.find('"', 1) : std::string::npos;
    if (close != std::string::npos) batch = batchFile(text.substr(1, close - 1));
    if (!batch.empty()) command = "/bin/sh " + shellQuoted(batch) + text.substr(close + 1);
    else command = text;
  }
  return command;
}

bool writeAll(int fd, const char *p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

/* Runs one line; what it prints comes back with CR LF line ends. The
 * command shares this program's input, as it would on a console. */
void runLine(const std::string &line) {
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return;
  size_t e = line.find_first_of(" \t", b);
  std::string first = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
  std::string rest;
  if (e != std::string::npos) {
    size_t r = line.find_first_not_of(" \t", e);
    if (r != std::string::npos) rest = line.substr(r);
  }
  std::string command = shellCommand(first, rest);
  int out[2];
  if (pipe(out) != 0) return;
  pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  char buf[4096], conv[8192];
  bool lastCR = false;
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t m = 0;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] == '\n' && !lastCR) conv[m++] = '\r';
      conv[m++] = buf[i];
      lastCR = buf[i] == '\r';
    }
    if (!writeAll(1, conv, m)) break;
  }
  close(out[0]);
  int st;
  while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
}

/* Reads a byte at a time, so that what a command reads from the shared
 * input is not taken ahead of it. */
int keepRunning() {
  signal(SIGINT, SIG_IGN);
  std::string line;
  for (;;) {
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      runLine(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) runLine(line);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && (strcmp(argv[1], "/K") == 0 || strcmp(argv[1], "/k") == 0)) return keepRunning();
  if (argc < 2 || (strncmp(argv[1], "/C", 2) != 0 && strncmp(argv[1], "/c", 2) != 0)) {
    fprintf(stderr, "usage: CMD.EXE /C command\n");
    return 1;
  }
  /* The words of the command, the first one possibly glued to /C. */
  std::string first = argv[1] + 2;
  int next = 2;
  if (first.empty() && next < argc) first = argv[next++];
  std::string rest;
  for (int i = next; i < argc; i++) {
    if (!rest.empty()) rest += ' ';
    rest += argv[i];
  }
  std::string command = shellCommand(first, rest);
  execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
  perror("CMD.EXE: /bin/sh");
  return 127;
}
