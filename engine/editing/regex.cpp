/* Regular expressions (see regex.h). A compile runs the parser twice: a
 * sizing pass that only counts bytes (its code position is the instance's
 * dummy node), then an emitting pass into one block of the exact size.
 * A node is its opcode, the distance to the next node (16 bits, high byte
 * first, 0 = none; LOOP_BACK counts backwards) and its operand. */
#include "engine/editing/regex.h"
#include <string.h>
#include "engine/store/store.h"
#include "arvos.h"

namespace {

// Group n has two opcodes of its own, GROUP_OPEN + n and GROUP_CLOSE + n. With n from 1 to 9 they
// take 21 to 29 and 31 to 39, so the ranges below 30 and 40 are full: raising REGEXP_GROUPS means
// renumbering GROUP_CLOSE and FUNC_HEAD.
enum Op : uint8_t {
  PROGRAM_END = 0, BUF_START = 1, BUF_END = 2, ANY_CHAR = 3, IN_SET = 4, NOT_IN_SET = 5,
  ALTERNATIVE = 6, LOOP_BACK = 7, LITERAL = 8, EMPTY = 9, REPEAT0 = 10, REPEAT1 = 11,
  NUL_CHAR = 12, BLANKS = 13, LETTER = 14, ALNUM = 15, DIGIT = 16, HEXDIGIT = 17, IDENT = 18,
  OPT_BLANKS = 19, GROUP_OPEN = 20, GROUP_CLOSE = 30, FUNC_HEAD = 40
};

// What a parsed part reports to its caller. HASWIDTH: it cannot match the empty string. SIMPLE:
// one node that takes exactly one character, so REPEAT0 or REPEAT1 can run over it in a plain
// loop. SPSTART: it begins with a '*' or '?' item. WORST promises nothing.
enum { HASWIDTH = 1, SIMPLE = 2, SPSTART = 4, WORST = 0 };
// A run of literal text stops at these characters. Each of them needs a case of its own in atom(),
// or the default case would meet an empty run.
const char kMeta[] = "^$.[()|?+*\\:";
/* The matcher recurses for every alternative, group and pass through a
 * repeated complex item. It may use the searching thread's stack but for a
 * margin (the interpreter thread has 96 KB plus the layer's room); deeper
 * searches end as no match. Without word of the stack's size it keeps to
 * a fixed budget. */
const uintptr_t kStackMargin = 64 * 1024, kDefaultBudget = 160 * 1024;

uintptr_t stackBudget() {
  uintptr_t left = arvos_stackLeft();
  return left > 2 * kStackMargin ? left - kStackMargin : kDefaultBudget;
}

inline bool isRepeat(char c) { return c == '*' || c == '+' || c == '?'; }
inline uint8_t up(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }
inline bool isLetter(uint8_t c) { return up(c) >= 'A' && up(c) <= 'Z'; }
inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool isHex(uint8_t c) { return isDigit(c) || (up(c) >= 'A' && up(c) <= 'F'); }
inline bool isIdentStart(uint8_t c) { return isLetter(c) || c == '$' || c == '_'; }
inline bool isIdent(uint8_t c) { return isIdentStart(c) || isDigit(c); }
inline bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

inline uint8_t opOf(const uint8_t *p) { return p[0]; }
inline uint8_t *operand(uint8_t *p) { return p + 3; }
inline const uint8_t *operand(const uint8_t *p) { return p + 3; }

// The distance is high byte first, so bytes 1 and 44 mean 300. Distance 0 ends a chain, which is
// how tail() finds the node that still has to be linked.
const uint8_t *nextNode(const uint8_t *p) {
  int off = (p[1] << 8) | p[2];
  if (!off) return nullptr;
  return opOf(p) == LOOP_BACK ? p - off : p + off;
}

void fail(const char *message) { rrprintf("%s\r\n", message); }

/* ---- the compiler ---- */

struct Compiler {
  RegexpState &rs;
  // The code position alone tells the passes apart: node() and byte() leave it on the dummy while
  // sizing and move it on while emitting.
  bool sizing() const { return rs.codePos == &rs.dummy; }
  const char *&parse() { return rs.parsePos; }

