/* Drag and drop. As a source the file icon offers the whole file or the
 * mark, rendered on request into a file ("SAVE /Q", "PUT /Q") or into the
 * shared text buffer ("COPY2SHARBUFF"); as a target the edit window and the
 * frame's title bar take dropped files, build-environment error lists and
 * renderings of other edit windows and turn each into commands for their
 * interpreter. Window thread only, except dnd_postRenderComplete, which the
 * source's interpreter runs once the rendering commands queued before it
 * are done. Commands are handed over whole, so long names arrive uncut. */
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "engine/display/editwin.h"
#include "engine/store/fileutil.h"
#include "gx_dlg.h"
#include "engine/store/memory.h"

namespace {

// The item id travels with the drag and comes back in the render request, where ITEM_FILE selects
// SAVE and both mark ids select PUT. LARGE_TEXT is the size from which a mark is offered as a file
// only.
enum : uint32_t {
  ITEM_MARK = 0, ITEM_LARGE_MARK = 1, ITEM_FILE = 2,
  LARGE_TEXT = 63000,
  NAME_LIMIT = 260,           /* KM_STARTLINK's block, and a path */
  QUERY_NAME_ROOM = 1602,     /* what KFM_QUERYINFO item 2 may write */
  CONTROL_BASE = 0x20
};
const char RMF_FILE[] = "(DRM_ARVOSFILE,DRM_PRINT)X(DRF_TEXT,DRF_UNKNOWN)";
const char RMF_SHARED[] = "(DRM_ARVOSFILE,DRM_PRINT,DRM_KMLE_SHARMEM)X(DRF_TEXT,DRF_UNKNOWN)";
// The target puts one of these two strings into the transfer, and both sides later compare it as
// plain text to choose between shared buffer and file. Source and target must therefore use the
// same spelling to the letter.
const char SELECT_SHARED[] = "<DRM_KMLE_SHARMEM,DRF_TEXT>";
const char SELECT_FILE[] = "<DRM_ARVOSFILE,DRF_TEXT>";

/* Drops whose renderings are still coming: the information is released
 * after the last. */
std::map<PDRAGINFO, int> &pendingDrops() {
  // The map is allocated once and never destroyed, so no destructor runs on it at program exit.
  // The value is the number of renderings still to come for that drag information.
  static std::map<PDRAGINFO, int> &m = *new std::map<PDRAGINFO, int>;
  return m;
}

std::string text(HSTR h) {
  ULONG n = DrgQueryStrNameLen(h);
  std::string s(n, '\0');
  // The length excludes the terminating null, so one more byte is allowed for it; it lands on the
  // string's own terminator. A zero length gives an empty string without a second query.
  if (n) DrgQueryStrName(h, n + 1, &s[0]);
  return s;
}

HWND parentOf(HWND w) { return WinQueryWindow(w, QW_PARENT); }
HWND clientOfFrame(HWND frame) { return WinWindowFromID(frame, FID_CLIENT); }

bool nameOk(const std::string &name) {
  // The upper limit comes before the copy into the length-counted string, so the longest name that
  // reaches filenameok has 259 characters.
  if (name.empty() || name.size() >= NAME_LIMIT) return false;
  lstring l;
  l.length = (uint16_t)name.size();
  memcpy(l.text, name.data(), name.size());
  return filenameok(&l) != 0;
}

/* A command handed over as a block of its own (mp2 bit 0). */
void sendCommand(HWND to, ULONG msg, const std::string &cmd) {
  // Blocks have at least 256 bytes, and zero filling terminates the text. The upper bound keeps
  // the size within the 16-bit argument of mymalloc; a longer command is dropped without a
  // message, as is one for a null window.
  size_t room = cmd.size() + 1 < 256 ? 256 : cmd.size() + 1;
  if (!to || room > 0xFFF0) return;
  char *block = (char *)mymalloc((uint16_t)room);
  if (!block) return;
  memset(block, 0, room);
  memcpy(block, cmd.data(), cmd.size());
  // Ownership passes to the receiver when it answers 0. On any other answer the block is still
  // ours and is freed here.
  if (WinSendMsg(to, msg, MP_FROMPTR(block), 1) != 0) myfree(block);   /* not taken */
}

std::string queryName(HWND frame) {
  // The answer is a 16-bit length followed by the characters. The buffer is static and overwritten
  // by each call, which is why the result is returned as a copy. The length is capped at 1600, the
  // room left after the two length bytes.
  static char buffer[QUERY_NAME_ROOM + 2];
  memset(buffer, 0, sizeof buffer);
  WinSendMsg(frame, KFM_QUERYINFO, 2, MP_FROMPTR(buffer));
  uint16_t n;
  memcpy(&n, buffer, 2);
  if (n > QUERY_NAME_ROOM - 2) n = QUERY_NAME_ROOM - 2;
  return std::string(buffer + 2, n);
}

int32_t queryNumber(HWND frame, uint32_t item) {
  // Presetting 0 gives a defined result when the frame leaves the variable untouched.
  int32_t v = 0;
  WinSendMsg(frame, KFM_QUERYINFO, item, MP_FROMPTR(&v));
  return v;
}

/* Directory and name; false when the name cannot be split. */
bool split(const std::string &full, std::string &dir, std::string &name) {
  // Both results are cleared first, so a caller that goes on after a failure works with empty
  // strings and not with old contents.
  dir.clear();
  name.clear();
  if (full.empty() || full.size() >= NAME_LIMIT) return false;
  char n[CCHMAXPATH], d[CCHMAXPATH];
  if (splitpath(full.c_str(), n, d)) return false;
  dir = d;
  name = n;
  return true;
}

std::string tempName() {
  char t[16];
  maketempname(t);
  return t;
}

void releaseInfo(PDRAGINFO di) {
  // The string handles are reached through the drag information, so they have to go before the
  // block itself.
  DrgDeleteDraginfoStrHandles(di);
  DrgFreeDraginfo(di);
}

void endConversation(const DRAGITEM *item, ULONG flags) {
  DrgSendTransferMsg(item->hwndItem, DM_ENDCONVERSATION, item->ulItemID, flags);
}

void freeTransfer(PDRAGTRANSFER x) {
  // Only the two handles made for this transfer are deleted. The item's own names belong to the
  // drag information and go with it in releaseInfo.
  DrgDeleteStrHandle(x->hstrSelectedRMF);
  DrgDeleteStrHandle(x->hstrRenderToName);
  DrgFreeDragtransfer(x);
}

bool acceptable(const DRAGITEM *it) {
  // One match is enough. Marks offered through the shared buffer pass too, because their format
  // string also lists the file mechanism.
  return DrgVerifyRMF(it, "DRM_ARVOSFILE", "DRF_TEXT") ||
         DrgVerifyRMF(it, "DRM_ARVOSFILE", "DRF_OEMTEXT") ||
         DrgVerifyRMF(it, "DRM_DDE", "VUKRERRORS") ||
         DrgVerifyRMF(it, "DRM_ARVOSFILE", "DRF_UNKNOWN");
}

bool endsWith(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[s.size() - n + i];
    // Only the name is raised to upper case, so the tail must be given in capitals: "a.kx" matches
    // ".KX", but nothing would match ".kx".
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c != tail[i]) return false;
  }
  return true;
}

