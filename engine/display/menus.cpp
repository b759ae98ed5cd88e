/* Menus the macros build at run time, kept per owner window in the
 * instance's MenuStore (records and strings in the store's fh heap, linked
 * by heap handles), rendered by ShowMenu into the window system's binary
 * template with a help sub-table, and the help-table entries those
 * sub-tables are registered under.
 * The template and the sub-table are sized from the menu: a level of more
 * than 255 entries (the count the window system reads) or a template past
 * the 65,535 bytes a level length states is refused and nothing is posted.
 * No lock: the interpreter thread builds, the window thread deletes at
 * destruction after the interpreter has stopped. */
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/display/winservices.h"
#include "engine/store/heap.h"
#include "gx_prf.h"

namespace {

enum : uint16_t {
  TEXT_MAX = 78,               /* characters of a name, text or command */
  STRING_BLOCK = 80,           /* its heap block, count word included */
  STYLE_SUBMENU_DEFAULT = MIS_TEXT | MIS_SUBMENU,
  STYLE_ITEM_DEFAULT = MIS_TEXT,
  // This bit occurs only in style arguments; splitStyle moves it into the endFlag field, so a
  // stored style does not carry it.
  STYLE_END = 0x8000,
  TEMPLATE_CODEPAGE = 437,
  QUERY_TEXT_MAX = 80,
  WM_PULLDOWNFOR = 0x3000      /* asks the owner for a pull-down; no one answers */
};

// A menu is identified by its name and owner together, so two windows can each hold a menu of the
// same name. A link of 0 ends the list in either direction.
struct NamedMenu {
  uint32_t name;               /* lstring block */
  uint32_t owner;
  uint32_t firstSubmenu;
  uint32_t prev, next;
};

// An action-bar entry. Records are added at the tail of the menu's list, and that order is the
// order of the entries in the template.
struct SubmenuRecord {
  uint16_t id;
  uint16_t style, attribute, endFlag, helpPanel;
  uint16_t pad_;
  uint32_t text, command;      /* lstring blocks */
  uint32_t prev, next;
  uint32_t firstItem;
};

// The items of a submenu form one flat list, even those of deeper levels. Nesting exists only in
// the submenu bit of style and in endFlag, and writeItems turns it into levels, so the order of
// the list carries meaning.
struct MenuItemRecord {
  uint16_t submenuId, itemId;
  uint16_t style, attribute, endFlag, helpPanel;
  uint32_t text, command;
  uint32_t prev, next;
};

// Turns a stored handle into an address, with 0 giving NULL. The address is for use while the heap
// is pinned; what is kept between calls, or linked into a record, must be the handle.
template <typename T>
T *at(uint32_t h) {
  return h ? FHDATA(T, (fhhandle)(uintptr_t)h) : nullptr;
}

// Holds the heap locked for a scope, so that early returns also unlock it. A null heap is accepted
// and left alone.
struct Pin {
  fhheap *heap;
  explicit Pin(fhheap *h) : heap(h) { if (heap) fhlock_heap(heap); }
  ~Pin() { if (heap) fhunlock_heap(heap); }
};

// Creates the heap on first use and answers 0 on failure. The block is zeroed, which the callers
// rely on: links of 0 end the lists, and a string block starts with length 0. The callers allocate
// outside their pins and take the pin again before they fill the record.
uint32_t heapBlock(MenuStore *s, uint32_t size) {
  if (!s->heap && fhcreate_heap(&s->heap)) return 0;
  fhhandle h = nullptr;
  if (fhmalloc(s->heap, (int16_t)size, &h) || !h) return 0;
  memset(*h, 0, size);
  return (uint32_t)(uintptr_t)h;
}

// Handle 0 is ignored, so the error paths can pass on handles that were never obtained.
void heapFree(MenuStore *s, uint32_t h) {
  if (h && s->heap) fhfree(s->heap, (fhhandle)(uintptr_t)h);
}

// Overwrites the block in place. Every string block has the full size, so a later, longer text
// needs no new allocation. Text beyond 78 characters is cut, NULL becomes the empty string, and no
// terminating zero is stored.
void setString(uint32_t block, const char *text) {
  lstring *ls = at<lstring>(block);
  size_t n = text ? strnlen(text, TEXT_MAX) : 0;
  ls->length = (uint16_t)n;
  if (n) memcpy(ls->text, text, n);
}

// Cuts the name at the same limit as setString. A name of 85 characters is stored as its first 78
// and is still found by the full 85, but two names that differ only after character 78 count as
// the same.
bool sameName(uint32_t block, const char *name) {
  const lstring *ls = at<lstring>(block);
  size_t n = name ? strnlen(name, TEXT_MAX) : 0;
  return ls->length == n && memcmp(ls->text, name ? name : "", n) == 0;
}

/* A C string of a stored lstring into result (room for 79). */
void copyOut(char *result, uint32_t block) {
  const lstring *ls = at<lstring>(block);
  uint16_t n = ls ? ls->length : 0;
  if (n) memcpy(result, ls->text, n);
  // With the longest string, n is 78 and the zero goes to result[78], the last of the 79 bytes.
  result[n] = 0;
}

// The caller pins the heap, as the walk goes through addresses inside it.
uint32_t findMenu(MenuStore *s, const char *name, uint32_t owner) {
  for (uint32_t m = s->first; m; m = at<NamedMenu>(m)->next)
    if (at<NamedMenu>(m)->owner == owner && sameName(at<NamedMenu>(m)->name, name)) return m;
  return 0;
}

uint32_t findOrCreateMenu(MenuStore *s, const char *name, uint32_t owner) {
  if (s->first) {
    // This pin ends with the block, before the allocations below.
    Pin pin(s->heap);
    if (uint32_t m = findMenu(s, name, owner)) return m;
  }
  uint32_t m = heapBlock(s, sizeof(NamedMenu));
  uint32_t nameBlock = m ? heapBlock(s, STRING_BLOCK) : 0;
  // Reached when either block is missing. The record is not linked yet, so freeing it is enough to
  // undo the call.
  if (!nameBlock) {
    heapFree(s, m);
    return 0;
  }
  Pin pin(s->heap);
  setString(nameBlock, name);
  NamedMenu *r = at<NamedMenu>(m);
  r->name = nameBlock;
  r->owner = owner;
  // link is the address of the field to fill: first s->first, then the next field of each record.
  // An empty list and a tail append thus take the same path. It points into the heap, so the pin
  // must cover the whole walk and the store through it.
  uint32_t *link = &s->first, prev = 0;
  while (*link) {
    prev = *link;
    link = &at<NamedMenu>(*link)->next;
  }
  r->prev = prev;
  *link = m;
  return m;
}

uint32_t findSubmenu(uint32_t m, uint16_t id) {
  for (uint32_t s = at<NamedMenu>(m)->firstSubmenu; s; s = at<SubmenuRecord>(s)->next)
    if (at<SubmenuRecord>(s)->id == id) return s;
  return 0;
}

uint32_t findItem(uint32_t sub, uint16_t id) {
  for (uint32_t i = at<SubmenuRecord>(sub)->firstItem; i; i = at<MenuItemRecord>(i)->next)
    if (at<MenuItemRecord>(i)->itemId == id) return i;
  return 0;
}

/* Style argument to stored style and end flag. */
void splitStyle(uint16_t arg, uint16_t dflt, uint16_t *style, uint16_t *endFlag) {
  *endFlag = (arg & STYLE_END) ? 1 : 0;
  // The end bit goes before the test for a default: 0x8000 alone gives endFlag 1 and the default
  // style, while 0x8001 gives endFlag 1 and style 1.
  arg &= (uint16_t)~STYLE_END;
  *style = arg ? arg : dflt;
}

/* Two string blocks for a new record; false (nothing kept) without memory. */
bool twoStrings(MenuStore *s, uint32_t *a, uint32_t *b) {
  *a = heapBlock(s, STRING_BLOCK);
  *b = *a ? heapBlock(s, STRING_BLOCK) : 0;
  if (*b) return true;
  // Frees the first block when only the second failed; when the first failed, the handle is 0 and
  // nothing happens.
  heapFree(s, *a);
  return false;
}

// Frees the strings first, because their handles are in the record. It does not touch the
// neighbours, so the caller has to unlink the item or drop the whole list.
void freeItem(MenuStore *s, uint32_t i) {
  MenuItemRecord *r = at<MenuItemRecord>(i);
  heapFree(s, r->text);
  heapFree(s, r->command);
  heapFree(s, i);
}

void freeItems(MenuStore *s, uint32_t sub) {
  for (uint32_t i = at<SubmenuRecord>(sub)->firstItem; i;) {
    // The link is read before the record that holds it is freed.
    uint32_t next = at<MenuItemRecord>(i)->next;
    freeItem(s, i);
    i = next;
  }
  // Leaves a valid empty submenu, which DeleteMenu needs for keep and which lets freeSubmenu call
  // this again on the same record without freeing anything twice.
  at<SubmenuRecord>(sub)->firstItem = 0;
}

// Must come before freeSubmenu, as it reads the links from the record being removed.
void unlinkSubmenu(uint32_t m, uint32_t sub) {
  SubmenuRecord *r = at<SubmenuRecord>(sub);
  if (r->prev) at<SubmenuRecord>(r->prev)->next = r->next;
  else at<NamedMenu>(m)->firstSubmenu = r->next;
  if (r->next) at<SubmenuRecord>(r->next)->prev = r->prev;
}

void freeSubmenu(MenuStore *s, uint32_t sub) {
  freeItems(s, sub);
  SubmenuRecord *r = at<SubmenuRecord>(sub);
  heapFree(s, r->text);
  heapFree(s, r->command);
  heapFree(s, sub);
}

// The submenus are freed without unlinking, since their whole list goes with the menu. Only the
// menu itself is taken out of the store's list. The caller holds the heap locked and must have
// read the menu's next link beforehand.
void freeNamedMenu(MenuStore *s, uint32_t m) {
  for (uint32_t sub = at<NamedMenu>(m)->firstSubmenu; sub;) {
    uint32_t next = at<SubmenuRecord>(sub)->next;
    freeSubmenu(s, sub);
    sub = next;
  }
  NamedMenu *r = at<NamedMenu>(m);
  if (r->prev) at<NamedMenu>(r->prev)->next = r->next;
  else s->first = r->next;
  if (r->next) at<NamedMenu>(r->next)->prev = r->prev;
  heapFree(s, r->name);
  heapFree(s, m);
}

// Called after the lock has been released. Clearing the pointer makes the next heapBlock create a
// new heap.
void dropHeapIfEmpty(MenuStore *s) {
  if (!s->first && s->heap) {
    fhdestroy_heap(s->heap);
    s->heap = nullptr;
  }
}

/* ---- the binary template ---- */

/* Writes into a block once it is sized; the first pass only counts. */
struct Writer {
  uint8_t *out = nullptr;
  uint32_t size = 0;
  bool refused = false;
  void word(uint16_t w) {
    // Copied bytewise because texts can leave size odd: a header of 10 bytes, three words and
    // "Open" with its zero make 10 + 6 + 5 = 21, so the next entry starts at offset 21.
    if (out) memcpy(out + size, &w, 2);
    size += 2;
  }
  void text(const lstring *ls) {
    if (out) {
      if (ls->length) memcpy(out + size, ls->text, ls->length);
      out[size + ls->length] = 0;
    }
    size += ls->length + 1u;
  }
  void patch(uint32_t pos, uint16_t w) {
    if (out) memcpy(out + pos, &w, 2);
  }
  /* A level's header; answers where its length goes. */
  uint32_t levelStart() {
    uint32_t pos = size;
    word(0);
    word(0);
    word(TEMPLATE_CODEPAGE);
    word(4);
    word(0);
    return pos;
  }
  void levelEnd(uint32_t pos, uint32_t entries) {
    uint32_t length = size - pos;
    // Checked before the casts below, which would cut the values to 16 bits. The limits apply to
    // each level on its own, and the counting pass already sets refused, so no block is allocated
    // for such a menu.
    if (entries > GX_MENU_MAX_ITEMS || length > 0xFFFF) refused = true;
    patch(pos, (uint16_t)length);
    patch(pos + 8, (uint16_t)entries);
  }
  void entry(uint16_t style, uint16_t attribute, uint16_t id, uint32_t textBlock) {
    word(style);
    word(attribute);
    word(id);
    // Entries without a text or bitmap style have no string at all, not an empty one.
    if (style & (MIS_TEXT | MIS_BITMAP)) text(at<lstring>(textBlock));
  }
};

/* A pull-down level from *cursor on: each item, a nested level after an
 * item with the submenu bit, ending after an item with the end flag. */
void writeItems(Writer &w, uint32_t *cursor, int depth) {
  // Bounds the recursion. Clearing the cursor and setting refused stops the loops of all the
  // callers.
  if (depth > GX_MENU_MAX_DEPTH) {
    w.refused = true;
    *cursor = 0;
    return;
  }
  uint32_t pos = w.levelStart(), entries = 0;
  while (*cursor && !w.refused) {
    MenuItemRecord *it = at<MenuItemRecord>(*cursor);
    *cursor = it->next;
    w.entry(it->style, it->attribute, it->itemId, it->text);
    entries++;
    if (it->style & MIS_SUBMENU) writeItems(w, cursor, depth + 1);
    // Tested after the nested level, so the last item of a level can still open one. A level
    // without an end flag runs to the end of the list.
    if (it->endFlag) break;
  }
  w.levelEnd(pos, entries);
}

// The action-bar level. Each submenu has its own item list, so each gets a fresh cursor. An end
// flag on a submenu keeps the later ones out of the template, though buildHelpSubTable still lists
// them.
void writeMenu(Writer &w, uint32_t m) {
  uint32_t pos = w.levelStart(), entries = 0;
  for (uint32_t s = at<NamedMenu>(m)->firstSubmenu; s && !w.refused;) {
    SubmenuRecord *r = at<SubmenuRecord>(s);
    w.entry(r->style, r->attribute, r->id, r->text);
    entries++;
    if (r->style & MIS_SUBMENU) {
      uint32_t cursor = r->firstItem;
      writeItems(w, &cursor, 1);
    }
    if (r->endFlag) break;
    s = r->next;
  }
  w.levelEnd(pos, entries);
}

/* The template of the whole menu in a block of its own size; NULL when it
 * is refused or there is no memory. */
void *buildTemplate(uint32_t m) {
  Writer count;
  writeMenu(count, m);
  // The test on size protects the cast below, as mymalloc takes a 16-bit size.
  if (count.refused || count.size > 0xFFFF) return nullptr;
  auto *block = (uint8_t *)mymalloc((uint16_t)count.size);
  if (!block) return nullptr;
  memset(block, 0, count.size);
  Writer w;
  w.out = block;
  // Repeats the walk of the counting pass, so the stored menu must not change in between; ShowMenu
  // runs both under one pin. A change to the writer has to advance size equally with and without
  // out.
  writeMenu(w, m);
  return block;
}

/* u16 2, (id, panel) per submenu and then per item, two zero words. */
void *buildHelpSubTable(uint32_t m) {
  uint32_t pairs = 0;
  for (uint32_t s = at<NamedMenu>(m)->firstSubmenu; s; s = at<SubmenuRecord>(s)->next) {
    pairs++;
    for (uint32_t i = at<SubmenuRecord>(s)->firstItem; i; i = at<MenuItemRecord>(i)->next) pairs++;
  }
  // One submenu with two items makes 3 pairs, so 2 + 12 + 4 = 18 bytes: the leading 2, six words
  // of pairs and two zero words. The zero words come from the memset, not from the loops below.
  uint32_t size = 2 + 4 * pairs + 4;
  if (size > 0xFFFF) return nullptr;
  auto *t = (uint16_t *)mymalloc((uint16_t)size);
  if (!t) return nullptr;
  memset(t, 0, size);
  uint32_t k = 0;
  t[k++] = 2;
  for (uint32_t s = at<NamedMenu>(m)->firstSubmenu; s; s = at<SubmenuRecord>(s)->next) {
    t[k++] = at<SubmenuRecord>(s)->id;
    t[k++] = at<SubmenuRecord>(s)->helpPanel;
    for (uint32_t i = at<SubmenuRecord>(s)->firstItem; i; i = at<MenuItemRecord>(i)->next) {
      t[k++] = at<MenuItemRecord>(i)->itemId;
      t[k++] = at<MenuItemRecord>(i)->helpPanel;
    }
  }
  return t;
}

/* Mode 2: the first submenu's items at the end of the system menu's pull-down. */
void appendToSystemMenu(uint32_t window, uint32_t m) {
  uint32_t s = at<NamedMenu>(m)->firstSubmenu;
  if (!s) return;
  // The first entry of the system menu and its pull-down are looked up again for every item. Any
  // failure ends the work quietly, with the items inserted so far left in place.
  for (uint32_t i = at<SubmenuRecord>(s)->firstItem; i; i = at<MenuItemRecord>(i)->next) {
    HWND sys = WinWindowFromID(window, FID_SYSMENU);
    if (!sys) return;
    MRESULT first = WinSendMsg(sys, MM_ITEMIDFROMPOSITION, 0, 0);
    if (first == MIT_ERROR) return;
    MENUITEM pull{};
    if (!WinSendMsg(sys, MM_QUERYITEM, MP_FROM2SHORT(first, TRUE), MP_FROMPTR(&pull)) ||
        !pull.hwndSubMenu)
      return;
    MenuItemRecord *it = at<MenuItemRecord>(i);
    char text[TEXT_MAX + 1];
    copyOut(text, it->text);
    MENUITEM mi{};
    // The current count is the position after the last entry, so the items keep their stored
    // order.
    mi.iPosition = (SHORT)(ULONG)WinSendMsg(pull.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0);
    mi.afStyle = it->style;
    mi.afAttribute = it->attribute;
    mi.id = it->itemId;
    WinSendMsg(pull.hwndSubMenu, MM_INSERTITEM, MP_FROMPTR(&mi), MP_FROMPTR(text));
  }
}

/* The pull-down of an action-bar entry, made when it has none. */
HWND pullDownOf(HWND window, HWND bar, MENUITEM *entry, void *subtable) {
  // The sub-table is only lent to the owner for the length of the message, because ShowMenu frees
  // it afterwards. When the owner returns 0, an empty menu window is created with the bar as owner
  // and the entry's id.
  if (entry->hwndSubMenu) return entry->hwndSubMenu;
  HWND pull = (HWND)WinSendMsg(window, WM_PULLDOWNFOR, MP_FROMLONG(bar), MP_FROMPTR(subtable));
  if (!pull)
    pull = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, bar, HWND_TOP, entry->id,
                           nullptr, nullptr);
  entry->hwndSubMenu = pull;
  return pull;
}