  // While sizing this returns the dummy's address, which is not null, so the parsing methods can
  // use nullptr for failure in both passes.
  uint8_t *node(uint8_t op) {
    uint8_t *r = rs.codePos;
    if (sizing()) {
      rs.programSize += 3;
      return r;
    }
    r[0] = op;
    r[1] = r[2] = 0;
    rs.codePos = r + 3;
    return r;
  }
  void byte(uint8_t b) {
    if (sizing()) rs.programSize++;
    else *rs.codePos++ = b;
  }
  /* Inserts a node before opnd (moving the operand up). */
  void insert(uint8_t op, uint8_t *opnd) {
    // Both passes must count the same bytes for the same input, as the block is allocated from the
    // sizing pass's count.
    if (sizing()) {
      rs.programSize += 3;
      return;
    }
    // The item must be the last thing emitted, since everything from opnd to the code position
    // moves. Links inside it stay right because they are distances between nodes that move
    // together. branch() links the item to its predecessor only afterwards.
    memmove(opnd + 3, opnd, (size_t)(rs.codePos - opnd));
    rs.codePos += 3;
    opnd[0] = op;
    opnd[1] = opnd[2] = 0;
  }
  /* Points the last node of the chain at p to val. */
  void tail(uint8_t *p, const uint8_t *val) {
    if (sizing() || p == &rs.dummy) return;
    uint8_t *scan = p;
    for (;;) {
      uint8_t *n = const_cast<uint8_t *>(nextNode(scan));
      if (!n) break;
      scan = n;
    }
    // A loop points to an earlier node, so its distance is taken the other way round to stay
    // positive; nextNode() subtracts it again.
    int off = opOf(scan) == LOOP_BACK ? (int)(scan - val) : (int)(val - scan);
    scan[1] = (uint8_t)(off >> 8);
    scan[2] = (uint8_t)off;
  }
  // Extends the chain inside an alternative instead of the chain of alternatives. Other nodes are
  // passed over, so expression() can call it for each node of its chain.
  void opTail(uint8_t *p, const uint8_t *val) {
    if (sizing() || !p || p == &rs.dummy || opOf(p) != ALTERNATIVE) return;
    tail(operand(p), val);
  }

  /* One escape's value after the backslash; -1 when refused (logged). */
  int escape() {
    const char *&p = parse();
    uint8_t c = (uint8_t)*p;
    if (!c) {
      fail("trailing \\");
      return -1;
    }
    // Only now is it known that the text has not ended, so the parse position cannot step over the
    // terminator.
    p++;
    // The letter's case does not matter: \n and \N both give 10. A character without a meaning of
    // its own stands for itself as typed, so \. is a plain dot.
    switch (up(c)) {
      case 'B': return 8;
      case 'F': return 12;
      case 'N': return 10;
      case 'R': return 13;
      case 'T': return 9;
      case 'Z': return 0;
      case 'X':
        // If the first digit is missing the second is not looked at, so a \x at the very end does
        // not read past the terminator.
        if (!isHex((uint8_t)p[0]) || !isHex((uint8_t)p[1])) {
          fail("invalid \\x");
          return -1;
        } else {
          auto h = [](uint8_t d) { return isDigit(d) ? d - '0' : up(d) - 'A' + 10; };
          // For \x4a this is 4 * 16 + 10 = 74.
          int v = h((uint8_t)p[0]) * 16 + h((uint8_t)p[1]);
          p += 2;
          return v;
        }
      default: return c;
    }
  }

  /* One member of a class, plain or escaped; -1 when refused (an escape
   * may not give NUL inside a class). */
  int classMember() {
    const char *&p = parse();
    if (*p != '\\') return (uint8_t)*p++;
    p++;
    int v = escape();
    // The member list is stored as a NUL-terminated string, so a zero member would cut it short.
    if (v == 0) {
      fail("invalid [] range");
      return -1;
    }
    return v;
  }

  // Parses alternatives separated by '|', either the whole expression or the inside of a group.
  // The result has width only if each alternative has it, and SPSTART if one of them does. A
  // failure comes back as nullptr through all levels.
  uint8_t *expression(bool paren, int *flagp) {
    *flagp = HASWIDTH;
    uint8_t *ret = nullptr;
    int group = 0;
    if (paren) {
      // Counting starts at 1 because group 0 is the whole match, which leaves nine pairs of
      // parentheses.
      if (rs.groupCount >= REGEXP_GROUPS) {
        fail("too many ()");
        return nullptr;
      }
      group = rs.groupCount++;
      ret = node((uint8_t)(GROUP_OPEN + group));
    }
    int flags;
    uint8_t *br = branch(&flags);
    if (!br) return nullptr;
    // In a group the opening node heads the chain, so the later tail() calls append alternatives
    // and the end node behind it.
    if (ret) tail(ret, br);
    else ret = br;
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
    while (*parse() == '|') {
      parse()++;
      br = branch(&flags);
      if (!br) return nullptr;
      tail(ret, br);
      if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
      *flagp |= flags & SPSTART;
    }
    uint8_t *ender = node(paren ? (uint8_t)(GROUP_CLOSE + group) : (uint8_t)PROGRAM_END);
    tail(ret, ender);
    // The chain now runs from alternative to alternative to the end node. The last item inside
    // each alternative must lead to the end node too, otherwise a match would run off the end of
    // its branch. For a|b, both literals get linked to it.
    if (!sizing())
      for (uint8_t *b = ret; b; b = const_cast<uint8_t *>(nextNode(b))) opTail(b, ender);
    if (paren) {
      if (*parse() != ')') {
        fail("unmatched ()");
        return nullptr;
      }
      parse()++;
    } else if (*parse() != '\0') {
      fail(*parse() == ')' ? "unmatched ()" : "junk on end");
      return nullptr;
    }
    return ret;
  }

