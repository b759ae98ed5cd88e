// The library's dialog templates against the dialogs' own tables: every
// template is there with its title, border and frame controls; every item
// the dialogs name has its id, kind, text, default, help style and hidden
// state; no template carries an item the tables do not name (labels aside,
// which sit in their own id range); loaded, every template makes all its
// items as written; and in 8001 Enter is "~OK" and Help asks for help.
#include <map>
#include <set>

#include "dialogs_fixture.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_dlgquery.h"

namespace {

const ArvosDlgTemplate *table() {
  PFN p = nullptr;
  DosQueryProcAddr(dialogsModule(), 0, ARVOS_DIALOG_TABLE, &p);
  return (const ArvosDlgTemplate *)(void *)p;
}

const ArvosDlgTemplate *templateOf(ULONG id) {
  for (const ArvosDlgTemplate *t = table(); t && t->id; t++)
    if (t->id == id) return t;
  return nullptr;
}

const ArvosDlgItem *itemOf(const ArvosDlgTemplate *t, ULONG id) {
  for (ULONG i = 0; t && i < t->cItems; i++)
    if (t->items[i].id == id) return &t->items[i];
  return nullptr;
}

constexpr ULONG kLabels = 0xF000;   // ids of labels the dialogs give no id

enum Border { PAGE, DIALOG, SIZING };
struct Dlg {
  ULONG id;
  const char *title;
  Border border;
  bool shownAtLoad;
};
const Dlg kDialogs[] = {
    {100, "", PAGE, false},
    {110, nullptr, DIALOG, false},
    {5300, "Search", DIALOG, true},
    {5400, "Messages", SIZING, false},
    {5500, "", DIALOG, false},
    {5600, "Command dialog", DIALOG, false},
    {5700, "", SIZING, false},
    {5800, "Enter text", DIALOG, false},
    {5804, "Save As ", DIALOG, false},
    {6100, "Undo", DIALOG, false},
    {6200, "List ring", SIZING, false},
    {8001, "Profile filename", DIALOG, false},
    {8500, "", PAGE, false},
    {8550, "", PAGE, false},
    {8560, "", PAGE, false},
    {8570, "", PAGE, false},
    {8580, "", PAGE, false},
    {8590, "Settings", DIALOG, false},
    {8790, "", PAGE, false},
    {8800, "Print document", DIALOG, false},
    {8820, "Print Options", DIALOG, false},
    {8840, "Print preview", DIALOG, false},
    {8850, "Printing layout", DIALOG, false},
};

// What an item must be. Kinds name the class and the style bits that
// matter to the procedures.
enum Kind {
  PUSH,      // plain push button (its WM_COMMAND is answered)
  DEF,       // the default push button
  HELP,      // help button: WM_HELP, no WM_COMMAND
  CHECK,     // check box the procedure toggles itself
  ACHECK,    // automatic check box
  RADIO,     // automatic radio button
  USER,      // user-drawn button
  TEXT,      // static text
  WRAP,      // static text broken into lines
  GROUP,     // group box
  FRAME,     // static frame (a sample, a preview)
  ICON,      // static icon
  ENTRY,
  RDENTRY,   // read-only entry field
  LIST,
  HLIST,     // list box with a horizontal scroll bar
  DROPLIST,  // combo box: drop-down list
  DROPDOWN,  // combo box: drop-down with a field
  HSCROLL,
  SLIDER,
};
struct Item {
  ULONG tpl, id;
  Kind kind;
  const char *text;   // nullptr: set at run time, not checked
  bool hidden = false;
};

#define ROW(...) Item{__VA_ARGS__}
const Item kItems[] = {
    // Fonts page and Style dialog
    ROW(100, 5901, DROPLIST, nullptr), ROW(100, 5902, DROPDOWN, nullptr),
    ROW(100, 5910, FRAME, nullptr), ROW(100, 8750, USER, nullptr), ROW(100, 8751, USER, nullptr),
    ROW(100, 8752, USER, nullptr), ROW(100, 8753, USER, nullptr), ROW(100, 8754, USER, nullptr),
    ROW(100, 102, PUSH, "Undo"), ROW(100, 103, PUSH, "Default"), ROW(100, 104, PUSH, "Help"),
    ROW(110, 111, DROPDOWN, nullptr), ROW(110, 5901, DROPLIST, nullptr),
    ROW(110, 5902, DROPDOWN, nullptr), ROW(110, 5903, TEXT, "Font name"),
    ROW(110, 5904, TEXT, "Font size"), ROW(110, 5910, FRAME, nullptr),
    ROW(110, 8750, USER, nullptr), ROW(110, 8751, USER, nullptr), ROW(110, 8752, USER, nullptr),
    ROW(110, 8753, USER, nullptr), ROW(110, 8754, USER, nullptr),
    ROW(110, 117, RADIO, "~Foreground color"), ROW(110, 118, RADIO, "~Background color"),
    ROW(110, 119, DROPLIST, nullptr), ROW(110, 114, PUSH, "~Apply"),
    ROW(110, 115, PUSH, "~Register"), ROW(110, 116, PUSH, "Cancel"), ROW(110, 6000, PUSH, "Help"),
    // Search
    ROW(5300, 5301, ENTRY, nullptr), ROW(5300, 5310, ENTRY, nullptr),
    ROW(5300, 5302, CHECK, "~Ignore case"), ROW(5300, 5303, CHECK, "~Marked area"),
    ROW(5300, 5304, CHECK, "~Reverse search"), ROW(5300, 5305, CHECK, "~Grep"),
    ROW(5300, 5311, CHECK, "Change ~all occurrences"), ROW(5300, 5306, DEF, "~Find"),
    ROW(5300, 5309, PUSH, "~Change"), ROW(5300, 5313, PUSH, "Chang~e, then find"),
    ROW(5300, 5312, PUSH, "Fi~nd, cancel"), ROW(5300, 2, PUSH, "Cancel"),
    ROW(5300, 5307, HELP, "Help"),
    // Messages, Open, Command
    ROW(5400, 5402, RDENTRY, nullptr), ROW(5400, 5401, HLIST, nullptr),
    ROW(5400, 2, DEF, "Cancel"), ROW(5400, 5404, HELP, "Help"),
    ROW(5500, 5507, TEXT, nullptr), ROW(5500, 5505, LIST, nullptr), ROW(5500, 5501, ENTRY, nullptr),
    ROW(5500, 5502, DEF, "~OK"), ROW(5500, 5503, PUSH, "~File list..."),
    ROW(5500, 2, PUSH, "Cancel"), ROW(5500, 5506, HELP, "Help"),
    ROW(5600, 5601, ENTRY, nullptr), ROW(5600, 5602, LIST, nullptr), ROW(5600, 5604, DEF, "~OK"),
    ROW(5600, 2, PUSH, "Cancel"), ROW(5600, 5605, HELP, "Help"),
    // the macro prompts
    ROW(5700, 5710, TEXT, nullptr), ROW(5700, 5701, HLIST, nullptr), ROW(5700, 5702, DEF, "1"),
    ROW(5700, 5703, PUSH, "2"), ROW(5700, 5704, PUSH, "3"), ROW(5700, 5705, PUSH, "4"),
    ROW(5700, 5706, PUSH, "5"), ROW(5700, 5707, PUSH, "6"), ROW(5700, 5708, PUSH, "7"),
    ROW(5800, 5801, TEXT, nullptr), ROW(5800, 5803, ENTRY, nullptr), ROW(5800, 5812, DEF, "~OK"),
    ROW(5800, 5813, PUSH, "Cancel"), ROW(5800, 5814, PUSH, nullptr),
    ROW(5800, 5815, PUSH, nullptr),   // its WM_COMMAND is the prompt's help
    // Save As
    ROW(5804, 5811, WRAP, nullptr), ROW(5804, 5806, ENTRY, nullptr),
    ROW(5804, 5805, PUSH, "~Save"), ROW(5804, 5807, PUSH, "~Discard"),
    ROW(5804, 2, PUSH, "Cancel"), ROW(5804, 5809, HELP, "Help"),
    // Undo, List ring
    ROW(6100, 6125, TEXT, "0"), ROW(6100, 6115, TEXT, "0"), ROW(6100, 6105, TEXT, "0"),
    ROW(6100, 6120, HSCROLL, nullptr), ROW(6100, 6135, DEF, "~OK"),
    ROW(6100, 6140, PUSH, "Cancel"), ROW(6100, 6145, HELP, "Help"),
    ROW(6200, 6201, LIST, nullptr), ROW(6200, 1, DEF, "~Switch to"), ROW(6200, 2, PUSH, "Cancel"),
    ROW(6200, 5114, HELP, "Help"),
    // Profile filename
    ROW(8001, 8006, WRAP, nullptr), ROW(8001, 8007, TEXT, "Path:"),
    ROW(8001, 8002, ENTRY, nullptr), ROW(8001, 8004, GROUP, "Message"),
    ROW(8001, 8003, WRAP, nullptr), ROW(8001, 1, DEF, "~OK"), ROW(8001, 8005, HELP, "Help"),
    // settings pages
    ROW(8500, 5207, LIST, nullptr), ROW(8500, 5206, LIST, nullptr),
    ROW(8500, 5204, RADIO, "Set ~background"), ROW(8500, 5205, RADIO, "Set ~foreground"),
    ROW(8500, 5201, FRAME, nullptr), ROW(8500, 8503, PUSH, "Undo"),
    ROW(8500, 8504, PUSH, "Default"), ROW(8500, 8505, PUSH, "Help"),
    ROW(8550, 5219, ENTRY, nullptr), ROW(8550, 5220, ENTRY, nullptr),
    ROW(8550, 5221, ENTRY, nullptr), ROW(8550, 5222, ENTRY, nullptr),
    ROW(8550, 5224, TEXT, "Dictionary file..................."),
    ROW(8550, 5223, TEXT, "Personal dictionary........"), ROW(8550, 8552, PUSH, "Undo"),
    ROW(8550, 8553, PUSH, "Default"), ROW(8550, 8554, PUSH, "Help"),
    ROW(8560, 5213, ENTRY, nullptr), ROW(8560, 5214, ENTRY, nullptr),
    ROW(8560, 5215, ENTRY, nullptr), ROW(8560, 5210, HSCROLL, nullptr),
    ROW(8560, 5211, HSCROLL, nullptr), ROW(8560, 5212, HSCROLL, nullptr),
    ROW(8560, 8561, PUSH, "Undo"), ROW(8560, 8562, PUSH, "Default"), ROW(8560, 8563, PUSH, "Help"),
    ROW(8570, 5209, ENTRY, nullptr), ROW(8570, 5208, HSCROLL, nullptr),
    ROW(8570, 8571, PUSH, "Undo"), ROW(8570, 8572, PUSH, "Default"), ROW(8570, 8573, PUSH, "Help"),
    ROW(8580, 5216, ENTRY, nullptr), ROW(8580, 8582, PUSH, "Undo"),
    ROW(8580, 8583, PUSH, "Default"), ROW(8580, 8584, PUSH, "Help"),
    ROW(8790, 8791, LIST, nullptr), ROW(8790, 8798, LIST, nullptr),
    ROW(8790, 8799, PUSH, "Undo"), ROW(8790, 8814, PUSH, "Default"), ROW(8790, 8819, PUSH, "Help"),
    // Print document
    ROW(8800, 8804, RADIO, "Formatted print"), ROW(8800, 8805, RADIO, "Raw Ascii text"),
    ROW(8800, 8806, TEXT, "Queue:"), ROW(8800, 8807, DROPLIST, nullptr),
    ROW(8800, 8808, PUSH, "~Options"), ROW(8800, 8809, TEXT, nullptr),
    ROW(8800, 8810, TEXT, nullptr), ROW(8800, 1, DEF, "~Print"), ROW(8800, 8811, PUSH, "Pre~view"),
    ROW(8800, 8813, HELP, "Help"), ROW(8800, 8812, PUSH, "~Abort", true),
    ROW(8800, 8801, SLIDER, nullptr, true),
    // Print Options: no OK, closing applies
    ROW(8820, 8821, RADIO, "Draft"), ROW(8820, 8822, RADIO, "WYSIWYG print"),
    ROW(8820, 8823, RADIO, "Monochrome"), ROW(8820, 8824, RADIO, "Color"),
    ROW(8820, 8825, ACHECK, "Display Job Properties dialog before print"),
    ROW(8820, 8829, ACHECK, "Save settings"), ROW(8820, 8827, PUSH, "~Layout details"),
    ROW(8820, 8830, PUSH, "~Undo"), ROW(8820, 8831, HELP, "~Help"),
    // Print preview
    ROW(8840, 8845, TEXT, "formatting..."), ROW(8840, 8841, ACHECK, "Print this page"),
    ROW(8840, 8842, TEXT, nullptr), ROW(8840, 8843, PUSH, "<"), ROW(8840, 8844, PUSH, ">"),
    ROW(8840, 8846, TEXT, "File lines:  ? to ?\?  (of ?\?\?)"), ROW(8840, 8813, HELP, "Help"),
    // Printing layout
    ROW(8850, 8852, ENTRY, nullptr), ROW(8850, 8853, ENTRY, nullptr),
    ROW(8850, 8854, ENTRY, nullptr), ROW(8850, 8855, ENTRY, nullptr),
    ROW(8850, 8856, RADIO, "in."), ROW(8850, 8857, RADIO, "mm."),
    ROW(8850, 8851, DROPLIST, nullptr), ROW(8850, 8858, ACHECK, " Wrap long lines"),
    ROW(8850, 8859, ACHECK, " Duplex left/right"), ROW(8850, 8860, DROPLIST, nullptr),
    ROW(8850, 8861, DROPLIST, nullptr), ROW(8850, 8862, DROPLIST, nullptr),
    ROW(8850, 8863, DROPLIST, nullptr), ROW(8850, 8868, TEXT, "Right:"),
    ROW(8850, 8869, TEXT, "Right:"), ROW(8850, 8870, TEXT, "Outside:", true),
    ROW(8850, 8871, TEXT, "Outside:", true), ROW(8850, 8864, ENTRY, nullptr),
    ROW(8850, 8865, ENTRY, nullptr), ROW(8850, 8866, PUSH, "~Undo"),
    ROW(8850, 8867, HELP, "~Help"),
};

// Labels the dialogs name by their text only.
struct Label {
  ULONG tpl;
  const char *text;
  bool group;
};
const Label kLabelTexts[] = {
    {5300, "Search:", false},
    {5300, "Replace:", false},
    {6100, "Earliest", false},
    {6100, "Active", false},
    {6100, "Most recent", false},
    {6100, "<- changes made over time ->", false},
    {8500, "Field selection", false},
    {8500, "Color selection", false},
    {8550, "Autosave path..................", false},
    {8550, "Temporary path...............", false},
    {8560, "Left........................", false},
    {8560, "Right.................", false},
    {8560, "Paragraph..............", false},
    {8570, "Number of modifications", false},
    {8570, "before file is saved....", false},
    {8580, "Enter a single number for a fixed tab interval, or a list of explicit tab positions.",
     false},
    {8790,
     "Select a key, and then set its action.  Enter key definitions only apply when 'Stream "
     "editing' is disabled.",
     false},
    {8800, "Print destination", true},
    {8850, "Margins", true},
    {8850, "Line spacing:", false},
    {8850, "S1:", false},
    {8850, "S2:", false},
};

std::string kindName(Kind k) {
  static const char *n[] = {"PUSH",  "DEF",   "HELP",  "CHECK", "ACHECK",  "RADIO",   "USER",
                            "TEXT",  "WRAP",  "GROUP", "FRAME", "ICON",    "ENTRY",   "RDENTRY",
                            "LIST",  "HLIST", "DROPLIST", "DROPDOWN", "HSCROLL", "SLIDER"};
  return n[k];
}

// Whether the template item is of the kind; why not in *why.
bool isKind(const ArvosDlgItem &it, Kind k, std::string *why) {
  std::string cls = it.cls ? it.cls : "";
  ULONG s = it.style;
  auto need = [&](const char *c, bool ok) {
    if (cls != c) *why = "class " + cls;
    else if (!ok) *why = "style bits";
    return cls == c && ok;
  };
  bool push = (s & BS_KINDMASK) == BS_PUSHBUTTON;
  switch (k) {
    case PUSH: return need(WC_BUTTON, push && !(s & (BS_DEFAULT | BS_HELP)));
    case DEF: return need(WC_BUTTON, push && (s & BS_DEFAULT) && !(s & BS_HELP));
    case HELP: return need(WC_BUTTON, push && (s & BS_HELP) && !(s & BS_DEFAULT));
    case CHECK: return need(WC_BUTTON, (s & BS_KINDMASK) == BS_CHECKBOX);
    case ACHECK: return need(WC_BUTTON, (s & BS_KINDMASK) == BS_AUTOCHECKBOX);
    case RADIO: return need(WC_BUTTON, (s & BS_KINDMASK) == BS_AUTORADIOBUTTON);
    case USER: return need(WC_BUTTON, (s & BS_KINDMASK) == BS_USERBUTTON);
    case TEXT: return need(WC_STATIC, (s & SS_KINDMASK) == SS_TEXT);
    case WRAP: return need(WC_STATIC, (s & SS_KINDMASK) == SS_TEXT && (s & DT_WORDBREAK));
    case GROUP: return need(WC_STATIC, (s & SS_KINDMASK) == SS_GROUPBOX);
    case FRAME: return need(WC_STATIC, (s & SS_KINDMASK) == SS_FGNDFRAME);
    case ICON: return need(WC_STATIC, (s & SS_KINDMASK) == SS_ICON);
    case ENTRY: return need(WC_ENTRYFIELD, !(s & ES_READONLY));
    case RDENTRY: return need(WC_ENTRYFIELD, (s & ES_READONLY) != 0);
    case LIST: return need(WC_LISTBOX, true);
    case HLIST: return need(WC_LISTBOX, (s & LS_HORZSCROLL) != 0);
    case DROPLIST: return need(WC_COMBOBOX, (s & CBS_DROPDOWNLIST) && !(s & CBS_DROPDOWN));
    case DROPDOWN: return need(WC_COMBOBOX, (s & CBS_DROPDOWN) && !(s & CBS_DROPDOWNLIST));
    case HSCROLL: return need(WC_SCROLLBAR, (s & SBS_VERT) == 0);
    case SLIDER: return need(WC_SLIDER, true);
  }
  return false;
}

TEST(DialogTemplates, EveryDialogIsThereWithItsTitleBorderAndFrame) {
  ASSERT_NE(table(), nullptr);
  std::set<ULONG> ids;
  for (const ArvosDlgTemplate *t = table(); t->id; t++) {
    EXPECT_TRUE(ids.insert(t->id).second) << "template " << t->id << " twice";
    EXPECT_GT(t->cx, 0) << t->id;
    EXPECT_GT(t->cy, 0) << t->id;
  }
  EXPECT_EQ(ids.size(), sizeof kDialogs / sizeof kDialogs[0]);
  for (const Dlg &d : kDialogs) {
    const ArvosDlgTemplate *t = templateOf(d.id);
    ASSERT_NE(t, nullptr) << "template " << d.id;
    if (d.title) {
      EXPECT_STREQ(t->title, d.title) << d.id;
    }
    bool sizing = (t->flStyle & FS_SIZEBORDER) != 0, dlgBorder = (t->flStyle & FS_DLGBORDER) != 0;
    bool framed = (t->flCreateFlags & (FCF_TITLEBAR | FCF_SYSMENU)) == (FCF_TITLEBAR | FCF_SYSMENU);
    switch (d.border) {
      case PAGE:
        EXPECT_FALSE(sizing || dlgBorder || t->flCreateFlags) << d.id << ": a page has no frame";
        break;
      case DIALOG:
        EXPECT_TRUE(dlgBorder && !sizing && framed) << d.id;
        break;
      case SIZING:
        EXPECT_TRUE(sizing && !dlgBorder && framed) << d.id;
        break;
    }
    EXPECT_EQ((t->flStyle & WS_VISIBLE) != 0, d.shownAtLoad) << d.id;
  }
  // the settings frame is 302 x 161 dialog units of the 9 x 17 default cell
  const ArvosDlgTemplate *settings = templateOf(8590);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->cItems, 0u);
  EXPECT_EQ(settings->cx, 302 * 9 / 4);
  EXPECT_EQ(settings->cy, 161 * 17 / 8);
}

