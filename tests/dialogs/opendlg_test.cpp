// The Open, Add file and Import dialogs: splitting a typed list, handing a
// name or a list on (whole, however long), the lists the library hands out
// and takes back once, the dialog itself, its file list, the standard file
// dialog in its place and Save As.
#include <sys/stat.h>

#include "dialogs/opendlg.h"
#include "drive.h"

namespace {

// Walks the null-terminated pointer array whose address the 32-bit list value carries. The strings
// are copied, so the result stays valid after the list is taken back. A list of 0 gives an empty
// vector.
std::vector<std::string> namesOf(uint32_t list) {
  std::vector<std::string> v;
  for (char **p = (char **)(uintptr_t)list; p && *p; p++) v.push_back(*p);
  return v;
}

class OpenDialogs : public DialogsTest {
 protected:
  // The history goes before the base class takes the fixture down; the calls under test add
  // entries to it through its address.
  void TearDown() override {
    KRES(RetrieveListClear)(&history);
    DialogsTest::TearDown();
  }
  /* messages a recorder got, the posted ones pumped in */
  std::vector<Recorder::Msg> got(ULONG msg) {
    // Posted messages reach a recorder only once they are pumped, so this must come before the log
    // is read. The log is not emptied here: a second call returns the earlier matches again unless
    // the test clears the log in between.
    pump();
    std::vector<Recorder::Msg> v;
    for (auto &m : Recorder::log())
      if (m.msg == msg) v.push_back(m);
    return v;
  }
  // Splits the list value into its high and low 16 bits, the same two numbers an EDIT_LIST command
  // carries. Returns the count of names, or 0xFFFFFFFF when the list is not, or no longer, handed
  // out.
  uint32_t takeBack(uint32_t list) {
    char buffer[2000];
    return KRES(KRESTakeFileList)(list >> 16, list & 0xFFFF, buffer, sizeof buffer);
  }
  RetrieveList history{};
};

TEST_F(OpenDialogs, TypedListsSplitAtBlanksAndQuotes) {
  struct Row {
    const char *text;
    std::vector<std::string> names;
  };
  // A closing quote ends a name even with no blank behind it, so 'a''b' gives two. An unclosed
  // quote runs to the end of the text, a lone quote yields one empty name, and a run of blanks
  // yields no empty ones.
  const Row rows[] = {
      {"'a b' c", {"a b", "c"}},   {"'a''b'", {"a", "b"}}, {"'x", {"x"}},
      {"'", {""}},                 {"'p'  q  r", {"p", "q", "r"}},
  };
  for (const Row &r : rows) {
    uint32_t list = 0;
    EXPECT_EQ(KRES(ParseFileNameList)(r.text, &list), r.names.size()) << r.text;
    EXPECT_EQ(namesOf(list), r.names) << r.text;
    // Parsing leaves the list handed out, so every row has to take its own back; the matching
    // count also shows that it was registered.
    EXPECT_EQ(takeBack(list), r.names.size()) << "handed out: " << r.text;
  }
}

TEST_F(OpenDialogs, ANameGoesOnWholeInEveryMode) {
  HWND target = recorder();
  std::string longName(300, 'n');
  struct Row {
    uint32_t mode;
    const std::string name;
    ULONG msg;
    std::string text;
  };
  // Modes 0 and 3 send the bare name as a window request; modes 1 and 2 put EDIT or GET before it.
  // The 300-character name becomes a 305-character EDIT command, so a fixed buffer of some 260
  // bytes would show up as a cut text.
  const Row rows[] = {
      {0, "a.txt", KRM_OPENWINDOW, "a.txt"},
      {3, "a.txt", KRM_OPENWINDOW, "a.txt"},
      {1, "a.txt", KRES_KM_COMMAND, "EDIT a.txt"},
      {2, "a.txt", KRES_KM_COMMAND, "GET a.txt"},
      {1, longName, KRES_KM_COMMAND, "EDIT " + longName},
      {2, longName, KRES_KM_COMMAND, "GET " + longName},
      {0, longName, KRM_OPENWINDOW, longName},
  };
  for (const Row &r : rows) {
    Recorder::log().clear();
    // The call takes a writable pointer while the row is const, so it gets a copy.
    std::string name = r.name;
    KRES(OpenDlgEditFile)(target, r.mode, &history, &name[0], 1, 0);
    auto m = got(r.msg);
    ASSERT_EQ(m.size(), 1u) << r.mode;
    if (r.msg == KRM_OPENWINDOW) {
      EXPECT_EQ((const char *)MP_TOPTR(m[0].mp1), r.text);
      EXPECT_EQ(m[0].mp2, 1u) << "the receiver frees the copy";
      // The recorder does not free what it is sent. With mp2 at 1 the copy belongs to the
      // receiver, so the test has to free it in the receiver's place.
      KRES(FreeMem)(MP_TOPTR(m[0].mp1));
    } else {
      EXPECT_EQ(m[0].text, r.text) << "never cut";
      EXPECT_EQ(m[0].mp2 & 1, 1u) << "a block handed over";
    }
    // Index 0 is the newest entry, and the history holds the name without the EDIT or GET prefix.
    EXPECT_STREQ(KRES(RetrieveListAt)(&history, 0), r.name.c_str());
  }
}

TEST_F(OpenDialogs, AListGoesToTheObjectWindowOrAsEditList) {
  HWND target = recorder();
  uint32_t list = 0;
  KRES(ParseFileNameList)("'a b' c", &list);
  char empty[1] = "";
  // An empty name with a nonzero list selects the list path; the name buffer is still a real,
  // writable string.
  KRES(OpenDlgEditFile)(target, 1, &history, empty, 1, list);
  auto m = got(KRES_KM_COMMAND);
  ASSERT_EQ(m.size(), 1u);
  // The command is plain text, so the list value travels as two decimal halves, and whoever runs
  // it joins them again with KRESTakeFileList.
  EXPECT_EQ(m[0].text, "EDIT_LIST " + std::to_string(list >> 16) + " " + std::to_string(list & 0xFFFF));
  // The history text is rebuilt from the list, not copied from what was typed: c gains quotes and
  // a blank follows every name. The result parses back into the same two names.
  EXPECT_STREQ(KRES(RetrieveListAt)(&history, 0), "'a b' 'c' ");
  EXPECT_EQ(takeBack(list), 2u) << "the command's runner takes it";
  EXPECT_EQ(takeBack(list), 0xFFFFFFFFu) << "once";

  Recorder::log().clear();
  KRES(ParseFileNameList)("'d' e", &list);
  // A null history is accepted. In mode 0 the list value itself travels in mp1, with no command
  // text around it.
  KRES(OpenDlgEditFile)(target, 0, nullptr, empty, 1, list);
  m = got(KRM_OPENWINDOWLIST);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].mp1, list);
  EXPECT_EQ(takeBack(list), 2u);
}

