// The searches: programs and modules along the current directory, a path
// variable and the executable directory; the .KX version test with its
// rejected count and name; data files along ZYPPATH and DPATH; the command
// processor's command line for a found batch file, quoted and run through
// CMD.EXE with a folder name holding blanks and "&".
#include "fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to the started programs, so that they see the drive mapping the fixture put into
// ARVOS_DRIVES.
extern char **environ;

namespace {

// The one version a fresh search state accepts in these tests: 60000 and 60002 are both rejected
// below.
const uint16_t kGood = 60001;

/* A module file: 188 bytes or more, the version word at 164. */
std::string module(uint16_t version, size_t size = 400, char fill = 'm') {
  // The version word is stored low byte first, so 60001 (0xEA61) puts 0x61 at 164 and 0xEA at 165.
  // Below 166 bytes there is no room for it and the file is filler only.
  std::string s(size, fill);
  if (size >= 166) {
    s[164] = (char)(version & 0xFF);
    s[165] = (char)(version >> 8);
  }
  return s;
}

class FileSearch : public FileUtilTest {
 protected:
  lstring rejected;
  lstring exeDir;

  void SetUp() override {
    FileUtilTest::SetUp();
    for (const char *d : {"p1", "p2", "exe"}) fs::create_directories(onD(d));
    setenv("TESTPATH", "D:\\p1;D:\\p2", 1);
    setenv("COMSPEC", "D:\\SHELL\\CMD.EXE", 1);
    rejected.length = 0;
    // The state holds a pointer to the fixture's string, not a copy, so the string must live as
    // long as searches use the state.
    st.rejectedName = &rejected;
    // The closing backslash belongs to the value, in the form set_exe_path delivers.
    exeDir = L("D:\\exe\\");
  }

