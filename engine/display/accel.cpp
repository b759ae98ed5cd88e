/* Accelerator tables the macros build at run time, kept per owner window in
 * the instance's AccelStore: a list of AccelTableRecords in the store's fh
 * heap, each with an entry block (a mymalloc block) whose first 4 + 6 n
 * bytes are exactly the window system's ACCELTABLE and whose tail holds the
 * heap handles of the entries' command strings. ActivateAccelTable makes a
 * system table of the first part and posts it to the owner.
 * No lock: the interpreter thread builds, the window thread deletes at
 * destruction after the interpreter has stopped. */
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/display/winservices.h"
#include "engine/store/heap.h"

namespace {

enum { NAME_MAX = 79, DEFAULT_CP = 850, BLOCK_MAX = 0xFFFF };

/* One table (a block of the store's heap; links are heap handles). */
struct AccelTableRecord {
  uint32_t name;               /* heap block: C string, at most 79 characters */
  uint32_t owner;
  uint16_t count;              /* entries + 1 */
  uint16_t pad_;
  uint8_t *entries;            /* the entry block, NULL while there are none */
  uint8_t *commands;           /* its command-string handles (10 + 6 n, unaligned) */
  uint32_t prev, next;
};
static_assert(sizeof(AccelTableRecord) == 28, "AccelTableRecord is 28 bytes");

/* The entry block of n entries is 10 n + 10 bytes: header, n ACCELs, six
 * zero bytes, n handles. */
constexpr uint32_t blockSize(uint32_t n) { return 10 * n + 10; }
constexpr uint32_t commandsAt(uint32_t n) { return 4 + 6 * n + 6; }

/* The handles sit at 10 + 6 n, 4-byte aligned only for even n. */
uint32_t commandOf(const AccelTableRecord *r, uint32_t i) {
  uint32_t h;
  memcpy(&h, r->commands + 4 * i, 4);
  return h;
}
void setCommand(AccelTableRecord *r, uint32_t i, uint32_t h) { memcpy(r->commands + 4 * i, &h, 4); }

template <typename T>
T *at(uint32_t h) {
  return h ? FHDATA(T, (fhhandle)(uintptr_t)h) : nullptr;
}

/* A heap block of size bytes (the heap made on first use); 0 without memory. */
uint32_t heapBlock(AccelStore *s, uint32_t size) {
  if (size > FH_MAX_DATA) return 0;
  if (!s->heap && fhcreate_heap(&s->heap)) return 0;
  fhhandle h = nullptr;
  if (fhmalloc(s->heap, (int16_t)size, &h) || !h) return 0;
  return (uint32_t)(uintptr_t)h;
}

void heapFree(AccelStore *s, uint32_t h) {
  if (h) fhfree(s->heap, (fhhandle)(uintptr_t)h);
}

struct Pin {
  fhheap *heap;
  explicit Pin(fhheap *h) : heap(h) { if (heap) fhlock_heap(heap); }
  ~Pin() { if (heap) fhunlock_heap(heap); }
};

/* The table of that name and owner (names compared as their first 79
 * characters, case-sensitive); 0 when none. */
uint32_t findTable(AccelStore *s, const char *name, uint32_t owner) {
  const char *want = name ? name : "";
  for (uint32_t t = s->first; t; t = at<AccelTableRecord>(t)->next) {
    AccelTableRecord *r = at<AccelTableRecord>(t);
    if (r->owner == owner && strncmp(at<char>(r->name), want, NAME_MAX) == 0) return t;
  }
  return 0;
}

uint32_t createTable(AccelStore *s, const char *name, uint32_t owner) {
  size_t n = name ? strnlen(name, NAME_MAX) : 0;
  uint32_t t = heapBlock(s, sizeof(AccelTableRecord));
  if (!t) return 0;
  uint32_t nameBlock = heapBlock(s, (uint32_t)n + 1);
  if (!nameBlock) {
    heapFree(s, t);
    return 0;
  }
  Pin pin(s->heap);
  char *text = at<char>(nameBlock);
  if (n) memcpy(text, name, n);
  text[n] = 0;
  AccelTableRecord *r = at<AccelTableRecord>(t);
  memset(r, 0, sizeof *r);
  r->name = nameBlock;
  r->owner = owner;
  r->count = 1;
  uint32_t *link = &s->first;
  uint32_t prev = 0;
  while (*link) {
    prev = *link;
    link = &at<AccelTableRecord>(*link)->next;
  }
  r->prev = prev;
  *link = t;
  return t;
}

uint16_t queueCodePage(uint32_t window) {
  HMQ q = window ? (HMQ)WinQueryWindowULong(window, QWL_HMQ) : 0;
  ULONG cp = q ? WinQueryCp(q) : 0;
  return (uint16_t)(cp ? cp : (ULONG)DEFAULT_CP);
}

/* Adds an entry at index n with the command id; false without memory (the
 * table then stays as it was). */
bool addEntry(AccelStore *s, uint32_t t, uint16_t commandId) {
  AccelTableRecord *r = at<AccelTableRecord>(t);
  uint32_t n = r->count - 1u;
  uint32_t size = blockSize(n + 1);
  if (size > BLOCK_MAX) return false;
  uint8_t *block;
  if (!r->entries) {
    block = (uint8_t *)mymalloc((uint16_t)size);
    if (!block) return false;
    memset(block, 0, size);
  } else {
    block = (uint8_t *)myrealloc(r->entries, (uint16_t)size);
    if (!block) return false;
    /* the handles move 6 bytes up; the places overlap, so from the end */
    memmove(block + commandsAt(n + 1), block + commandsAt(n), 4 * n);
    memset(block + 4 + 6 * (n + 1), 0, 6);
  }
  ACCEL *e = (ACCEL *)(block + 4) + n;
  e->fs = 0;
  e->key = 0;
  e->cmd = commandId;
  uint16_t header[2] = {(uint16_t)(n + 1), queueCodePage(r->owner)};
  memcpy(block, header, 4);
  r->entries = block;
  r->commands = block + commandsAt(n + 1);
  setCommand(r, n, 0);
  r->count = (uint16_t)(n + 2);
  return true;
}

void freeTable(AccelStore *s, uint32_t t) {
  AccelTableRecord *r = at<AccelTableRecord>(t);
  uint32_t n = r->count - 1u;
  for (uint32_t i = 0; r->entries && i < n; i++) heapFree(s, commandOf(r, i));
  if (r->entries) myfree(r->entries);
  heapFree(s, r->name);
  if (r->prev) at<AccelTableRecord>(r->prev)->next = r->next;
  else s->first = r->next;
  if (r->next) at<AccelTableRecord>(r->next)->prev = r->prev;
  heapFree(s, t);
}

}  // namespace

