// zyp from outside: the script language and its errors (each names its
// line), the default module's keys end to end, a licence text Debian ships
// edited by script and saved (bytes against a model of the edit built here),
// the snapshot, the first run's profile entry, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"

namespace {

/* zyp --script SCRIPT ARGS... with its own profiles folder (and the
 * environment settings `env`, "NAME=VALUE ..."). */
ZypRun zyp(const std::string &script, const std::string &args = "", const std::string &env = "") {
  return runZyp("t", script, args, env);
}

TEST(HostScript, BadLinesAreNamed) {
  std::string file = cwd() + "/a.txt";
  writeFile(file, "text\n");
  struct Row {
    std::string script;
    std::string error;
  };
  const Row rows[] = {
      {"# a comment\n\nbogus\n", "t.zyp:3: unknown command 'bogus'"},
      {"keys \"abc\n", "t.zyp:1: unterminated text"},
      {"open $3\n", "t.zyp:1: no script argument $3"},
      {"keys \"\\q\"\n", "t.zyp:1: unknown escape \\q"},
      {"keys \"\\x4\"\n", "t.zyp:1: bad \\x escape"},
      {"answer maybe\n", "t.zyp:1: answer is save, discard or cancel, not 'maybe'"},
      {"keys \"x\"\n", "t.zyp:1: no edit window is open"},
      {"size 10\n", "t.zyp:1: 'size' takes 2 argument(s)"},
      {"print colour\n", "t.zyp:1: print name, status or windows, not 'colour'"},
      {"open $1\nkey Nope\n", "t.zyp:2: unknown key 'Nope'"},
      {"open $1\nkey Left 0\n", "t.zyp:2: bad key count '0'"},
      {"open $1\nkey F13\n", "t.zyp:2: unknown key 'F13'"},
      // a raw NUL would end the text the window gets
      {std::string("open $1\nkeys \"a\0b\"\n", 19), "t.zyp:2: a NUL byte in the text"},
      {std::string("open $1\ncommand \"\0\"\n", 20), "t.zyp:2: a NUL byte in the text"},
      {std::string("open $1\nopen a\0b\n", 17), "t.zyp:2: a NUL byte in a word"},
  };
  for (const Row &r : rows) {
    ZypRun run = zyp(r.script, file);
    EXPECT_NE(run.rc, 0) << r.script;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.script << "\n" << run.err;
  }
  // the file was never changed by the failed scripts
  EXPECT_EQ(readFile(file), "text\n");
}

TEST(HostScript, WindowsLeftOpenMakeTheExitStatusNonZero) {
  std::string file = cwd() + "/b.txt";
  writeFile(file, "b\n");
  ZypRun run = zyp("open $1\nprint windows\n", file);
  EXPECT_EQ(run.rc, 1);
  EXPECT_NE(run.out.find("windows 1"), std::string::npos);
  EXPECT_NE(run.err.find("still open"), std::string::npos);
  // closed: 0
  run = zyp("open $1\nclose\nprint windows\n", file);
  EXPECT_EQ(run.rc, 0) << run.err;
  EXPECT_NE(run.out.find("windows 0"), std::string::npos);
}

TEST(HostScript, ModifiedFileAndTheAnswers) {
  std::string file = cwd() + "/c.txt";
  struct Row {
    const char *answer;
    int rc;
    const char *text;
  };
  const Row rows[] = {{"cancel", 1, "c\n"}, {"discard", 0, "c\n"}, {"save", 0, "xc\n"}};
  for (const Row &r : rows) {
    writeFile(file, "c\n");
    ZypRun run = zyp(std::string("open $1\nkeys \"x\"\nanswer ") + r.answer + "\nquit\n", file);
    EXPECT_EQ(run.rc, r.rc) << r.answer << ": " << run.err;
    EXPECT_EQ(readFile(file), r.text) << r.answer;
  }
}

// A file whose name holds control bytes is edited and saved under that
// name, and print name shows those bytes as \xHH, so the fact stays one
// line (a newline in a name once broke it in two).
TEST(HostScript, NamesWithControlBytesAreSavedAndPrintedEscaped) {
  std::string dir = cwd();
  std::string file = dir + "/a\x01" "b\nc.txt";
  writeFile(file, "text\n");
  ZypRun run = zyp("open \"\\\"$1/a\\x01b\\nc.txt\\\"\"\nkeys \"X\"\nprint name\ncommand \"save\"\nquit\n", dir);
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_EQ(readFile(file), "Xtext\n");
  EXPECT_NE(run.out.find("\\a\\x01b\\x0Ac.txt\n"), std::string::npos) << run.out;
}

TEST(HostScript, DefaultModuleKeysEndToEnd) {
  std::string file = cwd() + "/keys.txt";
  writeFile(file, "abc\ndef\n");
  ZypRun run = zyp(
      "open $1\n"
      "keys \"X\"\n"          // Xabc
      "key End\n"
      "keys \"! \"\n"         // Xabc!_   (Space is bound to a typed blank)
      "key Backspace\n"       // Xabc!
      "key Down\n"
      "key Home\n"
      "key Delete\n"          // ef
      "key Right\n"
      "key Backspace\n"       // f
      "key Insert\n"
      "keys \"Z\"\n"          // Z (replace mode)
      "key Insert\n"
      "key Ctrl+Home\n"
      "key Home\n"
      "keys \"<\\n\"\n"       // <  |  Xabc!
      "print status\n"
      "command \"save\"\n"
      "quit\n",
      file);
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_NE(run.out.find("status line=2 col=1 insert=1"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(file), "<\nXabc!\nZ\n");
}

// Keys typed while the interpreter is busy with a long change all arrive:
// the script types no faster than the interpreter takes them (a full queue
// once dropped some, so states and text depended on the machine's load).
TEST(HostScript, KeysTypedWhileTheInterpreterIsBusyAllArrive) {
  std::string file = cwd() + "/busy.txt";
  std::string lines;
  for (int i = 0; i < 100000; i++) lines += "line number here\n";
  writeFile(file, lines);
  ZypRun run = zyp("open $1\n"
                   "command \"c /line/lime/ * *\"\n"
                   "key Ctrl+Home\n"
                   "keys \"" + std::string(1500, 'x') + "\"\n"
                   "key Down 700\n"
                   "key Home\n"
                   "keys \"y\"\n"
                   "command \"save\"\n"
                   "quit\n",
                   file);
  ASSERT_EQ(run.rc, 0) << run.err;
  std::istringstream in(readFile(file));
  std::vector<std::string> got;
  for (std::string l; std::getline(in, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 100000u);
  EXPECT_EQ(got[0], std::string(1500, 'x') + "lime number here")
      << got[0].find_first_not_of('x') << " x typed";
  EXPECT_EQ(got[700], "ylime number here");
  for (size_t i = 1; i < got.size(); i++)
    if (i != 700 && got[i] != "lime number here") FAIL() << "line " << i + 1 << ": " << got[i];
}

// Tab goes to the next tab stop, COUNT presses one stop each, and beyond
// the last stop it stays (it once raised "Invalid number argument").
TEST(HostScript, TabGoesToTheNextStop) {
  std::string file = cwd() + "/tab.txt";
  writeFile(file, "abc\n");
  ZypRun run = zyp(
      "open $1\n"
      "key Tab\n"
      "print status\n"
      "key Tab 2\n"
      "print status\n"
      "command \"tabs 4 10\"\n"
      "key Home\n"
      "key Tab 3\n"
      "print status\n"
      "quit\n",
      file);
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_NE(run.out.find("status line=1 col=9 insert=1 modified=0\n"
                         "status line=1 col=25 insert=1 modified=0\n"
                         "status line=1 col=10 insert=1 modified=0\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err.find("Invalid"), std::string::npos) << run.err;
}

// Code page 932: a pattern locate lands on the byte column of its find and
// a pattern change replaces the bytes it matched (the find once landed
// inside a double-byte character and the change cut one in two).
TEST(HostScript, DoubleBytePatternsCountByteColumns) {
  std::string file = cwd() + "/dbcs.txt";
  writeFile(file, "\x83\x41\x83\x41" "ab\n" "\x83\x41\x83\x41" "cd\n");
  ZypRun run = zyp(
      "open $1\n"
      "command \"l /ab/g\"\n"
      "print status\n"
      "command \"c/^..c/Q/gt\"\n"
      "command \"save\"\n"
      "quit\n",
      file, "ARVOS_CODEPAGE=932");
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_NE(run.out.find("status line=1 col=5 "), std::string::npos) << run.out;
  EXPECT_EQ(readFile(file), "\x83\x41\x83\x41" "ab\n" "Qd\n");
}

TEST(HostScript, ALicenceTextEditedSavedAndSnapshotted) {
  const char *licence = "/usr/share/common-licenses/GPL-2";
  std::string original = readFile(licence);
  ASSERT_GT(original.size(), 10000u) << "needs " << licence;
  std::string file = cwd() + "/GPL-2.txt";
  writeFile(file, original);
  ZypRun run = zyp(
      "open $1\n"
      "size 640 480\n"
      "command \"c /the/THE/ *\"\n"
      "key Ctrl+Home\n"
      "key Home\n"
      "keys \"$2\\n\"\n"
      "command \"save\"\n"
      "snapshot $3\n"
      "print name\n"
      "quit\n",
      file + " 'typed by the host' shot.png");
  ASSERT_EQ(run.rc, 0) << run.err;
  // the model: every "the" is "THE", then a new first line
  std::string model;
  for (size_t i = 0; i < original.size();) {
    if (original.compare(i, 3, "the") == 0) {
      model += "THE";
      i += 3;
    } else {
      model += original[i++];
    }
  }
  model = "typed by the host\n" + model;  // the file's own line end
  EXPECT_EQ(readFile(file), model);
  EXPECT_NE(run.out.find("GPL-2.txt"), std::string::npos) << run.out;
  std::string png = readFile(cwd() + "/shot.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return ((uint32_t)(uint8_t)png[at] << 24) | ((uint32_t)(uint8_t)png[at + 1] << 16) |
           ((uint32_t)(uint8_t)png[at + 2] << 8) | (uint8_t)png[at + 3];
  };
  EXPECT_GT(be32(16), 400u);   // the client of a 640 x 480 frame
  EXPECT_LT(be32(16), 640u);
  EXPECT_GT(be32(20), 300u);
  EXPECT_LT(be32(20), 480u);
  // the first run wrote where the library's profile lives
  std::string user = readFile(cwd() + "/profiles/ARVOS.INI");
  EXPECT_NE(user.find("ZYPIniPath="), std::string::npos);
  struct stat st;
  EXPECT_EQ(stat((cwd() + "/profiles/ZYP.INI").c_str(), &st), 0);
}

}  // namespace