  /* findfile as a macro calls it: limit 1,600, the home directory. */
  int16_t find(const std::string &name, int16_t type, std::string *out, const char *var = "testpath") {
    // The variable name is copied afresh for each call because findfile upper-cases it in place.
    // The state st, in contrast, is kept from call to call: the tests read the file kind, the
    // rejected count and the open module from it afterwards.
    lstring n = L(name), v = L(var), r;
    int16_t rc = findfile(&r, &n, &v, type, 1600, &exeDir, &st);
    *out = rc == 0 ? S(r) : std::string();
    return rc;
  }
};

// ------------------------------------------------------- programs in order

struct OrderCase {
  const char *what;
  std::vector<const char *> files; /* below D:\ */
  const char *name;
  int16_t type;
  int16_t rc;
  const char *want;
  // What qfiletype reports after the search: 2 for a module, 3 for .COM, 4 for .EXE, 5 for a name
  // taken as given, 0 when nothing was found.
  uint16_t kind;
};

TEST_F(FileSearch, ProgramsAlongCurrentVariableAndExeDirectory) {
  // The place counts more than the extension: p1/tool.EXE wins over p2/tool.COM, because a
  // directory is tried with its extensions before the next one is looked at. A hit in the current
  // directory comes back without a path, the others with the directory in front. The extension in
  // the result is the one the search added, so a file tool.exe is reported as TOOL.EXE.
  const OrderCase cases[] = {
      {"current directory first", {"work/tool.EXE", "p1/tool.EXE", "exe/tool.EXE"}, "tool", 1, 0, "tool.EXE", 4},
      {".COM before .CMD before .EXE", {"work/tool.EXE", "work/tool.COM"}, "tool", 1, 0, "tool.COM", 3},
      {"given extension is searched without it", {"work/tool.COM", "work/tool.EXE"}, "tool.exe", 1, 0, "tool.COM", 3},
      {"variable before exe directory", {"p2/tool.EXE", "exe/tool.COM"}, "tool", 1, 0, "D:\\p2\\tool.EXE", 4},
      {"first directory of the variable wins", {"p2/tool.COM", "p1/tool.EXE"}, "tool", 1, 0, "D:\\p1\\tool.EXE", 4},
      {"exe directory last", {"exe/tool.EXE"}, "tool", 1, 0, "D:\\exe\\tool.EXE", 4},
      {"extension in either case", {"p1/tool.exe"}, "TOOL", 2, 0, "D:\\p1\\TOOL.EXE", 4},
      {"not found anywhere", {"p1/other.EXE"}, "tool", 1, -2, "", 0},
      {"a name with a folder is not walked", {"p1/sub/tool.EXE"}, "sub\\tool", 1, -2, "", 0},
      {"a name with a folder found as written", {"work/sub/tool.EXE"}, "sub\\tool", 1, 0, "sub\\tool.EXE", 4},
      {"type 0 takes the name as given", {"p2/data.txt", "exe/data.txt"}, "data.txt", 0, 0, "D:\\p2\\data.txt", 5},
      {"type 0 tries no extensions", {"p1/tool.EXE"}, "tool", 0, -2, "", 0},
      {"type 0 does not look in the exe directory", {"exe/data.txt"}, "data.txt", 0, -2, "", 0},
      {"type 3 takes modules only", {"work/tool.EXE", "p2/tool.KX"}, "tool", 3, 0, "D:\\p2\\tool.KX", 2},
      {"a module before programs", {"work/tool.EXE", "work/tool.KX"}, "tool", 1, 0, "tool.KX", 2},
  };
  for (const OrderCase &c : cases) {
    // Modules need an accepted version word or the search would pass them over; for the other
    // files one byte will do, as their content is not tested.
    for (const char *f : c.files) write(f, f[strlen(f) - 1] == 'X' && strstr(f, ".KX") ? module(kGood) : "x");
    std::string out;
    EXPECT_EQ(find(c.name, c.type, &out), c.rc) << c.what;
    EXPECT_EQ(out, c.want) << c.what;
    EXPECT_EQ(qfiletype(&st), c.kind) << c.what;
    // A found module is still open in the state. It is closed before its file is removed, and the
    // 0 keeps TearDown from closing the same number again.
    if (st.moduleHandle > 0) closefh(st.moduleHandle), st.moduleHandle = 0;
    for (const char *f : c.files) fs::remove(onD(f));
  }
}

TEST_F(FileSearch, VariableListForms) {
  write("p2/tool.EXE", "x");
  write("work/data.txt", "x");
  std::string out;

  setenv("TESTPATH", "D:\\nothere;;D:\\p2\\", 1);
  EXPECT_EQ(find("tool", 1, &out), 0);
  EXPECT_EQ(out, "D:\\p2\\tool.EXE") << "no second backslash after one that is there";

  unsetenv("TESTPATH");
  write("exe/tool.EXE", "x");
  EXPECT_EQ(find("tool", 1, &out), 0) << "an unset variable still leaves the exe directory";
  EXPECT_EQ(out, "D:\\exe\\tool.EXE");

  /* a Linux list of absolute folders is the same list, in Arvos names */
  std::string linuxList = onD("p1") + ":" + onD("p2");
  setenv("TESTPATH", linuxList.c_str(), 1);
  // With this copy gone, a hit can come only from the colon-separated list. The file is in its
  // second folder, so the list must have been split correctly.
  fs::remove(onD("exe/tool.EXE"));
  EXPECT_EQ(find("tool", 1, &out), 0);
  EXPECT_EQ(out, "D:\\p2\\tool.EXE");

  /* an empty entry means the current directory for findfile_env_only */
  setenv("TESTPATH", "D:\\p1;", 1);
  lstring n = L("data.txt"), r;
  // D:\p1 holds no data.txt, so the empty entry behind the semicolon is what finds it in D:\work,
  // and the name comes back without a path.
  EXPECT_EQ(findfile_env_only(&r, &n, "TESTPATH", 0, 1600, &st), 0);
  EXPECT_EQ(S(r), "data.txt");
  /* and is skipped by findfile_path */
  EXPECT_EQ(findfile_path(&r, &n, "TESTPATH", FIND_EXT_ASIS, 1600, &st), -2);
  // An unset variable is not the same as an empty entry: data.txt is in the current directory and
  // is still not found.
  EXPECT_EQ(findfile_env_only(&r, &n, "UNSET_VARIABLE_X", 0, 1600, &st), -2);
}

TEST_F(FileSearch, TheVariableNameIsUpperCasedInPlace) {
  write("p1/tool.EXE", "x");
  lstring n = L("tool"), v = L("testPath"), r;
  ASSERT_EQ(findfile(&r, &n, &v, 1, 1600, &exeDir, &st), 0);
  // The caller's own string is changed. Environment names are case-sensitive on Linux, so testPath
  // as written would not find the variable.
  EXPECT_EQ(S(v), "TESTPATH");
  EXPECT_EQ(S(r), "D:\\p1\\tool.EXE");
}

TEST_F(FileSearch, LimitsAreKept) {
  write("p1/tool.EXE", "x");
  lstring n = L("tool"), v = L("TESTPATH"), r;
  /* D:\p1\tool.EXE is 14 characters, but a program extension wants room for 7 */
  EXPECT_EQ(findfile(&r, &n, &v, 1, 16, &exeDir, &st), -2);
  // The path without its extension, D:\p1\tool, has 10 characters, and 10 + 7 = 17 is the smallest
  // limit that passes.
  EXPECT_EQ(findfile(&r, &n, &v, 1, 17, &exeDir, &st), 0);
  EXPECT_EQ(S(r), "D:\\p1\\tool.EXE");
  /* the name as given needs no room; an extension needs 3 (.KX) or 7 */
  lstring m = L("D:\\p1\\tool.EXE");
  EXPECT_EQ(findfile_ext(&m, 15, FIND_EXT_ASIS, &st), 0);
  lstring k = L("D:\\p1\\tool");
  // At this level "nothing found" is -18, whereas findfile reports -2 for it.
  EXPECT_EQ(findfile_ext(&k, 16, FIND_EXT_EXE, &st), -18);
  EXPECT_EQ(S(k), "D:\\p1\\tool") << "the name is unchanged when nothing was found";
  EXPECT_EQ(findfile_ext(&k, 17, FIND_EXT_EXE, &st), 0);
}

// ---------------------------------------------------- command processor

TEST_F(FileSearch, CommandProcessorCommandsAndBatchFiles) {
  std::string out;
  EXPECT_EQ(find("dir", 1, &out), 0);
  // The blank at the end lets the caller append arguments directly. The command processor named
  // here does not exist on the scratch drive, so its path is taken from COMSPEC without a check.
  EXPECT_EQ(out, "D:\\SHELL\\CMD.EXE /c dir ");
  EXPECT_EQ(qfiletype(&st), FIND_KIND_INTERNAL);
  EXPECT_EQ(find("dir", 0, &out), -2) << "type 0 looks for files only";

  write("p1/go.CMD", "x");
  EXPECT_EQ(find("go", 1, &out), 0);
  EXPECT_EQ(out, "D:\\SHELL\\CMD.EXE /c \"D:\\p1\\go.CMD\" ") << "the found file in quotes";
  EXPECT_EQ(qfiletype(&st), FIND_KIND_CMD);

  unsetenv("COMSPEC");
  // The file's extension is in lower case but the result says run.CMD. The quotes are there even
  // though this name has no blanks.
  write("work/run.cmd", "x");
  EXPECT_EQ(find("run", 1, &out), 0);
  EXPECT_EQ(out, "CMD.EXE /c \"run.CMD\" ");
}

/* Splits an argument string as the layer's program start does: blanks
 * separate, "..." groups blanks and is dropped. */
std::vector<std::string> splitArgs(const std::string &s) {
  std::vector<std::string> out;
  std::string cur;
  // Whether a word has begun is tracked apart from its text, so that "" counts as an empty word.
  // The line C /c "a b" x splits into C, /c, a b and x.
  bool in = false, quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      in = true;
      continue;
    }
    if (!quoted && c == ' ') {
      if (in) out.push_back(cur), cur.clear(), in = false;
      continue;
    }
    cur += c;
    in = true;
  }
  if (in) out.push_back(cur);
  return out;
}