extern "C" {

WOLQ_API uint16_t BuildAccelTable(const char *table, const char *command, uint32_t window,
                                  uint16_t flags, uint16_t key, uint16_t commandId,
                                  AccelStore *store) {
  if (!store) return 1;
  uint32_t t = 0;
  {
    Pin pin(store->heap);
    t = store->first ? findTable(store, table, window) : 0;
  }
  if (!t && !(t = createTable(store, table, window))) return 1;
  size_t length = command ? strnlen(command, ACCEL_COMMAND_MAX) : 0;
  uint32_t text = heapBlock(store, (uint32_t)length + 1);
  Pin pin(store->heap);
  AccelTableRecord *r = at<AccelTableRecord>(t);
  uint32_t n = r->count - 1u, i = 0;
  ACCEL *e = r->entries ? (ACCEL *)(r->entries + 4) : nullptr;
  while (i < n && e[i].cmd != commandId) i++;
  if (i == n) {
    if (!addEntry(store, t, commandId)) {
      heapFree(store, text);
      return 1;
    }
    r = at<AccelTableRecord>(t);
    e = (ACCEL *)(r->entries + 4);
  }
  e[i].fs = flags;
  e[i].key = key;
  if (!text) return 1;   /* a new entry keeps an empty command slot */
  char *dst = at<char>(text);
  if (length) memcpy(dst, command, length);
  dst[length] = 0;
  heapFree(store, commandOf(r, i));
  setCommand(r, i, text);
  return 0;
}

WOLQ_API uint16_t ActivateAccelTable(const char *table, uint32_t window, uint32_t anchor,
                                     AccelStore *store) {
  if (!store || !store->first) return 1;
  ACCELTABLE *copy = nullptr;
  {
    Pin pin(store->heap);
    uint32_t t = findTable(store, table, window);
    if (!t) return 1;
    AccelTableRecord *r = at<AccelTableRecord>(t);
    uint32_t n = r->count - 1u;
    if (!n || !r->entries) return 1;
    copy = (ACCELTABLE *)mymalloc((uint16_t)(4 + 6 * n));
    if (!copy) return 1;
    memset(copy, 0, 4 + 6 * n);
    memcpy(copy, r->entries, 4 + 6 * n);
  }
  HACCEL h = WinCreateAccelTable(anchor, copy);
  myfree(copy);
  if (!h) return 1;
  if (!WinPostMsg(window, WM_SETACCELTABLE, MP_FROMLONG(h), 0)) {
    WinDestroyAccelTable(h);
    return 1;
  }
  return 0;
}

WOLQ_API char *QueryAccelTableString(const char *table, uint32_t window, uint16_t commandId,
                                     char *result, AccelStore *store) {
  if (!result) return result;
  result[0] = 0;
  if (!store || !store->first) return result;
  Pin pin(store->heap);
  uint32_t t = findTable(store, table, window);
  if (!t) return result;
  AccelTableRecord *r = at<AccelTableRecord>(t);
  uint32_t n = r->count - 1u;
  for (uint32_t i = 0; r->entries && i < n; i++) {
    if (((const ACCEL *)(r->entries + 4))[i].cmd != commandId) continue;
    if (uint32_t h = commandOf(r, i)) strcpy(result, at<char>(h));
    break;
  }
  return result;
}

WOLQ_API uint16_t DeleteAccelTable(const char *table, uint32_t window, AccelStore *store) {
  if (store && store->first) {
    fhlock_heap(store->heap);
    if (table) {
      if (uint32_t t = findTable(store, table, window)) freeTable(store, t);
    } else {
      for (uint32_t t = store->first; t;) {
        uint32_t next = at<AccelTableRecord>(t)->next;
        if (at<AccelTableRecord>(t)->owner == window) freeTable(store, t);
        t = next;
      }
    }
    fhunlock_heap(store->heap);
    fhcompact(store->heap);
  }
  if (store && !store->first && store->heap) {
    fhdestroy_heap(store->heap);
    store->heap = nullptr;
  }
  if (window) {
    HACCEL current = WinQueryAccelTable(WinQueryAnchorBlock(window), window);
    if (current) WinDestroyAccelTable(current);
  }
  return 0;
}

}  /* extern "C" */
