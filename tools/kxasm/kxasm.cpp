/* The assembler proper: lexer, statement parser, layout and image writer.
 * One pass over the source emits the code section and interns constants;
 * every value that may name something not yet seen (labels, symbols) is
 * kept as an expression with its place and evaluated once the layout is
 * known. Image order: header, code, constant pool, symbol table, command
 * hash entries. Offsets are u16, so an image is at most 65,535 bytes.
 */
#include "kxasm.h"

#include "kx_layout.h"
#include "opcode_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace kxasm {
namespace {

using namespace layout;

// Symbols, labels, constants, options and directives are looked up by a key that passed through
// here, which makes those names case-insensitive. The cast is required: std::toupper is undefined
// for negative values, which bytes above 127 would give where char is signed.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = char(std::toupper((unsigned char)c));
    return r;
}

// ---------------------------------------------------------------- lexer

struct Tok {
    // A character literal also becomes a Num, so code that wants a number takes 'a' and 97 alike.
    enum Kind { Ident, Num, Str, Punct } kind;
    std::string text; // identifier, string contents or punctuation
    int64_t num = 0;
};

bool identStart(char c) { return std::isalpha((unsigned char)c) || c == '_' || c == '$'; }
bool identChar(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '$'; }

// Reads one escaped character of a string or character literal.
bool readEscaped(std::string_view s, size_t& i, char& out, std::string& err) {
    // The caller must make sure that i is inside s, because this first read is not checked. On
    // return i stands just past the characters that were consumed.
    char c = s[i++];
    if (c != '\\') {
        out = c;
        return true;
    }
    if (i >= s.size()) {
        err = "unfinished escape";
        return false;
    }
    char e = s[i++];
    switch (e) {
    case 'n': out = '\n'; return true;
    case 'r': out = '\r'; return true;
    case 't': out = '\t'; return true;
    case '0': out = '\0'; return true;
    case '\\': out = '\\'; return true;
    case '"': out = '"'; return true;
    case '\'': out = '\''; return true;
    // One or two hex digits are taken and no more: "\x414" yields the byte 0x41 followed by the
    // plain character '4'.
    case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i < s.size() && std::isxdigit((unsigned char)s[i])) {
            char h = s[i++];
            v = v * 16 + (std::isdigit((unsigned char)h) ? h - '0' : std::tolower(h) - 'a' + 10);
            ++n;
        }
        if (n == 0) {
            err = "\\x needs hex digits";
            return false;
        }
        out = char(v);
        return true;
    }
    default:
        err = std::string("unknown escape \\") + e;
        return false;
    }
}

bool tokenize(std::string_view s, std::vector<Tok>& out, std::string& err) {
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        // A comment runs to the end of the line. The quote branches below consume their literal in
        // one go, so the ';' in "a;b" does not reach this test.
        if (c == ';')
            break;
        if (std::isspace((unsigned char)c)) {
            ++i;
            continue;
        }
        // A leading '.' is kept in the name, so ".word" is one Ident and statement() tells a
        // directive by its first character. When a second '.' follows instead, the text falls
        // through to the ".." case below.
        if (identStart(c) || (c == '.' && i + 1 < s.size() && identStart(s[i + 1]))) {
            size_t b = i++;
            // A '.' inside a name joins a suffix ("keyAction.212"), never "..".
            while (i < s.size() &&
                   (identChar(s[i]) ||
                    (s[i] == '.' && i + 1 < s.size() && identChar(s[i + 1]))))
                ++i;
            out.push_back({Tok::Ident, std::string(s.substr(b, i - b))});
            continue;
        }
        if (std::isdigit((unsigned char)c)) {
            size_t b = i;
            int base = 10;
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                base = 16;
                i += 2;
            }
            size_t digits = i;
            // Letters are swallowed too, so "12ab" is refused as one bad number instead of
            // splitting into 12 and ab. In "1..5" the run stops at the dot, which leaves ".." to
            // become its own token.
            while (i < s.size() && std::isalnum((unsigned char)s[i]))
                ++i;
            std::string d(s.substr(digits, i - digits));
            if (d.empty()) {
                err = "bad number '" + std::string(s.substr(b, i - b)) + "'";
                return false;
            }
            int64_t v = 0;
            for (char h : d) {
                int dv;
                if (std::isdigit((unsigned char)h))
                    dv = h - '0';
                else if (base == 16 && std::isxdigit((unsigned char)h))
                    dv = std::tolower(h) - 'a' + 10;
                else {
                    err = "bad number '" + std::string(s.substr(b, i - b)) + "'";
                    return false;
                }
                v = v * base + dv;
                // Tested after each digit, so v is at most 0xFFFFFFFF before the next
                // multiplication and v * 16 + 15 cannot overflow int64_t. 4294967295 is accepted,
                // 4294967296 is refused.
                if (v > 0xFFFFFFFFLL) {
                    err = "number too large";
                    return false;
                }
            }
            Tok t{Tok::Num, std::string(s.substr(b, i - b))};
            t.num = v;
            out.push_back(t);
            continue;
        }
        if (c == '"') {
            ++i;
            std::string text;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                }
                char ch;
                // An escaped quote is consumed inside this call, so \" does not reach the test for
                // the closing quote.
                if (!readEscaped(s, i, ch, err))
                    return false;
                text += ch;
            }
            if (!closed) {
                err = "unterminated string";
                return false;
            }
            out.push_back({Tok::Str, text});
            continue;
        }
        if (c == '\'') {
            ++i;
            char ch = 0;
            // The order of the tests matters: readEscaped needs a character to read and may stop
            // at the end of the line, hence the second bounds check before s[i]. A bad escape has
            // already filled err; the other failures get the general message below.
            if (i >= s.size() || !readEscaped(s, i, ch, err) || i >= s.size() || s[i] != '\'') {
                if (err.empty())
                    err = "bad character literal";
                return false;
            }
            ++i;
            Tok t{Tok::Num, "'"};
            // Going through unsigned char keeps the value in 0..255: '\xE9' is 233 and not -23.
            t.num = (unsigned char)ch;
            out.push_back(t);
            continue;
        }
        if (c == '.' && i + 1 < s.size() && s[i + 1] == '.') {
            out.push_back({Tok::Punct, ".."});
            i += 2;
            continue;
        }
        if (std::strchr(",:=()+-|", c)) {
            out.push_back({Tok::Punct, std::string(1, c)});
            ++i;
            continue;
        }
        err = std::string("unexpected character '") + c + "'";
        return false;
    }
    return true;
}

// ---------------------------------------------------------- expressions

struct Term {
    // Name is looked up by the rules of the Ctx its field belongs to, while Sym asks for a
    // symbol's index whatever the context. A Pool offset does not contain the pool origin;
    // resolve() adds it.
    enum Kind { Num, Name, Pool, Sym } kind = Num;
    // Joins this term to the value accumulated from the terms before it. The first term keeps '+',
    // which is applied to 0.
    char op = '+';
    int64_t num = 0;  // Num: value; Pool: offset inside the pool
    std::string name; // Name, Sym: as written
};

// Terms are folded strictly from left to right, without precedence: 1|2+4 is (1|2)+4 = 7. The line
// is kept here so that an error found at the end of the run still points at the source.
struct Expr {
    std::vector<Term> terms;
    int line = 0;
    bool empty() const { return terms.empty(); }
    // Yields a value when the terms are plain numbers. A string does not qualify although its pool
    // offset is known, because .POOL_ORIGIN may still follow later in the source. An expression
    // without terms yields 0.
    std::optional<int64_t> constant() const {
        int64_t v = 0;
        for (const Term& t : terms) {
            if (t.kind != Term::Num)
                return std::nullopt;
            v = apply(v, t.op, t.num);
        }
        return v;
    }
    static int64_t apply(int64_t a, char op, int64_t b) {
        switch (op) {
        case '-': return a - b;
        case '|': return a | b;
        default: return a + b;
        }
    }
};

Expr numExpr(int64_t v, int line) {
    Expr e;
    e.line = line;
    e.terms.push_back({Term::Num, '+', v, {}});
    return e;
}

Expr nameExpr(const std::string& n, int line) {
    Expr e;
    e.line = line;
    Term t;
    t.kind = Term::Name;
    t.name = n;
    e.terms.push_back(t);
    return e;
}

// How a bare name inside an expression is looked up.
enum class Ctx {
    Jump,   // labels, then named constants
    Symbol, // symbols only
    Var,    // symbols (procedure-scope names are replaced while parsing)
    Const,  // named constants only
    Data,   // labels, named constants, symbols
    Extra,  // symbols, labels, named constants
};

// Range a written field must fit.
enum class Fit { Byte, Word, Int16 };

int fitWidth(Fit fit) { return fit == Fit::Byte ? 1 : 2; }

// Stores a little-endian field of one or two bytes.
void putField(std::vector<uint8_t>& b, size_t at, int width, int64_t v) {
    // Low byte first, in two's complement: -2 with width 2 is stored as FE FF. Higher bits are
    // dropped without notice, so checking the range is up to the caller.
    b[at] = uint8_t(v);
    if (width == 2)
        b[at + 1] = uint8_t(v >> 8);
}

// A field whose value depends on the final layout. Its bytes already stand in code_ as zeros, and
// finish() fills them in once symbols have their indexes. pos counts from the start of code_, so
// kHeaderSize is not part of it.
struct Fixup {
    bool header = false; // false: position in the code section
    uint32_t pos = 0;
    Fit fit = Fit::Word;
    Ctx ctx = Ctx::Data;
    Expr expr;
    std::string what; // for messages
};

