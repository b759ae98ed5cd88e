/* kxasm command line: assemble one source file into a .KX module image and,
 * with -m, write the map of labels, symbols, commands and constants.
 * Exit status 0 on success, 1 on assembly errors, 2 on usage or I/O errors.
 */
#include "kxasm.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void usage(const char* prog) {
    std::fprintf(stderr, "Usage: %s [-o output.KX] [-m mapfile] source\n", prog);
}

// The extension is cut only when the last dot comes after the last slash, so a dot in a directory
// name is left alone: "dir/x.kxs" gives "dir/x.KX", but "a.b/prog" gives "a.b/prog.KX".
std::string defaultOutput(const std::string& src) {
    size_t slash = src.find_last_of('/');
    size_t dot = src.find_last_of('.');
    std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                           ? src.substr(0, dot)
                           : src;
    return stem + ".KX";
}

} // namespace

int main(int argc, char** argv) {
    std::string out, map, src;
    for (int i = 1; i < argc; ++i) {
        // An option that is the last argument has no value, fails the i + 1 < argc test and ends
        // in the usage branch because it begins with '-'. A second source name ends there too.
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "-m") && i + 1 < argc)
            map = argv[++i];
        else if (argv[i][0] == '-' || !src.empty()) {
            usage(argv[0]);
            return 2;
        } else
            src = argv[i];
    }
    if (src.empty()) {
        usage(argv[0]);
        return 2;
    }
    if (out.empty())
        out = defaultOutput(src);

    if (!std::ifstream(src, std::ios::binary)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], src.c_str());
        return 2;
    }
    kxasm::Result r = kxasm::assembleFile(src);
    if (!r.ok) {
        for (auto& e : r.errors)
            std::fprintf(stderr, "%s:%d: error: %s\n", src.c_str(), e.line, e.message.c_str());
        return 1;
    }
    if (!kxasm::writeFile(out, r.image)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
        return 2;
    }
    // The image is already on disk here, so a failed map write returns 2 but leaves the image in
    // place.
    if (!map.empty()) {
        std::string text = r.mapText();
        if (!kxasm::writeFile(map, std::vector<uint8_t>(text.begin(), text.end()))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], map.c_str());
            return 2;
        }
    }
    return 0;
}