TEST(DialogTemplates, ItemsHaveTheirKindTextAndState) {
  for (const Item &w : kItems) {
    SCOPED_TRACE("template " + std::to_string(w.tpl) + " item " + std::to_string(w.id));
    const ArvosDlgItem *it = itemOf(templateOf(w.tpl), w.id);
    ASSERT_NE(it, nullptr);
    std::string why;
    EXPECT_TRUE(isKind(*it, w.kind, &why)) << "not " << kindName(w.kind) << ": " << why;
    if (w.text) {
      EXPECT_STREQ(it->text, w.text);
    }
    EXPECT_EQ((it->style & WS_VISIBLE) == 0, w.hidden);
  }
}

TEST(DialogTemplates, NoItemBeyondTheTablesButLabels) {
  std::map<ULONG, std::set<ULONG>> named;
  for (const Item &w : kItems) named[w.tpl].insert(w.id);
  for (const ArvosDlgTemplate *t = table(); t && t->id; t++) {
    std::set<ULONG> seen;
    for (ULONG i = 0; i < t->cItems; i++) {
      const ArvosDlgItem &it = t->items[i];
      EXPECT_TRUE(seen.insert(it.id).second) << t->id << ": id " << it.id << " twice";
      if (it.id >= kLabels) {
        EXPECT_STREQ(it.cls, WC_STATIC) << t->id << ": label " << it.id;
        EXPECT_EQ(it.style & (WS_TABSTOP | WS_GROUP), 0u) << t->id << ": label " << it.id;
        continue;
      }
      EXPECT_TRUE(named[t->id].count(it.id)) << t->id << ": item " << it.id << " is in no table";
    }
    // what the tables name is all there
    for (ULONG id : named[t->id]) EXPECT_TRUE(seen.count(id)) << t->id << ": " << id;
  }
  // a control the Print Options dialog enables is not in its template
  EXPECT_EQ(itemOf(templateOf(8820), 8828), nullptr);
  for (const Label &l : kLabelTexts) {
    const ArvosDlgTemplate *t = templateOf(l.tpl);
    bool found = false;
    for (ULONG i = 0; t && i < t->cItems; i++) {
      const ArvosDlgItem &it = t->items[i];
      if (it.id >= kLabels && std::string(it.text) == l.text) {
        std::string why;
        found = isKind(it, l.group ? GROUP : TEXT, &why) || isKind(it, WRAP, &why);
      }
    }
    EXPECT_TRUE(found) << l.tpl << ": label '" << l.text << "'";
  }
}