// -------------------------------------------------------------- state

struct Label {
    std::string name;
    uint32_t offset; // image offset
    int line;
};

// One row of the symbol table. index stays 0 until assignSymbolIndexes() runs, and there 0 means
// "not numbered yet", which works because entry 0 is unused. explicitIndex is -1 when no index=
// was given.
struct SymDecl {
    std::string name; // stored name (upper case unless raw)
    uint8_t kind = 0;
    uint8_t binding = 0;
    Expr value;       // evaluated at the end
    Ctx valueCtx = Ctx::Data;
    int explicitIndex = -1;
    bool isDefaultKeyset = false;
    int line = 0;
    int index = 0;
};

struct Param {
    std::string key;
    bool byRef;
    bool optional;
};

// Serves a .proc and also the handler of a key group, told apart by the handler flag. locs, args
// and mask hold values given as options; where present they replace what closeProc() would derive
// from params and locals.
struct ProcState {
    bool open = false;
    bool handler = false;
    std::string name;
    int line = 0;
    uint32_t headerPos = 0; // in the code section
    std::vector<Param> params;
    std::vector<std::string> locals;
    std::optional<int64_t> locs, args, mask;
    std::map<std::string, uint32_t> names; // key -> variable operand
};

// The three positions count from the start of code_, with -1 for "none". A group is a run of key
// entries followed by one handler; groupEntries is true between the first entry and .HANDLER.
struct KeysetState {
    bool open = false;
    std::string name;
    int line = 0;
    int64_t firstPos = -1;       // pending "first group" word
    int64_t pendingNext = -1;    // last link of the finished group
    int64_t lastLink = -1;       // last link of the group being written
    bool groupEntries = false;   // entries written, handler not yet
    bool anyGroup = false;
};

// The opening line of a .proc or .keyset: its name and options.
struct DeclHead {
    std::string name;
    std::vector<std::string> flags;
    std::map<std::string, int64_t> opts;
    int explicitIndex = -1;
};

struct CommandDecl {
    std::string name;
    Expr code;
    int line;
};

// A header field written after the computed ones. The offset counts bytes from the start of the
// image, and width is 1 or 2.
struct ForcedWord {
    int offset;
    int width;
    Expr value;
};

// set is kept apart from expr because looking up entries_[offset] creates an empty record, so the
// existence of a record does not prove that a value was given.
struct HeaderEntry {
    Expr expr;
    bool set = false;
    int line = 0;
};

// run() feeds one line at a time to statement(), which splits operands and hands over to
// directive() or instruction(); these append to code_ and pool_ and queue fixups. finish() then
// numbers the symbols, fixes the layout and writes the image. Nothing resets the members, so one
// object serves one run; assemble() creates a fresh one.
class Assembler {
public:
    Result run(std::string_view source);

private:
    Result res_;
    std::vector<uint8_t> code_;
    std::vector<uint8_t> pool_;
    std::map<std::string, uint32_t> interned_; // text -> pool offset
    // Holds the order in which texts entered the pool. interned_ is sorted by text and could not
    // give that order back for the map listing.
    std::vector<std::pair<uint32_t, std::string>> poolList_;
    std::map<std::string, uint32_t> namedConsts_; // key -> pool offset
    std::map<std::string, Label> labels_;          // key -> label
    // Source order of the labels for the map listing; labels_ itself is sorted by key.
    std::vector<std::string> labelOrder_;
    std::vector<SymDecl> syms_;
    // Stores positions and not pointers, since syms_ reallocates as it grows. Inserting into syms_
    // anywhere but at the end means these have to be shifted, as assignSymbolIndexes() does for
    // rc.
    std::map<std::string, size_t> symByKey_;
    std::vector<Fixup> fixups_;
    std::vector<CommandDecl> commands_;
    std::vector<ForcedWord> forced_;
    std::map<int, HeaderEntry> entries_; // header offset -> value
    std::optional<int64_t> version_, origin_, truncate_;
    ProcState proc_;
    KeysetState ks_;
    int line_ = 0;

    void error(int line, const std::string& msg) { res_.errors.push_back({line, msg}); }
    void error(const std::string& msg) { error(line_, msg); }

    // Image offset of the next byte to be emitted. The code section follows the header directly,
    // so the first emitted byte is at 188. Read it before emitting whatever the offset is meant to
    // name.
    uint32_t here() const { return kHeaderSize + uint32_t(code_.size()); }
    void emit8(uint8_t v) { code_.push_back(v); }
    void emit16(uint16_t v) {
        code_.push_back(uint8_t(v));
        code_.push_back(uint8_t(v >> 8));
    }
    // Takes a position in code_, not an image offset. Mixing it up with here() would patch 188
    // bytes too far on.
    void patch16(uint32_t codePos, uint16_t v) { putField(code_, codePos, 2, v); }
    // Reserves the room first and then either stores a constant at once or queues a fixup for the
    // reserved place. Either way the code grows by exactly the field width, so later labels do not
    // depend on when the value becomes known.
    void emitField(Fit fit, Ctx ctx, Expr e, const std::string& what) {
        int width = fitWidth(fit);
        uint32_t at = uint32_t(code_.size());
        code_.resize(code_.size() + width);
        if (auto c = e.constant()) {
            if (!checkFits(fit, *c)) {
                fitError(fit, *c, e.line, what);
                return;
            }
            putField(code_, at, width, *c);
            return;
        }
        fixups_.push_back({false, at, fit, ctx, std::move(e), what});
    }
    // A field written from an operand; a bad operand still takes its room so
    // that the offsets after it stay where they would be.
    void emitOperand(const std::vector<Tok>& arg, Fit fit, Ctx ctx, const std::string& what) {
        Expr e;
        // Parsed with procedure scope on, so names of the open procedure's parameters and locals
        // turn into operand numbers right here. They could not be looked up later, because
        // closeProc() discards them.
        if (!exprArg(arg, e)) {
            code_.resize(code_.size() + fitWidth(fit));
            return;
        }
        emitField(fit, ctx, e, what);
    }
    // Byte and Word accept both the signed and the unsigned reading of a value: -1 and 255 both
    // pass as a byte and store FF. Int16 is signed, so 65535 is refused there but accepted as a
    // Word.
    static bool checkFits(Fit fit, int64_t v) {
        switch (fit) {
        case Fit::Byte: return v >= -128 && v <= 255;
        case Fit::Int16: return v >= -32768 && v <= 32767;
        default: return v >= -32768 && v <= 65535;
        }
    }
    void fitError(Fit fit, int64_t v, int line, const std::string& what) {
        error(line, what + ": value " + std::to_string(v) + " does not fit " +
                        (fit == Fit::Byte ? "a byte" : "16 bits"));
    }

    // Equal texts share one pool entry, made of a little-endian u16 length and the bytes. In an
    // empty pool "ab" becomes 02 00 61 62 at offset 0 and the next text starts at 4. The result
    // points at the length and does not include the pool origin.
    uint32_t intern(const std::string& text) {
        auto it = interned_.find(text);
        if (it != interned_.end())
            return it->second;
        uint32_t off = uint32_t(pool_.size());
        pool_.push_back(uint8_t(text.size()));
        pool_.push_back(uint8_t(text.size() >> 8));
        pool_.insert(pool_.end(), text.begin(), text.end());
        interned_[text] = off;
        poolList_.push_back({off, text});
        return off;
    }

    // statements
    void statement(std::vector<Tok>& toks);
    void directive(const std::string& name, std::vector<std::vector<Tok>>& args);
    void instruction(const std::string& name, std::vector<std::vector<Tok>>& args);
    void encodeSlot(int slot, std::vector<std::vector<Tok>>& args);

    bool parseExpr(const std::vector<Tok>& t, size_t& i, Expr& e, bool varScope);
    bool exprArg(const std::vector<Tok>& arg, Expr& e, bool varScope = true);
    bool constArg(const std::vector<Tok>& arg, int64_t& v, const char* what);
    bool nameArg(const std::vector<Tok>& arg, std::string& name, const char* what);
    bool firstName(const std::vector<std::vector<Tok>>& args, std::string& name, const char* what);
    bool optionArg(const std::vector<Tok>& arg, std::string& key, std::vector<Tok>& value);

    void defineLabel(const std::string& name);
    SymDecl* declareSymbol(const std::string& name, uint8_t kind, int line, bool raw = false);
    bool parseIndexOption(std::vector<std::vector<Tok>>& args, size_t from, SymDecl* s,
                          std::vector<std::string>* flags = nullptr,
                          std::map<std::string, int64_t>* values = nullptr);
    bool declHead(std::vector<std::vector<Tok>>& args, const char* what, DeclHead& h);
    SymDecl* labelSymbol(const DeclHead& h, uint8_t kind);
    void openProc(const std::string& name, bool handler, std::map<std::string, int64_t>& opts);
    void closeProc();
    void closeKeysetGroup();
    void setEntry(int offset, const std::vector<std::vector<Tok>>& args, const char* what);
    HeaderEntry* freeEntry(int offset, const std::string& what);

    // end
    void finish();
    bool resolve(const Expr& e, Ctx ctx, int64_t& out, const std::string& what);
    bool finalValue(const Expr& e, Ctx ctx, Fit fit, int line, const std::string& what,
                    int64_t& out, const char* fitWhat = nullptr);
    void assignSymbolIndexes();
};

