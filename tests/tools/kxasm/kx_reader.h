/* A small .KX reader written for the tests from the module format alone, so
 * that the assembler's output is checked by code that shares nothing with
 * its writer. Every read is bounds-checked; a bad image gives an error text
 * instead of reading past the end.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kxread {

struct Symbol {
    int kind = 0, binding = 0, value = 0;
    std::string name;
};

struct ProcHeader {
    int locals = 0, required = 0, byValueMask = 0;
};

class Image {
public:
    explicit Image(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}

    std::string error; // first problem met

    bool inRange(size_t at, size_t n) const { return at + n <= b_.size(); }
    int u8(size_t at) {
        if (!inRange(at, 1))
            return fail("byte at " + std::to_string(at) + " past the end"), 0;
        return b_[at];
    }
    int u16(size_t at) {
        if (!inRange(at, 2))
            return fail("word at " + std::to_string(at) + " past the end"), 0;
        return b_[at] | (b_[at + 1] << 8);
    }
    size_t size() const { return b_.size(); }

    // What a loader refuses before it looks further.
    bool loadable(std::string& why) const {
        if (b_.size() < 188) {
            why = "shorter than the 188-byte header";
            return false;
        }
        if ((b_[164] | (b_[165] << 8)) != 60001) {
            why = "version word is not 60001";
            return false;
        }
        return true;
    }

    int mainEntry() { return u16(0); }
    int initEntry() { return u16(170); }
    int exitEntry() { return u16(172); }
    int optionsWordOffset() { return u16(174); }
    int keysetDefinition() { return u16(178); }
    int loadEntry() { return u16(180); }
    int selectEntry() { return u16(182); }
    int modifyEntry() { return u16(184); }
    int poolBase() { return u16(2) - u16(4); }

    std::string constant(int offset) {
        size_t at = size_t(poolBase() + offset);
        int len = u16(at);
        if (!inRange(at + 2, size_t(len)))
            return fail("constant at " + std::to_string(offset) + " runs past the end"), "";
        return std::string(b_.begin() + at + 2, b_.begin() + at + 2 + len);
    }

    int symbolCount() { return u16(168); }
    Symbol symbol(int index) {
        size_t at = size_t(u16(166)) + size_t(index) * 6;
        Symbol s;
        s.kind = u8(at);
        s.binding = u8(at + 1);
        s.value = u16(at + 2);
        s.name = constant(u16(at + 4));
        return s;
    }
    int symbolByName(const std::string& name) {
        for (int i = 1; i < symbolCount(); ++i)
            if (symbol(i).name == name)
                return i;
        return -1;
    }

    // Command lookup as the loader does it: byte sum mod 79, then the chain.
    int findCommand(const std::string& name) {
        uint16_t sum = 0;
        for (unsigned char c : name)
            sum = uint16_t(sum + c);
        int entry = u16(6 + 2 * (sum % 79));
        for (int guard = 0; entry != 0 && guard < 10000; ++guard) {
            if (constant(u16(size_t(entry) + 2)) == name)
                return u16(size_t(entry) + 4);
            entry = u16(size_t(entry));
            if (!error.empty())
                return -1;
        }
        return -1;
    }
    std::vector<std::string> bucketChain(int bucket) {
        std::vector<std::string> names;
        int entry = u16(6 + 2 * bucket);
        for (int guard = 0; entry != 0 && guard < 10000 && error.empty(); ++guard) {
            names.push_back(constant(u16(size_t(entry) + 2)));
            entry = u16(size_t(entry));
        }
        return names;
    }

    ProcHeader procHeader(int offset) {
        return {u8(size_t(offset)), u8(size_t(offset) + 1), u16(size_t(offset) + 2)};
    }

    // Walk a KeysetDefinition and give every bound key with its handler
    // offset (later bindings overwrite earlier ones).
    std::map<int, int> keysetBindings(int def, int* flags = nullptr) {
        std::map<int, int> out;
        if (flags)
            *flags = u16(size_t(def));
        int group = u16(size_t(def) + 2);
        for (int guard = 0; group != 0xFFFF && guard < 1000 && error.empty(); ++guard) {
            // find the handler: follow links that point right after themselves
            struct Entry {
                int first, last;
            };
            std::vector<Entry> entries;
            size_t at = size_t(group);
            int next = 0;
            for (int g2 = 0; g2 < 10000 && error.empty(); ++g2) {
                int w = u16(at);
                size_t linkAt;
                if ((w & 0xFF00) == 0xFF00) {
                    entries.push_back({w & 0xFF, u16(at + 2)});
                    linkAt = at + 4;
                } else {
                    entries.push_back({w, w});
                    linkAt = at + 2;
                }
                int link = u16(linkAt);
                if (size_t(link) == linkAt + 2) {
                    at = linkAt + 2;
                    continue;
                }
                next = link;
                at = linkAt + 2;
                break;
            }
            int handler = int(at);
            for (const Entry& e : entries)
                for (int k = e.first; k <= e.last; ++k)
                    out[k] = handler;
            group = next;
        }
        return out;
    }

private:
    std::vector<uint8_t> b_;
    void fail(const std::string& m) {
        if (error.empty())
            error = m;
    }
};

} // namespace kxread