TEST(DialogTemplates, DefaultsAndFocusOrderFollowTheDialogs) {
  for (const ArvosDlgTemplate *t = table(); t && t->id; t++) {
    int defaults = 0;
    for (ULONG i = 0; i < t->cItems; i++) {
      const ArvosDlgItem &it = t->items[i];
      std::string cls = it.cls;
      if (cls == WC_BUTTON && (it.style & BS_DEFAULT)) defaults++;
      // what a user can type into or press is a tab stop
      bool control = cls == WC_ENTRYFIELD || cls == WC_LISTBOX || cls == WC_COMBOBOX ||
                     (cls == WC_BUTTON && (it.style & BS_KINDMASK) != BS_AUTORADIOBUTTON);
      if (control) {
        EXPECT_TRUE(it.style & WS_TABSTOP) << t->id << ": " << it.id;
      }
    }
    // Save As has none until its name field has the focus; the Style dialog
    // and the pages have none; Print Options has no OK
    static const std::set<ULONG> none = {100,  110,  5804, 8500, 8550, 8560, 8570,
                                         8580, 8590, 8790, 8820, 8840, 8850};
    EXPECT_EQ(defaults, none.count(t->id) ? 0 : 1) << t->id;
  }
  // each radio group starts a group, and the item after it is not part of it
  for (ULONG tpl : {110u, 8500u, 8800u, 8820u, 8850u}) {
    const ArvosDlgTemplate *t = templateOf(tpl);
    for (ULONG i = 0; i < t->cItems; i++) {
      const ArvosDlgItem &it = t->items[i];
      bool radio = std::string(it.cls) == WC_BUTTON &&
                   (it.style & BS_KINDMASK) == BS_AUTORADIOBUTTON;
      bool prevRadio = i > 0 && std::string(t->items[i - 1].cls) == WC_BUTTON &&
                       (t->items[i - 1].style & BS_KINDMASK) == BS_AUTORADIOBUTTON;
      if (radio && !prevRadio) {
        EXPECT_TRUE(it.style & WS_GROUP) << tpl << ": " << it.id;
      }
    }
  }
  // 8820's two radio pairs are two groups
  EXPECT_TRUE(itemOf(templateOf(8820), 8823)->style & WS_GROUP);
  EXPECT_FALSE(itemOf(templateOf(8820), 8824)->style & WS_GROUP);
}