TEST_F(OpenDialogs, ADeadTargetGetsNothingAndTheListIsReleased) {
  HWND target = Recorder::make();
  WinDestroyWindow(target);
  uint32_t list = 0;
  KRES(ParseFileNameList)("'a' b", &list);
  char name[] = "x.txt";
  KRES(OpenDlgEditFile)(target, 1, &history, name, 1, 0);
  // Passing a list hands over the duty to release it, even when the target window is gone. Without
  // that release nobody would be left to take it, as no message carries its value any more.
  KRES(OpenDlgEditFile)(target, 2, &history, name, 1, list);
  EXPECT_TRUE(got(KRES_KM_COMMAND).empty());
  EXPECT_EQ(takeBack(list), 0xFFFFFFFFu) << "freed, no longer handed out";
}

TEST_F(OpenDialogs, TakingAListNeverReadsAnAddressItDidNotHandOut) {
  char buffer[100] = "untouched";
  // The halves 1 and 2 form 0x00010002, a value that was never handed out. It must be refused by
  // lookup, before it is followed as a pointer and before the buffer is written.
  EXPECT_EQ(KRES(KRESTakeFileList)(1, 2, buffer, sizeof buffer), 0xFFFFFFFFu);
  EXPECT_STREQ(buffer, "untouched");
  uint32_t list = 0;
  KRES(ParseFileNameList)("'one' two", &list);
  // The text "one" "two" has 11 characters, 12 bytes with its NUL, yet 12 is refused and 13 is the
  // smallest size taken here. The refusal returns 0xFFFFFFFE and keeps the list, so the caller can
  // try again with a larger buffer.
  EXPECT_EQ(KRES(KRESTakeFileList)(list >> 16, list & 0xFFFF, buffer, 12), 0xFFFFFFFEu)
      << "too small: kept";
  ASSERT_EQ(KRES(KRESTakeFileList)(list >> 16, list & 0xFFFF, buffer, 13), 2u);
  EXPECT_STREQ(buffer, "\"one\" \"two\"");
}