// ------------------------------------------------------- expression parse

bool Assembler::parseExpr(const std::vector<Tok>& t, size_t& i, Expr& e, bool varScope) {
    e.line = line_;
    char op = '+';
    // One term is read per turn, then an operator if there is one. The loop ends at the first
    // token that is not +, - or | and leaves i there; exprArg() refuses leftovers. After a
    // trailing operator, as in "5 +", the next turn reports the missing value.
    for (;;) {
        if (i >= t.size()) {
            error("missing value");
            return false;
        }
        Term term;
        term.op = op;
        bool neg = false;
        // A sign belongs to a number, so "-label" is refused. It is separate from the joining
        // operator: 1 - -2 has op '-' and num -2 and comes to 3.
        if (t[i].kind == Tok::Punct && t[i].text == "-") {
            neg = true;
            ++i;
            if (i >= t.size() || t[i].kind != Tok::Num) {
                error("'-' must be followed by a number");
                return false;
            }
        }
        const Tok& k = t[i];
        if (k.kind == Tok::Num) {
            term.kind = Term::Num;
            term.num = neg ? -k.num : k.num;
            ++i;
        } else if (k.kind == Tok::Str) {
            term.kind = Term::Pool;
            // The text enters the pool while the line is parsed, so pool order follows the source.
            // Only the offset is kept in the term.
            term.num = intern(k.text);
            ++i;
        } else if (k.kind == Tok::Ident) {
            std::string key = upper(k.text);
            ++i;
            if (i < t.size() && t[i].kind == Tok::Punct && t[i].text == "(") {
                ++i;
                // A function takes exactly one token followed by ")"; nested expressions such as
                // local(1+2) are refused.
                if (i >= t.size() || (t[i].kind != Tok::Ident && t[i].kind != Tok::Num) ||
                    i + 1 >= t.size() || t[i + 1].text != ")") {
                    error("bad argument of " + k.text + "()");
                    return false;
                }
                const Tok& a = t[i];
                i += 2;
                if (key == "SYM") {
                    if (a.kind != Tok::Ident) {
                        error("sym() takes a name");
                        return false;
                    }
                    term.kind = Term::Sym;
                    term.name = a.text;
                } else if (key == "LOCAL" || key == "PARAM" || key == "PARAMREF") {
                    if (a.kind != Tok::Num) {
                        error(k.text + "() takes a number");
                        return false;
                    }
                    term.kind = Term::Num;
                    // Counting starts at 0: local(3) is 8201 + 3 = 8204. A parameter owns two
                    // numbers, the first by value and the second by reference, so param(2) is 9240
                    // + 4 = 9244 and paramref(2) is 9245.
                    if (key == "LOCAL")
                        term.num = kFirstLocal + a.num;
                    else
                        term.num = kFirstParam + 2 * a.num + (key == "PARAMREF" ? 1 : 0);
                } else {
                    error("unknown function " + k.text + "()");
                    return false;
                }
            } else {
                auto pn = proc_.names.find(key);
                // Inside a procedure its own names win over a label, constant or symbol spelled
                // the same, because they become numbers before any later lookup. Other names stay
                // as written until resolve().
                if (varScope && proc_.open && pn != proc_.names.end()) {
                    term.kind = Term::Num;
                    term.num = pn->second;
                } else {
                    term.kind = Term::Name;
                    term.name = k.text;
                }
            }
        } else {
            error("unexpected '" + k.text + "'");
            return false;
        }
        e.terms.push_back(term);
        if (i < t.size() && t[i].kind == Tok::Punct &&
            (t[i].text == "+" || t[i].text == "-" || t[i].text == "|")) {
            op = t[i].text[0];
            ++i;
            continue;
        }
        return true;
    }
}

bool Assembler::exprArg(const std::vector<Tok>& arg, Expr& e, bool varScope) {
    size_t i = 0;
    if (!parseExpr(arg, i, e, varScope))
        return false;
    if (i != arg.size()) {
        error("unexpected '" + arg[i].text + "' after value");
        return false;
    }
    return true;
}

bool Assembler::constArg(const std::vector<Tok>& arg, int64_t& v, const char* what) {
    Expr e;
    // Procedure scope is off, so the name of a local is not quietly taken as its operand number;
    // it stays a name and is refused. Callers need the value during the pass, for sizes, slots and
    // keys, so labels and strings are refused as well.
    if (!exprArg(arg, e, false))
        return false;
    auto c = e.constant();
    if (!c) {
        error(std::string(what) + " must be a number");
        return false;
    }
    v = *c;
    return true;
}

bool Assembler::nameArg(const std::vector<Tok>& arg, std::string& name, const char* what) {
    // The quoted form allows names with characters the lexer does not accept in an identifier,
    // such as a blank. An empty string is refused.
    if (arg.size() == 1 && (arg[0].kind == Tok::Ident || arg[0].kind == Tok::Str)) {
        name = arg[0].text;
        if (!name.empty())
            return true;
    }
    error(std::string(what) + " expects a name");
    return false;
}

// The name a declaration starts with.
bool Assembler::firstName(const std::vector<std::vector<Tok>>& args, std::string& name,
                          const char* what) {
    if (args.empty()) {
        error(std::string(what) + " expects a name");
        return false;
    }
    return nameArg(args[0], name, what);
}

bool Assembler::optionArg(const std::vector<Tok>& arg, std::string& key, std::vector<Tok>& value) {
    if (arg.empty() || arg[0].kind != Tok::Ident)
        return false;
    // Splits LOCALS=3 into the key "LOCALS" and the tokens of 3. A bare word comes back with an
    // empty value, which is how parseIndexOption() tells a flag from a number option.
    key = upper(arg[0].text);
    if (arg.size() == 1) {
        value.clear();
        return true;
    }
    if (arg[1].kind == Tok::Punct && arg[1].text == "=") {
        value.assign(arg.begin() + 2, arg.end());
        return true;
    }
    return false;
}

// ----------------------------------------------------------- statements

void Assembler::defineLabel(const std::string& name) {
    std::string key = upper(name);
    // On a duplicate the first definition stays in force, so references keep resolving to it while
    // the error is reported.
    if (labels_.count(key)) {
        error("label '" + name + "' already defined on line " +
              std::to_string(labels_[key].line));
        return;
    }
    // The label takes the offset of the next emitted byte, so it has to be defined before the
    // bytes it names are written.
    labels_[key] = {name, here(), line_};
    labelOrder_.push_back(key);
}

// raw: the name is stored exactly as written; an empty raw name is allowed
// and joins no lookup.
SymDecl* Assembler::declareSymbol(const std::string& name, uint8_t kind, int line, bool raw) {
    std::string key = upper(name);
    if (!key.empty() && symByKey_.count(key)) {
        error(line, "symbol '" + name + "' already declared on line " +
                        std::to_string(syms_[symByKey_[key]].line));
        return nullptr;
    }
    SymDecl s;
    s.name = raw ? name : key;
    s.kind = kind;
    s.line = line;
    // Symbols start with value 0 and binding 0. Declarations that need something else overwrite
    // them through the returned pointer.
    s.value = numExpr(0, line);
    syms_.push_back(s);
    if (!key.empty())
        symByKey_[key] = syms_.size() - 1;
    // The pointer leads into syms_ and may dangle after the next declaration, so callers have to
    // finish with it before another symbol is declared.
    return &syms_.back();
}

// Reads the options after a declaration: flags (bare words) and key=value
// numbers. index= is taken by the symbol itself.
bool Assembler::parseIndexOption(std::vector<std::vector<Tok>>& args, size_t from, SymDecl* s,
                                 std::vector<std::string>* flags,
                                 std::map<std::string, int64_t>* values) {
    bool ok = true;
    // A bad option does not end the loop, so the remaining options of the line are still checked
    // and reported.
    for (size_t a = from; a < args.size(); ++a) {
        std::string key;
        std::vector<Tok> value;
        if (!optionArg(args[a], key, value)) {
            error("expected an option, not '" + (args[a].empty() ? "" : args[a][0].text) + "'");
            ok = false;
            continue;
        }
        if (value.empty()) {
            if (!flags) {
                error("unknown option '" + key + "'");
                ok = false;
            } else
                flags->push_back(key);
            continue;
        }
        int64_t v;
        if (!constArg(value, v, key.c_str())) {
            ok = false;
            continue;
        }
        // The range starts at 1 because entry 0 of the table is unused. Handlers pass no symbol;
        // their index= then lands in values and openProc() refuses it as unknown.
        if (key == "INDEX" && s) {
            if (v < 1 || v > 0xFFFF) {
                error("symbol index " + std::to_string(v) + " out of range");
                ok = false;
            } else
                s->explicitIndex = int(v);
        } else if (values)
            (*values)[key] = v;
        else {
            error("unknown option '" + key + "'");
            ok = false;
        }
    }
    return ok;
}

bool Assembler::declHead(std::vector<std::vector<Tok>>& args, const char* what, DeclHead& h) {
    if (!firstName(args, h.name, what))
        return false;
    // The real symbol does not exist yet at this point, so a scratch one catches index=.
    // labelSymbol() copies the number over once the symbol is declared.
    SymDecl tmp;
    if (!parseIndexOption(args, 1, &tmp, &h.flags, &h.opts))
        return false;
    h.explicitIndex = tmp.explicitIndex;
    return true;
}