TEST(DialogTemplates, LimitsIconAndPlacesTheDialogsRelyOn) {
  struct Limit {
    ULONG tpl, id;
    USHORT limit;
  };
  for (const Limit &l : {Limit{5500, 5501, 260}, Limit{5600, 5601, 260}, Limit{5400, 5402, 512},
                         Limit{5804, 5806, 260}, Limit{5300, 5301, 260}, Limit{5300, 5310, 260},
                         Limit{8850, 8864, 39}, Limit{8850, 8865, 39}}) {
    const ArvosDlgItem *it = itemOf(templateOf(l.tpl), l.id);
    ASSERT_NE(it, nullptr);
    ASSERT_NE(it->pCtlData, nullptr) << l.tpl << ": " << l.id;
    auto *d = (const ENTRYFDATA *)it->pCtlData;
    EXPECT_EQ(d->cb, sizeof(ENTRYFDATA));
    EXPECT_EQ(d->cchEditLimit, l.limit) << l.tpl << ": " << l.id;
  }
  // the question icon of Save As is the system's pointer 12
  const ArvosDlgTemplate *saveAs = templateOf(5804);
  bool icon = false;
  for (ULONG i = 0; i < saveAs->cItems; i++) {
    std::string why;
    if (isKind(saveAs->items[i], ICON, &why)) icon = std::string(saveAs->items[i].text) == "#12";
  }
  EXPECT_TRUE(icon);
  // the progress slider lies above the print dialog's first height, and has
  // a position for each per cent shown; its ribbon strip is the owner's
  const ArvosDlgTemplate *print = templateOf(8800);
  const ArvosDlgItem *slider = itemOf(print, 8801);
  EXPECT_GE(slider->y, print->cy);
  EXPECT_TRUE((slider->style & SLS_RIBBONSTRIP) && (slider->style & SLS_OWNERDRAW));
  ASSERT_NE(slider->pCtlData, nullptr);
  EXPECT_EQ(((const SLDCDATA *)slider->pCtlData)->usScale1Increments, 100);
  // the preview's help button lies outside the dialog
  const ArvosDlgTemplate *preview = templateOf(8840);
  const ArvosDlgItem *help = itemOf(preview, 8813);
  EXPECT_TRUE(help->x + help->cx <= 0 || help->y + help->cy <= 0 || help->x >= preview->cx ||
              help->y >= preview->cy);
  // the Style dialog lays its attribute buttons out bold, italic,
  // underscore, strikeout, outline, 34 x 34 each
  for (ULONG tpl : {100u, 110u}) {
    const ArvosDlgTemplate *t = templateOf(tpl);
    LONG x = -1;
    for (ULONG id : {8751u, 8750u, 8752u, 8753u, 8754u}) {
      const ArvosDlgItem *b = itemOf(t, id);
      EXPECT_GT(b->x, x) << tpl << ": " << id;
      EXPECT_EQ(b->cx, 34);
      EXPECT_EQ(b->cy, 34);
      x = b->x;
    }
  }
}