/* One build-environment error list: its file's full name, "" when it is
 * to be skipped. */
std::string errorFileName(const std::string &container, const std::string &source) {
  std::string s = source;
  // A leading "/w" or "/W" is cut off together with the character after it, three in all, before
  // the test for a path. Otherwise its slash would make a plain file name look like a full one.
  if (s.size() >= 2 && s[0] == '/' && (s[1] == 'w' || s[1] == 'W')) s = s.size() > 3 ? s.substr(3) : "";
  bool plain = s.find('/') == std::string::npos && s.find(':') == std::string::npos;
  for (char &c : s)
    if (c == '/') c = '\\';
  if (plain) {
    std::string c = container;
    for (char &ch : c)
      if (ch == '/') ch = '\\';
    // The two parts are joined as they are, so the container must bring its own trailing
    // separator.
    s = c + s;
  }
  return s;
}

void drop(HWND window, PDRAGINFO di) {
  ULONG n = DrgQueryDragitemCount(di);
  if (!n) return;
  HWND frame = parentOf(window), client = clientOfFrame(frame);
  bool onClient = window == client;
  PDRAGITEM first = DrgQueryDragitemPtr(di, 0);
  // The first item decides for the whole drop. If it needs preparing or has no source name, every
  // item is requested from the source; otherwise the files already exist and are opened directly
  // below.
  if ((first->fsControl & DC_PREPARE) || !first->hstrSourceName) {
    bool shared = false;
    int pending = 0;
    for (ULONG i = 0; i < n; i++) {
      PDRAGITEM it = DrgQueryDragitemPtr(di, i);
      if (DrgVerifyRMF(it, "DRM_KMLE_SHARMEM", "DRF_TEXT")) shared = true;
      PDRAGTRANSFER x = DrgAllocDragtransfer(1);
      if (!x) {
        // Each item's conversation is ended on its own, so one failure tells the source about that
        // item and the loop goes on with the rest.
        endConversation(it, DMFL_TARGETFAIL);
        continue;
      }
      x->hwndClient = window;
      x->pditem = it;
      x->hstrSelectedRMF = DrgAddStrHandle(shared ? SELECT_SHARED : SELECT_FILE);
      x->hstrRenderToName =
          DrgAddStrHandle((text(it->hstrContainerName) + text(it->hstrTargetName)).c_str());
      // The drag information rides along in the transfer, so that the completion can find the
      // count it belongs to.
      x->ulTargetInfo = (ULONG)(uintptr_t)di;
      x->usOperation = di->usOperation;
      if (onClient) {
        // The drop point arrives in desktop coordinates and is mapped to the client. A button
        // press and release are sent there before rendering is requested, as if the user had
        // clicked at that place.
        POINTL at{di->xDrop, di->yDrop};
        WinMapWindowPoints(HWND_DESKTOP, client, &at, 1);
        WinSetActiveWindow(HWND_DESKTOP, frame);
        WinSendMsg(client, WM_BUTTON1DOWN, MP_FROM2SHORT(at.x, at.y), 0);
        WinSendMsg(client, WM_BUTTON1UP, MP_FROM2SHORT(at.x, at.y), 0);
      }
      bool ok = true;
      if (it->fsControl & DC_PREPARE)
        ok = DrgSendTransferMsg(it->hwndItem, DM_RENDERPREPARE, MP_FROMPTR(x), 0) != 0;
      // DM_RENDER is sent only when preparing succeeded or was not needed. A zero answer means no
      // completion will follow, so the transfer is freed at once and not counted.
      if (ok) ok = DrgSendTransferMsg(it->hwndItem, DM_RENDER, MP_FROMPTR(x), 0) != 0;
      if (!ok) {
        freeTransfer(x);
        endConversation(it, DMFL_TARGETFAIL);
        continue;
      }
      pending++;
    }
    // Only accepted renderings count: with three items and one refusal the entry is 2, and the
    // second completion releases the information. With none accepted nobody would release it
    // later, so it is done here.
    if (pending) pendingDrops()[di] += pending;
    else releaseInfo(di);
    return;
  }
  for (ULONG i = 0; i < n; i++) {
    PDRAGITEM it = DrgQueryDragitemPtr(di, i);
    std::string container = text(it->hstrContainerName), source = text(it->hstrSourceName);
    if (DrgVerifyRMF(it, "DRM_DDE", "VUKRERRORS")) {
      std::string full = errorFileName(container, source);
      /* the link's block holds a name of at most 259 characters */
      char *block = full.size() < NAME_LIMIT ? (char *)mymalloc(NAME_LIMIT) : nullptr;
      if (!block) {
        endConversation(it, DMFL_TARGETFAIL);
        continue;
      }
      memset(block, 0, NAME_LIMIT);
      memcpy(block, full.data(), full.size());
      // The posted block belongs to the receiver; it is freed here only when the post fails.
      if (!WinPostMsg(client, KM_STARTLINK, (MPARAM)window, MP_FROMPTR(block))) {
        myfree(block);
        endConversation(it, DMFL_TARGETFAIL);
        continue;
      }
    } else {
      dnd_openDroppedFile(window, (container + source).c_str(), nullptr, 1, 0);
    }
    endConversation(it, DMFL_TARGETSUCCESSFUL);
  }
  releaseInfo(di);
}