  // Parses one alternative: items up to '|', ')' or the end, chained one after another. The first
  // item needs no link from the ALTERNATIVE node, as it lies directly behind it as its operand.
  uint8_t *branch(int *flagp) {
    *flagp = WORST;
    uint8_t *ret = node(ALTERNATIVE), *chain = nullptr;
    while (*parse() != '\0' && *parse() != '|' && *parse() != ')') {
      int flags;
      uint8_t *latest = piece(&flags);
      if (!latest) return nullptr;
      *flagp |= flags & HASWIDTH;
      // Only the first item decides whether the branch starts with a repetition.
      if (!chain) *flagp |= flags & SPSTART;
      else tail(chain, latest);
      chain = latest;
    }
    // An empty branch, as in a|, still needs a node behind the ALTERNATIVE for the matcher to
    // enter.
    if (!chain) node(EMPTY);
    return ret;
  }

  // Parses one atom and the repetition sign behind it, if there is one. Single-character items get
  // a compact REPEAT node; other items are rebuilt from ALTERNATIVE, LOOP_BACK and EMPTY nodes.
  uint8_t *piece(int *flagp) {
    int flags;
    uint8_t *ret = atom(&flags);
    if (!ret) return nullptr;
    char op = *parse();
    if (!isRepeat(op)) {
      *flagp = flags;
      return ret;
    }
    // Repeating something that can match nothing could loop without moving on in the text, so
    // (a*)* is refused. A '?' does not loop and is allowed.
    if (!(flags & HASWIDTH) && op != '?') {
      fail("*+ operand could be empty");
      return nullptr;
    }
    *flagp = op != '+' ? (WORST | SPSTART) : (WORST | HASWIDTH);
    if (op == '*' && (flags & SIMPLE)) {
      insert(REPEAT0, ret);
    } else if (op == '*') {  // a loop of alternatives around the item, and an empty way out
      insert(ALTERNATIVE, ret);
      // The item's chain ends in the LOOP_BACK, which the next line points back to the new
      // ALTERNATIVE. The second ALTERNATIVE leads to EMPTY and on to what follows. The order of
      // calls matters: each tail() extends the chain the one before it left.
      opTail(ret, node(LOOP_BACK));
      opTail(ret, ret);
      tail(ret, node(ALTERNATIVE));
      tail(ret, node(EMPTY));
    } else if (op == '+' && (flags & SIMPLE)) {
      insert(REPEAT1, ret);
    } else if (op == '+') {
      // The item comes first and is matched once. Behind it stands a choice: a LOOP_BACK to the
      // item, tried first, or an EMPTY that leads on.
      uint8_t *next = node(ALTERNATIVE);
      tail(ret, next);
      tail(node(LOOP_BACK), ret);
      tail(next, node(ALTERNATIVE));
      tail(ret, node(EMPTY));
    } else {  // '?'
      // Two alternatives, the item or nothing, both ending at the same EMPTY. That node also keeps
      // a following item that starts with an ALTERNATIVE from being taken for a third choice.
      insert(ALTERNATIVE, ret);
      tail(ret, node(ALTERNATIVE));
      uint8_t *next = node(EMPTY);
      tail(ret, next);
      opTail(ret, next);
    }
    parse()++;
    if (isRepeat(*parse())) {
      fail("nested *?+");
      return nullptr;
    }
    return ret;
  }