/* Runs the program named (in Arvos form) by args[0]; its exit code. */
int runProgram(const std::vector<std::string> &args) {
  char linuxPath[4096];
  // Only the path to start is translated; the program still receives its own name in Arvos form as
  // argument 0.
  if (arvos_toLinuxPath(args[0].c_str(), linuxPath, sizeof linuxPath) != NO_ERROR) return -1;
  // The pointers lead into the strings of args, which outlive the start, and the list must end
  // with a null pointer.
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // nothing to read: a command processor that reads its input ends at once
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  int spawned = posix_spawn(&pid, linuxPath, &io, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&io);
  // posix_spawn returns the error number itself and leaves pid unset on failure, so there is no
  // process to wait for.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and gives -1, a value outside the 0 to 255 a
  // normal exit can have.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileSearch, ABatchFileWithBlanksAndAmpersandRunsThroughCmdExe) {
  std::string cmdExe = std::string(WOLQ_BIN_DIR) + "/CMD.EXE";
  ASSERT_TRUE(fs::exists(cmdExe)) << cmdExe;
  char arvosCmd[CCHMAXPATH];
  // COMSPEC is copied into the command line as it stands, so the Linux path of the program is
  // first turned into Arvos form.
  ASSERT_EQ(arvos_fromLinuxPath(cmdExe.c_str(), arvosCmd, sizeof arvosCmd), NO_ERROR);
  setenv("COMSPEC", arvosCmd, 1);

  const struct {
    const char *folder; /* below D:\ */
    const char *name;   /* the word searched for */
  } cases[] = {{"dir a&b", "tool"}, {"plain", "my tool&x"}, {"x|y <z>", "a b"}};
  // The special characters sit once in the folder, once in the file name and once in a folder with
  // |, < and >. Outside quotes a shell would split or redirect at them.
  for (auto &c : cases) {
    std::string folder = c.folder, file = std::string(c.name) + ".CMD";
    /* the batch file writes what it was given beside itself and ends with 3 */
    write(folder + "/" + file,
          "echo \"ran:$#:$1\" > \"$(dirname \"$0\")/out.txt\"\n"
          "exit 3\n");
    std::string arvosFolder = "D:\\" + folder;
    setenv("TESTPATH", arvosFolder.c_str(), 1);
    std::string line;
    ASSERT_EQ(find(c.name, 1, &line), 0) << c.name;
    std::string found = arvosFolder + "\\" + file;
    EXPECT_EQ(line, std::string(arvosCmd) + " /c \"" + found + "\" ") << c.name;

    /* started as the layer starts programs: the line split into words */
    std::vector<std::string> args = splitArgs(line + "arg1");
    // The four words are the command processor, /c, the found file and arg1. This also needs a
    // CMD.EXE path without blanks, since only the found name is quoted.
    ASSERT_EQ(args.size(), 4u) << line;
    EXPECT_EQ(args[2], found) << "the name stays one word";
    EXPECT_EQ(runProgram(args), 3) << c.name << ": the batch file's exit code comes back";
    EXPECT_EQ(read(folder + "/out.txt"), "ran:1:arg1\n") << c.name;

    /* handed the command tail as one text, quotes and all */
    fs::remove(onD(folder + "/out.txt"));
    // The 4 skips " /c " itself, leaving the quoted name, a blank and the argument. Here CMD.EXE
    // gets the quotes in one argument and has to resolve them itself; in the run above they were
    // already gone.
    std::string tail = line.substr(line.find(" /c ") + 4) + "second";
    EXPECT_EQ(runProgram({arvosCmd, "/c", tail}), 3) << c.name;
    EXPECT_EQ(read(folder + "/out.txt"), "ran:1:second\n") << c.name;
  }
}

