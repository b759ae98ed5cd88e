// Random copies, moves and deletes of character marks through the key
// actions, in one line, across lines, within a file and between two files,
// checked after every step against the model of a file as one run of
// items; steps are undone at random and the whole run at the end.
#include <random>
#include "charmark_fixture.h"

namespace {

using namespace cm;

// Drives random copies, moves and deletes through the editor and, in parallel, through one plain
// run of items per file, then compares the two. Each step is drawn from the model's own lines and
// worked out on copies in next, which replace model only when the editor's step is kept; after an
// undo the untouched model is the expected state. Record values come from nextValue, which keeps
// counting across seeds, so no two generated records are equal and a lost or swapped one shows.
class Model : public Charmark {
 protected:
  std::mt19937 rng;
  int32_t nextValue = 1;
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Columns run up to len + 1, the place after the last letter, so an empty line can still hold
  // records at column 1. They are sorted to keep a line's records in column order, and several may
  // share a column, which gives a cursor offset something to count back over.
  Lines randomLines(int n) {
    Lines ls;
    for (int k = 0; k < n; k++) {
      Line l;
      int len = pick(0, 7);
      for (int i = 0; i < len; i++) l.text += (char)('a' + pick(0, 25));
      int recs = pick(0, 3);
      std::vector<int16_t> cols;
      for (int i = 0; i < recs; i++) cols.push_back((int16_t)pick(1, len + 1));
      std::sort(cols.begin(), cols.end());
      for (int16_t c : cols)
        l.recs.push_back({c, (uint8_t)(64 + pick(0, 1)), (uint8_t)pick(0, 2), nextValue++});
      l.term = (uint8_t)pick(1, 3);
      ls.push_back(l);
    }
    return ls;
  }
};

struct Step {
  int code;                       // 0 copy, 1 move, 2 delete
  int src, dst;                   // file numbers
  int32_t l1, l2, dl;
  int16_t c1, c2, dc;
  int16_t doff;                   // the cursor's offset: on a record before the character
};

TEST_F(Model, RandomStreamsAgainstTheModel) {
  // runs short enough for the undo store to keep every state of a run
  for (unsigned seed = 1; seed <= 48; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TearDown();
    SetUp();
    rng.seed(seed);
    // Read after SetUp, so the ids belong to this seed's fixture.
    uint32_t ids[2] = {fid, other};
    Flat model[2];
    Lines start[2] = {randomLines(pick(3, 7)), randomLines(pick(2, 5))};
    for (int k = 0; k < 2; k++) {
      store(ids[k], start[k]);
      model[k] = flatten(start[k]);
      ASSERT_EQ(read(ids[k]), start[k]);
    }
    newUndoState(I());
    uint32_t first = generation();

    for (int step = 0; step < 40; step++) {
      Lines now[2] = {unflatten(model[0]), unflatten(model[1])};
      Step s{};
      s.code = pick(0, 2);
      s.src = pick(0, 1);
      s.dst = pick(0, 3) == 0 ? 1 - s.src : s.src;
      const Lines &sl = now[s.src];
      int32_t n = (int32_t)sl.size();
      s.l1 = pick(1, n);
      s.c1 = (int16_t)pick(1, (int)sl[s.l1 - 1].text.size() + 1);
      s.l2 = std::min<int32_t>(n, s.l1 + pick(0, 2));
      int len2 = (int)sl[s.l2 - 1].text.size();
      // On a single line c1 is the lower bound, so the end never comes before the start.
      s.c2 = (int16_t)pick(s.l2 == s.l1 ? s.c1 : 1, len2 + 2);   // len + 2: past the end
      const Lines &dl = now[s.dst];
      s.dl = pick(1, (int32_t)dl.size());
      // Up to len + 3, two columns past the place after the last character, so that some copies
      // have to pad the line first.
      s.dc = (int16_t)pick(1, (int)dl[s.dl - 1].text.size() + 3);
      // One same-file step in three puts the cursor within a column of a mark end, where inside
      // and outside meet; max is needed because column 1 minus 1 would give 0.
      if (s.dst == s.src && pick(0, 2) == 0) {   // around the mark's ends
        bool atStart = pick(0, 1) == 0;
        s.dl = atStart ? s.l1 : s.l2;
        s.dc = (int16_t)std::max(1, (atStart ? s.c1 : s.c2) + pick(-1, 1));
      }
      {   // now and then the cursor stands on one of the records in front of its character
        const Line &t = dl[s.dl - 1];
        int k = 0;
        if (s.dc <= (int)t.text.size() + 1)
          for (const Rec &r : t.recs) k += r.column == s.dc;
        s.doff = k && pick(0, 1) ? (int16_t)-pick(1, k) : 0;
      }
      std::string what = "step " + std::to_string(step) + " op " + std::to_string(s.code) + " " +
                         std::to_string(s.src) + ":" + std::to_string(s.l1) + "," +
                         std::to_string(s.c1) + "-" + std::to_string(s.l2) + "," +
                         std::to_string(s.c2) + " -> " + std::to_string(s.dst) + ":" +
                         std::to_string(s.dl) + "," + std::to_string(s.dc) + "," + std::to_string(s.doff) + "\n" + show(now[0]) +
                         "--\n" + show(now[1]);
      SCOPED_TRACE(what);

      // the model's places
      const Flat &src = model[s.src];
      size_t P = settled(src, charIndex(src, s.l1, s.c1));
      size_t Q;
      if (s.c2 > len2 + 1)
        Q = s.l2 < n ? charIndex(src, s.l2 + 1, 1) : charIndex(src, s.l2, (int16_t)(len2 + 1));
      else
        Q = charIndex(src, s.l2, s.c2);
      Q = settled(src, Q);
      if (Q <= P) continue;   // nothing marked: not this model's business

      cursorTo(ids[s.dst], s.dl, s.dc);
      cur()->cursorOffset = s.doff;
      mark(ids[s.src], s.l1, s.c1, s.l2, s.c2);
      newUndoState(I());
      uint32_t before = generation();
      inst->options.instanceRc = 0;
      act(s.code == 0 ? ACT_COPY_MARK : s.code == 1 ? ACT_MOVE_MARK : ACT_DELETE_MARK);

      Flat next[2] = {model[0], model[1]};
      int16_t wantRc = 0;
      size_t markStart = 0, markEnd = 0;
      // The record halves whose partners lie outside the range go back in at P, so a delete never
      // leaves a span with only one end.
      if (s.code == 2) {
        Flat &f = next[s.src];
        Flat items(f.begin() + (long)P, f.begin() + (long)Q);
        Flat orph = orphans(items);
        f.erase(f.begin() + (long)P, f.begin() + (long)Q);
        f.insert(f.begin() + (long)P, orph.begin(), orph.end());
      } else {
        Flat &d = next[s.dst];
        int dlen = (int)dl[s.dl - 1].text.size();
        size_t brk = charIndex(d, s.dl, (int16_t)(dlen + 1));
        bool beyond = s.dc > dlen + 1;
        size_t D = beyond ? brk : charIndex(d, s.dl, s.dc) + (size_t)(long)s.doff;
        bool sameFile = s.src == s.dst;
        // A cursor exactly on P or Q is at the edge and allowed. Beyond the text D is the line's
        // end itself, so P == D already means that the marked range holds the end that padding
        // would push along.
        bool conflict = sameFile && (beyond ? P <= D && D < Q : P < D && D < Q);
        if (conflict) {
          wantRc = -281;
        } else {
          Flat items(model[s.src].begin() + (long)P, model[s.src].begin() + (long)Q);
          Flat cp = balanced(items);
          size_t p = P, q = Q;
          if (beyond) {
            // For "ab" and cursor column 5, pad is 5 - 1 - 2 = 2, and the copy then starts two
            // items after the old end of text.
            int pad = s.dc - 1 - dlen;
            d.insert(d.begin() + (long)brk, (size_t)pad, Item{Item::CHAR, ' '});
            D = brk + (size_t)pad;
            if (sameFile && p > brk) p += (size_t)pad;
            if (sameFile && q > brk) q += (size_t)pad;
          }
          d.insert(d.begin() + (long)D, cp.begin(), cp.end());
          size_t k = cp.size();
          if (sameFile) {
            // A copy put exactly at the start shifts the whole source, one put exactly at its end
            // shifts nothing. With p = 4, q = 7 and k = 3, D = 4 gives 7 and 10, while D = 7
            // leaves 4 and 7.
            if (p >= D) p += k;
            if (q > D) q += k;
          }
          markStart = D;
          markEnd = D + k;
          if (s.code == 1) {
            Flat &f = next[s.src];
            Flat orph = orphans(items);
            f.erase(f.begin() + (long)p, f.begin() + (long)q);
            f.insert(f.begin() + (long)p, orph.begin(), orph.end());
            // Taking out a source in front of the copy pulls the new mark back by the items
            // removed, less the orphans left behind: a mark at 7 to 9, with three items removed
            // and one orphan kept, becomes 5 to 7.
            if (sameFile && markStart >= q) {
              markStart = markStart - (q - p) + orph.size();
              markEnd = markEnd - (q - p) + orph.size();
            }
          }
        }
      }
      ASSERT_EQ(rc(), wantRc);
      // Both files are compared, so a step that disturbs the file it should not touch fails as
      // well.
      for (int k = 0; k < 2; k++)
        ASSERT_EQ(read(ids[k]), unflatten(next[k])) << "file " << k << "\n" << show(read(ids[k]));
      if (s.code != 2 && wantRc == 0) {
        auto a = whereIs(next[s.dst], markStart), b = whereIs(next[s.dst], markEnd);
        ASSERT_EQ(mark_queryType(I()), MARKTYPE_CHAR);
        ASSERT_EQ(inst->mark.markFileid, ids[s.dst]);
        EXPECT_EQ(inst->mark.firstLine, at(ids[s.dst], a.first));
        EXPECT_EQ(inst->mark.firstColumn, a.second);
        EXPECT_EQ(inst->mark.lastLine, at(ids[s.dst], b.first));
        EXPECT_EQ(inst->mark.lastColumn, b.second);
        if (s.code == 1) {
          EXPECT_EQ(curLine(), a.first);
          EXPECT_EQ(curCol(), a.second);
        }
      }
      ASSERT_EQ(fixture::g_whoops, 0);
      for (uint32_t id : ids) {   // no cursor names a record that is not there
        ViewRecord *v = view(id);
        Lines ls = read(id);
        int n = 0;
        // A cursor line outside the text keeps n at 0, so its offset must not be negative.
        if (v->cursorLine >= 1 && v->cursorLine <= (int)ls.size())
          for (auto &r : ls[v->cursorLine - 1].recs) n += r.column == v->cursorColumn;
        ASSERT_GE(v->cursorOffset, -n) << "view of " << id << " line " << v->cursorLine << " col " << v->cursorColumn;
      }
      act(ACT_UNMARK);

      if (pick(0, 3) == 0) {   // this step undone
        newUndoState(I());
        // Both files go back, since a move between them changes both.
        undoToState(I(), ids[0], before);
        undoToState(I(), ids[1], before);
        for (int k = 0; k < 2; k++) ASSERT_EQ(read(ids[k]), unflatten(model[k])) << "undo, file " << k;
        for (uint32_t id : ids) {   // nor after the undo
          ViewRecord *v = view(id);
          Lines ls = read(id);
          int n = 0;
          if (v->cursorLine >= 1 && v->cursorLine <= (int)ls.size())
            for (auto &r : ls[v->cursorLine - 1].recs) n += r.column == v->cursorColumn;
          ASSERT_GE(v->cursorOffset, -n) << "after undo, view of " << id;
        }
      } else {
        model[0] = next[0];
        model[1] = next[1];
      }
    }
    newUndoState(I());
    undoToState(I(), ids[0], first);
    undoToState(I(), ids[1], first);
    for (int k = 0; k < 2; k++) EXPECT_EQ(read(ids[k]), start[k]) << "undo of the run, file " << k;
  }
}

}  // namespace
