// External commands with real child processes: programs found on PATH and
// by their directory, the command processor through COMSPEC, modules run
// as commands, the length limits, and commands from other programs.
#include <sys/wait.h>
#include "commands_fixture.h"

namespace {

std::string upper(std::string s) {
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

class External : public cmdt::Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    bin = absDir + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    out = absDir + "/args.out";
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    const char *cs = getenv("COMSPEC");
    hadComspec = cs != nullptr;
    if (cs) oldComspec = cs;
    // a program that records its arguments, one a line, and exits with 7
    cmdt::writeFile(bin + "/tool.exe",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "'\nexit 7\n", 0755);
    newFile("f", {"a"});
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    if (hadComspec) setenv("COMSPEC", oldComspec.c_str(), 1);
    else unsetenv("COMSPEC");
    Commands::TearDown();
  }
  // COMSPEC := a recorder of its whole argument list.
  void recordingComspec() {
    std::string rec = bin + "/rec.sh";
    cmdt::writeFile(rec, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + absDir + "/comspec.out'\n",
                    0755);
    setenv("COMSPEC", arvosName(rec).c_str(), 1);
  }
  std::string bin, out, oldPath, oldComspec;
  bool hadComspec = false;
};

TEST_F(External, AProgramOnPathGetsItsArgumentsAndItsExitCodeIsRc) {
  EXPECT_EQ(exec("tool one \"two words\" three"), 7);
  EXPECT_EQ(cmdt::readFile(out), "one\ntwo words\nthree\n");
  EXPECT_EQ(inst->options.instanceRc, 0) << "a program's own code is not raised";
  // written with its extension, in any case
  std::remove(out.c_str());
  EXPECT_EQ(exec("TOOL.EXE x"), 7);
  EXPECT_EQ(cmdt::readFile(out), "x\n");
  std::remove(out.c_str());
  EXPECT_EQ(exec("tool.exe y"), 7);
  EXPECT_EQ(cmdt::readFile(out), "y\n");
}

TEST_F(External, LongArgumentsAreNeverCut) {
  std::string arg(700, 'a');
  EXPECT_EQ(exec("tool " + arg + " end"), 7);
  EXPECT_EQ(cmdt::readFile(out), arg + "\nend\n");
}

TEST_F(External, ADirectoryPartIsSearchedOnlyThere) {
  ASSERT_EQ(mkdir((absDir + "/elsewhere").c_str(), 0755), 0);
  EXPECT_EQ(exec(dir + "\\elsewhere\\tool q"), -274);
  EXPECT_FALSE(cmdt::exists(out));
  EXPECT_EQ(exec(dir + "\\bin\\tool q"), 7);
  EXPECT_EQ(cmdt::readFile(out), "q\n");
}

TEST_F(External, CommandProcessorCommandsAndRedirection) {
  recordingComspec();
  EXPECT_EQ(exec("dir /w"), 0);
  EXPECT_EQ(cmdt::readFile(absDir + "/comspec.out"), "/c\ndir\n/w\n");
  EXPECT_EQ(exec("tool a > x.out"), 0);
  EXPECT_EQ(cmdt::readFile(absDir + "/comspec.out"), "/c\ntool\na\n>\nx.out\n");
  EXPECT_FALSE(cmdt::exists(out)) << "tool itself was not started";
  // a line over 255 characters runs nothing
  std::remove((absDir + "/comspec.out").c_str());
  EXPECT_EQ(exec("dir " + std::string(260, 'w')), -274);
  EXPECT_FALSE(cmdt::exists(absDir + "/comspec.out"));
}

TEST_F(External, TheLayersOwnCommandProcessorRunsWithoutComspec) {
  unsetenv("COMSPEC");
  std::string target = absDir + "/echo.out";
  EXPECT_EQ(exec("echo hello > " + dir + "/echo.out"), 0);
  EXPECT_EQ(cmdt::readFile(target), "hello\n");
}