void renderComplete(HWND window, PDRAGTRANSFER x) {
  PDRAGITEM it = x->pditem;
  auto *di = (PDRAGINFO)(uintptr_t)x->ulTargetInfo;
  bool ok = (x->fsReply & DMFL_RENDEROK) != 0;
  if (!ok) {
    endConversation(it, DMFL_TARGETFAIL);
  } else if (text(x->hstrSelectedRMF) == SELECT_SHARED) {
    HWND frame = parentOf(window);
    if (it->hwndItem != window) {
      sendCommand(frame, KFM_COMMAND, "DUPMARK U2");
      sendCommand(frame, KFM_COMMAND, "DUPMARK C");
    }
    endConversation(it, DMFL_TARGETSUCCESSFUL);
  } else {
    std::string rendered = text(x->hstrRenderToName);
    // The names are copied into strings before the conversation ends and the handles are deleted.
    // Without a render-to name the item's container and source name serve instead.
    if (rendered.empty()) rendered = text(it->hstrContainerName) + text(it->hstrSourceName);
    std::string wanted = text(it->hstrContainerName) + text(it->hstrTargetName);
    endConversation(it, DMFL_TARGETSUCCESSFUL);
    dnd_openDroppedFile(window, rendered.c_str(), wanted.c_str(), 0, 1);
  }
  freeTransfer(x);
  auto &pd = pendingDrops();
  auto p = pd.find(di);
  // Failed renderings are counted down as well; otherwise the entry would stay and the information
  // would never be released.
  if (p != pd.end() && --p->second <= 0) {
    pd.erase(p);
    releaseInfo(di);
  }
}

