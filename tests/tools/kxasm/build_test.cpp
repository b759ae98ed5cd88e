/* A module assembled by the build (kxasm_module) is the image the library
 * makes of the same source, and its map sits beside it.
 */
#include "kx_reader.h"
#include "kxasm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(KxasmBuild, ModuleAssembledAtBuildTimeMatchesTheLibrary) {
    std::string built = readAll(std::string(WOLQ_BIN_DIR) + "/KXHELLO.KX");
    kxasm::Result r = kxasm::assembleFile(std::string(KXASM_FIXTURES) + "/hello.kxs");
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(built, std::string(r.image.begin(), r.image.end()));
    EXPECT_EQ(readAll(std::string(WOLQ_BIN_DIR) + "/KXHELLO.KX.map"), r.mapText());

    kxread::Image img(r.image);
    std::string why;
    EXPECT_TRUE(img.loadable(why)) << why;
    EXPECT_EQ(img.mainEntry(), r.label("main"));
    EXPECT_EQ(img.procHeader(img.mainEntry()).required, 1);
}

} // namespace