// The symbol of a procedure or keyset: its value is the label of the same name.
SymDecl* Assembler::labelSymbol(const DeclHead& h, uint8_t kind) {
    SymDecl* s = declareSymbol(h.name, kind, line_);
    if (s) {
        // The value refers to the label by name and is resolved at the end. Ctx::Jump does not
        // consult symbols, so the lookup cannot return the index of the very symbol being
        // declared.
        s->value = nameExpr(h.name, line_);
        s->valueCtx = Ctx::Jump;
        s->explicitIndex = h.explicitIndex;
    }
    return s;
}

void Assembler::openProc(const std::string& name, bool handler,
                         std::map<std::string, int64_t>& opts) {
    proc_ = ProcState();
    proc_.open = true;
    proc_.handler = handler;
    proc_.name = name;
    proc_.line = line_;
    // Remembers where the ProcedureHeader starts, so that closeProc() can patch it after the body
    // has been emitted.
    proc_.headerPos = uint32_t(code_.size());
    for (auto& [k, v] : opts) {
        if (k == "LOCALS")
            proc_.locs = v;
        else if (k == "ARGS")
            proc_.args = v;
        else if (k == "MASK")
            proc_.mask = v;
        else
            error("unknown option '" + k + "'");
    }
    // Four placeholder bytes. The counts and the mask depend on .PARAM and .LOCAL lines that have
    // not been read yet.
    emit8(0);
    emit8(0);
    emit16(0);
}

void Assembler::closeProc() {
    if (!proc_.open)
        return;
    int required = 0;
    for (const Param& p : proc_.params)
        if (!p.optional)
            ++required;
    // Options win over counting: with locals=5 and two .LOCAL lines the header says 5. Optional
    // parameters do not enter the derived argument count.
    int64_t locals = proc_.locs ? *proc_.locs : int64_t(proc_.locals.size());
    int64_t args = proc_.args ? *proc_.args : required;
    int64_t mask = 0;
    if (proc_.mask)
        mask = *proc_.mask;
    else {
        // bit 0 belongs to the last required argument; arguments beyond
        // bit 15 can only be passed by reference
        for (int i = 0; i < required; ++i) {
            if (proc_.params[i].byRef)
                continue;
            int bit = required - 1 - i;
            // Reached with 17 or more required arguments: with 17 the first one would need bit 16.
            if (bit > 15) {
                error(proc_.line, "procedure " + proc_.name + ": by-value argument " +
                                      proc_.params[i].key +
                                      " lies beyond the 16 bits of the by-value mask");
                continue;
            }
            mask |= int64_t(1) << bit;
        }
    }
    // These errors do not stop the patching below. The narrowed values do no harm, since run()
    // discards the image once an error has been recorded.
    if (locals < 0 || locals > 255)
        error(proc_.line, "procedure " + proc_.name + ": local count " + std::to_string(locals) +
                              " does not fit a byte");
    if (args < 0 || args > 255)
        error(proc_.line, "procedure " + proc_.name + ": argument count " +
                              std::to_string(args) + " does not fit a byte");
    if (mask < 0 || mask > 0xFFFF)
        error(proc_.line, "procedure " + proc_.name + ": mask does not fit 16 bits");
    code_[proc_.headerPos] = uint8_t(locals);
    code_[proc_.headerPos + 1] = uint8_t(args);
    patch16(proc_.headerPos + 2, uint16_t(mask));
    // Ends the scope as well: from here on the parameter and local names are unknown to
    // parseExpr().
    proc_ = ProcState();
}

void Assembler::closeKeysetGroup() {
    // A group's handler ends where the next group (or the definition) ends.
    if (proc_.open && proc_.handler)
        closeProc();
}

// A header entry is given once; nullptr (and an error) when it already was.
HeaderEntry* Assembler::freeEntry(int offset, const std::string& what) {
    // operator[] creates the record on first use, so set is what tells whether a value was given.
    HeaderEntry& h = entries_[offset];
    if (h.set) {
        error(what + " already given on line " + std::to_string(h.line));
        return nullptr;
    }
    return &h;
}

void Assembler::setEntry(int offset, const std::vector<std::vector<Tok>>& args,
                         const char* what) {
    if (args.size() != 1) {
        error(std::string(what) + " expects one value");
        return;
    }
    HeaderEntry* h = freeEntry(offset, what);
    if (!h)
        return;
    Expr e;
    // The record is marked as set only after the value has parsed. A line with a bad value
    // therefore does not make a later correct one fail as a repetition.
    if (!exprArg(args[0], e, false))
        return;
    h->expr = e;
    h->set = true;
    h->line = line_;
}

void Assembler::statement(std::vector<Tok>& toks) {
    size_t i = 0;
    // labels: "name:" (several may precede a statement)
    while (i + 1 < toks.size() && toks[i].kind == Tok::Ident && toks[i].text[0] != '.' &&
           toks[i + 1].kind == Tok::Punct && toks[i + 1].text == ":") {
        // Defined before the statement is encoded, so in "a: b: .word 1" both labels get the
        // offset of the word. A line may also consist of labels alone.
        defineLabel(toks[i].text);
        i += 2;
    }
    if (i >= toks.size())
        return;
    if (toks[i].kind != Tok::Ident) {
        error("expected a directive or an instruction, not '" + toks[i].text + "'");
        return;
    }
    std::string word = toks[i].text;
    ++i;
    std::vector<std::vector<Tok>> args;
    if (i < toks.size()) {
        args.emplace_back();
        // Commas inside parentheses belong to the operand, so the split happens at depth 0.
        int depth = 0;
        for (; i < toks.size(); ++i) {
            const Tok& t = toks[i];
            if (t.kind == Tok::Punct && t.text == "(")
                ++depth;
            if (t.kind == Tok::Punct && t.text == ")")
                --depth;
            if (t.kind == Tok::Punct && t.text == "," && depth == 0) {
                args.emplace_back();
                continue;
            }
            args.back().push_back(t);
        }
        // A doubled or trailing comma leaves an empty token list. Refusing it here lets the code
        // further on read the first token of an operand without testing for it.
        for (auto& a : args)
            if (a.empty()) {
                error("empty operand");
                return;
            }
    }
    // Stays empty for an instruction, and that is what the tests below go by. Directive names are
    // compared in upper case from here on.
    std::string d = word[0] == '.' ? upper(word) : std::string();
    static const char* const kEmitting[] = {".BYTE", ".WORD", ".LSTRING", ".ASCII",
                                            ".SPACE", ".OP", ".OPTIONS"};
    bool emits = d.empty() || std::find(std::begin(kEmitting), std::end(kEmitting), d) !=
                                  std::end(kEmitting);
    // inside a keyset only a handler may hold code: anything else would be
    // read as key entries or as the start of a handler
    if (emits && ks_.open && !(proc_.open && proc_.handler)) {
        error("code in keyset " + ks_.name + " must follow .handler");
        return;
    }
    // This covers handlers too, because openProc() sets open for them.
    if (d == ".OPTIONS" && proc_.open) {
        error(".options inside a procedure would be run as code");
        return;
    }
    if (!d.empty())
        directive(d, args);
    else
        instruction(word, args);
}