bool knownTransfer(PDRAGTRANSFER x) {
  if (!x || x->cb != sizeof(DRAGTRANSFER) || !x->pditem) return false;
  auto *di = (PDRAGINFO)(uintptr_t)x->ulTargetInfo;
  // A completion counts only while its drop still has an entry, which renderComplete removes after
  // the last one.
  return pendingDrops().count(di) != 0;
}

}  // namespace

int16_t dnd_startDrag(HWND icon, HPOINTER image, int16_t wholeFile) {
  HWND frame = parentOf(icon);
  int32_t modified = queryNumber(frame, 1);
  int32_t markType = queryNumber(frame, 3);
  std::string full = queryName(frame), dir, name;
  bool usable = split(full, dir, name) && nameOk(full);
  uint32_t id;
  const char *rmf;
  bool prepare;
  if (wholeFile) {
    id = ITEM_FILE;
    rmf = RMF_FILE;
    // An unmodified file with a usable name can be read from disk as it stands. Unsaved changes or
    // an unusable name require a rendering first.
    prepare = modified != 0 || !usable;
  } else {
    // A negative mark type means there is no mark, hence nothing to drag.
    if (markType < 0) return 0;
    uint32_t size = (uint32_t)queryNumber(frame, 8);
    prepare = true;
    // A size of 62999 still offers the shared buffer; 63000 is offered through a file only.
    id = size >= LARGE_TEXT ? ITEM_LARGE_MARK : ITEM_MARK;
    rmf = size >= LARGE_TEXT ? RMF_FILE : RMF_SHARED;
  }
  PDRAGINFO di = DrgAllocDraginfo(1);
  if (!di) return 0;
  DRAGITEM it{};
  it.hwndItem = icon;
  it.ulItemID = id;
  it.hstrType = DrgAddStrHandle("Plain Text");
  it.hstrRMF = DrgAddStrHandle(rmf);
  it.hstrContainerName = DrgAddStrHandle(dir.c_str());
  // A missing source name together with DC_PREPARE sends this module's own target down the
  // rendering path in drop().
  it.hstrSourceName = prepare ? 0 : DrgAddStrHandle(name.c_str());
  // The temporary string lives until the end of the full expression, so its characters are still
  // valid while the handle is made.
  it.hstrTargetName = DrgAddStrHandle(prepare ? tempName().c_str() : name.c_str());
  it.fsControl = (USHORT)(CONTROL_BASE | (prepare ? DC_PREPARE : 0));
  it.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
  DrgSetDragitem(di, &it, sizeof it, 0);
  DRAGIMAGE image1{};
  image1.cb = sizeof image1;
  image1.hImage = image;
  image1.fl = DRG_ICON;
  // When DrgDrag returns null no target has taken over the information, so it is released here.
  // After a drop the target releases it.
  if (!DrgDrag(icon, di, &image1, 1, VK_BUTTON2, nullptr)) releaseInfo(di);
  return 1;
}