/* Rebuilds the pull-down of one action-bar entry from the stored items:
 * exactly that pull-down's entries go, then the items come in order. */
uint16_t rebuildInPlace(uint32_t window, uint32_t m, uint16_t submenu, void *subtable) {
  HWND bar = WinWindowFromID(window, FID_MENU);
  // A window without an action bar has nothing to rebuild, which counts as success; an unknown
  // submenu does not.
  if (!bar) return 0;
  uint32_t s = findSubmenu(m, submenu);
  if (!s) return 1;
  MENUITEM entry{};
  if (WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(submenu, FALSE), MP_FROMPTR(&entry)) &&
      entry.hwndSubMenu) {
    HWND pull = entry.hwndSubMenu;
    // Deletes whatever stands at position 0, as many times as there were entries at the start. The
    // fixed count makes the loop end even if a deletion does not take effect.
    for (ULONG n = (ULONG)WinSendMsg(pull, MM_QUERYITEMCOUNT, 0, 0); n > 0; n--) {
      MRESULT id = WinSendMsg(pull, MM_ITEMIDFROMPOSITION, 0, 0);
      if (id == MIT_ERROR) break;
      WinSendMsg(pull, MM_DELETEITEM, MP_FROM2SHORT(id, FALSE), 0);
    }
  }
  for (uint32_t i = at<SubmenuRecord>(s)->firstItem; i; i = at<MenuItemRecord>(i)->next) {
    MenuItemRecord *it = at<MenuItemRecord>(i);
    MENUITEM e{};
    // The entry is queried anew for each item, so the pull-down made for the first item and stored
    // by MM_SETITEM is found for the second instead of being made again.
    if (!WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(it->submenuId, FALSE), MP_FROMPTR(&e)))
      return 1;
    HWND pull = pullDownOf(window, bar, &e, subtable);
    if (!pull) return 1;
    char text[TEXT_MAX + 1];
    copyOut(text, it->text);
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = it->style ? it->style : (uint16_t)STYLE_ITEM_DEFAULT;
    mi.afAttribute = it->attribute;
    mi.id = it->itemId;
    if (WinSendMsg(pull, MM_INSERTITEM, MP_FROMPTR(&mi), MP_FROMPTR(text)) == MIT_ERROR) return 1;
    char entryText[QUERY_TEXT_MAX + 1] = {};
    bool hasText = (e.afStyle & MIS_TEXT) != 0;
    // The text is read before MM_SETITEM and put back after it, so the entry keeps its label. The
    // buffer of 81 bytes holds any stored text, which has at most 78 characters.
    if (hasText)
      WinSendMsg(bar, MM_QUERYITEMTEXT, MP_FROM2SHORT(e.id, QUERY_TEXT_MAX + 1),
                 MP_FROMPTR(entryText));
    e.afStyle |= MIS_SUBMENU;
    if (!WinSendMsg(bar, MM_SETITEM, MP_FROM2SHORT(0, FALSE), MP_FROMPTR(&e))) return 1;
    if (hasText) WinSendMsg(bar, MM_SETITEMTEXT, MP_FROMLONG(e.id), MP_FROMPTR(entryText));
  }
  WinSendMsg(window, WM_UPDATEFRAME, 0, 0);
  return 0;
}

}  // namespace