  uint8_t *atom(int *flagp) {
    *flagp = WORST;
    const char *&p = parse();
    uint8_t c = (uint8_t)*p++;
    uint8_t *ret;
    switch (c) {
      case '^': return node(BUF_START);
      case '$': return node(BUF_END);
      case '.':
        *flagp |= HASWIDTH | SIMPLE;
        return node(ANY_CHAR);
      case '[': {
        if (*p == '^') {
          ret = node(NOT_IN_SET);
          p++;
        } else {
          ret = node(IN_SET);
        }
        int last = -1;  // the member a range starts from
        // A ']' or '-' right after the opening (or after '^') is a member, so []a] holds ']' and
        // 'a'.
        if (*p == ']' || *p == '-') {
          last = (uint8_t)*p;
          byte((uint8_t)*p++);
        }
        while (*p && *p != ']') {
          if (*p == '-' && (p[1] == ']' || p[1] == '\0')) {  // a minus before the end is a member
            byte('-');
            last = '-';
            p++;
            continue;
          }
          bool range = *p == '-' && last >= 0;
          if (range) p++;
          int v = classMember();
          if (v < 0) return nullptr;
          if (!range) {
            byte((uint8_t)v);
            last = v;
            continue;
          }
          if (last > v) {
            fail("invalid [] range");
            return nullptr;
          }
          // The lower end was stored when it was read, so the range adds only what lies above it:
          // for [a-d] the 'a' is already there and b, c and d follow. As the upper end becomes the
          // new start, [a-c-e] gives a to e.
          for (int m = last + 1; m <= v; m++) byte((uint8_t)m);
          last = v;
        }
        byte(0);
        if (*p != ']') {
          fail("unmatched []");
          return nullptr;
        }
        p++;
        *flagp |= HASWIDTH | SIMPLE;
        return ret;
      }
      case '(': {
        int flags;
        ret = expression(true, &flags);
        if (!ret) return nullptr;
        *flagp |= flags & (HASWIDTH | SPSTART);
        return ret;
      }
      // branch() stops at these three, so reaching them here would be an error in the parser, not
      // in the expression.
      case '\0':
      case '|':
      case ')':
        fail("internal urp");
        return nullptr;
      case '?':
      case '+':
      case '*':
        fail("?+* follows nothing");
        return nullptr;
      case '\\': {
        int v = escape();
        if (v < 0) return nullptr;
        *flagp |= HASWIDTH | SIMPLE;
        // A NUL cannot be a LITERAL, whose text ends at the first NUL; it has its own opcode.
        if (v == 0) return node(NUL_CHAR);
        ret = node(LITERAL);
        byte((uint8_t)v);
        byte(0);
        return ret;
      }
      case ':': {
        uint8_t k = up((uint8_t)*p);
        if (!k) {
          fail("trailing ':'");
          return nullptr;
        }
        p++;
        // The letter may be in either case. Items that take a variable number of characters (C, F,
        // W) are not SIMPLE, so repeating them uses the general loop.
        switch (k) {
          case 'A': *flagp |= HASWIDTH | SIMPLE; return node(LETTER);
          case 'C': *flagp |= HASWIDTH; return node(IDENT);
          case 'D': *flagp |= HASWIDTH | SIMPLE; return node(DIGIT);
          case 'F': *flagp |= HASWIDTH; return node(FUNC_HEAD);
          case 'N': *flagp |= HASWIDTH | SIMPLE; return node(ALNUM);
          // It may take nothing, so it reports no width: :o* and :o+ are refused, :o? is not.
          case 'O': return node(OPT_BLANKS);
          case 'W': *flagp |= HASWIDTH; return node(BLANKS);
          case 'X': *flagp |= HASWIDTH | SIMPLE; return node(HEXDIGIT);
          default: fail("invalid ':' parameter"); return nullptr;
        }
      }
      default: {
        p--;
        // Takes the longest run of ordinary characters into one node. In abc+ the run is cut to
        // "ab", and the next call makes a one-character literal of "c" for the repetition to apply
        // to.
        size_t len = strcspn(p, kMeta);
        if (len == 0) {
          fail("internal disaster");
          return nullptr;
        }
        // before a repetition sign the last character stands alone
        if (len > 1 && isRepeat(p[len])) len--;
        *flagp |= HASWIDTH;
        if (len == 1) *flagp |= SIMPLE;
        ret = node(LITERAL);
        for (size_t i = 0; i < len; i++) byte((uint8_t)*p++);
        byte(0);
        return ret;
      }
    }
  }
};

/* ---- the matcher ---- */

struct Matcher {
  RegexpState &rs;
  uintptr_t stackTop;  // an address near the top of the search's stack
  uintptr_t budget;    // how far below it the matcher may go
  // Once set it stays set for the whole search: run() gives up at each level and rxexec() tries no
  // further starts.
  bool tooDeep = false;

  // Tests one character against a one-character node. The caller must have checked that the
  // position is before the buffer's end.
  bool classMatch(uint8_t op, const uint8_t *opnd, uint8_t c) {
    switch (op) {
      case ANY_CHAR: return true;
      case LITERAL: return c == opnd[0];
      case IN_SET: return strchr((const char *)opnd, c) != nullptr;  // NUL is in every list
      // The list's terminator counts here as well, so a NUL in the text does not match a negated
      // class.
      case NOT_IN_SET: return strchr((const char *)opnd, c) == nullptr;
      case NUL_CHAR: return c == 0;
      case LETTER: return isLetter(c);
      case ALNUM: return isLetter(c) || isDigit(c);
      case DIGIT: return isDigit(c);
      case HEXDIGIT: return isHex(c);
      default: return false;
    }
  }

  // Takes as many characters as the node accepts and returns their number, leaving the position
  // behind them. run() then gives them back one by one.
  int32_t repeat(const uint8_t *p) {
    const char *s = rs.inputPos;
    uint8_t op = opOf(p);
    switch (op) {
      case ANY_CHAR: case LITERAL: case IN_SET: case NOT_IN_SET: case NUL_CHAR: case LETTER:
      case ALNUM: case DIGIT: case HEXDIGIT:
        while (s < rs.bufEnd && classMatch(op, operand(p), (uint8_t)*s)) s++;
        break;
      default:
        fail("internal foulup");
        return 0;
    }
    int32_t n = (int32_t)(s - rs.inputPos);
    rs.inputPos = s;
    return n;
  }