TEST_F(FileSearch, CmdExeRunsAnyOtherCommandWithTheShell) {
  std::string cmdExe = std::string(WOLQ_BIN_DIR) + "/CMD.EXE";
  char arvosCmd[CCHMAXPATH];
  ASSERT_EQ(arvos_fromLinuxPath(cmdExe.c_str(), arvosCmd, sizeof arvosCmd), NO_ERROR);
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{arvosCmd, "/c", "exit", "7"}, 7},
      {{arvosCmd, "/C", "true"}, 0},
      {{arvosCmd, "/cexit 4"}, 4},
      {{arvosCmd, "/c", "echo hi > redirected.txt"}, 0},
      {{arvosCmd}, 1},
      {{arvosCmd, "/X"}, 1},
      {{arvosCmd, "/K"}, 0},   // runs what its input holds: nothing here
  };
  for (auto &c : cases) EXPECT_EQ(runProgram(c.args), c.code) << c.args.back();
  // The file appears in D:\work because the started program inherits the test's working directory.
  EXPECT_EQ(read("work/redirected.txt"), "hi\n") << "redirection is the shell's";
}

// ------------------------------------------------------------ .KX modules

TEST_F(FileSearch, ModulesOutsideTheVersionWindowAreSkipped) {
  write("work/m.KX", module(60000));
  // The fill letter marks this file, so the four bytes read below prove both which module is open
  // and that it was rewound after the version test.
  write("p1/m.KX", module(kGood, 400, 'A'));
  st.rejectedCount = 1;  /* as the module loader starts a version-tested search */
  std::string out;
  ASSERT_EQ(find("m", 3, &out), 0);
  EXPECT_EQ(out, "D:\\p1\\m.KX");
  EXPECT_EQ(st.rejectedCount, 0) << "an accepted module resets the count";
  EXPECT_EQ(S(rejected), "D:\\work\\m.KX") << "the first rejected name is kept";
  ASSERT_GT(st.moduleHandle, 0) << "the accepted module stays open for the loader";
  char head[4];
  EXPECT_EQ(readfh(st.moduleHandle, head, 4), 4) << "rewound to its start";
  EXPECT_EQ(std::string(head, 4), "AAAA");
}