// A name with a double quote cannot stand in double quotes: it goes as a
// bare word when it can, and is left out when it holds a blank too or
// would read as an option.
TEST_F(OpenDialogs, ANameWithADoubleQuoteIsOneWordOrLeftOut) {
  uint32_t list = 0;
  // Six names are parsed but two come back. Left out are e "f for its blank, and the three that
  // start with a slash, a double quote or an equals sign.
  ASSERT_EQ(KRES(ParseFileNameList)("'a\"b' 'c d' 'e \"f' '/x\"y' '\"g' '=h\"'", &list), 6u);
  char buffer[200];
  EXPECT_EQ(KRES(KRESTakeFileList)(list >> 16, list & 0xFFFF, buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "a\"b \"c d\"");
  ASSERT_EQ(KRES(ParseFileNameList)("'p q\"'", &list), 1u);
  // When every name is left out, the count is 0 and the buffer is emptied. That is a different
  // answer from 0xFFFFFFFF, which means there was no such list.
  EXPECT_EQ(KRES(KRESTakeFileList)(list >> 16, list & 0xFFFF, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

/* ---- the dialog ---- */

class OpenDialog : public OpenDialogs {
 protected:
  // Runs the dialog modally and gives act its window. act has to post something that ends the
  // dialog, or WinDlgBox does not return. The result is 1 when names were accepted and 2 when the
  // dialog was cancelled or the name refused.
  ULONG run(OpenDlgParams &p, const std::function<void(HWND)> &act) {
    ULONG r = 0;
    driveDialog([&] { r = WinDlgBox(HWND_DESKTOP, object, KRES(KRESOpenDlgProc), dialogsModuleHandle(), 5500, &p); },
                act);
    return r;
  }
  // Builds a fresh record for each run, sharing only the fixture's history. The tests pass flag 1
  // where the dialog itself is to hand the names on, and flag 2 where a single name is asked for.
  OpenDlgParams params(uint32_t mode, HWND helpTo, uint32_t flags = 0) {
    OpenDlgParams p{};
    p.size = 300;
    p.mode = mode;
    p.history = &history;
    p.objectWindow = helpTo;
    p.flags = flags;
    p.application = "ZYP";
    p.key = "OpenBox";
    return p;
  }
};

TEST_F(OpenDialog, TitleAndPromptPerModeInADeepFolder) {
  std::string deep = dir + "/one/two three/four";
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  char saved[1024];
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  // The prompt shows the current folder, so the change must come before both QueryCurrentDirPath
  // and the dialog.
  ASSERT_EQ(chdir(deep.c_str()), 0);
  char here[300];
  std::string shown = KRES(QueryCurrentDirPath)(here);
  const char *titles[] = {"Open", "Add file", "Import text file"};
  const char *words[] = {"Open", "Add", "Import"};
  for (uint32_t mode = 0; mode < 3; mode++) {
    OpenDlgParams p = params(mode, recorder());
    std::string title, prompt;
    ULONG r = run(p, [&](HWND dlg) {
      // Title and prompt are copied out while the dialog is still open; its window is gone once
      // run returns.
      char t[100] = {};
      WinQueryWindowText(dlg, sizeof t, t);
      title = t;
      prompt = itemText(dlg, 5507);
      WinPostMsg(dlg, WM_COMMAND, DID_CANCEL, 0);
    });
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(title, titles[mode]);
    EXPECT_EQ(prompt, std::string("Enter file name to ") + words[mode] + " < " + shown + " >");
  }
  // The prompts were compared with the same function's result, so this checks independently that
  // the deep path is whole, blank included, and written with backslashes.
  EXPECT_NE(shown.find("\\one\\two three\\four"), std::string::npos) << shown;
  // The current folder belongs to the whole process, so later tests would otherwise run inside
  // this one's folder.
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(OpenDialog, OkSplitsAQuotedTextAndHandsItOnHelpAsksItsPanel) {
  HWND obj = recorder();
  OpenDlgParams p = params(1, obj, 1);
  ULONG r = run(p, [&](HWND dlg) {
    // The text is set at once, while the two posted messages wait in the queue. Help is therefore
    // handled first, and OK, which closes the dialog, comes last.
    WinPostMsg(dlg, WM_HELP, 0, 0);
    WinSetDlgItemText(dlg, 5501, "'a b' c");
    WinPostMsg(dlg, WM_COMMAND, 5502, 0);
  });
  EXPECT_EQ(r, 1u);
  EXPECT_STREQ(p.name, "'a b' c");
  EXPECT_EQ(namesOf(p.names), (std::vector<std::string>{"a b", "c"}));
  auto help = got(KRM_HELP);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].mp1, 5598u);
  // hands on to the record's window, in mode 1 as the list command
  auto cmd = got(KRES_KM_COMMAND);
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].text.rfind("EDIT_LIST ", 0), 0u);
  EXPECT_EQ(KRES(RetrieveListAt)(&history, 0), std::string("'a b' 'c' "));
  // The typed text was stored first and the rebuilt list text after it, so the typed one has moved
  // to index 1.
  EXPECT_EQ(KRES(RetrieveListAt)(&history, 1), std::string("'a b' c"));
  // The recorder only logged the EDIT_LIST command and did not run it, so the list is still handed
  // out.
  EXPECT_EQ(takeBack(p.names), 2u);
}

TEST_F(OpenDialog, FileListOneNameQuotedSeveralAsAListCancelEmpty) {
  std::string a = dir + "/a.txt", b = dir + "/b.txt";
  for (auto &f : {a, b}) fclose(fopen(f.c_str(), "w"));
  struct Row {
    uint32_t mode, flags;
    std::string answer;
    ULONG result;
    size_t names;   /* 0: one quoted name or none */
    bool named;
    const char *flagsText;
  };
  // The flags differ by 0x400, present just where several names may be chosen. Where one name is
  // allowed, an answer with two files still gives one quoted name, the first.
  const Row rows[] = {
      {0, 0, "OK|" + a, 1, 0, true, "flags=0x509"},
      {0, 0, "OK|" + a + "|" + b, 1, 2, false, "flags=0x509"},
      {2, 0, "OK|" + a + "|" + b, 1, 0, true, "flags=0x109"},   /* Import: one only */
      {1, 2, "OK|" + a + "|" + b, 1, 0, true, "flags=0x109"},   /* one name asked */
      {1, 0, "CANCEL", 2, 0, false, "flags=0x509"},
  };
  for (const Row &r : rows) {
    // The answer must be queued before the button is pressed, as the file dialog takes it from
    // there. The flags it was opened with are read from its line on stderr.
    ASSERT_TRUE(GxDrvQueueFileDlgAnswer(r.answer.c_str()));
    OpenDlgParams p = params(r.mode, recorder(), r.flags);
    testing::internal::CaptureStderr();
    ULONG res = run(p, [&](HWND dlg) { WinPostMsg(dlg, WM_COMMAND, 5503, 0); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(res, r.result) << r.answer;
    EXPECT_NE(err.find(r.flagsText), std::string::npos) << err;
    EXPECT_EQ(namesOf(p.names).size(), r.names) << r.answer;
    if (r.named) {
      EXPECT_EQ(p.name[0], '"') << p.name;
      // The tail a.txt" has 6 characters, so finding it at length minus 6 proves that the name
      // ends there, closing quote included.
      EXPECT_EQ(std::string(p.name).find("a.txt\""), strlen(p.name) - 6) << p.name;
    } else {
      EXPECT_STREQ(p.name, "");
    }
    if (p.names) takeBack(p.names);
  }
}

TEST_F(OpenDialog, TheLastFileChosenIsOfferedNext) {
  k->profile = PrfOpenProfile(hab, (dir + "/open.ini").c_str());
  std::string a = dir + "/last.txt";
  fclose(fopen(a.c_str(), "w"));
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + a).c_str()));
    OpenDlgParams p = params(0, recorder());
    // The record is new on each pass, so nothing chosen before reaches the second one through p;
    // the profile is what is added here to carry the name over.
    p.profile = k->profile;
    testing::internal::CaptureStderr();
    run(p, [&](HWND dlg) { WinPostMsg(dlg, WM_COMMAND, 5503, 0); });
    std::string err = testing::internal::GetCapturedStderr();
    if (i == 1) {
      EXPECT_NE(err.find("initial="), std::string::npos);
      EXPECT_NE(err.find("last.txt"), std::string::npos) << err;
    } else {
      // The line break right after the equals sign is what proves that no name was offered; the
      // bare word would match on either pass.
      EXPECT_NE(err.find("initial=\n"), std::string::npos) << err;
    }
  }
}

