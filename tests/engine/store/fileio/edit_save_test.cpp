// Load, edit, save: what reaches the disk after the edits that make or
// part lines, on files that end their lines with LF, CR LF, a mix, or hold a
// line longer than a line record. The window's lines and the saved lines
// must agree, and a line made by editing takes the file's own line end.
#include <functional>
#include "../registry/words_window.h"
#include "engine/editing/editing.h"
#include "engine/editing/sort.h"
#include "engine/store/undo.h"
#include "fileio_fixture.h"

namespace {

// Joins the file fixture, which loads and saves on disk, with a window on the same instance,
// because the text API and the sort take a window handle while the other edits take the instance.
class EditSave : public fio::Files, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    fio::Files::SetUp();
    // The window is opened on the instance, so the file fixture must be set up first; TearDown
    // goes the other way round and closes the window while the instance still exists.
    ASSERT_NO_FATAL_FAILURE(openWindow("EditSave", I()));
  }
  void TearDown() override {
    closeWindow();
    fio::Files::TearDown();
  }
  // Loads the bytes as they are (no blank stripping) and makes the file
  // current with the cursor on line 1.
  uint32_t open(const std::string &data) {
    std::string p = path("in" + std::to_string(n++));
    fio::writeFile(p, data);
    LoadOptions o;
    o.flags &= ~LOAD_STRIP;
    uint32_t fid = load(p, o);
    if (fid == HANDLE_NONE) return fid;
    cursorTo(fid, 1);
    return fid;
  }
  void cursorTo(uint32_t fid, int32_t line) {
    // The line is put into the view before the view is made current, so that the switch already
    // finds the wanted cursor position.
    view(fid)->cursorLine = line;
    current(view(fid)->viewid);
  }
  // Saves under a fresh name, so the input file is never overwritten and a second save in one test
  // cannot be mistaken for the first. A failed save is reported, and the test goes on with
  // whatever can be read.
  std::string saved(uint32_t fid) {
    std::string out = path("out" + std::to_string(n++));
    EXPECT_EQ(save(fid, out), 0);
    return fio::readFile(out);
  }
  // The text API's insertion of raw text after line `after`.
  int32_t insertText(uint32_t fid, int32_t after, const std::string &text) {
    cursorTo(fid, after);
    return KtkInsertTextBuffer(hwnd, 0, (int32_t)text.size(), text.data(), 0);
  }
  // A line typed after line k, as the line-insertion action makes it.
  void typeLineAfter(uint32_t fid, int32_t k, const std::string &text) {
    lstring t = fio::L(text);
    ASSERT_EQ(text_setLineTerminator(I(), fid, k, 20), 0);
    ASSERT_EQ(line_insert(I(), &t, at(fid, k + 1), fid, nullptr, nullptr, 20), 0);
  }
  // Shared by open and saved, so file names stay distinct within a test.
  int n = 0;
};

// A line record holds 1,600 characters, so this text loads as two records of 1,600 and 100 that
// are one line on disk.
const std::string A1700(1700, 'A');

// The two results are listed separately because one cannot be worked out from the other: two shown
// lines may be saved as one when the second continues the first.
struct Case {
  const char *what;
  std::string data;
  std::function<void(uint32_t)> edit;
  std::vector<std::string> shown;  // the window's lines after the edit
  std::string want;                // the bytes saved
};