void Assembler::directive(const std::string& d, std::vector<std::vector<Tok>>& args) {
    auto need = [&](size_t lo, size_t hi) {
        if (args.size() < lo || args.size() > hi) {
            error(d + " expects " +
                  (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                  " operand" + (hi == 1 ? "" : "s"));
            return false;
        }
        return true;
    };

    if (d == ".VERSION" || d == ".POOL_ORIGIN" || d == ".TRUNCATE") {
        if (!need(1, 1))
            return;
        int64_t v;
        if (!constArg(args[0], v, d.c_str()))
            return;
        std::optional<int64_t>& slot =
            d == ".VERSION" ? version_ : d == ".POOL_ORIGIN" ? origin_ : truncate_;
        // Each of the three may be given once and must lie in 0..65535. .POOL_ORIGIN may come
        // after strings have been used, because the origin is added in resolve() and finish() and
        // not while parsing.
        if (slot) {
            error(d + " given twice");
            return;
        }
        if (v < 0 || v > 0xFFFF) {
            error(d + " value " + std::to_string(v) + " out of range");
            return;
        }
        slot = v;
        return;
    }
    static const std::map<std::string, int> entryDirs = {
        {".MAIN", kOffMain},     {".INIT", kOffInit},     {".EXIT", kOffExit},
        {".ONLOAD", kOffLoad},   {".ONSELECT", kOffSelect}, {".ONMODIFY", kOffModify},
        {".KEYSETDEF", kOffKeysetDef}};
    if (auto it = entryDirs.find(d); it != entryDirs.end()) {
        setEntry(it->second, args, d.c_str());
        return;
    }
    if (d == ".OPTIONS") {
        if (!need(1, 1))
            return;
        HeaderEntry* h = freeEntry(kOffOptions, ".OPTIONS");
        if (!h)
            return;
        h->set = true;
        h->line = line_;
        // The header holds the offset of the options word, and the word itself is emitted into the
        // code section just below. here() has to be read before that emission moves it on.
        h->expr = numExpr(here(), line_);
        Expr e;
        if (exprArg(args[0], e, false))
            emitField(Fit::Word, Ctx::Data, e, ".options");
        else
            emit16(0);
        return;
    }
    if (d == ".HEADER" || d == ".HEADERBYTE") {
        if (!need(2, 2))
            return;
        int64_t off;
        if (!constArg(args[0], off, "header offset"))
            return;
        int width = d == ".HEADER" ? 2 : 1;
        // The whole field must lie in the 188 bytes: 186 is the last offset for .HEADER and 187
        // the last for .HEADERBYTE.
        if (off < 0 || off + width > kHeaderSize) {
            error("header offset " + std::to_string(off) + " outside the header");
            return;
        }
        Expr e;
        if (!exprArg(args[1], e, false))
            return;
        // Kept apart from entries_, so it may name a field that another directive also sets.
        // finish() applies the list last and in source order, so for the same offset the later
        // line wins.
        forced_.push_back({int(off), width, e});
        return;
    }
    if (d == ".GLOBAL" || d == ".UNIVERSAL" || d == ".EXTERN" || d == ".EXTKEYSET") {
        std::string name;
        if (!firstName(args, name, d.c_str()))
            return;
        uint8_t kind = d == ".GLOBAL"      ? kKindVariable
                       : d == ".UNIVERSAL" ? kKindUniversal
                       : d == ".EXTERN"    ? kKindExternProc
                                           : kKindExternKeyset;
        SymDecl* s = declareSymbol(name, kind, line_);
        if (s)
            parseIndexOption(args, 1, s);
        return;
    }
    if (d == ".SLOT") {
        if (args.size() < 2) {
            error(".SLOT expects a name and a slot number");
            return;
        }
        std::string name;
        int64_t slot;
        if (!nameArg(args[0], name, ".SLOT") || !constArg(args[1], slot, "slot"))
            return;
        if (slot < 1 || slot > 0xFFFF) {
            error("slot " + std::to_string(slot) + " out of range");
            return;
        }
        SymDecl* s = declareSymbol(name, kKindVariable, line_);
        if (!s)
            return;
        // A slot variable is written with binding 1 and the slot number as its value, the same
        // form assignSymbolIndexes() gives the predefined rc.
        s->binding = 1;
        s->value = numExpr(slot, line_);
        parseIndexOption(args, 2, s);
        return;
    }
    if (d == ".SYMBOL") {
        if (args.size() < 4) {
            error(".SYMBOL expects kind, binding, value and name");
            return;
        }
        int64_t kind, binding;
        if (!constArg(args[0], kind, "kind") || !constArg(args[1], binding, "binding"))
            return;
        if (kind < 0 || kind > 255 || binding < 0 || binding > 255) {
            error("kind and binding must fit a byte");
            return;
        }
        Expr value;
        if (!exprArg(args[2], value, false))
            return;
        if (args[3].size() != 1 || args[3][0].kind != Tok::Str) {
            error(".SYMBOL name must be a string");
            return;
        }
        // Raw entries keep their name exactly as written.
        SymDecl* s = declareSymbol(args[3][0].text, uint8_t(kind), line_, true);
        if (!s)
            return;
        s->binding = uint8_t(binding);
        // Not evaluated here: the value may name a label further down, and finish() looks it up
        // with labels before constants and symbols.
        s->value = value;
        parseIndexOption(args, 4, s);
        return;
    }
    if (d == ".CONST") {
        if (!need(2, 2))
            return;
        std::string name;
        if (!nameArg(args[0], name, ".CONST"))
            return;
        if (args[1].size() != 1 || args[1][0].kind != Tok::Str) {
            error(".CONST value must be a string");
            return;
        }
        std::string key = upper(name);
        if (namedConsts_.count(key)) {
            error("constant '" + name + "' already defined");
            return;
        }
        // The constant stands for the pool offset of its text. Two constants with the same string
        // share one pool entry and so resolve to the same offset.
        namedConsts_[key] = intern(args[1][0].text);
        return;
    }
    if (d == ".PROC") {
        if (ks_.open) {
            error(".PROC inside a keyset; use .handler");
            return;
        }
        if (proc_.open) {
            error("procedure " + proc_.name + " (line " + std::to_string(proc_.line) +
                  ") has no .endproc");
            // Closing the forgotten procedure lets parsing go on with a fresh scope, so its
            // parameter names do not leak into the new one.
            closeProc();
        }
        DeclHead h;
        if (!declHead(args, ".PROC", h))
            return;
        const std::string& name = h.name;
        bool isStatic = false;
        for (auto& f : h.flags) {
            if (f == "STATIC")
                isStatic = true;
            else
                error("unknown option '" + f + "'");
        }
        // Has to come before openProc(), so that the label names the 4-byte ProcedureHeader and
        // not the first instruction. For a procedure at the start of the code section the label is
        // 188 and its code begins at 192.
        defineLabel(name);
        // A static procedure gets a label but no symbol: jumps and data can refer to it by offset,
        // while sym() does not find it.
        if (!isStatic)
            labelSymbol(h, kKindProc);
        else if (h.explicitIndex >= 0)
            error("a static procedure has no symbol index");
        openProc(name, false, h.opts);
        return;
    }
    if (d == ".PARAM" || d == ".OPTPARAM" || d == ".LOCAL") {
        if (!proc_.open) {
            error(d + " outside a procedure");
            return;
        }
        std::string name;
        if (!firstName(args, name, d.c_str()))
            return;
        bool byRef = false;
        for (size_t a = 1; a < args.size(); ++a) {
            if (d == ".PARAM" && args[a].size() == 1 && upper(args[a][0].text) == "REF")
                byRef = true;
            else
                error("unknown option '" + args[a][0].text + "'");
        }
        std::string key = upper(name);
        // Parameters and locals share one set of names, so a local cannot repeat a parameter.
        if (proc_.names.count(key)) {
            error("'" + name + "' already names a parameter or local of " + proc_.name);
            return;
        }
        if (d == ".LOCAL") {
            // Locals are numbered in order of declaration: the first is 8201, the second 8202.
            proc_.names[key] = kFirstLocal + uint32_t(proc_.locals.size());
            proc_.locals.push_back(key);
            return;
        }
        bool optional = d == ".OPTPARAM";
        // closeProc() treats the first entries of params as the required ones. An optional
        // parameter among them would shift the bits of the by-value mask.
        if (!optional && !proc_.params.empty() && proc_.params.back().optional) {
            error(".PARAM after .OPTPARAM: required arguments come first");
            return;
        }
        uint32_t p = uint32_t(proc_.params.size());
        // The operand number also tells how the argument is passed: the second parameter (p = 1)
        // is 9242 by value and 9243 by reference.
        proc_.names[key] = kFirstParam + 2 * p + (byRef ? 1 : 0);
        proc_.params.push_back({key, byRef, optional});
        return;
    }
    if (d == ".ENDPROC") {
        if (!proc_.open || proc_.handler) {
            error(".ENDPROC without .proc");
            return;
        }
        closeProc();
        return;
    }
    if (d == ".COMMAND") {
        if (!need(2, 2))
            return;
        std::string name;
        if (!nameArg(args[0], name, ".COMMAND"))
            return;
        Expr e;
        if (!exprArg(args[1], e, false))
            return;
        std::string key = upper(name);
        // Compared in upper case, the form that is also stored in the pool and hashed, so "Save"
        // and "SAVE" count as the same command.
        for (auto& c : commands_)
            if (c.name == key) {
                error("command " + key + " already defined on line " + std::to_string(c.line));
                return;
            }
        // The text must be in the pool before the layout is fixed; finish() then merely looks up
        // its offset when it writes the hash entry.
        intern(key);
        commands_.push_back({key, e, line_});
        return;
    }
    if (d == ".KEYSET") {
        if (ks_.open) {
            error("keyset " + ks_.name + " (line " + std::to_string(ks_.line) +
                  ") has no .endkeyset");
            return;
        }
        if (proc_.open) {
            error("keyset inside procedure " + proc_.name);
            return;
        }
        DeclHead h;
        if (!declHead(args, ".KEYSET", h))
            return;
        const std::string& name = h.name;
        int64_t f = 0;
        bool isDefault = false, isStatic = false;
        for (auto& fl : h.flags) {
            if (fl == "EXTEND")
                f |= kKeysetExtend;
            else if (fl == "NOINSERT")
                f |= kKeysetNoInsert;
            else if (fl == "DEFAULT")
                isDefault = true;
            else if (fl == "STATIC")
                isStatic = true;
            else
                error("unknown option '" + fl + "'");
        }
        // A numeric flags= replaces what the bare words collected, wherever it stands on the line:
        // EXTEND with flags=2 gives 2 and not 3.
        for (auto& [k, v] : h.opts) {
            if (k == "FLAGS")
                f = v;
            else
                error("unknown option '" + k + "'");
        }
        if (f < 0 || f > 0xFFFF) {
            error("keyset flags do not fit 16 bits");
            f = 0;
        }
        // Names the flags word, the first word of the KeysetDefinition, which is emitted below.
        defineLabel(name);
        if (!isStatic) {
            if (SymDecl* s = labelSymbol(h, kKindKeyset))
                s->isDefaultKeyset = isDefault;
        } else if (isDefault || h.explicitIndex >= 0)
            error("a static keyset has no symbol");
        ks_ = KeysetState();
        ks_.open = true;
        ks_.name = name;
        ks_.line = line_;
        emit16(uint16_t(f));
        // This word links to the first group. For a keyset at the start of the code section the
        // flags are at 188, this link at 190 and the first key entry at 192. It stays 0xFFFF if no
        // .KEYS follows.
        ks_.firstPos = int64_t(code_.size());
        emit16(kNone);
        return;
    }
    if (d == ".KEYS") {
        if (!ks_.open) {
            error(".KEYS outside a keyset");
            return;
        }
        if (args.empty()) {
            error(".KEYS expects at least one key");
            return;
        }
        // Several .KEYS lines in a row extend the same group, since they share the handler that
        // follows. A new group begins only after a .HANDLER has cleared the flag.
        if (!ks_.groupEntries) {
            // a new group starts here
            closeKeysetGroup();
            uint16_t at = uint16_t(here());
            // The offset of the new group goes into one of two places: the keyset's first word for
            // the first group, or the last link of the group before it for a later one.
            if (!ks_.anyGroup)
                patch16(uint32_t(ks_.firstPos), at);
            if (ks_.pendingNext >= 0)
                patch16(uint32_t(ks_.pendingNext), at);
            ks_.pendingNext = -1;
            ks_.anyGroup = true;
        }
        for (auto& a : args) {
            // The ".." is looked for among the tokens because parseExpr() does not know it as an
            // operator. Both sides are then parsed as separate values; without a ".." the position
            // stays at the operand's end and means a single key.
            size_t dots = a.size();
            for (size_t k = 0; k < a.size(); ++k)
                if (a[k].kind == Tok::Punct && a[k].text == "..")
                    dots = k;
            auto keyValue = [&](std::vector<Tok> part, int64_t& v) {
                if (part.empty()) {
                    error("missing key");
                    return false;
                }
                if (!constArg(part, v, "key"))
                    return false;
                if (v < 0 || v > 0xFFFF) {
                    error("key " + std::to_string(v) + " does not fit 16 bits");
                    return false;
                }
                return true;
            };
            if (dots == a.size()) {
                int64_t k;
                if (!keyValue(a, k))
                    continue;
                // A high byte of 0xFF is how an entry says that it is a range, so single keys
                // 0xFF00 to 0xFFFF cannot be expressed.
                if ((k & 0xFF00) == kKeyRangeMark) {
                    error("key " + std::to_string(k) + " reads as a range; use first..last");
                    continue;
                }
                emit16(uint16_t(k));
            } else {
                int64_t first, last;
                if (!keyValue({a.begin(), a.begin() + dots}, first) ||
                    !keyValue({a.begin() + dots + 1, a.end()}, last))
                    continue;
                // The first key shares its word with the range mark and has only the low byte for
                // itself. The last key has a full word and may be larger than 255.
                if (first > 0xFF) {
                    error("a range starts at a plain character (0..255)");
                    continue;
                }
                if (last < first) {
                    error("empty key range");
                    continue;
                }
                // 'a'..'z' becomes the words 0xFF61 and 0x007A, followed by the link. A single 'a'
                // is just 0x0061 and its link.
                emit16(uint16_t(kKeyRangeMark | first));
                emit16(uint16_t(last));
            }
            ks_.lastLink = int64_t(code_.size());
            // here() is the offset of the link itself, so adding 2 gives the place right behind
            // it. A single key at 192 has its link at 194, and that link holds 196.
            emit16(uint16_t(here() + 2)); // another entry follows, for now
            ks_.groupEntries = true;
        }
        return;
    }
    if (d == ".HANDLER") {
        if (!ks_.open) {
            error(".HANDLER outside a keyset");
            return;
        }
        // Also refuses a second .HANDLER in a row, because the first one cleared the flag.
        if (!ks_.groupEntries) {
            error(".HANDLER without .keys before it");
            return;
        }
        std::map<std::string, int64_t> opts;
        if (!parseIndexOption(args, 0, nullptr, nullptr, &opts))
            return;
        // the group's last link names the next group, not a following entry
        ks_.pendingNext = ks_.lastLink;
        // 0xFFFF stands unless another group follows; the next .KEYS then overwrites it with its
        // own offset through pendingNext.
        patch16(uint32_t(ks_.lastLink), kNone);
        ks_.groupEntries = false;
        // The handler gets a ProcedureHeader and a scope of its own, so .PARAM and .LOCAL work in
        // it. It is closed by the next .KEYS or by .ENDKEYSET; .ENDPROC refuses to do so.
        openProc(ks_.name + " handler", true, opts);
        return;
    }
    if (d == ".ENDKEYSET") {
        if (!ks_.open) {
            error(".ENDKEYSET without .keyset");
            return;
        }
        if (ks_.groupEntries)
            error("key group without .handler in keyset " + ks_.name);
        closeKeysetGroup();
        // the last group's link stays 0xFFFF
        ks_ = KeysetState();
        return;
    }
    if (d == ".BYTE" || d == ".WORD") {
        if (args.empty()) {
            error(d + " expects values");
            return;
        }
        for (auto& a : args)
            emitOperand(a, d == ".BYTE" ? Fit::Byte : Fit::Word, Ctx::Data, d);
        return;
    }
    if (d == ".LSTRING" || d == ".ASCII") {
        if (!need(1, 1))
            return;
        if (args[0].size() != 1 || args[0][0].kind != Tok::Str) {
            error(d + " expects a string");
            return;
        }
        const std::string& s = args[0][0].text;
        if (d == ".LSTRING")
            emit16(uint16_t(s.size()));
        // The bytes go into the code section and not into the pool, so equal strings are not
        // merged. .LSTRING puts the same u16 length in front that pool entries have.
        code_.insert(code_.end(), s.begin(), s.end());
        return;
    }
    if (d == ".SPACE") {
        if (!need(1, 2))
            return;
        int64_t n, fill = 0;
        if (!constArg(args[0], n, "size") || (args.size() == 2 && !constArg(args[1], fill, "fill")))
            return;
        if (n < 0 || n > 0xFFFF || fill < -128 || fill > 255) {
            error(".SPACE size or fill out of range");
            return;
        }
        code_.insert(code_.end(), size_t(n), uint8_t(fill));
        return;
    }
    if (d == ".OP") {
        if (args.empty()) {
            error(".OP expects a slot number");
            return;
        }
        int64_t slot;
        if (!constArg(args[0], slot, "slot"))
            return;
        if (slot < 0 || slot >= kOpcodeSlots) {
            error("opcode slot " + std::to_string(slot) + " does not exist");
            return;
        }
        // With the slot number gone, the remaining operands have the form encodeSlot() expects
        // from a named instruction.
        args.erase(args.begin());
        encodeSlot(int(slot), args);
        return;
    }
    error("unknown directive " + d);
}

void Assembler::instruction(const std::string& name, std::vector<std::vector<Tok>>& args) {
    int slot = -1;
    // The lexer keeps "name.N" as one token, so the slot number is cut off here.
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        std::string base = name.substr(0, dot), num = name.substr(dot + 1);
        bool digits = !num.empty() && std::all_of(num.begin(), num.end(),
                                                  [](char c) { return std::isdigit((unsigned char)c); });
        if (!digits) {
            error("unknown instruction '" + name + "'");
            return;
        }
        // digits only: a failed parse can only be a number past any slot
        int n = 0;
        bool inRange = std::from_chars(num.data(), num.data() + num.size(), n).ec == std::errc();
        // The number must belong to the name, which catches a slot mistyped or copied from another
        // instruction. The bounds are tested first, so opcodeAt() is not asked for a slot that
        // does not exist.
        if (!inRange || n >= kOpcodeSlots || upper(opcodeAt(n).name) != upper(base)) {
            error("slot " + num + " is not '" + base + "'");
            return;
        }
        slot = n;
    } else {
        slot = opcodeByName(name);
        if (slot == -2) {
            error("'" + name + "' names several slots; write " + name + ".N");
            return;
        }
        if (slot < 0) {
            error("unknown instruction '" + name + "'");
            return;
        }
    }
    encodeSlot(slot, args);
}