  /* The head of a function definition, judged on the whole line: it must
   * begin the line (after blanks), so the match starts no later than it. */
  bool funcHead() {
    const char *s = rs.bufStart, *end = rs.bufEnd;
    while (s < end && isBlank((uint8_t)*s)) s++;
    // An attempt that starts behind the name's first character fails; one that starts in the
    // blanks before it, or at the name itself, may go on.
    if (s >= end || !isIdentStart((uint8_t)*s) || rs.inputPos > s) return false;
    const char *word = s;
    const char *w = s;
    while (w < end && isIdent((uint8_t)*w)) w++;
    size_t wordLen = (size_t)(w - word);
    // The first of '(', '=' and '/' decides. An assignment or a comment before the parenthesis
    // rules the line out.
    const char *q = s;
    while (q < end && *q != '(' && *q != '=' && *q != '/') q++;
    if (q >= end || *q != '(') return false;
    static const char *const keywords[] = {"if", "for", "while", "return", "switch", "else", "case"};
    // The whole word is compared, so "if (x)" is refused while "iffy(x)" is not.
    uint8_t after = w < end ? (uint8_t)*w : 0;
    if (after == ' ' || after == '\t' || after == '(')
      for (const char *k : keywords)
        if (strlen(k) == wordLen && memcmp(k, word, wordLen) == 0) return false;
    int level = 1;
    const char *r = q + 1;
    for (; r < end; r++) {
      // A semicolon before any comment marks a statement or a declaration.
      if (*r == ';') return false;
      if (*r == '/' && r + 1 < end && (r[1] == '/' || r[1] == '*')) break;
      if (*r == '(') level++;
      else if (*r == ')' && --level == 0) {
        const char *t = r + 1;
        while (t < end && isBlank((uint8_t)*t)) t++;
        // What follows the closing parenthesis must not continue an expression: "f(a) {" passes,
        // "f(a) + 1" does not. A parameter list still open at the end of the line passes.
        if (t < end && strchr("();-+*[,.=?", *t)) return false;
      }
    }
    // The match takes the text up to the opening parenthesis but not the parenthesis itself.
    rs.inputPos = q;
    return true;
  }

  // Every recursion of the matcher comes through here, so this is the one place where the depth is
  // checked. The address of a local shows how far the stack has grown down from the search's
  // start.
  bool match(const uint8_t *scan) {
    char here;
    intptr_t used = (intptr_t)stackTop - (intptr_t)(uintptr_t)&here;
    if (used > (intptr_t)budget) {
      tooDeep = true;
      return false;
    }
    return run(scan);
  }

