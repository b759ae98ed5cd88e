// A real instance with one file whose lines carry attribute records, built
// from a compact description: each line is its text and its records.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "../registry/store_fixture.h"
#include "engine/store/attrsearch.h"

namespace attrfix {

inline AttrRecord B(int16_t col, uint8_t cls, int32_t value) { return AttrRecord{col, cls, ATTR_KIND_BEGIN, value}; }
inline AttrRecord E(int16_t col, uint8_t cls, int32_t value = 0) { return AttrRecord{col, cls, ATTR_KIND_END, value}; }
inline AttrRecord P(int16_t col, uint8_t cls, int32_t value) { return AttrRecord{col, cls, 2, value}; }

struct Line {
  std::string text;
  std::vector<AttrRecord> recs;
};

class Attrs : public fixture::Store {
 protected:
  void SetUp() override {
    fixture::Store::SetUp();
    fid = newFile("attrs.txt");
  }
  // Replaces the file's text lines by `lines`.
  void build(const std::vector<Line> &lines) {
    std::vector<std::string> texts;
    for (const Line &l : lines) texts.push_back(l.text);
    setLines(fid, texts);
    for (size_t k = 0; k < lines.size(); k++)
      if (!lines[k].recs.empty()) put((int32_t)k + 1, lines[k]);
  }
  void put(int32_t k, const Line &l) {
    lstring t = fixture::make(l.text);
    const AttrRecord *b = l.recs.empty() ? nullptr : l.recs.data();
    const AttrRecord *e = l.recs.empty() ? nullptr : l.recs.data() + l.recs.size();
    ASSERT_EQ(line_replaceInFile(I(), &t, at(fid, k), fid, b, e, 1), 0);
  }
  // The records of file line k in the line store.
  void recs(int32_t k, AttrRecord **b, AttrRecord **e) {
    lstring *t;
    line_access(I(), &t, at(fid, k), b, e);
  }
  AttrRecord *rec(int32_t k, int i) {
    AttrRecord *b, *e;
    recs(k, &b, &e);
    return b + i;
  }
  int count(int32_t k) {
    AttrRecord *b, *e;
    recs(k, &b, &e);
    return (int)(e - b);
  }
  // File line of a table index (-1 stays -1).
  int32_t lineOf(int32_t index) { return index < 0 ? -1 : index - file(fid)->topBound - 1; }
  // The record's place as (file line, record number in its line), or (-1, -1).
  std::pair<int32_t, int> place(int32_t index, AttrRecord *r) {
    if (index < 0) return {-1, -1};
    int32_t k = lineOf(index);
    return {k, (int)(r - rec(k, 0))};
  }
  uint32_t fid = 0;
};

}  // namespace attrfix