int16_t dnd_sourceMessage(HWND icon, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *reply) {
  HWND frame = parentOf(icon);
  switch (msg) {
    case DM_DISCARDOBJECT:
      WinAlarm(HWND_DESKTOP, WA_WARNING);
      sendCommand(frame, KFM_MACROCOMMAND, "QUIT");
      *reply = 2;
      return 1;
    case DM_PRINTOBJECT:
      sendCommand(frame, KFM_MACROCOMMAND, "PRINTDLG");
      *reply = 1;
      return 1;
    case DM_RENDERPREPARE: {
      auto *x = (PDRAGTRANSFER)MP_TOPTR(mp1);
      *reply = 0;
      if (!x || !x->pditem) return 1;
      if (text(x->hstrSelectedRMF) == SELECT_SHARED) {
        sendCommand(frame, KFM_COMMAND, "COPY2SHARBUFF");
        *reply = 1;
        return 1;
      }
      std::string name = text(x->hstrRenderToName);
      if (name.empty()) name = text(x->pditem->hstrSourceName);
      if (name.empty()) name = tempName();
      if (!nameOk(name)) return 1;
      const char *verb = x->pditem->ulItemID == ITEM_FILE ? "SAVE /Q \"" : "PUT /Q \"";
      // The name stands in quotes so that blanks in it do not split the command. The reply becomes
      // 1 only after the command was handed over.
      sendCommand(frame, KFM_COMMAND, verb + name + "\"");
      *reply = 1;
      return 1;
    }
    case DM_RENDER: {
      auto *x = (PDRAGTRANSFER)MP_TOPTR(mp1);
      *reply = 0;
      if (!x || !x->pditem) return 1;
      bool move = x->usOperation == DO_MOVE;
      if (text(x->hstrSelectedRMF) == SELECT_SHARED) {
        // The mark is deleted after the copying command, which DM_RENDERPREPARE has already handed
        // over; the other order would leave nothing to copy.
        if (move) sendCommand(frame, KFM_COMMAND, "DUPMARK D2");
      } else if (move && queryNumber(frame, 3) >= 0 && x->pditem->ulItemID != ITEM_FILE) {
        sendCommand(frame, KFM_COMMAND, "DUPMARK D");
        std::string dir, name;
        split(queryName(frame), dir, name);
        DrgDeleteStrHandle(x->pditem->hstrTargetName);
        // The target later builds the wanted name from this handle, so a moved mark carries the
        // file name of its source window. The old handle is deleted first because it is being
        // replaced.
        x->pditem->hstrTargetName = DrgAddStrHandle(name.c_str());
      }
      /* Both kinds report through the interpreter's queue, behind the
       * commands that fill the file or the shared buffer. */
      if (!WinPostMsg(icon, KM_RENDERCOMPLETE, (MPARAM)x->hwndClient, MP_FROMPTR(x))) return 1;
      *reply = 1;
      return 1;
    }
    case KM_RENDERCOMPLETE: {
      // The record holds the message in bytes 0 to 1, the target window in 4 to 7 and the transfer
      // in 8 to 11. It may live on the stack because the send returns only when the frame has
      // processed it.
      uint8_t rec[12] = {};
      uint16_t m = KM_RENDERCOMPLETE;
      uint32_t a = (uint32_t)mp1, b = (uint32_t)mp2;
      memcpy(rec, &m, 2);
      memcpy(rec + 4, &a, 4);
      memcpy(rec + 8, &b, 4);
      WinSendMsg(frame, KFM_QUEUEMESSAGE, MP_FROMPTR(rec), 0);
      *reply = 0;
      return 1;
    }
    case DM_ENDCONVERSATION:
      *reply = 0;
      return 1;
    default:
      return 0;
  }
}