TEST_F(External, ABatchFileRunsThroughTheCommandProcessor) {
  unsetenv("COMSPEC");
  ASSERT_EQ(mkdir((bin + "/a dir").c_str(), 0755), 0);
  cmdt::writeFile(bin + "/a dir/batch.cmd", "echo \"got $1\" > '" + out + "'\n", 0644);
  setenv("PATH", (bin + "/a dir:" + oldPath).c_str(), 1);
  EXPECT_EQ(exec("batch first"), 0);
  EXPECT_EQ(cmdt::readFile(out), "got first\n");
}

TEST_F(External, UnknownWordsAndSearchWordZero) {
  EXPECT_EQ(exec("nosuchprogramhere"), -274);
  cmd_setExternalSearchWord(I(), 0);
  EXPECT_EQ(exec("tool x"), -274);
  EXPECT_FALSE(cmdt::exists(out));
  cmd_setExternalSearchWord(I(), 1);
  EXPECT_EQ(cmd_externalSearchWord(I()), 1);
}

TEST_F(External, ModulesRunAsCommandsAndAreUnlinked) {
  // the main module, then a module file on ZYPPATH that sets the tab stops
  load(".main m\n.proc m\n  return\n.endproc\n");
  kxasm::Result m = kxasm::assemble(R"(
    .main main
    .proc main
        .param arg
        pushString "TABS 7"
        runCommand
        return
    .endproc
  )");
  ASSERT_TRUE(m.ok) << m.errorText();
  std::string kx = absDir + "/kx";
  ASSERT_EQ(mkdir(kx.c_str(), 0755), 0);
  cmdt::writeFile(kx + "/settabs.KX", std::string((const char *)m.image.data(), m.image.size()));
  setenv("ZYPPATH", kx.c_str(), 1);
  uint8_t before = inst->options.highestModule;
  EXPECT_EQ(exec("settabs"), 0);
  EXPECT_EQ(cur()->tabs[1], 8);
  EXPECT_EQ(inst->options.highestModule == before || !mod_isLinked(I(), (uint8_t)(before + 1)),
            true)
      << "unlinked after the command";
  // DOS never considers modules
  cur()->tabs[1] = 9;
  EXPECT_EQ(exec("DOS settabs"), -274);
  EXPECT_EQ(cur()->tabs[1], 9);
  unsetenv("ZYPPATH");
  // not on the macro path: the edit window's home directory is searched last
  EXPECT_EQ(exec("settabs"), -274);
  std::string home = arvosName(kx);
  memcpy(inst->window.homeDir, home.data(), home.size());
  inst->window.homeDirLength = (uint16_t)home.size();
  EXPECT_EQ(exec("settabs"), 0);
  EXPECT_EQ(cur()->tabs[1], 8);
}

TEST_F(External, AModuleOfAnotherVersionIsInvalidNotUnknown) {
  std::string kx = absDir + "/kxbad";
  ASSERT_EQ(mkdir(kx.c_str(), 0755), 0);
  cmdt::writeFile(kx + "/oldmod.KX", std::string(400, '\x01'));
  setenv("ZYPPATH", kx.c_str(), 1);
  EXPECT_EQ(exec("oldmod"), -290);
  EXPECT_EQ(inst->options.instanceRc, -290);
  ASSERT_NE(inst->interp.rejectedModule, nullptr);
  std::string named = lstr(inst->interp.rejectedModule);
  EXPECT_NE(upper(named).find("OLDMOD.KX"), std::string::npos) << named;
  unsetenv("ZYPPATH");
}

TEST_F(External, DosRunsProgramsAndTheProcessor) {
  EXPECT_EQ(exec("DOS tool d"), 7);
  EXPECT_EQ(cmdt::readFile(out), "d\n");
}

// Commands from other programs start nothing outside the editor.
TEST_F(External, CommandsFromOtherProgramsStartNothing) {
  recordingComspec();
  EXPECT_EQ(exec("tool x", CMD_OUTSIDE), -5);
  EXPECT_EQ(exec("DOS tool x", CMD_OUTSIDE), -5);
  EXPECT_EQ(exec("dir", CMD_OUTSIDE), -5);
  EXPECT_EQ(exec("tool a | b", CMD_OUTSIDE), -5);
  EXPECT_FALSE(cmdt::exists(out));
  EXPECT_FALSE(cmdt::exists(absDir + "/comspec.out"));
  // the mark the dispatcher sets works the same, and stays until it clears it
  filecmd_state(I())->outside = 1;
  EXPECT_EQ(exec("tool x"), -5);
  EXPECT_EQ(filecmd_state(I())->outside, 1);
  filecmd_state(I())->outside = 0;
  // internal commands still run
  EXPECT_EQ(exec("TABS 4", CMD_OUTSIDE), 0);
  EXPECT_EQ(cur()->tabs[1], 5);
  // the host may allow it
  cmd_allowOutsideExternal(1);
  EXPECT_EQ(exec("tool y", CMD_OUTSIDE), 7);
  EXPECT_EQ(cmdt::readFile(out), "y\n");
}