TEST_F(OpenDialog, AFullNameTooLongToQuoteOpensNothingAndSaysSo) {
  // The slash and 257 - dir.size() letters bring the name to 258 characters. Two quotes make that
  // 260, before the closing NUL.
  std::string longer = dir + "/" + std::string(258 - dir.size() - 1, 'q');
  ASSERT_EQ(longer.size(), 258u);
  HWND obj = recorder();
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + longer).c_str()));
  OpenDlgParams p = params(0, obj, 1);
  // The return value is a running count of message boxes, so comparing it with the count
  // afterwards shows that exactly one appeared, whatever earlier tests did.
  ULONG before = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  testing::internal::CaptureStderr();
  ULONG r = run(p, [&](HWND dlg) { WinPostMsg(dlg, WM_COMMAND, 5503, 0); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 2u);
  EXPECT_STREQ(p.name, "");
  char text[400] = {};
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, text, sizeof text, nullptr), before + 1);
  EXPECT_NE(std::string(text).find("too long"), std::string::npos);
  // Flag 1 was passed, so an accepted name would have been sent to obj; the empty log shows that
  // the refusal also stops the hand-over.
  EXPECT_TRUE(got(KRM_OPENWINDOW).empty());
}

TEST_F(OpenDialog, ANameWithADoubleQuoteGoesBareOrIsRefused) {
  struct Row {
    std::string file;
    ULONG result;
    bool bare;
  };
  // Both names hold a double quote and the blank decides. The first row also relies on dir holding
  // no blank, since the rule applies to the full path.
  const Row rows[] = {{"/q\"uote.txt", 1, true}, {"/q\"uote and blank.txt", 2, false}};
  for (const Row &r : rows) {
    std::string full = dir + r.file;
    HWND obj = recorder();
    ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + full).c_str()));
    OpenDlgParams p = params(1, obj);
    ULONG before = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
    testing::internal::CaptureStderr();
    ULONG res = run(p, [&](HWND dlg) { WinPostMsg(dlg, WM_COMMAND, 5503, 0); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(res, r.result) << r.file;
    char text[400] = {};
    if (r.bare) {
      EXPECT_NE(p.name[0], '"') << p.name;
      // The tail q"uote.txt has 10 characters, so the name ends with it and has no closing quote
      // behind it.
      EXPECT_EQ(std::string(p.name).find("q\"uote.txt"), strlen(p.name) - 10) << p.name;
      EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), before);
    } else {
      EXPECT_STREQ(p.name, "");
      EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, text, sizeof text, nullptr), before + 1);
      EXPECT_NE(std::string(text).find("double quote"), std::string::npos) << text;
    }
    /* Save As the same way: bare, or nothing and 2 */
    char name[300] = "old", type[300] = "";
    ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + full).c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(KRES(KRESSaveas)(0, obj, name, type), r.bare ? 0u : 2u) << r.file;
    testing::internal::GetCapturedStderr();
    // Save As must give exactly the spelling the Open dialog gave for the same file. On refusal
    // the old name is emptied, so a caller cannot go on with it by mistake.
    if (r.bare) EXPECT_STREQ(name, p.name);
    else EXPECT_STREQ(name, "");
  }
}

