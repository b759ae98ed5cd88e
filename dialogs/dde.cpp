/* The DDE roles of an edit window. The command server runs commands another
 * program sends; the link takes a build environment's error list, turns it
 * into bookmark commands and fetches message texts on request. Every block
 * a partner sends is read within its bytes (its size as the memory object
 * holds it), and every block that arrives is ours to free or to send back.
 * Commands from the other program carry the outside mark, so they start no
 * external command, and those whose first word carries an address are
 * refused. */
#include "dialogs/dde.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "dialogs/internal.h"

namespace {

constexpr const char kServerApp[] = "ZYP";
constexpr const char kServerTopic[] = "EDIT";
constexpr const char kServerItem[] = "EDIT_COMMAND";
constexpr const char kLinkApp[] = "RV Editor";
constexpr uint32_t kOutside = 2;   /* KM_COMMAND mp2: from another program */
constexpr size_t kMacroCommandMax = 295;

// Window words hold the two states separately, so a window can carry server and link at once. An
// empty word reads as null, which both window procedures test first.
DdeEditState *serverOf(HWND w) { return (DdeEditState *)WinQueryWindowPtr(w, DDE_WORD_SERVER); }
DdeLink *linkOf(HWND w) { return (DdeLink *)WinQueryWindowPtr(w, DDE_WORD_LINK); }

/* The bytes of a block that may be read: its stated size, but never past
 * the memory object it lies in. */
uint32_t blockBytes(PDDESTRUCT b) {
  // DosQueryMem takes the range to look at in size and gives back how much of it shares the same
  // state. A block that claims 5000 bytes in a region of 4096 is read as 4096. A claim of 0 asks
  // about 1 byte but still yields 0, and itemOf and dataOf then return null.
  uint32_t n = b->cbData;
  ULONG size = n ? n : 1, flags = 0;
  if (DosQueryMem(b, &size, &flags) == 0 && !(flags & MOBJ_FREE) && (flags & MOBJ_COMMIT) &&
      size < n)
    n = size;
  return n;
}

/* The item name when it ends inside the block, else null. */
const char *itemOf(PDDESTRUCT b, uint32_t bytes) {
  // The name has to start behind the header and end with a zero byte inside the block, so callers
  // may use strcmp on it.
  if (b->offszItemName < sizeof(DDESTRUCT) || b->offszItemName >= bytes) return nullptr;
  const char *s = (const char *)b + b->offszItemName;
  return memchr(s, 0, bytes - b->offszItemName) ? s : nullptr;
}

/* The data and its length inside the block, else null. */
const uint8_t *dataOf(PDDESTRUCT b, uint32_t bytes, uint32_t *length) {
  // An offset equal to bytes is accepted and gives a length of 0, so callers test the length
  // before they read.
  if (b->offabData < sizeof(DDESTRUCT) || b->offabData > bytes) return nullptr;
  *length = bytes - b->offabData;
  return (const uint8_t *)b + b->offabData;
}

// Copies byte by byte because the data follows the item name at whatever address its length
// leaves, which need not be a multiple of 4.
uint32_t u32At(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// A null or empty name from the asking program is the DDE wildcard and matches our name.
bool nameMatches(const char *asked, const char *ours) { return !asked || !*asked || !strcmp(asked, ours); }

/* Commands whose words carry addresses of this process. */
bool carriesAddress(const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  // The whole first word is compared, without regard to case: "edit_list 5" is caught,
  // "EDIT_LISTING" is not.
  size_t n = strcspn(text, " \t");
  for (const char *w : {"PROCESS_QPRINT", "EDIT_LIST", "COMPILER_MESSAGE"})
    if (n == strlen(w) && !strncasecmp(text, w, n)) return true;
  return false;
}

// WinSendMsg returns only after the command was handled, so callers may pass a local buffer or
// text inside a DDE block. Flags of 0 mark the command as our own.
void sendCommand(HWND w, const char *text, uint32_t flags = 0) {
  WinSendMsg(w, KRES_KM_COMMAND, MP_FROMPTR(text), flags);
}

// The output buffer is not freed here: it arrives as a pointer with KRES_KM_LINKQUERYLINE and is
// only written to.
void freeLink(DdeLink *l) {
  if (!l) return;
  if (l->replies) FreeMem(l->replies);
  if (l->errors) FreeMem(l->errors);
  FreeMem(l);
}

/* ---- command server ---- */

MRESULT serverExecute(HWND hwnd, DdeEditState *s, HWND from, PDDESTRUCT b) {
  uint32_t bytes = blockBytes(b);
  const char *item = itemOf(b, bytes);
  uint32_t length = 0;
  const uint8_t *data = dataOf(b, bytes, &length);
  // The order of the tests matters: item and data must be non-null before they are read, and
  // memchr proves that the command ends inside the block before carriesAddress walks it.
  bool run = s->connected && from == s->partner && item && !strcmp(item, kServerItem) && data &&
             memchr(data, 0, length) && !carriesAddress((const char *)data);
  // A refused block is freed and gets no acknowledgement.
  if (!run) {
    FreeMem(b);
    return 1;
  }
  // The text lies inside b, so the command has to finish before the block goes back to the
  // partner.
  sendCommand(hwnd, (const char *)data, kOutside);
  WinDdePostMsg(s->partner, hwnd, WM_DDE_ACK, b, 0);
  return 1;
}

/* ---- link ---- */

void linkInitialize(HWND hwnd, DdeLink *l, const uint8_t *data, uint32_t length, bool *ok) {
  *ok = false;
  if (length < 4) return;
  // The list is a 4-byte count n, n records of 16 bytes, 4 more bytes and the help text. For n = 2
  // the help text starts at 4 + 32 + 4 = 40, so at least 41 bytes are needed.
  uint64_t n = u32At(data);
  uint64_t helpAt = 4 + n * 16 + 4;   /* 64-bit: no wrap for any n */
  if (helpAt >= length) return;
  const char *help = (const char *)data + helpAt;
  if (!memchr(help, 0, length - helpAt)) return;
  // The test of helpAt also bounds n: n * 16 is below the 32-bit length, so n * 12 fits the cast.
  // An empty list still gets 4 bytes, so that a null pointer means only a failed allocation.
  uint32_t *table = (uint32_t *)AllocMem((uint32_t)(n ? n * 12 : 4));
  if (!table) return;
  for (uint64_t i = 0; i < n; i++) {
    const uint8_t *r = data + 4 + i * 16;
    // A record holds the line at byte 0, the column at 4 and the message id at 12; the bytes at 8
    // are not used. The table keeps them as three runs of n numbers.
    table[i] = u32At(r);
    table[n + i] = u32At(r + 4);
    table[2 * n + i] = u32At(r + 12);
  }
  // The old table goes only once the new one is filled, so each early return above leaves the
  // present list usable.
  if (l->errors) FreeMem(l->errors);
  l->errors = table;
  l->count = (uint32_t)n;
  char command[kMacroCommandMax + 1];
  // A long help text is cut so that the whole command stays within kMacroCommandMax characters.
  snprintf(command, sizeof command, "compiler_help_add %s", help);
  WinSendMsg(hwnd, KRES_KM_MACROCOMMAND, MP_FROMPTR(command), 0);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  *ok = true;
}

MRESULT linkExecute(HWND hwnd, DdeLink *l, HWND from, PDDESTRUCT b) {
  // Before a partner is known the field is 0, and a sender of 0 would match it; the second test
  // refuses that case.
  if (from != l->partner || !l->partner) {
    FreeMem(b);
    return 1;
  }
  uint32_t bytes = blockBytes(b);
  const char *item = itemOf(b, bytes);
  uint32_t length = 0;
  const uint8_t *data = dataOf(b, bytes, &length);
  enum { OTHER, INITIALIZE, GOTO } kind = OTHER;
  if (item && data && !strcmp(item, "Initialize")) {
    bool ok = false;
    linkInitialize(hwnd, l, data, length, &ok);
    if (!ok) {
      /* a damaged list changes nothing and is not answered */
      FreeMem(b);
      return 1;
    }
    kind = INITIALIZE;
  } else if (item && data && !strcmp(item, "Goto")) {
    // A Goto block carries 20 bytes of numbers before its text: line at 0, column at 4 and the
    // number used in a reply at 8.
    if (length < 20) {
      FreeMem(b);
      return 1;
    }
    // The same item serves two purposes. While replies are missing it answers a SendGoto request
    // from linkQueryLine; otherwise it asks the editor to jump. The numbers are copied into the
    // link because the block is given back before the jump command runs.
    if (!l->missing) {
      l->gotoLine = u32At(data);
      l->gotoColumn = u32At(data + 4);
      kind = GOTO;
    } else {
      // The text may fill the block without a terminator, so its length is bounded by the block
      // and passed to snprintf as a precision.
      const char *text = (const char *)data + 20;
      size_t textMax = length - 20;
      const char *end = (const char *)memchr(text, 0, textMax);
      int textLength = (int)(end ? end - text : textMax);
      if (textLength > DDE_REPLY_SLOT) textLength = DDE_REPLY_SLOT;
      // Replies fill the slots in order of arrival: with 3 asked and 3 missing the first goes to
      // slot 0, with 2 missing the next goes to slot 1.
      char *slot = l->replies[l->asked - l->missing];
      snprintf(slot, DDE_REPLY_SLOT, "%ld %.*s", (long)(int32_t)u32At(data + 8), textLength, text);
      // Posted and not sent, so this block is acknowledged before the collected texts are handed
      // on.
      if (--l->missing == 0) WinPostMsg(hwnd, KRES_KM_LINKREPLIESDONE, 0, 0);
    }
    WinInvalidateRect(hwnd, nullptr, FALSE);
  }
  HWND partner = l->partner;
  // Blocks with an unknown item are acknowledged too. The block is gone after this call, so
  // nothing below may read item or data.
  WinDdePostMsg(partner, hwnd, WM_DDE_ACK, b, 0);
  char command[128];
  if (kind == INITIALIZE) {
    /* the table may be replaced while the commands run: take a copy's worth
     * of each record before sending */
    for (uint32_t i = 0; (l = linkOf(hwnd)) && i < l->count; i++) {
      /* the partner's column may be the largest number: one more must not wrap */
      long long line = (int32_t)l->errors[i], column = (long long)(int32_t)l->errors[l->count + i] + 1;
      snprintf(command, sizeof command, "COMPILER_ERROR RV_ERROR_%lld_%lld %d %lld %lld", line,
               column, 16, line, column);
      sendCommand(hwnd, command);
    }
  } else if (kind == GOTO) {
    snprintf(command, sizeof command, "GO RV_ERROR_%lld_%lld", (long long)(int32_t)l->gotoLine,
             (long long)(int32_t)l->gotoColumn + 1);
    sendCommand(hwnd, command);
  }
  return 1;
}

// Starts a request for the message texts of one line and returns at once. The texts arrive later
// as Goto blocks, and linkRepliesDone writes them to output, which therefore has to stay valid
// until then.
MRESULT linkQueryLine(HWND hwnd, DdeLink *l, uint32_t line, char *output) {
  if (l->replies) FreeMem(l->replies);
  l->replies = nullptr;
  l->asked = l->missing = 0;
  l->output = output;
  uint32_t asked = 0;
  for (uint32_t i = 0; i < l->count; i++)
    if (l->errors[i] == line && asked < DDE_MAX_REPLIES) asked++;
  if (!asked) return 0;
  // Two replies need 3 pointers of 4 bytes and 2 slots of 260, so 532 bytes. The cap of
  // DDE_MAX_REPLIES keeps the block at 65476 bytes at most.
  uint32_t size = (asked + 1) * 4 + asked * DDE_REPLY_SLOT;
  auto **block = (char **)AllocMem(size);
  if (!block) return 0;
  char *slots = (char *)(block + asked + 1);
  for (uint32_t i = 0; i < asked; i++) block[i] = slots + i * DDE_REPLY_SLOT;
  l->replies = block;
  // Set before the first request is posted, so that linkExecute takes the coming Goto blocks as
  // replies and not as jumps.
  l->asked = l->missing = asked;
  uint32_t posted = 0;
  for (uint32_t i = 0; i < l->count && posted < asked; i++) {
    if (l->errors[i] != line) continue;
    // The ids are the third run of the table, behind n lines and n columns.
    uint32_t id = l->errors[2 * l->count + i];
    PDDESTRUCT d = MakeDdeStruct(DDEFMT_TEXT, "SendGoto", &id, 4);
    if (d) WinDdePostMsg(l->partner, hwnd, WM_DDE_DATA, d, 0);
    posted++;
  }
  return 0;
}

// Joins the collected texts into the caller's buffer, passes its address on in a command, then
// drops the replies so that later Goto blocks mean jumps again.
MRESULT linkRepliesDone(HWND hwnd, DdeLink *l) {
  if (!l->replies || !l->output) return 0;
  char *out = l->output;
  size_t at = 0;
  out[at++] = '\n';
  size_t sum = 0;
  for (uint32_t i = 0; i < l->asked; i++) {
    size_t n = strlen(l->replies[i]);
    memcpy(out + at, l->replies[i], n);
    at += n;
    out[at++] = '\n';
    sum += n;
  }
  out[at] = 0;
  char command[96];
  // The length counts the leading newline, the texts and one newline after each: texts of 5 and 7
  // characters give 2 + 12 + 1 = 15, without the final zero.
  snprintf(command, sizeof command, "COMPILER_MESSAGE %ld %ld %lu", (long)l->asked,
           (long)(l->asked + sum + 1), (unsigned long)(uintptr_t)out);
  sendCommand(hwnd, command);
  // The link is looked up again because the command may have ended it, which would leave the old
  // pointer dangling.
  if ((l = linkOf(hwnd))) {
    l->asked = l->missing = 0;
    if (l->replies) FreeMem(l->replies);
    l->replies = nullptr;
  }
  return 0;
}

}  // namespace

KRES_DDE PDDESTRUCT MakeDdeStruct(uint16_t format, const char *item, const void *data,
                                  uint16_t length) {
  if (!item) item = "";
  size_t itemLength = strlen(item);
  // The block is the header, the item name with its zero, then the data. For "SendGoto" with 4
  // bytes the data starts 9 bytes behind the header and the block ends 13 bytes behind it.
  size_t dataAt = sizeof(DDESTRUCT) + itemLength + 1;
  size_t size = dataAt + length;
  /* offsets and the block's size are 16-bit numbers on the other side */
  if (size > 0xFFFF) return nullptr;
  PVOID p = nullptr;
  // The memory must be shared and giveable, since the block is handed to another process. On
  // success it belongs to the caller, on failure nothing is left allocated.
  if (DosAllocSharedMem(&p, nullptr, (ULONG)size,
                        MOBJ_GIVEABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) != 0)
    return nullptr;
  auto *b = (PDDESTRUCT)p;
  b->cbData = (ULONG)size;
  b->fsStatus = 0;
  b->usFormat = format;
  b->offszItemName = (USHORT)sizeof(DDESTRUCT);
  b->offabData = (USHORT)dataAt;
  memcpy((char *)p + sizeof(DDESTRUCT), item, itemLength + 1);
  if (length) memcpy((char *)p + dataAt, data, length);
  return b;
}

KRES_DDE void DdeSubclassEditWindow(KResStruct *k, HWND client) {
  auto *s = (DdeEditState *)AllocMem(sizeof(DdeEditState));
  if (!s) return;
  memset(s, 0, sizeof *s);
  k->flags1 &= ~KRF1_DDE_SERVER;
  // The state is stored before the subclassing, because DdeEditWndProc sends messages to the
  // default procedure when it finds none.
  WinSetWindowPtr(client, DDE_WORD_SERVER, s);
  s->previous = WinSubclassWindow(client, DdeEditWndProc);
}

KRES_DDE BOOL32 StartDdeLink(KResStruct *k, HWND client, const char *topic) {
  k->flags1 &= ~KRF1_LINK_MODE;
  auto *l = (DdeLink *)AllocMem(sizeof(DdeLink));
  if (!l) return FALSE;
  memset(l, 0, sizeof *l);
  StrCopyBounded(l->topic, topic ? topic : "", DDE_TOPIC_CHARS + 1);
  if (DdeLink *old = linkOf(client)) {
    // The old procedure is taken off first. Otherwise the new link would record DdeLinkWndProc as
    // its own previous procedure and call itself without end.
    WinSubclassWindow(client, old->previous);
    freeLink(old);
  }
  WinSetWindowPtr(client, DDE_WORD_LINK, l);
  l->previous = WinSubclassWindow(client, DdeLinkWndProc);
  CONVCONTEXT cc{};
  cc.cb = sizeof cc;
  // State and window procedure are in place by now, so answers that come during this call are
  // handled.
  return WinDdeInitiate(client, kLinkApp, l->topic, &cc);
}

KRES_DDE MRESULT DdeEditWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DdeEditState *s = serverOf(hwnd);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  HWND from = (HWND)mp1;
  switch (msg) {
    case WM_DDE_INITIATE: {
      // The window's own initiate can come back to it; it must not become its own partner.
      if (from == hwnd) return 0;
      // The server holds one conversation at a time, so a further initiate goes to the previous
      // procedure.
      if (s->connected) return s->previous(hwnd, msg, mp1, mp2);
      auto *init = (PDDEINIT)MP_TOPTR(mp2);
      if (!init || !nameMatches(init->pszAppName, kServerApp) ||
          !nameMatches(init->pszTopic, kServerTopic))
        return 0;
      s->partner = from;
      s->connected = 1;
      CONVCONTEXT cc{};
      WinDdeRespond(from, hwnd, kServerApp, kServerTopic, &cc);
      return 1;
    }
    case WM_DDE_EXECUTE: {
      auto *b = (PDDESTRUCT)MP_TOPTR(mp2);
      if (!b) return 0;
      return serverExecute(hwnd, s, from, b);
    }
    case WM_DDE_ACK:
      if (s->connected && from == s->partner) {
        auto *b = (PDDESTRUCT)MP_TOPTR(mp2);
        s->acknowledged = b && (b->fsStatus & DDE_FACK) ? 1 : 0;
        if (b) FreeMem(b);
        return 1;
      }
      return s->previous(hwnd, msg, mp1, mp2);
    case WM_DDE_TERMINATE:
      /* only the partner ends the conversation; a stranger's terminate
       * leaves it in place */
      if (!s->connected || from != s->partner) return s->previous(hwnd, msg, mp1, mp2);
      if (mp2) FreeMem(MP_TOPTR(mp2));
      // A terminate is answered with a terminate, and the cleared fields let the next program
      // connect.
      WinDdePostMsg(from, hwnd, WM_DDE_TERMINATE, nullptr, 0);
      s->connected = 0;
      s->partner = 0;
      s->acknowledged = 0;
      return 1;
    case KRES_KM_DDESENDDATA: {
      const char *item = (const char *)MP_TOPTR(mp1);
      const char *text = (const char *)MP_TOPTR(mp2);
      if (!text) text = "";
      size_t n = strlen(text) + 1;
      // Checked before the cast, which would turn a length of 65537 into 1. MakeDdeStruct then
      // applies the tighter limit for the whole block.
      if (n > 0xFFFF) return 0;
      PDDESTRUCT b = MakeDdeStruct(DDEFMT_TEXT, item, text, (uint16_t)n);
      if (!b) return 0;
      return WinDdePostMsg(s->partner, hwnd, WM_DDE_DATA, b, 0);
    }
    case WM_DESTROY: {
      if (s->connected) WinDdePostMsg(s->partner, hwnd, WM_DDE_TERMINATE, nullptr, 0);
      // Saved because s is freed before the message is passed on, and that procedure still has to
      // see WM_DESTROY.
      PFNWP previous = s->previous;
      WinSubclassWindow(hwnd, previous);
      WinSetWindowPtr(hwnd, DDE_WORD_SERVER, nullptr);
      FreeMem(s);
      return previous(hwnd, msg, mp1, mp2);
    }
    default:
      return s->previous(hwnd, msg, mp1, mp2);
  }
}

