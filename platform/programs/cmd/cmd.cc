/* CMD.EXE: the command processor the libraries start through COMSPEC.
 *   CMD.EXE /C command...   (also /c, and /Ccommand without a blank)
 * The words after /C, joined by blanks, are the command; /bin/sh -c runs it
 * and its exit code is this program's. When the command's first word names
 * an existing .CMD batch file by its Arvos name (a word of its own, or in
 * double quotes at the start), the batch file is run as a shell script by
 * its Linux name and the rest of the line stays shell text. Anything else
 * is a usage error (exit 1). */
#include <stdio.h>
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

}  // namespace

int main(int argc, char **argv) {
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
  execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
  perror("CMD.EXE: /bin/sh");
  return 127;
}
