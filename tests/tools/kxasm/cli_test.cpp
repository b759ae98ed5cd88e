/* The command-line program: writes the same image as the library, the map
 * with -m, and reports errors as file:line with a failing exit status.
 */
#include "kxasm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the assembler as a child process and compares the files it leaves with what the library
// returns for the same source. The helpers write a source, run the tool through the shell and read
// the results, all in the working directory. The exit status tells the outcomes apart: 0 for
// success, 1 for an error in the source, 2 for wrong usage or a missing input.
const std::string kTool = std::string(WOLQ_BIN_DIR) + "/kxasm";

void writeText(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // tool starts.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int run(const std::string& args) {
    // The shell handles redirections such as "2> bad.err" inside args. A child that did not exit
    // normally gives -1, which no test expects.
    int st = std::system((kTool + " " + args).c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

const char* kSource = ".main m\n.proc m\n.param a\nreturn\n.endproc\n";

TEST(KxasmTool, WritesImageAndMap) {
    writeText("good.kxs", kSource);
    std::remove("good.KX");
    ASSERT_EQ(run("-m good.map good.kxs"), 0);
    kxasm::Result r = kxasm::assemble(kSource);
    ASSERT_TRUE(r.ok);
    std::string image = readAll("good.KX");
    EXPECT_EQ(image, std::string(r.image.begin(), r.image.end()));
    EXPECT_EQ(readAll("good.map"), r.mapText());
}

TEST(KxasmTool, OutputNameCanBeGiven) {
    writeText("named.kxs", kSource);
    ASSERT_EQ(run("-o OTHER.KX named.kxs"), 0);
    EXPECT_EQ(readAll("OTHER.KX").size(), kxasm::assemble(kSource).image.size());
}

TEST(KxasmTool, ErrorsNameFileAndLineAndWriteNothing) {
    writeText("bad.kxs", ".proc p\nreturn\nbogus 1\n.endproc\n");
    // An image left from an earlier run would make the check for "nothing written" fail.
    std::remove("bad.KX");
    EXPECT_EQ(run("bad.kxs 2> bad.err"), 1);
    EXPECT_NE(readAll("bad.err").find("bad.kxs:3: error: unknown instruction 'bogus'"),
              std::string::npos)
        << readAll("bad.err");
    EXPECT_FALSE(std::ifstream("bad.KX").good());
}

TEST(KxasmTool, ErrorWithoutALineIsStillAnAssemblyError) {
    writeText("huge.kxs", ".space 65535\n");
    EXPECT_EQ(run("huge.kxs 2> huge.err"), 1);
    EXPECT_NE(readAll("huge.err").find("huge.kxs:0: error:"), std::string::npos)
        << readAll("huge.err");
}

TEST(KxasmTool, UsageAndMissingInput) {
    EXPECT_EQ(run("2> /dev/null"), 2);
    EXPECT_EQ(run("-x 2> /dev/null"), 2);
    EXPECT_EQ(run("missing.kxs 2> /dev/null"), 2);
}

} // namespace