/* ---- the object window's code 201 and the standard file dialog ---- */

TEST_F(OpenDialogs, CancelWithNoWindowLeftEndsTheHost) {
  HWND obj = recorder();
  // The record's object window is replaced by a recorder, so that the messages the command sends
  // there can be read from the log.
  k->objectWindow = obj;
  k->profile = PrfOpenProfile(hab, (dir + "/quit.ini").c_str());
  driveDialog([&] { KRES(KRESProcessCommands)(201, 0, 0, k); },
              [&](HWND dlg) { WinPostMsg(dlg, WM_COMMAND, DID_CANCEL, 0); });
  EXPECT_EQ(got(KRM_QUIT).size(), 1u);
}

TEST_F(OpenDialogs, OkOpensTheNameAndKeepsItInTheFileHistory) {
  HWND obj = recorder();
  k->objectWindow = obj;
  k->profile = PrfOpenProfile(hab, (dir + "/ok.ini").c_str());
  driveDialog([&] { KRES(KRESProcessCommands)(201, 0, 0, k); },
              [&](HWND dlg) {
                WinSetDlgItemText(dlg, 5501, "x.txt");
                WinPostMsg(dlg, WM_COMMAND, 5502, 0);
              });
  auto m = got(KRM_OPENWINDOW);
  ASSERT_EQ(m.size(), 1u) << "no window listed: mode 3, to the object window";
  EXPECT_STREQ((const char *)MP_TOPTR(m[0].mp1), "x.txt");
  KRES(FreeMem)(MP_TOPTR(m[0].mp1));
  EXPECT_STREQ(KRES(RetrieveListAt)(kres_list(&k->fileList), 0), "x.txt");
  // This list belongs to the shared record, not to the fixture's history, so TearDown above does
  // not clear it.
  KRES(RetrieveListClear)(kres_list(&k->fileList));
}