KRES_DDE MRESULT DdeLinkWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DdeLink *l = linkOf(hwnd);
  if (!l) return 0;
  HWND from = (HWND)mp1;
  switch (msg) {
    case WM_DDE_INITIATE: {
      if (from == hwnd) return 0;
      auto *init = (PDDEINIT)MP_TOPTR(mp2);
      // Both names must be given and match here; unlike the command server, the link accepts no
      // wildcard.
      if (!l->connected && init && init->pszAppName && init->pszTopic &&
          !strcmp(init->pszAppName, kLinkApp) && !strncasecmp(init->pszTopic, l->topic, 260)) {
        l->partner = from;
        CONVCONTEXT cc{};
        cc.cb = sizeof cc;
        WinDdeRespond(from, hwnd, kLinkApp, l->topic, &cc);
        // Looked up again, as the link may have been replaced or freed during the response.
        if ((l = linkOf(hwnd))) l->connected = 1;
      }
      if (init) FreeMem(init);
      return 1;
    }
    case WM_DDE_ACK:
      if (l->partner && from == l->partner) {
        auto *b = (PDDESTRUCT)MP_TOPTR(mp2);
        if (b && (b->fsStatus & DDE_FACK)) l->acknowledged = 1;
        if (b) FreeMem(b);
        return 1;
      }
      return l->previous(hwnd, msg, mp1, mp2);
    case WM_DDE_EXECUTE: {
      auto *b = (PDDESTRUCT)MP_TOPTR(mp2);
      if (!b) return 0;
      return linkExecute(hwnd, l, from, b);
    }
    case WM_DDE_TERMINATE: {
      /* only the partner ends the link; a stray terminate leaves it in place */
      if (!l->partner || from != l->partner) return l->previous(hwnd, msg, mp1, mp2);
      if (mp2) FreeMem(MP_TOPTR(mp2));
      // Unhooked first, so the command sent below runs without this procedure, while l stays valid
      // until freeLink.
      WinSubclassWindow(hwnd, l->previous);
      l->partner = 0;
      WinDdePostMsg(from, hwnd, WM_DDE_TERMINATE, nullptr, 0);
      // 16 is the class number that linkExecute gives its error bookmarks, so they vanish with the
      // link.
      sendCommand(hwnd, "DELETEBMCLASS 16");
      l->connected = 0;
      WinSetWindowPtr(hwnd, DDE_WORD_LINK, nullptr);
      freeLink(l);
      return 1;
    }
    case WM_DESTROY: {
      if (l->connected) WinDdePostMsg(l->partner, hwnd, WM_DDE_TERMINATE, nullptr, 0);
      // The previous procedure runs while the link is still in its window word; only then is the
      // state released.
      MRESULT r = l->previous(hwnd, msg, mp1, mp2);
      WinSetWindowPtr(hwnd, DDE_WORD_LINK, nullptr);
      freeLink(l);
      return r;
    }
    case KRES_KM_LINKQUERYLINE:
      return linkQueryLine(hwnd, l, (uint32_t)mp1, (char *)MP_TOPTR(mp2));
    case KRES_KM_LINKREPLIESDONE:
      return linkRepliesDone(hwnd, l);
    default:
      return l->previous(hwnd, msg, mp1, mp2);
  }
}