TEST_F(FileSearch, NoAcceptedModuleCountsEveryRejection) {
  // The three files fail in different ways: version above the window, version below it, and no
  // version word. Each adds one, so the loader's 1 becomes 4.
  write("work/m.KX", module(60002));
  write("p2/m.KX", module(1));
  write("exe/m.KX", module(60001, 100));  /* too short to hold the version word */
  st.rejectedCount = 1;
  std::string out;
  EXPECT_EQ(find("m", 3, &out), -2);
  EXPECT_EQ(st.rejectedCount, 4) << "three rejected after the loader's 1";
  EXPECT_EQ(S(rejected), "D:\\work\\m.KX") << "the first one, not the last";
  EXPECT_EQ(st.moduleHandle, 0) << "rejected modules are closed";
}

TEST_F(FileSearch, ARejectedModuleLetsTheProgramSearchGoOn) {
  write("work/m.KX", module(5));
  write("work/m.EXE", "x");
  std::string out;
  EXPECT_EQ(find("m", 1, &out), 0);
  EXPECT_EQ(out, "m.EXE");
  EXPECT_EQ(qfiletype(&st), FIND_KIND_EXE);
  // The rejection stays counted because what was found is a program; an accepted module would have
  // set the count to 0.
  EXPECT_EQ(st.rejectedCount, 1);
}

TEST_F(FileSearch, TheVersionWindowAndOffsetComeFromTheState) {
  std::string img(300, 0);
  // The low byte comes first here too.
  img[200] = (char)0x34, img[201] = (char)0x12;  /* 0x1234 at 200 */
  write("work/w.KX", img);
  st.versionOffset = 200;
  const struct {
    // Both ends belong to the window: 0x1234 passes with low and high equal to it and fails as
    // soon as low is 0x1235 or high is 0x1233.
    uint16_t low, high;
    int16_t rc;
  } cases[] = {{0x1234, 0x1234, 0}, {0x1000, 0x2000, 0}, {0x1235, 0x2000, -290}, {0x1000, 0x1233, -290}};
  for (auto &c : cases) {
    st.lowestVersion = c.low, st.highestVersion = c.high;
    lstring n = L("w.KX");
    EXPECT_EQ(checkModuleVersion(&n, &st), c.rc) << c.low << ".." << c.high;
  }
}