  // Follows the chain of nodes in a loop and recurses only where it may have to come back: for
  // choices, repetitions and groups. On failure the text position is left where it was; whoever
  // tries another way must restore it.
  bool run(const uint8_t *scan) {
    while (scan) {
      if (tooDeep) return false;
      const uint8_t *next = nextNode(scan);
      uint8_t op = opOf(scan);
      const char *&in = rs.inputPos;
      switch (op) {
        case PROGRAM_END: return true;
        case BUF_START: if (in != rs.bufStart) return false; break;
        case BUF_END: if (in != rs.bufEnd) return false; break;
        case EMPTY: case LOOP_BACK: break;
        case LITERAL: {
          const char *lit = (const char *)operand(scan);
          size_t len = strlen(lit);
          // The length is checked first so that the comparison does not read past the buffer.
          if ((size_t)(rs.bufEnd - in) < len || memcmp(in, lit, len) != 0) return false;
          in += len;
          break;
        }
        case ANY_CHAR: case IN_SET: case NOT_IN_SET: case NUL_CHAR: case LETTER: case ALNUM:
        case DIGIT: case HEXDIGIT:
          if (in >= rs.bufEnd || !classMatch(op, operand(scan), (uint8_t)*in)) return false;
          in++;
          break;
        case BLANKS:
          if (in >= rs.bufEnd || !isBlank((uint8_t)*in)) return false;
          while (in < rs.bufEnd && isBlank((uint8_t)*in)) in++;
          break;
        case OPT_BLANKS:
          while (in < rs.bufEnd && isBlank((uint8_t)*in)) in++;
          break;
        case IDENT:
          if (in >= rs.bufEnd || !isIdentStart((uint8_t)*in)) return false;
          while (in < rs.bufEnd && isIdent((uint8_t)*in)) in++;
          break;
        case FUNC_HEAD:
          if (!funcHead()) return false;
          break;
        case ALTERNATIVE:
          if (!next || opOf(next) != ALTERNATIVE) {
            next = operand(scan);  // only one way: no choice to remember
          } else {
            // Alternatives are tried in written order and the first that leads to a complete match
            // wins, even if a later one would match more text.
            do {
              const char *save = in;
              if (match(operand(scan))) return true;
              in = save;
              scan = nextNode(scan);
            } while (scan && opOf(scan) == ALTERNATIVE);
            return false;
          }
          break;
        case REPEAT0:
        case REPEAT1: {
          // When a literal follows, its first byte is checked before recursing. For a*b on "aaac"
          // the counts 3, 2, 1 and 0 are all rejected by this check without a single recursive
          // call.
          uint8_t nextCh = next && opOf(next) == LITERAL ? operand(next)[0] : 0;
          int32_t min = op == REPEAT0 ? 0 : 1;
          const char *save = in;
          int32_t n = repeat(operand(scan));
          // Longest first: each failure gives back one character until the minimum is reached, 0
          // for REPEAT0 and 1 for REPEAT1.
          while (n >= min) {
            if (nextCh == 0 || (in < rs.bufEnd && (uint8_t)*in == nextCh))
              if (match(next)) return true;
            n--;
            in = save + n;
          }
          return false;
        }
        default:
          if (op > GROUP_OPEN && op < (int)GROUP_OPEN + (int)REGEXP_GROUPS) {
            int g = op - GROUP_OPEN;
            const char *save = in;
            // The rest of the expression is matched before the offset is stored, so a path that
            // fails writes nothing.
            if (!match(next)) return false;
            // In a repeated group the last pass returns first and fills the entry; earlier passes
            // find it set and leave it. For (:a)+ on "ab", group 1 is the "b".
            if (rs.groupStart[g] < 0) rs.groupStart[g] = (int16_t)(save - rs.matchBase);
            return true;
          }
          if (op > GROUP_CLOSE && op < (int)GROUP_CLOSE + (int)REGEXP_GROUPS) {
            int g = op - GROUP_CLOSE;
            const char *save = in;
            if (!match(next)) return false;
            if (rs.groupEnd[g] < 0) rs.groupEnd[g] = (int16_t)(save - rs.matchBase);
            return true;
          }
          fail("memory corruption");
          return false;
      }
      scan = next;
    }
    // A complete program ends each path in PROGRAM_END, so a chain that runs out here is damaged.
    fail("corrupted pointers");
    return false;
  }

