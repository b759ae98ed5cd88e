/* The library's dialog templates, exported as `arvos_dialogs` for WinLoadDlg
 * and WinDlgBox. Ids, kinds, texts, defaults, help buttons, hidden items
 * and borders are the dialogs' own and their procedures rely on them;
 * positions and sizes are pixels of our own (origin bottom left), which the
 * procedures that size themselves replace at run time.
 * - Every item that shows carries WS_VISIBLE; one without it starts hidden.
 * - A "help button" is BS_HELP: it asks for help (WM_HELP), it gives no
 *   WM_COMMAND. Buttons the procedures answer by id are plain.
 * - Labels the dialogs name no id for have ids from kLabel up, unique in
 *   their template, away from every id a procedure uses.
 * - Pages of the settings notebook have neither border nor title bar and
 *   start hidden: the notebook shows its top page. */
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"

namespace {

// Describes the dialogs purely as constant data; nothing here runs. Each dialog with fixed items
// has an array whose rows give window class, text, id, position, size, style and optional control
// data. The exported table at the end joins a dialog id to its title, size, item array, border
// style and frame flags. The short constants that follow are the building blocks of the style
// column, so a change to one alters every row that uses it. Row order matters, because keyboard
// groups run from one WS_GROUP item to the next. The table closes with a zero row, which marks its
// end for a reader that has no count.
constexpr ULONG V = WS_VISIBLE;
// A tab stop that stays in the group an earlier item opened. The picture buttons use it: 8751
// starts the group with TG and 8750, 8752, 8753 and 8754 follow with T, so the arrow keys walk
// through all five while Tab can also stop at each.
constexpr ULONG T = WS_TABSTOP;
constexpr ULONG G = WS_GROUP;
// A tab stop that also opens a new group, and by that closes the group before it. Inserting such
// an item into the middle of a group therefore splits it.
constexpr ULONG TG = WS_TABSTOP | WS_GROUP;
// The highest label in use is kLabel + 10 in the printing layout, 61450, which still fits a 16-bit
// id and lies far above 8871, the largest id written out in an item row. The numbers may repeat
// from one template to the next, since an id has to be unique just among the items of one dialog.
constexpr ULONG kLabel = 0xF000;
// Goes in the frame flags column of the dialogs that have a border; pages pass 0 there. The system
// menu is needed and not just decoration: Print Options, Print preview and Printing layout have no
// OK or Cancel item, so without it they would offer the mouse nothing to close them with.
constexpr ULONG kDlgFrame = FCF_TITLEBAR | FCF_SYSMENU;

/* entry-field limits the templates give */
const ENTRYFDATA kLimit260 = {sizeof(ENTRYFDATA), 260, 0, 0};
// Used by the read-only line of the Messages dialog. Nobody types there, yet the field still needs
// a limit of its own, because an entry field without control data gets the control's default
// limit, which is short for a message.
const ENTRYFDATA kLimit512 = {sizeof(ENTRYFDATA), 512, 0, 0};
// For the two strings S1 and S2 of the printing layout. A full field is 39 characters, so code
// that reads one needs 40 bytes with the closing null.
const ENTRYFDATA kLimit39 = {sizeof(ENTRYFDATA), 39, 0, 0};
/* the print progress: per cent, ticks 0 to 99 */
const SLDCDATA kProgress = {sizeof(SLDCDATA), 100, 0, 0, 0};

// Each push button opens a group of its own, so Tab and not the arrow keys goes from one button to
// the next. A press arrives at the dialog procedure as WM_COMMAND with the id from the row.
constexpr ULONG kPush = BS_PUSHBUTTON | V | TG;
// The button that Enter presses when no other push button has the focus. A template holds at most
// one, as two would leave it unclear which one Enter means. In the Messages dialog it is Cancel,
// so there Enter simply closes the list.
constexpr ULONG kDefault = BS_PUSHBUTTON | BS_DEFAULT | V | TG;
// BS_NOPOINTERFOCUS keeps the focus where it was when the button is clicked. The procedure can
// then still tell which field the user was in when help was asked for, and typing goes on in the
// same field afterwards.
constexpr ULONG kHelp = BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | V | TG;
// ES_AUTOSCROLL lets the text move sideways once it is wider than the field. Without it the search
// field, 340 pixels wide, could not take the 260 characters its limit allows. ES_MARGIN draws the
// box around the field.
constexpr ULONG kEntry = ES_MARGIN | ES_AUTOSCROLL | V | TG;
// Neither tab stop nor group, so a label never takes the focus and does not break up the group it
// stands in. The text is a single line and is cut off at the item's width; the taller text blocks,
// 40 to 70 pixels high, therefore spell out SS_TEXT with DT_WORDBREAK instead of using this
// constant.
constexpr ULONG kText = SS_TEXT | V;
// No multiple-selection style is included, so a list has one selected line at a time. Lists whose
// lines can be wider than the box, 5401 and 5701, add LS_HORZSCROLL in their row.
constexpr ULONG kList = V | TG;
// The user can pick from the list but not type, so the value is one the procedure put there. The
// height in the row covers the opened list as well as the closed field, which is why the rows say
// 120 for something that looks one line high.
constexpr ULONG kDropList = CBS_DROPDOWNLIST | V | TG;
// Like kDropList, but the field can also be typed in. It serves the font size and the style name,
// where a value outside the list is possible, so the procedure has to check what it reads back.
constexpr ULONG kDropDown = CBS_DROPDOWN | V | TG;
// This kind does not change its own mark: a click just notifies the dialog, whose procedure has to
// set or clear the check. Swapping it for kAutoCheck while the procedure still flips the mark
// would turn it twice and leave it as it was.
constexpr ULONG kCheck = BS_CHECKBOX | V | TG;
// The button flips its own mark at each click, so the procedure need only read the state when it
// wants it.
constexpr ULONG kAutoCheck = BS_AUTOCHECKBOX | V | TG;
// Opens a radio group; checking one button clears the others of the same group. In Print Options
// 8821 and 8823 both use it, which makes two independent pairs: choosing Color clears Monochrome
// but leaves Draft alone.
constexpr ULONG kRadioFirst = BS_AUTORADIOBUTTON | V | TG;
// A further button of the group above it, so its row must come after the kRadioFirst row with no
// WS_GROUP item between them. It is no tab stop: Tab enters the group and the arrow keys choose
// within it.
constexpr ULONG kRadio = BS_AUTORADIOBUTTON | V;
// The box is a sibling of the items it surrounds and not their parent, so an item is inside by its
// coordinates alone. "Margins" in the printing layout covers x 10 to 290 and y 250 to 350, and its
// fields and unit buttons lie within those bounds; whoever moves the box has to move them as well.
constexpr ULONG kGroupBox = SS_GROUPBOX | WS_CLIPSIBLINGS | V;   /* the items inside show through */
// The rows give no control data, so a bar has no useful range until the procedure sets one; the
// Undo dialog does that when its numbers arrive. Movements reach the dialog as WM_HSCROLL with the
// bar's id.
constexpr ULONG kHScroll = SBS_HORZ | V | TG;

// Fills two columns at once, the pointer to the items and their number, so that the count follows
// when a row is added. ITEMS(kRing) becomes kRing, 4. It needs a real array, because on a pointer
// the division gives a wrong count; the Settings row has no array and writes nullptr, 0 itself.
#define ITEMS(a) a, sizeof a / sizeof a[0]

/* ---- Fonts page (100) and Style dialog (110) ---- */
const ArvosDlgItem kFontsPage[] = {
    {WC_COMBOBOX, "", 5901, 10, 190, 250, 120, kDropList, nullptr},
    {WC_COMBOBOX, "", 5902, 270, 190, 120, 120, kDropDown, nullptr},
    {WC_BUTTON, "", 8751, 10, 140, 34, 34, BS_USERBUTTON | V | TG, nullptr},
    {WC_BUTTON, "", 8750, 48, 140, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "", 8752, 86, 140, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "", 8753, 124, 140, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "", 8754, 162, 140, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_STATIC, "", 5910, 10, 50, 380, 80, SS_FGNDFRAME | V, nullptr},
    {WC_BUTTON, "Undo", 102, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 103, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 104, 190, 10, 80, 26, kPush, nullptr},
};

// The font lists, picture buttons and sample frame have the same ids as on the fonts page (5901,
// 5902, 8750 to 8754, 5910), so code that finds them by id fits both; the push buttons have other
// ids. The picture buttons have no text because a user button leaves its painting to the owner.
// Their rows follow the order on screen and not the ids: 8751 stands leftmost and opens the group,
// so sorting the rows would put the group start in the wrong place.
const ArvosDlgItem kStyleDlg[] = {
    {WC_COMBOBOX, "", 111, 10, 250, 250, 120, kDropDown, nullptr},
    {WC_STATIC, "Font name", 5903, 10, 225, 250, 18, kText, nullptr},
    {WC_STATIC, "Font size", 5904, 270, 225, 120, 18, kText, nullptr},
    {WC_COMBOBOX, "", 5901, 10, 200, 250, 120, kDropList, nullptr},
    {WC_COMBOBOX, "", 5902, 270, 200, 120, 120, kDropDown, nullptr},
    {WC_BUTTON, "", 8751, 10, 155, 34, 34, BS_USERBUTTON | V | TG, nullptr},
    {WC_BUTTON, "", 8750, 48, 155, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "", 8752, 86, 155, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "", 8753, 124, 155, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "", 8754, 162, 155, 34, 34, BS_USERBUTTON | V | T, nullptr},
    {WC_BUTTON, "~Foreground color", 117, 210, 172, 180, 18, kRadioFirst, nullptr},
    {WC_BUTTON, "~Background color", 118, 210, 152, 180, 18, kRadio, nullptr},
    {WC_COMBOBOX, "", 119, 210, 125, 180, 120, kDropList, nullptr},
    {WC_STATIC, "", 5910, 10, 50, 380, 65, SS_FGNDFRAME | V, nullptr},
    {WC_BUTTON, "~Apply", 114, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "~Register", 115, 100, 10, 90, 26, kPush, nullptr},
    {WC_BUTTON, "Cancel", 116, 200, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 6000, 290, 10, 80, 26, kPush, nullptr},
};

/* ---- Search (5300) ---- */
const ArvosDlgItem kSearch[] = {
    {WC_STATIC, "Search:", kLabel + 1, 10, 232, 80, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5301, 90, 232, 340, 20, kEntry, &kLimit260},
    {WC_STATIC, "Replace:", kLabel + 2, 10, 206, 80, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5310, 90, 206, 340, 20, kEntry, &kLimit260},
    {WC_BUTTON, "~Ignore case", 5302, 10, 176, 200, 18, kCheck, nullptr},
    {WC_BUTTON, "~Marked area", 5303, 10, 154, 200, 18, kCheck, nullptr},
    {WC_BUTTON, "~Reverse search", 5304, 10, 132, 200, 18, kCheck, nullptr},
    {WC_BUTTON, "~Grep", 5305, 220, 176, 200, 18, kCheck, nullptr},
    {WC_BUTTON, "Change ~all occurrences", 5311, 220, 154, 210, 18, kCheck, nullptr},
    {WC_BUTTON, "~Find", 5306, 10, 50, 130, 26, kDefault, nullptr},
    {WC_BUTTON, "~Change", 5309, 150, 50, 130, 26, kPush, nullptr},
    {WC_BUTTON, "Chang~e, then find", 5313, 290, 50, 140, 26, kPush, nullptr},
    {WC_BUTTON, "Fi~nd, cancel", 5312, 10, 14, 130, 26, kPush, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 150, 14, 130, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 5307, 290, 14, 140, 26, kHelp, nullptr},
};

/* ---- Messages (5400), Command dialog (5600) ---- */
const ArvosDlgItem kMessages[] = {
    {WC_ENTRYFIELD, "", 5402, 10, 200, 420, 22, ES_READONLY | kEntry, &kLimit512},
    {WC_LISTBOX, "", 5401, 10, 50, 430, 140, LS_HORZSCROLL | kList, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 10, 10, 80, 26, kDefault, nullptr},
    {WC_BUTTON, "Help", 5404, 100, 10, 80, 26, kHelp, nullptr},
};

// OK has the id 5604 and not DID_OK, so Enter reaches the procedure as 5604. Cancel keeps
// DID_CANCEL, the id that Esc also gives, and one case in the procedure therefore serves both.
const ArvosDlgItem kCommand[] = {
    {WC_ENTRYFIELD, "", 5601, 10, 200, 400, 20, kEntry, &kLimit260},
    {WC_LISTBOX, "", 5602, 10, 50, 400, 140, kList, nullptr},
    {WC_BUTTON, "~OK", 5604, 10, 10, 80, 26, kDefault, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 5605, 190, 10, 80, 26, kHelp, nullptr},
};

/* ---- Open (5500) ---- */
const ArvosDlgItem kOpen[] = {
    {WC_STATIC, "", 5507, 10, 232, 440, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5501, 10, 206, 440, 20, kEntry, &kLimit260},
    {WC_LISTBOX, "", 5505, 10, 50, 440, 146, kList, nullptr},
    {WC_BUTTON, "~OK", 5502, 10, 10, 80, 26, kDefault, nullptr},
    {WC_BUTTON, "~File list...", 5503, 100, 10, 120, 26, kPush, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 230, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 5506, 320, 10, 80, 26, kHelp, nullptr},
};

/* ---- List box prompt (5700), entry prompt (5800), Save As (5804) ---- */
const ArvosDlgItem kListPrompt[] = {
    {WC_STATIC, "", 5710, 10, 190, 380, 18, kText, nullptr},
    {WC_LISTBOX, "", 5701, 10, 70, 380, 115, LS_HORZSCROLL | kList, nullptr},
    {WC_BUTTON, "1", 5702, 10, 40, 60, 26, kDefault, nullptr},
    {WC_BUTTON, "2", 5703, 80, 40, 60, 26, kPush, nullptr},
    {WC_BUTTON, "3", 5704, 150, 40, 60, 26, kPush, nullptr},
    {WC_BUTTON, "4", 5705, 220, 40, 60, 26, kPush, nullptr},
    {WC_BUTTON, "5", 5706, 10, 10, 60, 26, kPush, nullptr},
    {WC_BUTTON, "6", 5707, 80, 10, 60, 26, kPush, nullptr},
    {WC_BUTTON, "7", 5708, 150, 10, 60, 26, kPush, nullptr},
};

/* button 4 is plain: the prompt answers its WM_COMMAND itself */
const ArvosDlgItem kEntryPrompt[] = {
    {WC_STATIC, "", 5801, 10, 90, 380, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5803, 10, 62, 380, 20, kEntry, nullptr},
    {WC_BUTTON, "~OK", 5812, 10, 14, 90, 26, kDefault, nullptr},
    {WC_BUTTON, "Cancel", 5813, 106, 14, 90, 26, kPush, nullptr},
    {WC_BUTTON, "", 5814, 202, 14, 90, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 5815, 298, 14, 90, 26, kPush, nullptr},
};

/* no default until the name field has the focus */
const ArvosDlgItem kSaveAs[] = {
    {WC_STATIC, "#12", kLabel + 1, 10, 120, 32, 32, SS_ICON | V, nullptr},
    {WC_STATIC, "", 5811, 50, 100, 380, 56, SS_TEXT | DT_WORDBREAK | V, nullptr},
    {WC_ENTRYFIELD, "", 5806, 10, 62, 420, 20, kEntry, &kLimit260},
    {WC_BUTTON, "~Save", 5805, 10, 14, 96, 26, kPush, nullptr},
    {WC_BUTTON, "~Discard", 5807, 114, 14, 96, 26, kPush, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 218, 14, 96, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 5809, 322, 14, 96, 26, kHelp, nullptr},
};

/* ---- Undo (6100), List ring (6200) ---- */
const ArvosDlgItem kUndo[] = {
    {WC_STATIC, "Earliest", kLabel + 1, 10, 150, 120, 18, kText, nullptr},
    {WC_STATIC, "Active", kLabel + 2, 150, 150, 120, 18, kText, nullptr},
    {WC_STATIC, "Most recent", kLabel + 3, 290, 150, 120, 18, kText, nullptr},
    {WC_STATIC, "0", 6125, 10, 128, 120, 18, kText, nullptr},
    {WC_STATIC, "0", 6115, 150, 128, 120, 18, kText, nullptr},
    {WC_STATIC, "0", 6105, 290, 128, 120, 18, kText, nullptr},
    {WC_SCROLLBAR, "", 6120, 10, 100, 400, 18, kHScroll, nullptr},
    {WC_STATIC, "<- changes made over time ->", kLabel + 4, 10, 76, 400, 18, kText | DT_CENTER,
     nullptr},
    {WC_BUTTON, "~OK", 6135, 10, 14, 90, 26, kDefault, nullptr},
    {WC_BUTTON, "Cancel", 6140, 110, 14, 90, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 6145, 210, 14, 90, 26, kHelp, nullptr},
};

// The dialog has a sizing border, so these places hold just for the first size of 330 by 240; the
// list fills the width between margins of 10. The help id 5114 is outside the 62xx range of its
// neighbours, which does no harm since a help button does not report by id.
const ArvosDlgItem kRing[] = {
    {WC_LISTBOX, "", 6201, 10, 50, 310, 150, kList, nullptr},
    {WC_BUTTON, "~Switch to", DID_OK, 10, 10, 96, 26, kDefault, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 114, 10, 96, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 5114, 218, 10, 96, 26, kHelp, nullptr},
};

/* ---- Profile filename (8001): Enter is OK, as its prompt says ---- */
const ArvosDlgItem kIniPath[] = {
    {WC_STATIC, "", 8006, 10, 166, 380, 54, SS_TEXT | DT_WORDBREAK | V, nullptr},
    {WC_STATIC, "Path:", 8007, 10, 138, 50, 20, kText, nullptr},
    {WC_ENTRYFIELD, "", 8002, 60, 138, 330, 20, kEntry, nullptr},
    {WC_STATIC, "Message", 8004, 10, 40, 380, 92, kGroupBox, nullptr},
    {WC_STATIC, "", 8003, 16, 44, 368, 70, SS_TEXT | DT_WORDBREAK | V, nullptr},
    {WC_BUTTON, "~OK", DID_OK, 10, 8, 80, 26, kDefault, nullptr},
    {WC_BUTTON, "Help", 8005, 100, 8, 80, 26, kHelp, nullptr},
};

/* ---- settings pages (8500 8550 8560 8570 8580 8790) and frame (8590) ---- */
const ArvosDlgItem kColorsPage[] = {
    {WC_STATIC, "Field selection", kLabel + 1, 10, 250, 180, 18, kText, nullptr},
    {WC_LISTBOX, "", 5207, 10, 160, 180, 86, kList, nullptr},
    {WC_STATIC, "Color selection", kLabel + 2, 210, 250, 180, 18, kText, nullptr},
    {WC_LISTBOX, "", 5206, 210, 110, 180, 136, kList, nullptr},
    {WC_BUTTON, "Set ~background", 5204, 10, 130, 180, 18, kRadioFirst, nullptr},
    {WC_BUTTON, "Set ~foreground", 5205, 10, 110, 180, 18, kRadio, nullptr},
    {WC_STATIC, "", 5201, 10, 50, 380, 50, SS_FGNDFRAME | V, nullptr},
    {WC_BUTTON, "Undo", 8503, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 8504, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8505, 190, 10, 80, 26, kPush, nullptr},
};

// Four pairs of label and field, 50 pixels apart: labels at y 230, 180, 130 and 80, each with its
// field 24 below. A fifth pair would land at 30 and 6, on top of the push buttons, so it needs a
// taller page. The ids of the last two pairs cross: label 5224 belongs to field 5221 and label
// 5223 to field 5222.
const ArvosDlgItem kPathsPage[] = {
    {WC_STATIC, "Autosave path..................", kLabel + 1, 10, 230, 290, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5219, 10, 206, 560, 20, kEntry, &kLimit260},
    {WC_STATIC, "Temporary path...............", kLabel + 2, 10, 180, 290, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5220, 10, 156, 560, 20, kEntry, &kLimit260},
    {WC_STATIC, "Dictionary file...................", 5224, 10, 130, 320, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5221, 10, 106, 560, 20, kEntry, &kLimit260},
    {WC_STATIC, "Personal dictionary........", 5223, 10, 80, 290, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5222, 10, 56, 560, 20, kEntry, &kLimit260},
    {WC_BUTTON, "Undo", 8552, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 8553, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8554, 190, 10, 80, 26, kPush, nullptr},
};

// Each margin can be typed or scrolled, so every row has a field and a bar that must be kept at
// the same value. The field's id is the bar's plus 3: 5213 goes with 5210, 5214 with 5211 and 5215
// with 5212.
const ArvosDlgItem kMarginsPage[] = {
    {WC_STATIC, "Left........................", kLabel + 1, 10, 200, 260, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5213, 280, 200, 60, 20, kEntry, nullptr},
    {WC_SCROLLBAR, "", 5210, 350, 200, 200, 18, kHScroll, nullptr},
    {WC_STATIC, "Right.................", kLabel + 2, 10, 160, 260, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5214, 280, 160, 60, 20, kEntry, nullptr},
    {WC_SCROLLBAR, "", 5211, 350, 160, 200, 18, kHScroll, nullptr},
    {WC_STATIC, "Paragraph..............", kLabel + 3, 10, 120, 260, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5215, 280, 120, 60, 20, kEntry, nullptr},
    {WC_SCROLLBAR, "", 5212, 350, 120, 200, 18, kHScroll, nullptr},
    {WC_BUTTON, "Undo", 8561, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 8562, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8563, 190, 10, 80, 26, kPush, nullptr},
};

// The two labels are one sentence cut in half, since kText does not wrap; a new wording has to be
// divided again by hand. Field 5209 and bar 5208 stand for the same number.
const ArvosDlgItem kAutosavePage[] = {
    {WC_STATIC, "Number of modifications", kLabel + 1, 10, 200, 300, 18, kText, nullptr},
    {WC_STATIC, "before file is saved....", kLabel + 2, 10, 180, 300, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 5209, 10, 150, 60, 20, kEntry, nullptr},
    {WC_SCROLLBAR, "", 5208, 80, 150, 300, 18, kHScroll, nullptr},
    {WC_BUTTON, "Undo", 8571, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 8572, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8573, 190, 10, 80, 26, kPush, nullptr},
};

// One field takes both forms that the text names, so "8" and "1 9 17" are both possible entries
// and the procedure has to tell them apart by the number of values.
const ArvosDlgItem kTabsPage[] = {
    {WC_STATIC,
     "Enter a single number for a fixed tab interval, or a list of explicit tab positions.",
     kLabel + 1, 10, 180, 560, 40, SS_TEXT | DT_WORDBREAK | V, nullptr},
    {WC_ENTRYFIELD, "", 5216, 10, 150, 560, 20, kEntry, nullptr},
    {WC_BUTTON, "Undo", 8582, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 8583, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8584, 190, 10, 80, 26, kPush, nullptr},
};

// The left list is for the keys and the right one for the actions. A template cannot fill a list
// box, so both are empty until the procedure adds their lines. The button ids 8799, 8814 and 8819
// are not consecutive and cannot be worked out from one another.
const ArvosDlgItem kKeysPage[] = {
    {WC_STATIC,
     "Select a key, and then set its action.  Enter key definitions only apply when "
     "'Stream editing' is disabled.",
     kLabel + 1, 10, 230, 560, 40, SS_TEXT | DT_WORDBREAK | V, nullptr},
    {WC_LISTBOX, "", 8791, 10, 50, 160, 170, kList, nullptr},
    {WC_LISTBOX, "", 8798, 180, 50, 400, 170, kList, nullptr},
    {WC_BUTTON, "Undo", 8799, 10, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Default", 8814, 100, 10, 80, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8819, 190, 10, 80, 26, kPush, nullptr},
};

/* ---- Print document (8800), Print Options (8820), Print preview (8840),
 * Printing layout (8850) ---- */
/* Abort and the progress slider start hidden; the slider lies above the
 * dialog's first height, which a running print makes tall enough for it. */
const ArvosDlgItem kPrint[] = {
    {WC_STATIC, "Print destination", kLabel + 1, 10, 150, 220, 66, kGroupBox, nullptr},
    {WC_BUTTON, "Formatted print", 8804, 20, 180, 200, 18, kRadioFirst, nullptr},
    {WC_BUTTON, "Raw Ascii text", 8805, 20, 158, 200, 18, kRadio, nullptr},
    {WC_STATIC, "Queue:", 8806, 240, 196, 200, 18, kText, nullptr},
    {WC_COMBOBOX, "", 8807, 240, 172, 200, 120, kDropList, nullptr},
    {WC_BUTTON, "~Options", 8808, 240, 140, 100, 26, kPush, nullptr},
    {WC_STATIC, "", 8809, 10, 116, 430, 18, kText, nullptr},
    {WC_STATIC, "", 8810, 10, 94, 430, 18, kText, nullptr},
    {WC_BUTTON, "~Print", DID_OK, 10, 50, 100, 26, kDefault, nullptr},
    {WC_BUTTON, "Pre~view", 8811, 120, 50, 100, 26, kPush, nullptr},
    {WC_BUTTON, "Help", 8813, 230, 50, 100, 26, kHelp, nullptr},
    {WC_BUTTON, "~Abort", 8812, 340, 50, 100, 26, BS_PUSHBUTTON | TG, nullptr},
    {WC_SLIDER, "", 8801, 10, 250, 430, 40, SLS_HORIZONTAL | SLS_READONLY | SLS_RIBBONSTRIP |
     SLS_OWNERDRAW, &kProgress},
};

/* no OK: closing applies */
const ArvosDlgItem kPrintOptions[] = {
    {WC_BUTTON, "Draft", 8821, 10, 196, 200, 18, kRadioFirst, nullptr},
    {WC_BUTTON, "WYSIWYG print", 8822, 10, 174, 200, 18, kRadio, nullptr},
    {WC_BUTTON, "Monochrome", 8823, 230, 196, 200, 18, kRadioFirst, nullptr},
    {WC_BUTTON, "Color", 8824, 230, 174, 200, 18, kRadio, nullptr},
    {WC_BUTTON, "Display Job Properties dialog before print", 8825, 10, 130, 420, 18, kAutoCheck,
     nullptr},
    {WC_BUTTON, "Save settings", 8829, 10, 104, 420, 18, kAutoCheck, nullptr},
    {WC_BUTTON, "~Layout details", 8827, 10, 14, 140, 26, kPush, nullptr},
    {WC_BUTTON, "~Undo", 8830, 160, 14, 100, 26, kPush, nullptr},
    {WC_BUTTON, "~Help", 8831, 270, 14, 100, 26, kHelp, nullptr},
};

/* the help button lies outside the dialog: F1 asks for help */
const ArvosDlgItem kPreview[] = {
    {WC_STATIC, "formatting...", 8845, 10, 540, 440, 18, kText | DT_CENTER, nullptr},
    {WC_BUTTON, "Print this page", 8841, 10, 40, 160, 18, kAutoCheck, nullptr},
    {WC_STATIC, "", 8842, 180, 40, 170, 18, kText, nullptr},
    {WC_BUTTON, "<", 8843, 360, 36, 40, 26, kPush, nullptr},
    {WC_BUTTON, ">", 8844, 410, 36, 40, 26, kPush, nullptr},
    {WC_STATIC, "File lines:  ? to ?\?  (of ?\?\?)", 8846, 10, 10, 440, 18, kText, nullptr},
    {WC_BUTTON, "Help", 8813, -200, -200, 80, 26, kHelp, nullptr},
};

// "Right:" and "Outside:" share one place, in the header as 8868 and 8870 and in the footer as
// 8869 and 8871. The second of each pair lacks WS_VISIBLE; a procedure that shows it has to hide
// the first, or the two texts overlap. The unit buttons 8856 and 8857 form one group, so inches
// and millimetres exclude each other.
const ArvosDlgItem kPrintLayout[] = {
    {WC_STATIC, "Margins", kLabel + 1, 10, 250, 280, 100, kGroupBox, nullptr},
    {WC_STATIC, "Left:", kLabel + 2, 20, 310, 60, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 8852, 80, 310, 60, 20, kEntry, nullptr},
    {WC_STATIC, "Right:", kLabel + 3, 150, 310, 60, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 8853, 220, 310, 60, 20, kEntry, nullptr},
    {WC_STATIC, "Top:", kLabel + 4, 20, 280, 60, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 8854, 80, 280, 60, 20, kEntry, nullptr},
    {WC_STATIC, "Bottom:", kLabel + 5, 150, 280, 60, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 8855, 220, 280, 60, 20, kEntry, nullptr},
    {WC_BUTTON, "in.", 8856, 20, 256, 60, 18, kRadioFirst, nullptr},
    {WC_BUTTON, "mm.", 8857, 90, 256, 60, 18, kRadio, nullptr},
    {WC_STATIC, "Line spacing:", kLabel + 6, 300, 330, 160, 18, kText, nullptr},
    {WC_COMBOBOX, "", 8851, 300, 306, 160, 120, kDropList, nullptr},
    {WC_BUTTON, " Wrap long lines", 8858, 300, 276, 180, 18, kAutoCheck, nullptr},
    {WC_BUTTON, " Duplex left/right", 8859, 300, 254, 180, 18, kAutoCheck, nullptr},
    {WC_STATIC, "Header", kLabel + 7, 10, 170, 480, 70, kGroupBox, nullptr},
    {WC_COMBOBOX, "", 8860, 20, 186, 150, 120, kDropList, nullptr},
    {WC_STATIC, "Right:", 8868, 190, 190, 80, 18, kText, nullptr},
    {WC_STATIC, "Outside:", 8870, 190, 190, 80, 18, SS_TEXT, nullptr},
    {WC_COMBOBOX, "", 8861, 280, 186, 150, 120, kDropList, nullptr},
    {WC_STATIC, "Footer", kLabel + 8, 10, 90, 480, 70, kGroupBox, nullptr},
    {WC_COMBOBOX, "", 8862, 20, 106, 150, 120, kDropList, nullptr},
    {WC_STATIC, "Right:", 8869, 190, 110, 80, 18, kText, nullptr},
    {WC_STATIC, "Outside:", 8871, 190, 110, 80, 18, SS_TEXT, nullptr},
    {WC_COMBOBOX, "", 8863, 280, 106, 150, 120, kDropList, nullptr},
    {WC_STATIC, "S1:", kLabel + 9, 10, 60, 40, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 8864, 50, 60, 190, 20, kEntry, &kLimit39},
    {WC_STATIC, "S2:", kLabel + 10, 250, 60, 40, 18, kText, nullptr},
    {WC_ENTRYFIELD, "", 8865, 290, 60, 190, 20, kEntry, &kLimit39},
    {WC_BUTTON, "~Undo", 8866, 10, 14, 100, 26, kPush, nullptr},
    {WC_BUTTON, "~Help", 8867, 120, 14, 100, 26, kHelp, nullptr},
};

// A border that cannot be dragged, for dialogs whose items stay where the rows put them. Search
// adds WS_VISIBLE and shows as soon as it is loaded; the others stay hidden until they are shown.
// The Settings size comes from dialog units, a quarter of the cell's width and an eighth of its
// height: 302 * 9 / 4 is 679 and 161 * 17 / 8 is 342, both rounded down.
constexpr ULONG kDialog = FS_DLGBORDER;
// A border the user can drag, for Messages, the list prompt and the List ring. Their items do not
// move by themselves, so the procedure has to lay them out again when the size changes.
constexpr ULONG kSizing = FS_SIZEBORDER;
// Goes with frame flags of 0, so that a page is a bare area inside the notebook; a border or title
// bar here would be drawn within the notebook's own frame.
constexpr ULONG kPage = 0;   /* no border, no title, hidden */

}  // namespace

/* The settings frame is 302 x 161 dialog units of the default font's 9 x 17
 * cell; its notebook is made at run time. */
extern "C" __attribute__((visibility("default"))) const ArvosDlgTemplate arvos_dialogs[] = {
    {100, "", 400, 240, ITEMS(kFontsPage), kPage, 0},
    {110, "Style", 400, 320, ITEMS(kStyleDlg), kDialog, kDlgFrame},
    {5300, "Search", 440, 290, ITEMS(kSearch), kDialog | WS_VISIBLE, kDlgFrame},
    {5400, "Messages", 450, 260, ITEMS(kMessages), kSizing, kDlgFrame},
    {5500, "", 460, 290, ITEMS(kOpen), kDialog, kDlgFrame},
    {5600, "Command dialog", 420, 260, ITEMS(kCommand), kDialog, kDlgFrame},
    {5700, "", 400, 240, ITEMS(kListPrompt), kSizing, kDlgFrame},
    {5800, "Enter text", 400, 140, ITEMS(kEntryPrompt), kDialog, kDlgFrame},
    {5804, "Save As ", 440, 190, ITEMS(kSaveAs), kDialog, kDlgFrame},
    {6100, "Undo", 420, 200, ITEMS(kUndo), kDialog, kDlgFrame},
    {6200, "List ring", 330, 240, ITEMS(kRing), kSizing, kDlgFrame},
    {8001, "Profile filename", 400, 250, ITEMS(kIniPath), kDialog, kDlgFrame},
    {8500, "", 600, 280, ITEMS(kColorsPage), kPage, 0},
    {8550, "", 600, 280, ITEMS(kPathsPage), kPage, 0},
    {8560, "", 600, 280, ITEMS(kMarginsPage), kPage, 0},
    {8570, "", 600, 280, ITEMS(kAutosavePage), kPage, 0},
    {8580, "", 600, 280, ITEMS(kTabsPage), kPage, 0},
    {8590, "Settings", 302 * 9 / 4, 161 * 17 / 8, nullptr, 0, kDialog, kDlgFrame},
    {8790, "", 600, 280, ITEMS(kKeysPage), kPage, 0},
    {8800, "Print document", 450, 240, ITEMS(kPrint), kDialog, kDlgFrame},
    {8820, "Print Options", 440, 250, ITEMS(kPrintOptions), kDialog, kDlgFrame},
    {8840, "Print preview", 460, 600, ITEMS(kPreview), kDialog, kDlgFrame},
    {8850, "Printing layout", 500, 390, ITEMS(kPrintLayout), kDialog, kDlgFrame},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