TEST_F(FileSearch, CheckModuleVersionFailures) {
  write("work/empty.KX", "");
  const struct {
    const char *name;
    int16_t rc;
  } cases[] = {{"missing.KX", -2}, {"nofolder\\m.KX", -3}, {"empty.KX", -286}, {"Q:m.KX", -308}};
  // A bad drive gives -308 here, unlike the -15 of the name functions. Whatever the failure, the
  // state must not be left with a handle.
  for (auto &c : cases) {
    lstring n = L(c.name);
    EXPECT_EQ(checkModuleVersion(&n, &st), c.rc) << c.name;
    EXPECT_EQ(st.moduleHandle, 0) << c.name;
  }
  st.versionOffset = 65400;
  write("work/big.KX", module(kGood));
  lstring n = L("big.KX");
  EXPECT_EQ(checkModuleVersion(&n, &st), -286) << "a version offset beyond one read";
}

TEST_F(FileSearch, AModuleHandleNobodyTookIsClosedByTheNextAccept) {
  write("work/a.KX", module(kGood));
  write("work/b.KX", module(kGood));
  lstring a = L("a.KX"), b = L("b.KX");
  ASSERT_EQ(checkModuleVersion(&a, &st), 0);
  int32_t first = st.moduleHandle;
  ASSERT_EQ(checkModuleVersion(&b, &st), 0);
  EXPECT_GT(st.moduleHandle, 0);
  EXPECT_NE(st.moduleHandle, first);
  // The system call is used directly because closefh would turn its code into -285. The error also
  // shows that the old number has not been given to another file.
  EXPECT_EQ(DosClose((HFILE)first), ERROR_INVALID_HANDLE) << "the first one was closed";
  char c;
  EXPECT_EQ(readfh(st.moduleHandle, &c, 1), 1);
}

// ------------------------------------------------------------- data files

TEST_F(FileSearch, DataFilesAlongZyppathThenDpathThenExeDirectory) {
  setenv("ZYPPATH", "D:\\p1", 1);
  setenv("DPATH", "D:\\p2", 1);
  struct Case {
    const char *what;
    std::vector<const char *> files;
    const char *want;
  };
  // Each row drops the place that won in the row before, so the hit moves one step down the order.
  const Case cases[] = {
      {"current directory", {"work/k.ini", "p1/k.ini", "p2/k.ini", "exe/k.ini"}, "k.ini"},
      {"ZYPPATH", {"p1/k.ini", "p2/k.ini", "exe/k.ini"}, "D:\\p1\\k.ini"},
      {"DPATH", {"p2/k.ini", "exe/k.ini"}, "D:\\p2\\k.ini"},
      {"exe directory", {"exe/k.ini"}, "D:\\exe\\k.ini"},
      {"nowhere", {}, nullptr},
  };
  for (const Case &c : cases) {
    for (const char *f : c.files) write(f, "x");
    lstring n = L("k.ini"), r;
    // The null variable name selects ZYPPATH.
    int16_t rc = find_data_file(&r, &n, &exeDir, nullptr, 1602, &st);
    if (c.want) {
      EXPECT_EQ(rc, 0) << c.what;
      EXPECT_EQ(S(r), c.want) << c.what;
    } else {
      EXPECT_EQ(rc, -2) << c.what;
    }
    for (const char *f : c.files) fs::remove(onD(f));
  }
  /* a variable of the caller's own replaces ZYPPATH */
  write("p2/own.ini", "x");
  // DPATH leads nowhere and ZYPPATH still names D:\p1, which lacks the file, so the hit can come
  // only from the caller's variable.
  setenv("DPATH", "D:\\nothere", 1);
  lstring n = L("own.ini"), v = L("TESTPATH"), r;
  setenv("TESTPATH", "D:\\p2", 1);
  ASSERT_EQ(find_data_file(&r, &n, &exeDir, &v, 1602, &st), 0);
  EXPECT_EQ(S(r), "D:\\p2\\own.ini");
}

}  // namespace