// Loaded by the window system, each template makes every item, of its class,
// with its text and shown state; only the modeless Search dialog shows at
// once.
TEST(DialogTemplates, EveryTemplateLoadsWithEveryItem) {
  testHab();
  for (const ArvosDlgTemplate *t = table(); t && t->id; t++) {
    SCOPED_TRACE("template " + std::to_string(t->id));
    HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, dialogsModule(), t->id, nullptr);
    ASSERT_NE(dlg, 0u);
    char title[300] = {};
    WinQueryWindowText(dlg, sizeof title, title);
    EXPECT_STREQ(title, t->title);
    EXPECT_EQ(WinIsWindowVisible(dlg) != 0, (t->flStyle & WS_VISIBLE) != 0);
    for (ULONG i = 0; i < t->cItems; i++) {
      const ArvosDlgItem &it = t->items[i];
      HWND w = WinWindowFromID(dlg, it.id);
      ASSERT_NE(w, 0u) << "item " << it.id;
      char cls[64] = {}, text[600] = {};
      WinQueryClassName(w, sizeof cls, cls);
      EXPECT_STREQ(cls, it.cls) << "item " << it.id;
      bool shown = (WinQueryWindowULong(w, QWL_STYLE) & WS_VISIBLE) != 0;
      EXPECT_EQ(shown, (it.style & WS_VISIBLE) != 0) << "item " << it.id;
      std::string c = cls;
      if (c == WC_STATIC || c == WC_BUTTON) {
        WinQueryWindowText(w, sizeof text, text);
        EXPECT_STREQ(text, it.text) << "item " << it.id;
      }
    }
    WinDestroyWindow(dlg);
  }
}