TEST_F(EditSave, WhatTheWindowShowsIsWhatIsSaved) {
  const std::string A1600(1600, 'A'), A100(100, 'A'), C100(100, 'C');
  std::vector<Case> cases = {
      {"inserted text keeps its last line apart (CR LF file)", "top\r\nbottom\r\n",
       [this](uint32_t f) { EXPECT_EQ(insertText(f, 1, "first\nsecond"), 2); },
       {"top", "first", "second", "bottom"}, "top\r\nfirst\nsecond\nbottom\r\n"},
      {"inserted text keeps its last line apart (LF file)", "top\nbottom\n",
       [this](uint32_t f) { EXPECT_EQ(insertText(f, 1, "first\nsecond"), 2); },
       {"top", "first", "second", "bottom"}, "top\nfirst\nsecond\nbottom\n"},
      {"a text ending in a line end adds no empty line", "top\nbottom\n",
       [this](uint32_t f) { EXPECT_EQ(insertText(f, 1, "first\nsecond\n"), 2); },
       {"top", "first", "second", "bottom"}, "top\nfirst\nsecond\nbottom\n"},
      {"a lone line end is one empty line", "top\nbottom\n",
       [this](uint32_t f) { EXPECT_EQ(insertText(f, 1, "\n"), 1); },
       {"top", "", "bottom"}, "top\n\nbottom\n"},
      {"text inserted after the last line gets a line end", "top\nbottom",
       [this](uint32_t f) { EXPECT_EQ(insertText(f, 2, "end"), 1); },
       {"top", "bottom", "end"}, "top\nbottom\nend\n"},
      {"a typed line takes LF in an LF file", "alpha\nbeta\n",
       [this](uint32_t f) { typeLineAfter(f, 1, "new line"); },
       {"alpha", "new line", "beta"}, "alpha\nnew line\nbeta\n"},
      {"a typed first line takes the line end after it", "alpha\nbeta\n",
       [this](uint32_t f) {
         lstring l = fio::L("new line");
         // No line stands before position 1 to take a line end from, so the LF of "alpha" behind
         // it is expected.
         ASSERT_EQ(line_insert(I(), &l, at(f, 1), f, nullptr, nullptr, 20), 0);
       },
       {"new line", "alpha", "beta"}, "new line\nalpha\nbeta\n"},
      {"a line after one that had no line end", "top\nbottom",
       [this](uint32_t f) {
         lstring l = fio::L("after");
         // Position 3 is one past the two lines, which appends. "bottom" had no line end and must
         // gain one too, or "after" would be glued to it in the saved file.
         ASSERT_EQ(line_insert(I(), &l, at(f, 3), f, nullptr, nullptr, 20), 0);
       },
       {"top", "bottom", "after"}, "top\nbottom\nafter\n"},
      {"a typed line takes CR LF in a CR LF file", "alpha\r\nbeta\r\n",
       [this](uint32_t f) { typeLineAfter(f, 2, "gamma"); },
       {"alpha", "beta", "gamma"}, "alpha\r\nbeta\r\ngamma\r\n"},
      {"mixed: the nearest line end before it", "a\nb\r\nc\rd\n",
       [this](uint32_t f) {
         lstring x = fio::L("x"), y = fio::L("y");
         ASSERT_EQ(line_insert(I(), &x, at(f, 3), f, nullptr, nullptr, 20), 0);
         ASSERT_EQ(line_insert(I(), &y, at(f, 5), f, nullptr, nullptr, 17), 0);
       },
       {"a", "b", "x", "c", "y", "d"}, "a\nb\r\nx\r\nc\ry\rd\n"},
      {"no line with a line end: CR LF", "lonely",
       [this](uint32_t f) { typeLineAfter(f, 1, "more"); },
       {"lonely", "more"}, "lonely\r\nmore\r\n"},
      {"a long line comes back whole", A1700 + "\nnext line\n", [](uint32_t) {},
       {A1600, A100, "next line"}, A1700 + "\nnext line\n"},
      {"a long line's continuation deleted", A1700 + "\nnext line\n",
       [this](uint32_t f) { ASSERT_EQ(lines_delete(I(), at(f, 2), at(f, 2), f), 0); },
       {A1600, "next line"}, A1600 + "\nnext line\n"},
      {"a line inserted inside a long line", A1700 + "\r\nnext\r\n",
       [this](uint32_t f) {
         lstring l = fio::L("inside");
         // The new line separates the head from its continuation, so the head needs a line end of
         // its own; all three parts are saved with the file's CR LF.
         ASSERT_EQ(line_insert(I(), &l, at(f, 2), f, nullptr, nullptr, 20), 0);
       },
       {A1600, "inside", A100, "next"}, A1600 + "\r\ninside\r\n" + A100 + "\r\nnext\r\n"},
      {"a long line's head moved away", A1700 + "\nnext\n",
       [this](uint32_t f) {
         // Position 4 is past the last of three lines. The head arrives there without its
         // continuation and must end in LF, while the 100 characters left behind become a line of
         // their own.
         ASSERT_EQ(lines_moveWithinFile(I(), at(f, 1), at(f, 1), f, at(f, 4), f), 0);
       },
       {A100, "next", A1600}, A100 + "\nnext\n" + A1600 + "\n"},
      {"a long line moved whole stays whole", "first\n" + A1700 + "\nlast\n",
       [this](uint32_t f) {
         // Both records move together and stay neighbours, so no line end may appear between them:
         // 1,700 characters are saved in one piece.
         ASSERT_EQ(lines_moveWithinFile(I(), at(f, 2), at(f, 3), f, at(f, 5), f), 0);
       },
       {"first", "last", A1600, A100}, "first\nlast\n" + A1700 + "\n"},
      {"a long line copied without its continuation", A1700 + "\nnext\n",
       [this](uint32_t f) {
         // The original still has its continuation and is saved as 1,700 characters; the copy has
         // none, so it ends after 1,600 with an LF.
         ASSERT_EQ(lines_copy(I(), at(f, 1), at(f, 1), f, at(f, 4), f), 0);
       },
       {A1600, A100, "next", A1600}, A1700 + "\nnext\n" + A1600 + "\n"},
      {"a long line sorted apart", "B\n" + A1600 + C100 + "\na\n",
       [this](uint32_t f) { ASSERT_EQ(KtkSort(hwnd, f, 1, 4, 1, 1600, 0), SORT_OK); },
       {A1600, "B", C100, "a"}, A1600 + "\nB\n" + C100 + "\na\n"},
      {"a long line sorted with its continuation", "b\n" + A1600 + "B" + "\na\n",
       [this](uint32_t f) { ASSERT_EQ(KtkSort(hwnd, f, 1, 4, 1, 1600, 0), SORT_OK); },
       {A1600, "B", "a", "b"}, A1600 + "B\na\nb\n"},
      {"text inserted inside a long line", A1700 + "\nnext\n",
       [this](uint32_t f) { EXPECT_EQ(insertText(f, 1, "in"), 1); },
       {A1600, "in", A100, "next"}, A1600 + "\nin\n" + A100 + "\nnext\n"},
  };
  for (const Case &c : cases) {
    // The edits report failures without naming their case, so the trace adds the name. An assert
    // inside an edit ends just that edit, and the comparisons below still run.
    SCOPED_TRACE(c.what);
    uint32_t fid = open(c.data);
    ASSERT_NE(fid, HANDLE_NONE);
    c.edit(fid);
    EXPECT_EQ(lines(fid), c.shown);
    // Compared as a plain truth value, so a failure prints the short message instead of strings of
    // 1,700 characters and more.
    EXPECT_TRUE(saved(fid) == c.want) << "saved bytes differ";
    destroyFile(I(), fid);
  }
}

// Undone, the parted long line is one line again.
TEST_F(EditSave, UndoJoinsALongLineAgain) {
  uint32_t fid = open(A1700 + "\nnext\n");
  ASSERT_NE(fid, HANDLE_NONE);
  // Taken before the deletion, as this is the state to return to; newUndoState then closes the
  // state that holds the deletion, so the undo has a finished step to take back.
  int32_t g = inst->settings.editGeneration;
  ASSERT_EQ(lines_delete(I(), at(fid, 2), at(fid, 2), fid), 0);
  newUndoState(I());
  EXPECT_TRUE(saved(fid) == std::string(1600, 'A') + "\nnext\n");
  ASSERT_EQ(undoToState(I(), fid, (uint32_t)g), 1);
  EXPECT_EQ(lines(fid).size(), 3u);
  // The line count alone would also be 3 if the two records had stayed separate lines; only the
  // saved bytes show that they are joined again.
  EXPECT_TRUE(saved(fid) == A1700 + "\nnext\n");
}

}  // namespace