TEST_F(OpenDialogs, TheObjectWindowFreesAFileDialogsList) {
  // Three slots for two names: the zeroed last one ends the array. The array and its strings come
  // from the C heap, not from AllocMem, and the message takes them over.
  PSZ *names = (PSZ *)calloc(3, sizeof(PSZ));
  names[0] = strdup("C:\\a.txt");
  names[1] = strdup("C:\\b.txt");
  WinSendMsg(object, KRM_FREEFILELIST, MP_FROMPTR(names), 0);   /* a leak shows in the sanitizer build */
  // A null list must be accepted. Neither send has a result to check; a crash or a leak is what
  // would fail here.
  WinSendMsg(object, KRM_FREEFILELIST, 0, 0);
}

TEST_F(OpenDialogs, TheFileDialogInPlaceOfTheOpenDialog) {
  std::string a = dir + "/f.txt", b = dir + "/g.txt";
  for (auto &f : {a, b}) fclose(fopen(f.c_str(), "w"));
  HWND edit = recorder(), obj = recorder();
  KRES(KRESAddToWndList)(&k->wndList, edit);
  k->activeEdit = edit;
  k->objectWindow = obj;
  // With this flag set, code 201 goes straight to the file dialog, so the command is called
  // directly and no dialog has to be driven.
  k->flags2 |= KRF2_FILE_DIALOG;
  // Add one: the edit window gets EDIT "full name"
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + a).c_str()));
  testing::internal::CaptureStderr();
  // The upper 16 bits of the third argument choose the mode: 0 opens, 1 adds, 2 imports. Adding
  // goes to the active edit window, opening to the object window.
  KRES(KRESProcessCommands)(201, 0, 1u << 16, k);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[file dialog] Add file: flags=0x509 initial=\n"), std::string::npos) << err;
  auto cmd = got(KRES_KM_COMMAND);
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].text.rfind("EDIT \"", 0), 0u) << cmd[0].text;
  EXPECT_EQ(cmd[0].text.back(), '"');
  // Open two: a list to the object window
  Recorder::log().clear();
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + a + "|" + b).c_str()));
  testing::internal::CaptureStderr();
  KRES(KRESProcessCommands)(201, 0, 0, k);
  testing::internal::GetCapturedStderr();
  auto lists = got(KRM_OPENWINDOWLIST);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(namesOf(lists[0].mp1).size(), 2u);
  takeBack(lists[0].mp1);
  // Import allows one name
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer("CANCEL"));
  testing::internal::CaptureStderr();
  KRES(KRESProcessCommands)(201, 0, 2u << 16, k);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Import text file: flags=0x109"), std::string::npos) << err;
}