  // Tries one starting position. On success the match record holds offsets from the match base,
  // and the length goes into the search state; groups that took no part stay at -1.
  bool attempt(EditInstance *inst, const RegexpProgram *prog, const char *at) {
    for (int g = 0; g < REGEXP_GROUPS; g++) rs.groupStart[g] = rs.groupEnd[g] = -1;
    rs.inputPos = at;
    if (!match(prog->nodes)) return false;
    rs.groupStart[0] = (int16_t)(at - rs.matchBase);
    rs.groupEnd[0] = (int16_t)(rs.inputPos - rs.matchBase);
    inst->searchRepaint.foundLength = (int16_t)(rs.inputPos - at);
    return true;
  }
};

/* ---- the first-byte set ----
 * The bytes a match can begin with, found by walking the program from its
 * start: a search tries the matcher only where the text holds one of them.
 * Kept after the node program in the same block, its distance from the
 * nodes in the header's spare bytes (0: none). */

typedef uint8_t ByteSet[32];

// Byte c is bit c & 7 of set[c >> 3]: 'A' (65) is bit 1 of byte 8.
inline void addByte(ByteSet set, uint8_t c) { set[c >> 3] |= (uint8_t)(1u << (c & 7)); }
inline bool inSet(const uint8_t *set, uint8_t c) { return set[c >> 3] & (1u << (c & 7)); }

/* Adds the bytes one class node takes; false for a node that takes any. */
bool addClass(ByteSet set, uint8_t op, const uint8_t *opnd) {
  switch (op) {
    case LITERAL: addByte(set, opnd[0]); return opnd[0] != 0;
    case IN_SET:
      addByte(set, 0);   // the list's terminator counts as a member
      for (const uint8_t *m = opnd; *m; m++) addByte(set, *m);
      return true;
    case NOT_IN_SET:
      // Starts at 1 because classMatch() does not let a negated class take a NUL. The set must
      // follow the matcher's rules exactly, or a search would skip places where a match begins.
      for (int c = 1; c < 256; c++)
        if (!strchr((const char *)opnd, c)) addByte(set, (uint8_t)c);
      return true;
    case NUL_CHAR: addByte(set, 0); return true;
    case LETTER: case ALNUM: case DIGIT: case HEXDIGIT:
      for (int c = 0; c < 256; c++) {
        uint8_t b = (uint8_t)c;
        bool in = op == LETTER ? isLetter(b) : op == ALNUM ? isLetter(b) || isDigit(b)
                  : op == DIGIT ? isDigit(b) : isHex(b);
        if (in) addByte(set, b);
      }
      return true;
    default: return false;
  }
}

/* true when every match from scan begins by taking a byte of set (set
 * filled); false when one may take none or any. */
bool firstBytes(const uint8_t *scan, ByteSet set, int depth) {
  // Giving up costs only speed: without a set the search does not filter by it.
  if (depth > 64) return false;
  while (scan) {
    uint8_t op = opOf(scan);
    const uint8_t *next = nextNode(scan);
    switch (op) {
      case LITERAL: case IN_SET: case NOT_IN_SET: case NUL_CHAR: case LETTER: case ALNUM:
      case DIGIT: case HEXDIGIT:
        return addClass(set, op, operand(scan));
      case BLANKS:
        addByte(set, ' ');
        addByte(set, '\t');
        return true;
      case IDENT:
        for (int c = 0; c < 256; c++)
          if (isIdentStart((uint8_t)c)) addByte(set, (uint8_t)c);
        return true;
      case OPT_BLANKS:
        // The blanks may be absent, so the bytes of whatever follows are needed as well and the
        // walk goes on.
        addByte(set, ' ');
        addByte(set, '\t');
        break;
      // At least one character is taken, so the item's bytes are the full answer; REPEAT0 below
      // must also look at what follows.
      case REPEAT1: return addClass(set, opOf(operand(scan)), operand(operand(scan)));
      case REPEAT0:
        if (!addClass(set, opOf(operand(scan)), operand(operand(scan)))) return false;
        break;
      case BUF_START: case EMPTY: break;
      case ALTERNATIVE:
        if (!next || opOf(next) != ALTERNATIVE) {
          next = operand(scan);
          break;
        }
        // The set becomes the union over the alternatives. One alternative that can begin with
        // anything makes the whole set useless.
        for (; scan && opOf(scan) == ALTERNATIVE; scan = nextNode(scan))
          if (!firstBytes(operand(scan), set, depth + 1)) return false;
        return true;
      default:
        if ((op > GROUP_OPEN && op < (int)GROUP_OPEN + (int)REGEXP_GROUPS) ||
            (op > GROUP_CLOSE && op < (int)GROUP_CLOSE + (int)REGEXP_GROUPS))
          break;
        return false;   // the end, an anchor at the end, a loop, a function head
    }
    scan = next;
  }
  return false;
}

const uint8_t *firstSetOf(const RegexpProgram *prog) {
  uint16_t at;
  memcpy(&at, prog->pad_, 2);
  return at ? prog->nodes + at : nullptr;
}

// Uses counted lengths rather than string functions, as the text may hold NUL bytes.
bool contains(const char *text, int32_t length, const uint8_t *must, int16_t mustLength) {
  if (mustLength <= 0) return true;
  return length >= mustLength && memmem(text, (size_t)length, must, (size_t)mustLength) != nullptr;
}

}  // namespace

void regexp_setBase(EditInstance *inst, const char *base) { inst->regex.state.matchBase = base; }

RegexpProgram *rxcompile(EditInstance *inst, const char *expression) {
  RegexpState &rs = inst->regex.state;
  if (!expression) {
    fail("NULL argument");
    return nullptr;
  }
  Compiler c{rs};
  int flags;
  // Both passes must start from the same text and group count, or they would produce different
  // sizes. Syntax errors show up in the sizing pass, before memory is allocated.
  rs.parsePos = expression;
  rs.groupCount = 1;
  rs.programSize = 0;
  rs.codePos = &rs.dummy;
  c.byte(REGEXP_MAGIC);
  if (!c.expression(false, &flags)) return nullptr;
  // Below this limit any distance between two nodes fits into its two bytes.
  if (rs.programSize >= 32767) {
    fail("regexp too big");
    return nullptr;
  }
  size_t total = offsetof(RegexpProgram, nodes) + (size_t)rs.programSize - 1 + sizeof(ByteSet);
  RegexpProgram *prog = (RegexpProgram *)mymalloc((uint16_t)total);
  if (!prog) {
    fail("out of space");
    return nullptr;
  }
  // Zero means "nothing known" in each header field, so the hints below are filled in only where
  // they hold.
  memset(prog, 0, offsetof(RegexpProgram, nodes));
  prog->magic = REGEXP_MAGIC;
  rs.parsePos = expression;
  rs.groupCount = 1;
  rs.codePos = prog->nodes;
  if (!c.expression(false, &flags)) {
    myfree(prog);
    return nullptr;
  }
  prog->hasWidth = (flags & HASWIDTH) ? 1 : 0;
  {
    uint8_t *set = prog->nodes + rs.programSize;
    memset(set, 0, sizeof(ByteSet));
    uint16_t at = firstBytes(prog->nodes, set, 0) ? (uint16_t)rs.programSize : 0;
    memcpy(prog->pad_, &at, 2);
  }
  const uint8_t *scan = prog->nodes;
  // With several alternatives at the top, no single start character, anchor or required literal
  // can be read off the first branch.
  if (opOf(nextNode(scan)) == PROGRAM_END) {  // one top-level branch
    const uint8_t *first = operand(scan);
    if (opOf(first) == LITERAL) prog->startChar = operand(first)[0];
    else if (opOf(first) == BUF_START) prog->anchored = 1;
    // A leading '*' or '?' item makes for slow searches, so here it pays to look for a literal
    // first. The walk stays on the top-level chain: literals inside groups or optional items are
    // not visited, as a match need not contain them. Of equally long ones the last is taken.
    if (flags & SPSTART) {
      const uint8_t *longest = nullptr;
      size_t len = 0;
      for (const uint8_t *n = first; n; n = nextNode(n))
        if (opOf(n) == LITERAL && strlen((const char *)operand(n)) >= len) {
          longest = operand(n);
          len = strlen((const char *)longest);
        }
      // Points into the program's own block, so the block must not be copied or moved.
      prog->must = longest;
      prog->mustLength = (int16_t)len;
    }
  }
  return prog;
}