extern "C" {

// Adds a submenu or updates the one with this id. An existing submenu keeps its place and its
// items; its texts, style, attribute and panel are all replaced. Answers 0 when stored and 1
// without a store or memory.
WOLQ_API uint16_t BuildSubMenu(const char *menu, uint32_t window, uint16_t submenu,
                               const char *text, const char *command, uint16_t style,
                               uint16_t attribute, uint16_t helpPanel, MenuStore *store) {
  if (!store) return 1;
  uint32_t m = findOrCreateMenu(store, menu, window);
  if (!m) return 1;
  uint32_t s;
  {
    Pin pin(store->heap);
    s = findSubmenu(m, submenu);
  }
  if (!s) {
    uint32_t t, c;
    s = heapBlock(store, sizeof(SubmenuRecord));
    if (!s) return 1;
    if (!twoStrings(store, &t, &c)) {
      heapFree(store, s);
      return 1;
    }
    // The record is linked only once both its strings exist, so a failed call leaves no half-built
    // submenu in the list.
    Pin pin(store->heap);
    SubmenuRecord *r = at<SubmenuRecord>(s);
    r->id = submenu;
    r->text = t;
    r->command = c;
    uint32_t *link = &at<NamedMenu>(m)->firstSubmenu, prev = 0;
    while (*link) {
      prev = *link;
      link = &at<SubmenuRecord>(*link)->next;
    }
    r->prev = prev;
    *link = s;
  }
  Pin pin(store->heap);
  SubmenuRecord *r = at<SubmenuRecord>(s);
  setString(r->text, text);
  setString(r->command, command);
  splitStyle(style, STYLE_SUBMENU_DEFAULT, &r->style, &r->endFlag);
  r->attribute = attribute;
  r->helpPanel = helpPanel;
  return 0;
}

// Works like BuildSubMenu one level down, with the difference that the submenu must already exist:
// otherwise the answer is 1. Item ids are looked up within the given submenu, so the same id may
// stand in two of them.
WOLQ_API uint16_t BuildMenuItem(const char *menu, uint32_t window, uint16_t submenu,
                                uint16_t item, const char *text, const char *command,
                                uint16_t style, uint16_t attribute, uint16_t helpPanel,
                                MenuStore *store) {
  if (!store) return 1;
  uint32_t m = findOrCreateMenu(store, menu, window);
  if (!m) return 1;
  uint32_t s, i;
  {
    Pin pin(store->heap);
    s = findSubmenu(m, submenu);
    i = s ? findItem(s, item) : 0;
  }
  // Tested before i, because i is also 0 when there is no submenu.
  if (!s) return 1;
  if (!i) {
    uint32_t t, c;
    i = heapBlock(store, sizeof(MenuItemRecord));
    if (!i) return 1;
    if (!twoStrings(store, &t, &c)) {
      heapFree(store, i);
      return 1;
    }
    Pin pin(store->heap);
    MenuItemRecord *r = at<MenuItemRecord>(i);
    r->submenuId = submenu;
    r->itemId = item;
    r->text = t;
    r->command = c;
    uint32_t *link = &at<SubmenuRecord>(s)->firstItem, prev = 0;
    while (*link) {
      prev = *link;
      link = &at<MenuItemRecord>(*link)->next;
    }
    r->prev = prev;
    *link = i;
  }
  Pin pin(store->heap);
  MenuItemRecord *r = at<MenuItemRecord>(i);
  setString(r->text, text);
  setString(r->command, command);
  splitStyle(style, STYLE_ITEM_DEFAULT, &r->style, &r->endFlag);
  r->attribute = attribute;
  r->helpPanel = helpPanel;
  return 0;
}

// A nonzero submenu rebuilds that pull-down at once. Otherwise mode 0 posts the action bar, mode 2
// extends the system menu, and any other mode posts a pop-up menu. The pin covers the whole call,
// since the helpers work on addresses in the heap.
WOLQ_API uint16_t ShowMenu(const char *menu, uint32_t window, uint16_t submenu, MenuStore *store,
                           uint16_t mode) {
  if (!store || !store->first) return 1;
  Pin pin(store->heap);
  uint32_t m = findMenu(store, menu, window);
  if (!m) return 1;
  // NULL when there is no memory or the table would be too large. The menu is still shown then,
  // without a sub-table.
  void *subtable = buildHelpSubTable(m);
  // Comes before the test of submenu, so mode 2 with a submenu does both.
  if (mode == 2) appendToSystemMenu(window, m);
  if (submenu) {
    /* nothing is handed over: the sub-table is not the window's */
    uint16_t rc = rebuildInPlace(window, m, submenu, subtable);
    if (subtable) myfree(subtable);
    return rc;
  }
  if (mode == 2) {
    // A successful post hands the sub-table to the window; after a failed one it is still ours and
    // is freed. The answer is 0 either way, as the items are already in the system menu.
    if (!WinPostMsg(window, KM_SETSYSMENUHELP, 0, MP_FROMPTR(subtable)) && subtable)
      myfree(subtable);
    return 0;
  }
  void *templ = buildTemplate(m);
  if (!templ) {
    if (subtable) myfree(subtable);
    return 1;
  }
  // Both blocks pass to the window together when the post succeeds. After a failed post neither
  // has been taken over, so both are freed here.
  if (!WinPostMsg(window, mode == 0 ? KM_SETACTIONBAR : KM_SHOWPOPUPMENU, MP_FROMPTR(templ),
                  MP_FROMPTR(subtable))) {
    myfree(templ);
    if (subtable) myfree(subtable);
    return 1;
  }
  return 0;
}

// Answers the command stored for an id, which may be a submenu's or an item's. Each submenu is
// compared before its items, and the first match in list order wins. An unknown id gives the empty
// string. result needs room for 79 bytes.
WOLQ_API char *QueryUserString(const char *menu, uint32_t window, uint16_t id, char *result,
                               MenuStore *store) {
  if (!store) return nullptr;
  // Creates an empty menu when there is none of this name, so a query can add to the store, and
  // NULL here means there was no memory.
  uint32_t m = findOrCreateMenu(store, menu, window);
  if (!m) return nullptr;
  if (!result) return result;
  result[0] = 0;
  Pin pin(store->heap);
  for (uint32_t s = at<NamedMenu>(m)->firstSubmenu; s; s = at<SubmenuRecord>(s)->next) {
    if (at<SubmenuRecord>(s)->id == id) {
      copyOut(result, at<SubmenuRecord>(s)->command);
      return result;
    }
    if (uint32_t i = findItem(s, id)) {
      copyOut(result, at<MenuItemRecord>(i)->command);
      return result;
    }
  }
  return result;
}

// With submenu and item both 0 the whole menu goes; with a submenu alone, its items go and, unless
// keep is set, the submenu too; with both, one item goes. An item without a submenu does nothing.
// An unknown menu answers 0, an unknown submenu or item 1.
WOLQ_API uint16_t DeleteMenu(const char *menu, uint32_t window, uint16_t submenu, uint16_t item,
                             uint16_t keep, MenuStore *store) {
  if (!store || !store->first) return 0;
  uint16_t rc = 0;
  fhlock_heap(store->heap);
  if (uint32_t m = findMenu(store, menu, window)) {
    if (!submenu && !item) {
      freeNamedMenu(store, m);
    } else if (submenu) {
      uint32_t s = findSubmenu(m, submenu);
      if (!s) {
        rc = 1;
      } else if (!item) {
        freeItems(store, s);
        if (!keep) {
          unlinkSubmenu(m, s);
          freeSubmenu(store, s);
        }
      } else if (uint32_t i = findItem(s, item)) {
        MenuItemRecord *r = at<MenuItemRecord>(i);
        if (r->prev) at<MenuItemRecord>(r->prev)->next = r->next;
        else at<SubmenuRecord>(s)->firstItem = r->next;
        if (r->next) at<MenuItemRecord>(r->next)->prev = r->prev;
        freeItem(store, i);
      } else {
        rc = 1;
      }
    }
  }
  fhunlock_heap(store->heap);
  // Compacts only after the unlock, when no address into the heap is in use any more.
  if (store->heap) fhcompact(store->heap);
  return rc;
}

WOLQ_API uint16_t DeleteAllMenus(uint32_t window, MenuStore *store) {
  if (!store) return 0;
  if (store->first) {
    fhlock_heap(store->heap);
    for (uint32_t m = store->first; m;) {
      // Read first, because freeNamedMenu may free this record.
      uint32_t next = at<NamedMenu>(m)->next;
      if (at<NamedMenu>(m)->owner == window) freeNamedMenu(store, m);
      m = next;
    }
    fhunlock_heap(store->heap);
    fhcompact(store->heap);
  }
  // Outside the test above, so that a heap left without any menu is also destroyed.
  dropHeapIfEmpty(store);
  return 0;
}

// Stores the pointer, not a copy. The block must come from mymalloc and stay allocated while it is
// in the table, because DeleteHelpSubTable frees it with myfree.
WOLQ_API uint16_t AddHelpSubTable(HelpTableEntry *table, void *subtable, uint32_t appWindow,
                                  uint16_t windowId, uint32_t helpInstance) {
  if (!table || !subtable || !appWindow || !helpInstance) return 1;
  int used = 0;
  // A window id of 0 ends the table. The search stops at the window's own entry, at the end mark
  // or at the limit.
  while (used < HELPTABLE_MAX_ENTRIES && table[used].windowId != 0 &&
         table[used].windowId != windowId)
    used++;
  if (used < HELPTABLE_MAX_ENTRIES && table[used].windowId == windowId && windowId != 0) {
    table[used].subtable = (uint32_t)(uintptr_t)subtable;
  } else {
    if (used >= HELPTABLE_MAX_ENTRIES) return 1;
    table[used] = HelpTableEntry{windowId, (uint32_t)(uintptr_t)subtable, 0};
    // Moves the end mark behind the new entry. With used at its highest value this writes index
    // HELPTABLE_MAX_ENTRIES, so the array needs one element more than that constant.
    table[used + 1] = HelpTableEntry{0, 0, 0};
  }
  WinSendMsg(helpInstance, HM_CREATE_HELP_TABLE, MP_FROMPTR(table), 0);
  WinAssociateHelpInstance(helpInstance, appWindow);
  return 0;
}

WOLQ_API uint16_t DeleteHelpSubTable(HelpTableEntry *table, uint16_t windowId,
                                     uint32_t helpInstance) {
  if (!table || !windowId) return 1;
  int k = 0;
  while (k < HELPTABLE_MAX_ENTRIES && table[k].windowId != 0 && table[k].windowId != windowId) k++;
  if (k >= HELPTABLE_MAX_ENTRIES || table[k].windowId != windowId) return 1;
  if (table[k].subtable) myfree((void *)(uintptr_t)table[k].subtable);
  // Closes the gap and moves the end mark along: with ids 3, 5, 7, 0, deleting 5 leaves 3, 7, 0,
  // 0. The copy can read the extra element at index HELPTABLE_MAX_ENTRIES.
  for (; k < HELPTABLE_MAX_ENTRIES && table[k].windowId != 0; k++) table[k] = table[k + 1];
  if (helpInstance) WinSendMsg(helpInstance, HM_CREATE_HELP_TABLE, MP_FROMPTR(table), 0);
  return 0;
}

}  /* extern "C" */
