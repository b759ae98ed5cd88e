/* Menus and accelerator tables kept per edit window, and the fixed-cell
 * font choice of text written straight onto a window.
 * The stores: each an fh heap of its own, made on first use and destroyed
 * when its last node goes. A menu is a chain of submenus, a submenu a chain
 * of items; an accelerator table a chain of entries. Nodes are found by
 * name (the store belongs to one edit window); addresses are taken only
 * while the heap is pinned. */
#include <string.h>
#include <strings.h>
#include <stdlib.h>

#include "engine/display/editwin.h"
#include "engine/display/fontattrs.h"
#include "engine/display/winservices.h"
#include "engine/store/heap.h"

namespace {

enum { NAME_MAX_ = 80, TEXT_MAX_ = 80 };

enum : uint8_t { NODE_MENU = 0, NODE_SUBMENU = 1, NODE_ITEM = 2 };

// One record type serves all three levels, so chain walking and freeing need no cases. The links
// are heap handles held as 32-bit numbers, not addresses, and 0 ends a chain.
struct MenuNode {
  uint32_t next;            /* the next node of the same chain */
  uint32_t children;        /* menu: first submenu; submenu: first item */
  uint32_t window;
  int16_t id;
  uint16_t style;
  uint16_t attribute;
  uint16_t value;           /* kept with the item, not shown */
  uint8_t kind;
  uint8_t lastOfLevel;      /* a negative style asked for it */
  char name[NAME_MAX_];     /* menu name, or the entry's text */
  char command[TEXT_MAX_];
};

struct AccelEntry {
  uint32_t next;
  uint16_t flags, key, command;
  char text[TEXT_MAX_];
};

struct AccelNode {
  uint32_t next;
  uint32_t entries;
  uint32_t window;
  uint16_t codePage;
  // Raised with each entry appended to the chain; ActivateAccelTable sizes the platform table from
  // it, so the two must stay in step.
  uint16_t count;
  char name[NAME_MAX_];
};

// Turns a stored handle into an address by way of the heap's handle lookup. The address holds only
// while the heap is pinned, so keep the handle, not the pointer, across a pin's end.
template <typename T>
T *node(uint32_t h) {
  return h ? FHDATA(T, (fhhandle)(uintptr_t)h) : nullptr;
}

// Copies at most size - 1 characters and ends the text with a zero; a null source gives the empty
// string. With size 80, a text of 100 characters keeps its first 79.
void copyText(char *dst, const char *src, size_t size) {
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

/* A new cleared node of the heap (made on first use); 0 when out of memory. */
uint32_t newNode(fhheap **heap, int16_t size) {
  if (!*heap && fhcreate_heap(heap)) return 0;
  fhhandle h = nullptr;
  if (fhmalloc(*heap, size, &h) || !h) return 0;
  // Clearing sets the links to 0, so a new node already ends its chain and has no children.
  memset(*h, 0, (size_t)size);
  return (uint32_t)(uintptr_t)h;
}

void freeNode(fhheap *heap, uint32_t h) {
  if (heap && h) fhfree(heap, (fhhandle)(uintptr_t)h);
}

/* Pins a store's heap for the life of the object. */
struct Pin {
  fhheap *heap;
  explicit Pin(fhheap *h) : heap(h) {
    if (heap) fhlock_heap(heap);
  }
  ~Pin() {
    if (heap) fhunlock_heap(heap);
  }
};

/* ---- menus ---- */

uint32_t *findMenuLink(InstStores *s, const char *name) {
  uint32_t *link = &s->menuFirst;
  while (*link) {
    MenuNode *m = node<MenuNode>(*link);
    // Stored names are cut to 79 characters, so only that many are compared; a longer name still
    // finds the menu it built. A null name finds the one stored as empty.
    if (!strncmp(m->name, name ? name : "", NAME_MAX_ - 1)) return link;
    link = &m->next;
  }
  return nullptr;
}

uint32_t findMenu(InstStores *s, const char *name) {
  uint32_t *l = findMenuLink(s, name);
  return l ? *l : 0;
}

// Looks through the direct children of one node only, so the same item id may occur under two
// different submenus. As in findMenuLink, the result is a link to unlink through, valid while
// pinned.
uint32_t *findChildLink(uint32_t parent, int16_t id) {
  uint32_t *link = &node<MenuNode>(parent)->children;
  while (*link) {
    MenuNode *m = node<MenuNode>(*link);
    if (m->id == id) return link;
    link = &m->next;
  }
  return nullptr;
}

uint32_t findChild(uint32_t parent, int16_t id) {
  uint32_t *l = findChildLink(parent, id);
  return l ? *l : 0;
}

// Adds at the end of the chain, because the template is written in chain order and entries should
// appear in the order they were built.
void appendChild(uint32_t parent, uint32_t child) {
  uint32_t *link = &node<MenuNode>(parent)->children;
  while (*link) link = &node<MenuNode>(*link)->next;
  *link = child;
}

void setEntry(MenuNode *m, const char *text, const char *command, int16_t style, uint16_t dflt,
              uint16_t attribute, uint16_t value) {
  copyText(m->name, text, sizeof m->name);
  copyText(m->command, command, sizeof m->command);
  m->lastOfLevel = style < 0 ? 1 : 0;
  // A negative style carries a flag in its top bit, which is stripped here: -32767 is 0x8001, so
  // lastOfLevel becomes 1 and the style 0x0001. If nothing is left, as with 0 or -32768, the
  // caller's default style is used.
  uint16_t st = style < 0 ? (uint16_t)(style & 0x7FFF) : (uint16_t)style;
  m->style = st ? st : dflt;
  m->attribute = attribute;
  m->value = value;
}

// Frees the node, everything below it and all its later siblings. To delete a single entry, the
// caller must first unlink it and set its next to 0, or its siblings go too.
void freeChain(fhheap *heap, uint32_t h) {
  while (h) {
    MenuNode *m = node<MenuNode>(h);
    // Read before freeNode, since the node's memory may not be touched afterwards.
    uint32_t next = m->next;
    freeChain(heap, m->children);
    freeNode(heap, h);
    h = next;
  }
}

void dropMenuHeapIfEmpty(InstStores *s) {
  if (!s->menuFirst && s->menuHeap) {
    fhdestroy_heap(s->menuHeap);
    s->menuHeap = nullptr;
  }
}

/* The binary template of one level (gx_menu.h): its entries, each
 * submenu entry followed by its own level. */
struct Writer {
  uint8_t *buf = nullptr;
  size_t size = 0, cap = 0;
  bool failed = false;
  void put(const void *p, size_t n) {
    if (failed) return;
    if (size + n > cap) {
      // Doubles until the new bytes fit: with 250 of 256 bytes used, adding 300 needs 550, so the
      // capacity goes to 512 and then 1024.
      size_t c = cap ? cap * 2 : 256;
      while (c < size + n) c *= 2;
      // The result goes to a separate pointer because a failed realloc leaves the old block
      // allocated; buf still refers to it and ShowMenu can free it.
      auto *b = (uint8_t *)realloc(buf, c);
      if (!b) {
        failed = true;
        return;
      }
      buf = b;
      cap = c;
    }
    memcpy(buf + size, p, n);
    size += n;
  }
  void word(uint16_t w) { put(&w, 2); }
  void patch(size_t at, uint16_t w) {
    if (!failed) memcpy(buf + at, &w, 2);
  }
};

void writeLevel(Writer &w, uint32_t first);

// Writes three words, then the zero-ended text if the style asks for one, then the nested level.
// No padding follows the text, so the next entry can start at an odd offset. Children are written
// only when the style has MIS_SUBMENU.
void writeEntry(Writer &w, const MenuNode *m) {
  w.word(m->style);
  w.word(m->attribute);
  w.word((uint16_t)m->id);
  if (m->style & (MIS_TEXT | MIS_BITMAP)) w.put(m->name, strlen(m->name) + 1);
  if (m->style & MIS_SUBMENU) writeLevel(w, m->children);
}

void writeLevelOf(Writer &w, const MenuNode *const *entries, int count) {
  // Remembered as an offset, not a pointer, since writing the entries may move the buffer.
  size_t start = w.size;
  w.word(0);
  w.word(0);
  w.word(437);
  w.word(4);
  w.word((uint16_t)count);
  for (int i = 0; i < count; i++) writeEntry(w, entries[i]);
  // The level's length is known only now, nested levels included, and replaces the first word. One
  // text entry named "File" gives 10 bytes of header, 6 of words and 5 of text: 21.
  w.patch(start, (uint16_t)(w.size - start));
}

// Gathers the chain into an array for writeLevelOf, stopping at GX_MENU_MAX_ITEMS; entries beyond
// that are left out of the template. The heap must stay pinned until the level is written, as the
// array holds addresses.
void writeLevel(Writer &w, uint32_t first) {
  const MenuNode *entries[GX_MENU_MAX_ITEMS];
  int count = 0;
  for (uint32_t h = first; h && count < GX_MENU_MAX_ITEMS; h = node<MenuNode>(h)->next)
    entries[count++] = node<MenuNode>(h);
  writeLevelOf(w, entries, count);
}

/* ---- accelerator tables ---- */

uint32_t *findTableLink(InstStores *s, const char *name) {
  uint32_t *link = &s->accelFirst;
  while (*link) {
    AccelNode *t = node<AccelNode>(*link);
    if (!strncmp(t->name, name ? name : "", NAME_MAX_ - 1)) return link;
    link = &t->next;
  }
  return nullptr;
}

void freeTable(fhheap *heap, uint32_t h) {
  AccelNode *t = node<AccelNode>(h);
  for (uint32_t e = t->entries; e;) {
    // Fetched before the entry is freed, because the link lives in the entry itself.
    uint32_t next = node<AccelEntry>(e)->next;
    freeNode(heap, e);
    e = next;
  }
  freeNode(heap, h);
}

void destroyActiveTable(uint32_t window) {
  if (!window) return;
  HACCEL a = WinQueryAccelTable(WinQueryAnchorBlock(window), window);
  if (a) WinDestroyAccelTable(a);
}

}  // namespace

extern "C" {

/* ---- menus ---- */

WOLQ_API int16_t BuildSubMenu(const char *menu, uint32_t window, int16_t submenu,
                              const char *text, const char *command, int16_t style,
                              uint16_t attribute, uint16_t value, InstStores *store) {
  uint32_t m = 0;
  {
    Pin p(store->menuHeap);
    m = findMenu(store, menu);
  }
  // The lookup's pin has ended before newNode runs; the first call has no heap yet, and newNode
  // makes it. New menus go to the front of the store's chain.
  if (!m) {
    m = newNode(&store->menuHeap, sizeof(MenuNode));
    if (!m) return 1;
    Pin p(store->menuHeap);
    MenuNode *n = node<MenuNode>(m);
    n->kind = NODE_MENU;
    copyText(n->name, menu, sizeof n->name);
    n->next = store->menuFirst;
    store->menuFirst = m;
  }
  uint32_t s = 0;
  {
    Pin p(store->menuHeap);
    node<MenuNode>(m)->window = window;
    s = findChild(m, submenu);
  }
  if (!s) {
    s = newNode(&store->menuHeap, sizeof(MenuNode));
    if (!s) return 1;
    Pin p(store->menuHeap);
    node<MenuNode>(s)->kind = NODE_SUBMENU;
    node<MenuNode>(s)->id = submenu;
    appendChild(m, s);
  }
  Pin p(store->menuHeap);
  // An existing submenu is overwritten in place, so building it again changes its text and style
  // but keeps its position and its items.
  setEntry(node<MenuNode>(s), text, command, style, MIS_TEXT | MIS_SUBMENU, attribute, value);
  return 0;
}

WOLQ_API int16_t BuildMenuItem(const char *menu, uint32_t window, int16_t submenu, int16_t item,
                               const char *text, const char *command, int16_t style,
                               uint16_t attribute, uint16_t value, InstStores *store) {
  uint32_t s = 0, i = 0;
  {
    Pin p(store->menuHeap);
    uint32_t m = findMenu(store, menu);
    s = m ? findChild(m, submenu) : 0;
    i = s ? findChild(s, item) : 0;
  }
  // The submenu must have been built first; unlike BuildSubMenu, this does not create the missing
  // level above.
  if (!s) return 1;
  if (!i) {
    i = newNode(&store->menuHeap, sizeof(MenuNode));
    if (!i) return 1;
    Pin p(store->menuHeap);
    node<MenuNode>(i)->kind = NODE_ITEM;
    node<MenuNode>(i)->id = item;
    appendChild(s, i);
  }
  Pin p(store->menuHeap);
  node<MenuNode>(i)->window = window;
  setEntry(node<MenuNode>(i), text, command, style, MIS_TEXT, attribute, value);
  return 0;
}

WOLQ_API int16_t ShowMenu(const char *menu, uint32_t window, int16_t submenu, InstStores *store,
                          int16_t kind) {
  Writer w;
  {
    Pin p(store->menuHeap);
    uint32_t m = findMenu(store, menu);
    if (!m) return 1;
    // A nonzero submenu id sends a level holding just that one submenu, with its items nested
    // below it; 0 sends all the menu's submenus as the top level.
    if (submenu) {
      uint32_t s = findChild(m, submenu);
      if (!s) return 1;
      const MenuNode *one = node<MenuNode>(s);
      writeLevelOf(w, &one, 1);
    } else {
      writeLevel(w, node<MenuNode>(m)->children);
    }
  }
  // Both the length word of a level and the allocation size are 16 bits wide, so a template above
  // 65535 bytes is refused. A nested level is never longer than the whole, so this check covers
  // its length too.
  if (w.failed || w.size > 0xFFFF) {
    free(w.buf);
    return 1;
  }
  /* the window frees the block */
  void *block = mymalloc((uint16_t)w.size);
  if (!block) {
    free(w.buf);
    return 1;
  }
  memcpy(block, w.buf, w.size);
  free(w.buf);
  uint32_t msg = kind == 1 ? KM_SHOWPOPUPMENU : kind == 2 ? KM_SETSYSMENUHELP : KM_SETACTIONBAR;
  if (!WinPostMsg(window, msg, MP_FROMPTR(block), 0)) {
    // The message was not queued, so no window will free the block and it is still ours.
    myfree(block);
    return 1;
  }
  return 0;
}

WOLQ_API int16_t DeleteMenu(const char *menu, uint32_t window, int16_t submenu, int16_t item,
                            int16_t flag, InstStores *store) {
  (void)window;
  (void)flag;
  uint32_t gone = 0;
  {
    Pin p(store->menuHeap);
    uint32_t *ml = findMenuLink(store, menu);
    if (!ml) return 0;
    uint32_t m = *ml;
    // With both ids 0 the whole menu goes; with only item 0 the submenu and its items; otherwise
    // one item. A missing menu counts as done and returns 0, a missing submenu or item returns 1.
    if (!submenu && !item) {
      *ml = node<MenuNode>(m)->next;
      node<MenuNode>(m)->next = 0;
      gone = m;
    } else {
      uint32_t *sl = findChildLink(m, submenu);
      if (!sl) return 1;
      if (!item) {
        gone = *sl;
        *sl = node<MenuNode>(gone)->next;
      } else {
        uint32_t *il = findChildLink(*sl, item);
        if (!il) return 1;
        gone = *il;
        *il = node<MenuNode>(gone)->next;
      }
      // Cuts the node off from its former siblings, which freeChain would otherwise free as well.
      node<MenuNode>(gone)->next = 0;
    }
  }
  {
    Pin p(store->menuHeap);
    freeChain(store->menuHeap, gone);
  }
  // Runs after the pin's scope has closed, because the pin's destructor unlocks the heap and must
  // not find it destroyed.
  dropMenuHeapIfEmpty(store);
  return 0;
}

WOLQ_API char *QueryUserString(const char *menu, uint32_t window, int16_t id, char *buffer,
                               InstStores *store) {
  (void)window;
  Pin p(store->menuHeap);
  uint32_t m = findMenu(store, menu);
  if (!m) return nullptr;
  // An unknown menu returns null and leaves the buffer alone; a known menu without the id returns
  // the buffer empty. A command is at most 79 characters, so the buffer needs up to 80 bytes.
  buffer[0] = 0;
  for (uint32_t s = node<MenuNode>(m)->children; s; s = node<MenuNode>(s)->next) {
    // Each submenu is tested before its own items, in chain order, and the first match wins when
    // an id occurs more than once.
    if (node<MenuNode>(s)->id == id) {
      strcpy(buffer, node<MenuNode>(s)->command);
      return buffer;
    }
    uint32_t i = findChild(s, id);
    if (i) {
      strcpy(buffer, node<MenuNode>(i)->command);
      return buffer;
    }
  }
  return buffer;
}

WOLQ_API int16_t DeleteAllMenus(InstStores *store) {
  // Destroying the heap releases every node at once, so no chain is walked; the head must be
  // cleared with it, as its handle no longer means anything.
  if (store->menuHeap) fhdestroy_heap(store->menuHeap);
  store->menuHeap = nullptr;
  store->menuFirst = 0;
  return 0;
}

/* ---- accelerator tables ---- */

WOLQ_API int16_t BuildAccelTable(const char *table, const char *command, uint32_t window,
                                 uint16_t flags, uint16_t key, uint16_t commandId,
                                 InstStores *store) {
  uint32_t t = 0, e = 0;
  {
    Pin p(store->accelHeap);
    uint32_t *l = findTableLink(store, table);
    t = l ? *l : 0;
    // The command id identifies an entry: building the same id again replaces its key, flags and
    // text instead of adding a second entry.
    if (t)
      for (e = node<AccelNode>(t)->entries; e && node<AccelEntry>(e)->command != commandId;)
        e = node<AccelEntry>(e)->next;
  }
  if (!t) {
    t = newNode(&store->accelHeap, sizeof(AccelNode));
    if (!t) return 1;
    HMQ q = window ? (HMQ)WinQueryWindowULong(window, QWL_HMQ) : 0;
    ULONG cp = q ? WinQueryCp(q) : 0;
    Pin p(store->accelHeap);
    AccelNode *n = node<AccelNode>(t);
    copyText(n->name, table, sizeof n->name);
    // The code page is fixed when the table is first built, from the window's message queue, or
    // 850 when there is no window, no queue or no answer.
    n->codePage = (uint16_t)(cp ? cp : 850);
    n->next = store->accelFirst;
    store->accelFirst = t;
  }
  if (!e) {
    e = newNode(&store->accelHeap, sizeof(AccelEntry));
    if (!e) return 1;
    Pin p(store->accelHeap);
    AccelNode *n = node<AccelNode>(t);
    uint32_t *link = &n->entries;
    while (*link) link = &node<AccelEntry>(*link)->next;
    *link = e;
    n->count++;
  }
  Pin p(store->accelHeap);
  node<AccelNode>(t)->window = window;
  AccelEntry *a = node<AccelEntry>(e);
  a->flags = flags;
  a->key = key;
  a->command = commandId;
  copyText(a->text, command, sizeof a->text);
  return 0;
}

WOLQ_API int16_t ActivateAccelTable(const char *table, uint32_t window, uint32_t anchor,
                                    InstStores *store) {
  ACCELTABLE *rec = nullptr;
  {
    Pin p(store->accelHeap);
    uint32_t *l = findTableLink(store, table);
    if (!l) return 1;
    AccelNode *n = node<AccelNode>(*l);
    uint32_t count = n->count;
    if (count > GX_MAX_ACCELS) return 1;   /* more than a platform table takes */
    // Four bytes of header and six per entry, so three entries take 22 bytes. An empty table still
    // gets room for one.
    rec = (ACCELTABLE *)mymalloc((uint16_t)(4 + 6 * (count ? count : 1)));
    if (!rec) return 1;
    rec->cAccel = (USHORT)count;
    rec->codepage = n->codePage;
    uint32_t i = 0;
    for (uint32_t e = n->entries; e && i < count; e = node<AccelEntry>(e)->next, i++) {
      AccelEntry *a = node<AccelEntry>(e);
      rec->aaccel[i].fs = a->flags;
      rec->aaccel[i].key = a->key;
      rec->aaccel[i].cmd = a->command;
    }
  }
  HACCEL h = WinCreateAccelTable(anchor, rec);
  myfree(rec);
  // The window's present table is destroyed only after the new one exists, so a failed creation
  // leaves it in place.
  if (!h) return 1;
  destroyActiveTable(window);
  if (!WinPostMsg(window, WM_SETACCELTABLE, MP_FROMLONG(h), 0)) {
    WinDestroyAccelTable(h);
    return 1;
  }
  return 0;
}

WOLQ_API char *QueryAccelTableString(const char *table, uint32_t window, int16_t commandId,
                                     char *buffer, InstStores *store) {
  (void)window;
  // Cleared before the lookup, so an unknown table or command id yields an empty string, not old
  // contents.
  buffer[0] = 0;
  Pin p(store->accelHeap);
  uint32_t *l = findTableLink(store, table);
  if (!l) return buffer;
  for (uint32_t e = node<AccelNode>(*l)->entries; e; e = node<AccelEntry>(e)->next)
    if (node<AccelEntry>(e)->command == (uint16_t)commandId) {
      strcpy(buffer, node<AccelEntry>(e)->text);
      break;
    }
  return buffer;
}

/* The store belongs to one edit window: without a name every table goes. */
WOLQ_API int16_t DeleteAccelTable(const char *table, uint32_t window, InstStores *store) {
  {
    Pin p(store->accelHeap);
    if (!table) {
      for (uint32_t t = store->accelFirst; t;) {
        uint32_t next = node<AccelNode>(t)->next;
        freeTable(store->accelHeap, t);
        t = next;
      }
      store->accelFirst = 0;
    } else if (uint32_t *l = findTableLink(store, table)) {
      uint32_t t = *l;
      *l = node<AccelNode>(t)->next;
      freeTable(store->accelHeap, t);
    }
  }
  if (!store->accelFirst && store->accelHeap) {
    fhdestroy_heap(store->accelHeap);
    store->accelHeap = nullptr;
  }
  destroyActiveTable(window);
  return 0;
}

/* ---- the font of text written onto a window ---- */

int32_t chooseWindowFont(uint32_t window, uint32_t ps, const FontRequest *request) {
  (void)window;
  LONG want = 0;
  // Asking for 0 fonts returns the number left unreported, which is the full count; the second
  // call fetches the metrics.
  LONG total = GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, nullptr, &want, sizeof(FONTMETRICS),
                             nullptr);
  if (total == GPI_ALTERROR || total <= 0) return 0;
  want = total > 256 ? 256 : total;   /* the first 256 fonts are enough to choose from */
  auto *fm = (FONTMETRICS *)mymalloc((uint16_t)(want * sizeof(FONTMETRICS)));
  if (!fm) return 0;
  if (GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, nullptr, &want, sizeof(FONTMETRICS), fm) ==
          GPI_ALTERROR || want <= 0) {
    myfree(fm);
    return 0;
  }
  ULONG cp = GpiQueryCp(ps);
  bool pixels = request->mode == FONTREQ_PIXELS;
  long best = -1, bestScore = 0;
  for (LONG i = 0; i < want; i++) {
    const FONTMETRICS &m = fm[i];
    bool outline = fontIsOutline(m);
    long score = 0;
    // The weights rank the criteria strictly: a matching face (64) outweighs fixed pitch and code
    // page together (32 + 16 = 48).
    if (request->face && !strncasecmp(m.faceName, request->face, FACESIZE)) score += 64;
    if (m.type & FM_TYPE_FIXED) score += 32;
    if (!m.codePage || m.codePage == cp) score += 16;
    /* then the nearest size: a bitmap font by its cell, an outline font
     * counts as a fixed distance away */
    long distance;
    if (outline)
      distance = 50;
    else if (pixels)
      distance = labs((long)m.maxBaselineExtent - request->height) +
                 labs((long)m.averageCharWidth - request->width);
    else
      distance = labs((long)m.nominalPointSize - request->points) / 10;
    if (distance > 999) distance = 999;
    // Size only breaks ties between equal criteria. A fixed outline font with a fitting code page
    // scores 48 * 1000 + 999 - 50 = 48949; a matching bitmap font 3 away scores 48996 and wins. On
    // a full tie the earlier font stays.
    score = score * 1000 + (999 - distance);
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  if (best < 0) {
    myfree(fm);
    return 0;
  }
  const FONTMETRICS chosen = fm[best];
  myfree(fm);
  FATTRS fa = fontAttrsOf(chosen);
  bool outline = fontIsOutline(chosen);
  // A character set cannot be deleted while it is selected, so the default is selected before the
  // old id is freed for reuse.
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, CHOOSE_FONT_LCID);   /* a font left by an earlier choice */
  if (GpiCreateLogFont(ps, nullptr, CHOOSE_FONT_LCID, &fa) == GPI_ERROR) return 0;
  if (!GpiSetCharSet(ps, CHOOSE_FONT_LCID)) {
    GpiDeleteSetId(ps, CHOOSE_FONT_LCID);
    return 0;
  }
  if (outline && pixels) {
    // An outline font takes its size from the character box, given in 16.16 fixed point: a width
    // of 8 pixels becomes 524288.
    SIZEF box{(FIXED)request->width << 16, (FIXED)request->height << 16};
    GpiSetCharBox(ps, &box);
  }
  return CHOOSE_FONT_LCID;
}

}  /* extern "C" */