int16_t dnd_targetMessage(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *reply) {
  switch (msg) {
    case KM_DROPQUERY:
      *reply = 1;
      return 1;
    case KM_DROPFILES: {
      *reply = 0;
      // A drop that names this window as its own origin is ignored.
      if ((HWND)mp2 == window || !mp1) return 1;
      const char *block = (const char *)(uintptr_t)DosSelToFlat((ULONG)mp1);
      if (!block) return 1;
      // The names start 8 bytes into the block, one to a line. "a.c\r\nb.c" gives "a.c" and "b.c";
      // empty lines are skipped, and a final newline leaves an empty last piece.
      std::string list(block + 8);
      size_t at = 0;
      while (at <= list.size()) {
        size_t nl = list.find('\n', at);
        std::string name = list.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) dnd_openDroppedFile(window, name.c_str(), nullptr, 1, 0);
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
      return 1;
    }
    case DM_DRAGOVER: {
      auto *di = (PDRAGINFO)MP_TOPTR(mp1);
      if (!DrgAccessDraginfo(di)) {
        *reply = DOR_NEVERDROP;
        return 1;
      }
      if (di->usOperation == DO_UNKNOWN) {
        *reply = DOR_NODROPOP;
        return 1;
      }
      bool all = true;
      for (ULONG i = 0, n = DrgQueryDragitemCount(di); i < n && all; i++)
        all = acceptable(DrgQueryDragitemPtr(di, i));
      // Anything other than an explicit copy is answered as a move.
      ULONG op = di->usOperation == DO_COPY ? DO_COPY : DO_MOVE;
      *reply = MP_FROM2SHORT(all ? DOR_DROP : DOR_NEVERDROP, op);
      return 1;
    }
    case DM_DROP: {
      auto *di = (PDRAGINFO)MP_TOPTR(mp1);
      if (DrgAccessDraginfo(di)) drop(window, di);
      *reply = 0;
      return 1;
    }
    case DM_RENDERCOMPLETE: {
      auto *x = (PDRAGTRANSFER)MP_TOPTR(mp1);
      if (knownTransfer(x)) renderComplete(window, x);
      *reply = 0;
      return 1;
    }
    case DM_DROPHELP:
    case DM_DRAGLEAVE:
      *reply = 0;
      return 1;
    default:
      return 0;
  }
}

void dnd_openDroppedFile(HWND window, const char *file, const char *wanted, int16_t alwaysEdit,
                         int16_t deleteAfter) {
  if (!file || !*file) return;
  HWND client = clientOfFrame(parentOf(window));
  if (!client) return;
  bool onClient = window == client;
  std::string name = file, cmd;
  // The extension comes first: a .KX file is linked from the client but run by name elsewhere, and
  // a .KRX file is edited or run with RX. Other files are opened, or inserted into the text when
  // dropped on the client without alwaysEdit.
  if (name.size() > 3 && endsWith(name, ".KX")) cmd = onClient ? "LINK " + name : name;
  else if (name.size() >= 5 && endsWith(name, ".KRX")) cmd = (onClient ? "E " : "RX ") + name;
  else if (alwaysEdit || !onClient) cmd = "E \"" + name + "\"";
  else cmd = "insert_text_file \"" + name + "\"";
  sendCommand(client, KM_COMMAND, cmd);
  // The deletion is posted after the command that reads the file has been handed over. The
  // receiver gets its own copy of the name, freed here only if the post fails.
  if (deleteAfter && name.size() < 0xFFF0) {
    char *copy = (char *)mymalloc((uint16_t)(name.size() + 1));
    if (copy) {
      memcpy(copy, name.c_str(), name.size() + 1);
      if (!WinPostMsg(client, KM_DELETETEMPFILE, MP_FROMPTR(copy), 0)) myfree(copy);
    }
  }
  // The new name follows the E command, so it applies to the file just opened. An insertion into
  // the client's text keeps the client's name.
  if (!onClient && wanted && nameOk(wanted))
    sendCommand(client, KM_COMMAND, std::string("NAME \"") + wanted + "\"");
}

extern "C" void dnd_postRenderComplete(uint32_t window, uint32_t transfer) {
  // The arguments are the two values that KM_RENDERCOMPLETE put into the queued record: the target
  // window and the transfer.
  DrgPostTransferMsg((HWND)window, DM_RENDERCOMPLETE, (PDRAGTRANSFER)(uintptr_t)transfer,
                     DMFL_RENDEROK, 0, TRUE);
}