// The mark covers everything run for the line: a macro-defined command that
// runs its argument as a command starts nothing for another program either
// (found when only the line's first command saw the mark).
TEST_F(External, AMacroCommandStartsNothingForAnotherProgram) {
  load(R"(
    .main main
    .command RUNIT, runit
    .proc main
        return
    .endproc
    .proc runit
        .param arg
        pushVar arg
        runCommand
        return
    .endproc
  )");
  recordingComspec();
  EXPECT_EQ(postCommand("tool x", 2), -5);
  for (const char *line : {"RUNIT tool x", "RUNIT DOS tool x", "RUNIT RUNIT dir"}) {
    SCOPED_TRACE(line);
    postCommand(line, 2);
    EXPECT_FALSE(cmdt::exists(out));
    EXPECT_FALSE(cmdt::exists(absDir + "/comspec.out"));
    EXPECT_EQ(filecmd_state(I())->outside, 0) << "the mark ends with the line";
  }
  // the editor's own lines still start programs through the macro
  postCommand("RUNIT tool y");
  EXPECT_EQ(cmdt::readFile(out), "y\n");
}

TEST(ExecPgm, StartsWaitsAndReportsErrors) {
  char dirTmpl[] = "execXXXXXX";
  ASSERT_NE(mkdtemp(dirTmpl), nullptr);
  std::string d = dirTmpl;
  cmdt::writeFile(d + "/ok.exe", "#!/bin/sh\necho \"$#:$1:$2\" > " + d + "/o\nexit 3\n", 0755);
  cmdt::writeFile(d + "/plain.exe", "not a program\n", 0644);
  cmdt::writeFile(d + "/noexec.exe", "garbage\n", 0755);
  std::string args = std::string("ok.exe") + '\0' + "\"a b\" c" + '\0' + '\0';
  RESULTCODES res = {9, 9};
  std::string name = d + "\\ok.exe";
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, args.data(), nullptr, &res, name.c_str()), 0u);
  EXPECT_EQ(res.codeTerminate, 0u);
  EXPECT_EQ(res.codeResult, 3u);
  EXPECT_EQ(cmdt::readFile(d + "/o"), "2:a b:c\n");
  // the environment given
  cmdt::writeFile(d + "/env.exe", "#!/bin/sh\necho \"$ZZ\" > " + d + "/e\n", 0755);
  std::string env = std::string("ZZ=given") + '\0' + '\0';
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, env.data(), &res,
                       (d + "/env.exe").c_str()),
            0u);
  EXPECT_EQ(cmdt::readFile(d + "/e"), "given\n");
  EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, args.data(), nullptr, &res,
                       (d + "/missing.exe").c_str()),
            2u);
  EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, args.data(), nullptr, &res,
                       (d + "/nodir/x.exe").c_str()),
            3u);
  EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, args.data(), nullptr, &res,
                       (d + "/plain.exe").c_str()),
            5u);
  EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, args.data(), nullptr, &res,
                       (d + "/noexec.exe").c_str()),
            193u);
  EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, args.data(), nullptr, &res, d.c_str()), 5u);
  // CMD.EXE by its plain name is the layer's own
  std::string cmd = std::string("CMD.EXE") + '\0' + " /c exit 4" + '\0' + '\0';
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, cmd.data(), nullptr, &res, "CMD.EXE"), 0u);
  EXPECT_EQ(res.codeResult, 4u);
  std::string c2 = "rm -rf '" + d + "'";
  EXPECT_EQ(system(c2.c_str()), 0);
}

}  // namespace