int16_t rxexec(EditInstance *inst, RegexpProgram *prog, const char *text, int32_t length,
               int16_t backward) {
  RegexpState &rs = inst->regex.state;
  if (!prog || !text) {
    fail("NULL parameter");
    return 0;
  }
  if (prog->magic != REGEXP_MAGIC) {
    fail("corrupted program");
    return 0;
  }
  // Empty text can still be matched by an expression without width, such as ^$.
  if (length <= 0 && prog->hasWidth) return 0;
  if (length < 0) length = 0;
  if (!rs.matchBase) rs.matchBase = text;
  rs.bufEnd = text + length;
  // A text without the required literal cannot match, so no starting position is tried.
  if (prog->must && !contains(text, length, prog->must, prog->mustLength)) return 0;
  rs.bufStart = text;
  char top;
  // The depth is measured from this frame, and the budget is asked for anew with each search.
  Matcher m{rs, (uintptr_t)&top, stackBudget()};
  // An anchored expression can match only at the start of the text, whichever way the search runs.
  if (prog->anchored) return m.attempt(inst, prog, text) ? 1 : 0;
  const uint8_t *first = firstSetOf(prog);
  if (!backward) {
    // Runs up to and including the end of the text, where an expression without width may still
    // match.
    for (const char *s = text; s <= rs.bufEnd && !m.tooDeep; s++) {
      if (first) {
        // every match takes a first byte of the set: none can start at the end
        while (s < rs.bufEnd && !inSet(first, (uint8_t)*s)) s++;
        if (s == rs.bufEnd) break;
      } else if (prog->startChar && (s == rs.bufEnd || (uint8_t)*s != prog->startChar)) {
        continue;
      }
      if (m.attempt(inst, prog, s)) return 1;
    }
  } else {
    for (const char *s = rs.bufEnd - 1; s >= text && !m.tooDeep; s--) {
      if (first ? !inSet(first, (uint8_t)*s) : prog->startChar && (uint8_t)*s != prog->startChar)
        continue;
      if (m.attempt(inst, prog, s)) return 1;
    }
  }
  return 0;
}

int16_t rxsubst(EditInstance *inst, const lstring *line, const lstring *tmpl, lstring *result) {
  RegexpState &rs = inst->regex.state;
  // Cleared before anything is read, so result must be a different string from line and tmpl.
  result->length = 0;
  auto put = [&](const char *p, int32_t n) {
    // What does not fit into LSTR_MAX is cut off without an error.
    int32_t room = LSTR_MAX - result->length;
    if (n > room) n = room;
    if (n > 0) {
      memcpy(result->text + result->length, p, (size_t)n);
      result->length = (uint16_t)(result->length + n);
    }
  };
  auto group = [&](int g) {
    int16_t b = rs.groupStart[g], e = rs.groupEnd[g];
    // A group that took no part in the match (-1), or offsets beyond this line, adds nothing.
    if (b < 0 || e < b || e > line->length) return;
    put(line->text + b, e - b);
  };
  for (int i = 0; i < tmpl->length; i++) {
    char c = tmpl->text[i];
    if (c == '&') {
      group(0);
    } else if (c == '\\' && i + 1 < tmpl->length && tmpl->text[i + 1] >= '0' && tmpl->text[i + 1] <= '9') {
      group(tmpl->text[++i] - '0');
    } else if (c == '\\' && i + 1 < tmpl->length && (tmpl->text[i + 1] == '\\' || tmpl->text[i + 1] == '&')) {
      put(&tmpl->text[++i], 1);
    } else {
      put(&c, 1);
    }
  }
  return (int16_t)tmpl->length;
}
