// Character-mark tests: a real instance with two files (the editing core's
// fixture), lines written with attribute records, and an independent model
// of a file as one sequence of items (characters, records and line breaks)
// in which a stream is simply the items between two places.
#pragma once
#include <algorithm>
#include <map>
#include <sstream>
#include "../core/edit_fixture.h"
#include "engine/editing/charmark.h"
#include "engine/store/lco.h"
#include "engine/store/undo.h"

namespace cm {

using edit::V;
using fixture::make;

struct Rec {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
  bool operator==(const Rec &o) const {
    return column == o.column && cls == o.cls && kind == o.kind && value == o.value;
  }
};
inline std::ostream &operator<<(std::ostream &os, const Rec &r) {
  return os << "{" << r.column << "," << (int)r.cls << "," << (int)r.kind << "," << r.value << "}";
}

struct Line {
  std::string text;
  std::vector<Rec> recs;
  uint8_t term = 1;
  bool operator==(const Line &o) const { return text == o.text && recs == o.recs && term == o.term; }
};
inline std::ostream &operator<<(std::ostream &os, const Line &l) {
  os << "\"" << l.text << "\" t" << (int)l.term;
  for (const Rec &r : l.recs) os << r;
  return os;
}
using Lines = std::vector<Line>;
inline std::string show(const Lines &ls) {
  std::ostringstream os;
  for (const Line &l : ls) os << "  " << l << "\n";
  return os.str();
}

// ---- the model: a file as one run of items ----
struct Item {
  enum Kind { CHAR, REC, BREAK } kind;
  char ch = 0;
  Rec rec{};
  uint8_t term = 0;
};
using Flat = std::vector<Item>;

inline Flat flatten(const Lines &ls) {
  Flat f;
  for (const Line &l : ls) {
    size_t r = 0;
    for (size_t c = 1; c <= l.text.size(); c++) {
      while (r < l.recs.size() && l.recs[r].column <= (int)c) f.push_back({Item::REC, 0, l.recs[r++]});
      f.push_back({Item::CHAR, l.text[c - 1]});
    }
    while (r < l.recs.size()) f.push_back({Item::REC, 0, l.recs[r++]});
    f.push_back({Item::BREAK, 0, {}, l.term});
  }
  return f;
}

inline Lines unflatten(const Flat &f) {
  Lines out;
  Line cur;
  for (const Item &it : f) {
    if (it.kind == Item::CHAR) {
      cur.text += it.ch;
    } else if (it.kind == Item::REC) {
      Rec r = it.rec;
      r.column = (int16_t)(cur.text.size() + 1);
      cur.recs.push_back(r);
    } else {
      cur.term = it.term;
      out.push_back(cur);
      cur = Line();
    }
  }
  return out;
}

// Index of the first item of file line `line` (1-based).
inline size_t lineStart(const Flat &f, int32_t line) {
  size_t i = 0;
  for (int32_t k = 1; k < line; i++)
    if (f[i].kind == Item::BREAK) k++;
  return i;
}
// Index of the character of column c of the line (the break for the end).
inline size_t charIndex(const Flat &f, int32_t line, int16_t c) {
  size_t i = lineStart(f, line);
  int16_t col = 1;
  for (;; i++) {
    if (f[i].kind == Item::BREAK) return i;
    if (f[i].kind == Item::CHAR) {
      if (col == c) return i;
      col++;
    }
  }
}
// The place of a range end: before the begin and point records that stand
// directly in front of the character.
inline size_t settled(const Flat &f, size_t i) {
  while (i > 0 && f[i - 1].kind == Item::REC && f[i - 1].rec.kind != 0) i--;
  return i;
}
// (line, column) of an item.
inline std::pair<int32_t, int16_t> whereIs(const Flat &f, size_t idx) {
  int32_t line = 1;
  int16_t col = 1;
  for (size_t i = 0; i < idx && i < f.size(); i++) {
    if (f[i].kind == Item::BREAK) {
      line++;
      col = 1;
    } else if (f[i].kind == Item::CHAR) {
      col++;
    }
  }
  return {line, col};
}

// Flags of a run of items: 1 an end without a begin before it, 2 (among
// the rest) a begin without an end after it.
inline std::vector<int> lone(const Flat &items) {
  std::vector<int> flag(items.size(), 0);
  std::map<int, int> open;
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].kind != Item::REC) continue;
    const Rec &r = items[i].rec;
    if (r.kind == 1) open[r.cls]++;
    if (r.kind == 0) {
      if (open[r.cls] > 0)
        open[r.cls]--;
      else
        flag[i] = 1;
    }
  }
  open.clear();
  for (size_t i = items.size(); i-- > 0;) {
    if (items[i].kind != Item::REC || flag[i]) continue;
    const Rec &r = items[i].rec;
    if (r.kind == 0) open[r.cls]++;
    if (r.kind == 1) {
      if (open[r.cls] > 0)
        open[r.cls]--;
      else
        flag[i] = 2;
    }
  }
  return flag;
}

// What travels with a copy: the run without its lone records.
inline Flat balanced(const Flat &items) {
  std::vector<int> flag = lone(items);
  Flat out;
  for (size_t i = 0; i < items.size(); i++)
    if (!flag[i]) out.push_back(items[i]);
  return out;
}
// What a delete leaves behind: the lone ends, then the lone begins.
inline Flat orphans(const Flat &items) {
  std::vector<int> flag = lone(items);
  Flat out;
  for (int k : {1, 2})
    for (size_t i = 0; i < items.size(); i++)
      if (flag[i] == k) out.push_back(items[i]);
  return out;
}

class Charmark : public edit::Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    other = newFile("g", false);
  }
  int16_t act(uint8_t code) { return key_action(I(), (int16_t)(code << 8), 0, 1); }

  void store(uint32_t f, const Lines &ls) {
    setLines(f, V(ls.size(), ""));
    for (size_t k = 0; k < ls.size(); k++) {
      lstring t = make(ls[k].text);
      std::vector<AttrRecord> r;
      for (const Rec &x : ls[k].recs) r.push_back(AttrRecord{x.column, x.cls, x.kind, x.value});
      ASSERT_EQ(line_replaceInFile(I(), &t, at(f, (int32_t)k + 1), f, r.data(), r.data() + r.size(),
                                   ls[k].term),
                0);
    }
  }
  Lines read(uint32_t f) {
    FileRecord *r = file(f);
    Lines out;
    for (int32_t i = r->topBound + 2; i <= r->bottomBound - 2; i++) {
      lstring *t;
      AttrRecord *b, *e;
      line_access(I(), &t, i, &b, &e);
      Line l;
      l.text = fixture::str(t);
      for (AttrRecord *p = b; p && p < e; p++) l.recs.push_back({p->column, p->cls, p->kind, p->value});
      l.term = line_recordOf(inst->lineTable.lines[i])->termKind;
      out.push_back(l);
    }
    return out;
  }
  // A character mark from (l1, c1) to (l2, c2) of file f, offsets 0.
  void mark(uint32_t f, int32_t l1, int16_t c1, int32_t l2, int16_t c2) {
    ASSERT_EQ(mark_set(I(), at(f, l1), at(f, l2), c1, c2, 0, 0, MARKTYPE_CHAR, f), 0);
  }
  void cursorTo(uint32_t f, int32_t line, int16_t col) {
    if (cur()->fileid != f) open(f);
    go(line, col);
  }
  uint32_t generation() { return (uint32_t)inst->settings.editGeneration; }

  uint32_t other = 0;
};

}  // namespace cm