std::vector<ULONG> &seen() {
  static std::vector<ULONG> s;
  return s;
}
MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_HELP || msg == WM_COMMAND) seen().push_back(msg == WM_HELP ? 0 : (ULONG)mp1);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// 8001: Enter is its "~OK", which ends it with 1; its Help asks for help and
// gives no command.
TEST(DialogTemplates, ProfileDialogEnterIsOkAndHelpAsksForHelp) {
  testHab();
  seen().clear();
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, recordingProc, dialogsModule(), 8001, nullptr);
  ASSERT_NE(dlg, 0u);
  WinSendMsg(WinWindowFromID(dlg, 8005), BM_CLICK, 0, 0);
  QMSG q;
  while (WinPeekMsg(testHab(), &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(testHab(), &q);
  EXPECT_EQ(seen(), std::vector<ULONG>{0u}) << "WM_HELP only";
  seen().clear();
  WinSendMsg(dlg, WM_CHAR, MP_FROM2SHORT(KC_VIRTUALKEY, 0), MP_FROM2SHORT(0, VK_ENTER));
  while (WinPeekMsg(testHab(), &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(testHab(), &q);
  EXPECT_EQ(seen(), std::vector<ULONG>{1u});
  ULONG result = 0;
  EXPECT_TRUE(GxDrvDialogResult(8001, &result));
  EXPECT_EQ(result, 1u);
  WinDestroyWindow(dlg);
}

}  // namespace