void Assembler::encodeSlot(int slot, std::vector<std::vector<Tok>>& args) {
    const OpcodeInfo& op = opcodeAt(slot);
    // Slots below 256 take one byte. Slot 259 is 0x103 and becomes the bytes 03 01. Slot 262 is
    // 0x106, and since 6 is above 5 it has no encoding here.
    if (slot < 256)
        emit8(uint8_t(slot));
    else if ((slot & 0xFF) <= 5) {
        // the escape form: slot low byte (an escape opcode), then high byte
        emit8(uint8_t(slot & 0xFF));
        emit8(uint8_t(slot >> 8));
    } else {
        error("slot " + std::to_string(slot) + " cannot be encoded; write it with .byte");
        return;
    }
    std::string sig = op.signature;
    // A trailing '*' stands for further operands and is not counted: two letters and '*' take two
    // operands or more, two letters alone take exactly two.
    bool rest = !sig.empty() && sig.back() == '*';
    if (rest)
        sig.pop_back();
    if (args.size() < sig.size() || (!rest && args.size() > sig.size())) {
        error(std::string(op.name) + " takes " + std::to_string(sig.size()) +
              (rest ? " or more" : "") + " operand" + (sig.size() == 1 && !rest ? "" : "s") +
              " (\"" + op.signature + "\"), not " + std::to_string(args.size()));
        return;
    }
    for (size_t a = 0; a < args.size(); ++a) {
        char letter = a < sig.size() ? sig[a] : '*';
        // A copy, because a leading "byte" or "word" may be removed from it below.
        std::vector<Tok> arg = args[a];
        Fit fit = Fit::Word;
        Ctx ctx = Ctx::Data;
        std::string what = std::string(op.name) + " operand " + std::to_string(a + 1);
        // The signature letter settles both the width of the field and the order in which a bare
        // name is looked up. Letters without a case of their own are handled like the further
        // operands after '*'.
        switch (letter) {
        case 'n': case 'f': case 'k': case 'b': fit = Fit::Byte; ctx = Ctx::Data; break;
        case 't': case 'v': ctx = Ctx::Var; break;
        case 's': ctx = Ctx::Symbol; break;
        case 'c': ctx = Ctx::Const; break;
        case 'j': ctx = Ctx::Jump; break;
        case 'i': fit = Fit::Int16; break;
        case 'w': ctx = Ctx::Data; break;
        default: {
            // further operands: words unless written "byte X"
            ctx = Ctx::Extra;
            // At least two tokens are required, so an operand that is just the word "byte" remains
            // an ordinary name.
            if (arg.size() >= 2 && arg[0].kind == Tok::Ident) {
                std::string w = upper(arg[0].text);
                if (w == "BYTE" || w == "WORD") {
                    fit = w == "BYTE" ? Fit::Byte : Fit::Word;
                    arg.erase(arg.begin());
                }
            }
        }
        }
        emitOperand(arg, fit, ctx, what);
    }
}