TEST_F(OpenDialogs, SaveAsQuotesTheNameNeverCutsAndTakesOnlyKnownTypes) {
  HWND owner = recorder();
  std::string shortName = dir + "/s.txt";
  // The slash and 240 - dir.size() letters make 241 characters, one past the longest name that is
  // taken.
  std::string longName = dir + "/" + std::string(241 - dir.size() - 1, 's');
  ASSERT_EQ(longName.size(), 241u);
  char name[300], type[300];
  // OK
  strcpy(name, "");
  strcpy(type, "keep");
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + shortName).c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(KRES(KRESSaveas)(0, owner, name, type), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Save As: flags=0xA89"), std::string::npos) << err;
  EXPECT_EQ(name[0], '"');
  EXPECT_EQ(std::string(name).find("s.txt\""), strlen(name) - 6);
  // The type buffer is written only when a type was chosen, so the caller's earlier text has to
  // survive.
  EXPECT_STREQ(type, "keep") << "no type chosen";
  // a name past 240 is never cut
  strcpy(name, "old");
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer(("OK|" + longName).c_str()));
  testing::internal::CaptureStderr();
  // A refusal returns 2 and empties the name, so neither "old" nor a shortened path is left to
  // save under.
  EXPECT_EQ(KRES(KRESSaveas)(0, owner, name, type), 2u);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(name, "");
  // a caller's name longer than the dialog's field is taken bounded
  std::string huge(290, 'h');
  strcpy(name, huge.c_str());
  ASSERT_TRUE(GxDrvQueueFileDlgAnswer("CANCEL"));
  testing::internal::CaptureStderr();
  // Cancel returns 0 just as OK does, so a caller has to look for an empty name to tell them
  // apart.
  EXPECT_EQ(KRES(KRESSaveas)(0, owner, name, type), 0u);
  err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(name, "") << "Cancel empties it";
  // Of the 290 letters 259 arrive, which with a NUL fill 260 bytes. The text before and the line
  // break after the letters pin the length exactly.
  EXPECT_NE(err.find("initial=" + std::string(259, 'h') + "\n"), std::string::npos);
}

}  // namespace