// ------------------------------------------------------------------ end

bool Assembler::resolve(const Expr& e, Ctx ctx, int64_t& out, const std::string& what) {
    int64_t v = 0;
    for (const Term& t : e.terms) {
        int64_t tv = 0;
        switch (t.kind) {
        case Term::Num: tv = t.num; break;
        // Pool offsets are shifted by the origin here and not while parsing, so a later
        // .POOL_ORIGIN still affects strings used before it.
        case Term::Pool: tv = t.num + origin_.value_or(0); break;
        case Term::Sym: {
            auto it = symByKey_.find(upper(t.name));
            if (it == symByKey_.end()) {
                error(e.line, "unknown symbol '" + t.name + "'");
                return false;
            }
            // Right only after assignSymbolIndexes() has run; before that the index is still 0.
            tv = syms_[it->second].index;
            break;
        }
        case Term::Name: {
            std::string key = upper(t.name);
            auto lab = labels_.find(key);
            auto con = namedConsts_.find(key);
            auto sym = symByKey_.find(key);
            bool haveLab = lab != labels_.end(), haveCon = con != namedConsts_.end(),
                 haveSym = sym != symByKey_.end();
            int64_t labV = haveLab ? lab->second.offset : 0;
            int64_t conV = haveCon ? con->second + origin_.value_or(0) : 0;
            int64_t symV = haveSym ? syms_[sym->second].index : 0;
            bool found = true;
            // The order decides whenever a name exists more than once, which is normal: a
            // non-static .PROC creates a label and a symbol of the same name. Data then yields the
            // label's offset, while Symbol and Extra yield the symbol's index.
            switch (ctx) {
            case Ctx::Jump:
                if (haveLab) tv = labV;
                else if (haveCon) tv = conV;
                else found = false;
                break;
            case Ctx::Symbol:
            case Ctx::Var:
                if (haveSym) tv = symV;
                else found = false;
                break;
            case Ctx::Const:
                if (haveCon) tv = conV;
                else found = false;
                break;
            case Ctx::Data:
                if (haveLab) tv = labV;
                else if (haveCon) tv = conV;
                else if (haveSym) tv = symV;
                else found = false;
                break;
            case Ctx::Extra:
                if (haveSym) tv = symV;
                else if (haveLab) tv = labV;
                else if (haveCon) tv = conV;
                else found = false;
                break;
            }
            if (!found) {
                const char* kind = ctx == Ctx::Jump     ? "label"
                                   : ctx == Ctx::Symbol ? "symbol"
                                   : ctx == Ctx::Var    ? "variable"
                                   : ctx == Ctx::Const  ? "constant"
                                                        : "name";
                error(e.line, std::string("unknown ") + kind + " '" + t.name + "' in " + what);
                return false;
            }
            break;
        }
        }
        // The same left-to-right fold as Expr::constant(), so an expression has the same value
        // whether it was settled while parsing or at the end.
        v = Expr::apply(v, t.op, tv);
    }
    out = v;
    return true;
}

// A value known only once the layout is, checked against the field it goes
// into; fitWhat names the field in the range message when it differs.
bool Assembler::finalValue(const Expr& e, Ctx ctx, Fit fit, int line, const std::string& what,
                           int64_t& out, const char* fitWhat) {
    if (!resolve(e, ctx, out, what))
        return false;
    if (!checkFits(fit, out)) {
        fitError(fit, out, line, fitWhat ? std::string(fitWhat) : what);
        return false;
    }
    return true;
}

void Assembler::assignSymbolIndexes() {
    // Symbol 1 is always rc, bound to slot 1; a default keyset is symbol 3
    // (the slot the window activates at start); the rest fill from 2 upward.
    std::map<int, size_t> used; // index -> syms_ position
    SymDecl rc;
    rc.name = "RC";
    rc.kind = kKindVariable;
    rc.binding = 1;
    rc.value = numExpr(1, 0);
    rc.index = 1;
    // Declaring rc is refused because its row is built here. The early return leaves the other
    // indexes at 0, which has no effect on output since the recorded error drops the image.
    if (symByKey_.count("RC")) {
        error(syms_[symByKey_["RC"]].line, "rc is predefined as symbol 1");
        return;
    }
    syms_.insert(syms_.begin(), rc);
    // Inserting at the front moved the declared symbols up by one, so the stored positions must
    // follow. RC is added afterwards; otherwise its own position would be shifted too.
    for (auto& [k, v] : symByKey_)
        ++v;
    symByKey_["RC"] = 0;
    used[1] = 0;
    int defaults = 0;
    for (size_t i = 1; i < syms_.size(); ++i) {
        SymDecl& s = syms_[i];
        if (s.isDefaultKeyset) {
            if (++defaults > 1) {
                error(s.line, "only one keyset can be the default");
                continue;
            }
            if (s.explicitIndex >= 0 && s.explicitIndex != 3) {
                error(s.line, "the default keyset is symbol 3");
                continue;
            }
            // Turned into an explicit index before the next loop, so that another symbol with
            // index=3 is reported as a clash.
            s.explicitIndex = 3;
        }
    }
    for (size_t i = 1; i < syms_.size(); ++i) {
        SymDecl& s = syms_[i];
        if (s.explicitIndex < 0)
            continue;
        // The symbol declared first keeps the number. The other one still gets a free index in the
        // last loop, which keeps the table consistent for the remaining checks.
        if (used.count(s.explicitIndex)) {
            error(s.line, "symbol index " + std::to_string(s.explicitIndex) + " is already taken" +
                              (s.explicitIndex == 1 ? " by rc" : ""));
            continue;
        }
        s.index = s.explicitIndex;
        used[s.index] = i;
    }
    // Free numbers go out in order of declaration. For A, B, a default keyset K and C, K already
    // holds 3, so A gets 2, B gets 4 and C gets 5.
    int next = 2;
    for (size_t i = 1; i < syms_.size(); ++i) {
        SymDecl& s = syms_[i];
        if (s.index)
            continue;
        while (used.count(next))
            ++next;
        s.index = next;
        used[next] = i;
    }
}

void Assembler::finish() {
    // An open handler is left to the keyset check below, since a handler has no .endproc that
    // could be missing.
    if (proc_.open && !proc_.handler) {
        error(proc_.line, "procedure " + proc_.name + " has no .endproc");
        closeProc();
    }
    if (ks_.open) {
        error(ks_.line, "keyset " + ks_.name + " has no .endkeyset");
        closeKeysetGroup();
    }
    assignSymbolIndexes();
    int maxIndex = 1;
    for (auto& s : syms_)
        maxIndex = std::max(maxIndex, s.index);
    // One more than the highest index, because entry 0 counts too. If the sole declared symbol has
    // index=10, the count is 11 and entries 2 to 9 are holes.
    uint32_t count = uint32_t(maxIndex) + 1;
    bool holes = false;
    {
        std::vector<bool> seen(count);
        for (auto& s : syms_)
            seen[s.index] = true;
        for (uint32_t i = 1; i < count; ++i)
            holes |= !seen[i];
    }
    // The empty text joins the pool when there are holes that need a name. Like the symbol names
    // below it has to be added before the positions are computed.
    uint32_t emptyName = holes ? intern("") : 0;
    std::vector<uint32_t> nameOff(syms_.size());
    for (size_t i = 0; i < syms_.size(); ++i)
        nameOff[i] = intern(syms_[i].name);

    // From here on neither code_ nor pool_ may grow, as each position builds on the sizes before
    // it. With 20 bytes of code, 30 of pool, 3 table rows and 1 command, the pool starts at 208,
    // the symbols at 238, the hash entries at 256, and the total is 262.
    uint32_t poolPos = kHeaderSize + uint32_t(code_.size());
    uint32_t symPos = poolPos + uint32_t(pool_.size());
    uint32_t hashPos = symPos + count * kSymbolEntrySize;
    uint32_t total = hashPos + uint32_t(commands_.size()) * kCommandEntrySize;
    uint32_t origin = uint32_t(origin_.value_or(0));
    // Returns before anything is written, since offsets beyond 65,535 would be cut to 16 bits in
    // the image.
    if (total > 0xFFFF) {
        error(0, "image of " + std::to_string(total) + " bytes is larger than 65,535 bytes");
        return;
    }
    if (pool_.size() + origin > 0xFFFF)
        error(0, "constant offsets pass 65,535 with this pool origin");

    // Must come before code_ is copied into the image, because it patches code_ itself.
    for (Fixup& f : fixups_) {
        int64_t v;
        if (!finalValue(f.expr, f.ctx, f.fit, f.expr.line, f.what, v))
            continue;
        putField(code_, f.pos, fitWidth(f.fit), v);
    }

    // Zero-filled, so that header fields, hash heads and table bytes not written below read as 0.
    std::vector<uint8_t> img(total, 0);
    auto put16 = [&](uint32_t at, int64_t v) { putField(img, at, 2, v); };
    put16(kOffPoolPosition, poolPos);
    put16(kOffPoolOrigin, origin);
    put16(kOffVersion, version_.value_or(kVersion));
    put16(kOffSymbolTable, symPos);
    put16(kOffSymbolCount, count);
    // Written over the defaults after the fixed fields. Names here are looked up as data, so a
    // procedure's name gives the offset of its label.
    for (auto& [off, h] : entries_) {
        int64_t v;
        if (!finalValue(h.expr, Ctx::Data, Fit::Word, h.line, "header entry", v))
            continue;
        put16(uint32_t(off), v);
    }
    std::copy(code_.begin(), code_.end(), img.begin() + kHeaderSize);
    std::copy(pool_.begin(), pool_.end(), img.begin() + poolPos);

    // symbol table: entry 0 and holes are zero kind with an empty name
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t at = symPos + i * kSymbolEntrySize;
        // Declared symbols overwrite this below, so it lasts in the holes. Entry 0 is not visited
        // and keeps its zeros.
        put16(at + 4, emptyName + origin);
    }
    res_.symbols.clear();
    for (size_t i = 0; i < syms_.size(); ++i) {
        SymDecl& s = syms_[i];
        int64_t v;
        if (!finalValue(s.value, s.valueCtx, Fit::Word, s.line, "symbol " + s.name, v))
            continue;
        uint32_t at = symPos + uint32_t(s.index) * kSymbolEntrySize;
        img[at] = s.kind;
        img[at + 1] = s.binding;
        put16(at + 2, v);
        put16(at + 4, nameOff[i] + origin);
        res_.symbols.push_back({uint16_t(s.index), s.kind, s.binding, uint16_t(v),
                                uint16_t(nameOff[i] + origin), s.name});
    }
    std::sort(res_.symbols.begin(), res_.symbols.end(),
              [](const MapSymbol& a, const MapSymbol& b) { return a.index < b.index; });

    // command hash: chains in declaration order
    std::vector<uint32_t> tail(kHashBuckets, 0);
    for (size_t i = 0; i < commands_.size(); ++i) {
        CommandDecl& c = commands_[i];
        uint32_t at = hashPos + uint32_t(i) * kCommandEntrySize;
        uint16_t sum = 0;
        for (unsigned char ch : c.name)
            sum = uint16_t(sum + ch);
        // The bucket is the sum of the name's bytes modulo 79. "AB" gives 65 + 66 = 131 and 131 %
        // 79 = 52, so its head is at 6 + 2 * 52 = 110. "BA" has the same sum and joins the same
        // chain.
        int bucket = sum % kHashBuckets;
        int64_t codeOff;
        if (!finalValue(c.code, Ctx::Jump, Fit::Word, c.line, "command " + c.name, codeOff))
            continue;
        put16(at + 2, interned_[c.name] + origin);
        put16(at + 4, codeOff);
        // 0 can mark an empty chain because no entry can lie inside the header. The first entry of
        // a bucket goes into its head; a later one goes into the next field, which is the first
        // word of the entry before it.
        if (tail[bucket] == 0)
            put16(kOffHashHeads + 2 * bucket, at);
        else
            put16(tail[bucket], at);
        tail[bucket] = at;
        res_.commands.push_back({c.name, uint16_t(at), uint16_t(codeOff), uint16_t(bucket)});
    }

    // Comes after the other header writes, so a forced value replaces whatever was computed for
    // that field.
    for (ForcedWord& f : forced_) {
        int64_t v;
        Fit fit = f.width == 1 ? Fit::Byte : Fit::Word;
        if (!finalValue(f.value, Ctx::Data, fit, f.value.line, "forced header word", v,
                        "forced header value"))
            continue;
        putField(img, size_t(f.offset), f.width, v);
    }
    // Cuts the finished image and does not lengthen it. The offsets in the header and in the
    // result still describe the full layout.
    if (truncate_ && *truncate_ < int64_t(img.size()))
        img.resize(size_t(*truncate_));

    for (auto& key : labelOrder_)
        res_.labels.push_back({labels_[key].name, uint16_t(labels_[key].offset)});
    // The listed offsets contain the pool origin, matching the values that operands in the image
    // hold.
    for (auto& [off, text] : poolList_)
        res_.constants.push_back({uint16_t(off + origin), text});
    res_.poolPosition = uint16_t(poolPos);
    res_.poolOrigin = uint16_t(origin);
    res_.symbolTable = uint16_t(symPos);
    res_.symbolCount = uint16_t(count);
    res_.image = std::move(img);
}

Result Assembler::run(std::string_view source) {
    size_t pos = 0;
    // "<=" lets the last line be read when no newline ends it, and an empty source counts as one
    // empty line.
    while (pos <= source.size()) {
        size_t nl = source.find('\n', pos);
        std::string_view line =
            source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++line_;
        std::vector<Tok> toks;
        std::string err;
        // After a lexer error the whole line is skipped, labels included, so a reference to such a
        // label is reported as well.
        if (!tokenize(line, toks, err))
            error(err);
        else if (!toks.empty())
            statement(toks);
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
    }
    line_ = 0;
    finish();
    // Errors from finish() were appended after those from parsing; sorting puts them back into
    // source order. The stable sort keeps errors of one line in the order they were found.
    std::stable_sort(res_.errors.begin(), res_.errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    // One error is enough to drop the image. The labels, symbols and other lists gathered so far
    // stay in the result.
    res_.ok = res_.errors.empty();
    if (!res_.ok)
        res_.image.clear();
    // Moves the result out, so the assembler is spent afterwards.
    return std::move(res_);
}

bool sameName(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

} // namespace

// ------------------------------------------------------------ interface

int Result::label(std::string_view name) const {
    // Compared without regard to case, as in the source. The result is an image offset, or -1 when
    // there is no such label.
    for (auto& l : labels)
        if (sameName(l.name, name))
            return l.offset;
    return -1;
}

int Result::symbolIndex(std::string_view name) const {
    const MapSymbol* s = symbol(name);
    return s ? s->index : -1;
}

const MapSymbol* Result::symbol(std::string_view name) const {
    // The pointer leads into this Result's own list, so it must not outlive the Result or be kept
    // across changes to symbols.
    for (auto& s : symbols)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

int Result::constant(std::string_view text) const {
    // Unlike names, texts must match exactly, case included. The offset returned contains the pool
    // origin.
    for (auto& c : constants)
        if (c.text == text)
            return c.offset;
    return -1;
}

std::string Result::errorText() const {
    std::string out;
    for (auto& e : errors)
        out += "line " + std::to_string(e.line) + ": " + e.message + "\n";
    return out;
}

namespace {
std::string hex4(unsigned v) {
    char b[8];
    // The mask keeps the output at four digits, so with the prefix and the terminator 7 of the 8
    // bytes are used.
    std::snprintf(b, sizeof b, "0x%04x", v & 0xFFFF);
    return b;
}
std::string quoted(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        // Quotes and backslashes are escaped so that the text reads back as a string of the source
        // language.
        if (c == '"' || c == '\\')
            r += '\\', r += char(c);
        else if (c < 32 || c > 126) {
            char b[8];
            // Two digits are written even for small values. readEscaped() stops after two, so a
            // hex digit that follows in the text is not drawn into the escape.
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        } else
            r += char(c);
    }
    return r + "\"";
}
} // namespace

std::string Result::mapText() const {
    std::ostringstream o;
    // This is the size after .TRUNCATE, and 0 when errors dropped the image.
    o << "image " << image.size() << " bytes\n";
    o << "pool position " << hex4(poolPosition) << " origin " << hex4(poolOrigin) << "\n";
    o << "symbols at " << hex4(symbolTable) << " count " << symbolCount << "\n";
    for (auto& l : labels)
        o << "label   " << hex4(l.offset) << "  " << l.name << "\n";
    for (auto& s : symbols)
        o << "symbol  " << s.index << "  kind " << int(s.kind) << "  binding " << int(s.binding)
          << "  value " << hex4(s.value) << "  name " << hex4(s.nameOffset) << "  " << s.name
          << "\n";
    for (auto& c : commands)
        o << "command " << hex4(c.entry) << "  bucket " << c.bucket << "  code " << hex4(c.code)
          << "  " << c.name << "\n";
    for (auto& c : constants)
        o << "const   " << hex4(c.offset) << "  " << quoted(c.text) << "\n";
    return o.str();
}

Result assemble(std::string_view source) {
    Assembler a;
    return a.run(source);
}

Result assembleFile(const std::string& path) {
    // Opened in binary mode so that the bytes arrive unchanged; run() removes the '\r' of CRLF
    // line ends itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Result r;
        r.errors.push_back({0, "cannot read " + path});
        return r;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return assemble(ss.str());
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the stream is tested flushes the buffer, so a write that fails only at that
    // point still makes the function return false.
    out.close();
    return bool(out);
}

} // namespace kxasm
