/* zyp's drag-and-drop words: dnd (a user dragging the file icon or the
 * mark, the whole gesture given through the input driver), drop (another
 * program dropping files, or the older KM_DROPFILES protocol) and print
 * ring. */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "arvos.h"
#include "gx.h"
#include "host/script_words.h"

namespace {

// Parses a drag or drop word of a script, plays it through the input driver and prints the
// outcome. script_dndWords picks the handler; both handlers let script_target turn words into a
// desktop point, and the driver's results are read only after messages are pumped and the windows
// are idle. Each dropped item becomes three consecutive strings in one store, which both drop
// protocols read by index. The handlers return 1 when done and 0 with the error text filled in; -1
// means the word is not taken here.
enum : ULONG {
  ID_FILE_ICON = 43,
  KM_DROPFILES = 0x0301,
  KM_SETDRAGPOINTER = 0x153A,
  KM_QUERYINFO = 0x1560,
  INFO_RING = 7
};

/* The edit client that window h is or lies in, 0 when none. */
HWND editClientOf(HWND h) {
  // Climbs through the parents and compares each with the opened clients and their frames, so a
  // point on a frame control such as a scroll bar still finds the client.
  for (; h; h = WinQueryWindow(h, QW_PARENT)) {
    for (HWND c : g_host.opened)
      if (c == h || frameOf(c) == h) return c;
    if (h == HWND_DESKTOP) break;
  }
  return 0;
}

// The centre is computed in the window's own coordinates and then mapped, because the driver takes
// desktop points.
void centreOf(HWND w, POINTL &at) {
  RECTL r{};
  WinQueryWindowRect(w, &r);
  at = POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  WinMapWindowPoints(w, HWND_DESKTOP, &at, 1);
}

/* An item word as the driver's item: a file name, or RMF|CONTAINER|SOURCE. */
bool dropItem(const std::string &word, std::vector<std::string> &store, std::string &error) {
  // Exactly two bars are needed: "A|B|C" gives A, B and C, while "A|B" and "A|B|C|D" are refused.
  // Empty parts pass.
  size_t bar = word.find('|');
  if (bar != std::string::npos) {
    size_t bar2 = word.find('|', bar + 1);
    if (bar2 == std::string::npos || word.find('|', bar2 + 1) != std::string::npos) {
      error = "'" + word + "' is no item (a file name or RMF|CONTAINER|SOURCE)";
      return false;
    }
    store.push_back(word.substr(0, bar));
    store.push_back(word.substr(bar + 1, bar2 - bar - 1));
    store.push_back(word.substr(bar2 + 1));
  } else {
    /* the file as the system names it: its folder with the separator */
    char full[CCHMAXPATH] = {};
    std::string name = word;
    // A name that is too long or that the system cannot resolve is kept as typed.
    if (word.size() < CCHMAXPATH &&
        DosQueryPathInfo(word.c_str(), INFO_LEVEL_FULLNAME, full, sizeof full) == NO_ERROR)
      name = full;
    // The separator stays with the folder: "C:\tmp\a.txt" gives "C:\tmp\" and "a.txt", and a bare
    // name gets an empty folder.
    size_t cut = name.find_last_of("\\/:");
    store.push_back("");
    store.push_back(cut == std::string::npos ? "" : name.substr(0, cut + 1));
    store.push_back(cut == std::string::npos ? name : name.substr(cut + 1));
  }
  return true;
}

int dndWord(const std::vector<std::string> &w, std::string &error) {
  if (w.size() < 3 || (w[1] != "icon" && w[1] != "mark")) {
    error = "'dnd' takes icon or mark and a point";
    return 0;
  }
  HWND client = host_active();
  if (!needWindow(client, error)) return 0;
  script_showFrame(client);
  HWND icon = WinWindowFromID(frameOf(client), ID_FILE_ICON);
  if (!icon) {
    error = "the edit window has no file icon";
    return 0;
  }
  size_t i = 2;
  POINTL to{};
  if (!script_target(w, i, to, error)) return 0;
  if (i != w.size()) {
    error = "'dnd' takes one point";
    return 0;
  }
  if (!host_wait()) {
    error = "the edit windows did not become idle";
    return 0;
  }
  // Taken before the gesture, so that a different value afterwards shows that a drag ended.
  ULONG before = GxDrvDragsEnded(nullptr);
  POINTL from{};
  if (w[1] == "icon") {
    centreOf(icon, from);
    GxDrvMouseMove(from.x, from.y);
    GxDrvMouseButton(2, TRUE);
  } else {
    /* as the macros do: button 2 goes down on the text, then the edit
     * window is asked to drag the mark */
    centreOf(client, from);
    GxDrvMouseMove(from.x, from.y);
    GxDrvMouseButton(2, TRUE);
    // The button press must be handled before the window is asked to drag.
    host_pump();
    WinSendMsg(client, KM_SETDRAGPOINTER, 0, 0);
  }
  /* the rest of the gesture waits for the drag, which takes it */
  GxDrvMouseMove(to.x, to.y);
  GxDrvMouseButton(2, FALSE);
  host_pump();
  if (!host_wait()) {
    error = "the edit windows did not become idle";
    return 0;
  }
  HWND dropped = 0;
  // A gesture that ends without a drop prints "none" and still counts as a success.
  bool ended = GxDrvDragsEnded(&dropped) != before;
  printf("dnd %s\n", ended && dropped ? "dropped" : "none");
  fflush(stdout);
  return 1;
}

int dropWord(const std::vector<std::string> &w, std::string &error) {
  host_wait();
  size_t i = 1;
  POINTL at{};
  if (!script_target(w, i, at, error)) return 0;
  USHORT op = DO_DEFAULT;
  std::string mode;
  // A mode word is taken before the items, so a file called copy needs a mode in front: "copy
  // copy".
  if (i < w.size()) {
    const std::string &k = w[i];
    if (k == "copy") op = DO_COPY;
    else if (k == "move") op = DO_MOVE;
    else if (k == "unknown") op = DO_UNKNOWN;
    if (k == "copy" || k == "move" || k == "unknown" || k == "old" || k == "self") {
      mode = k;
      i++;
    }
  }
  if (i >= w.size()) {
    error = "'drop' wants at least one item";
    return 0;
  }
  std::vector<std::string> store;
  store.reserve((w.size() - i) * 3);
  for (size_t k = i; k < w.size(); k++) {
    if (!dropItem(w[k], store, error)) return 0;
  }
  size_t count = w.size() - i;
  // Only the driver's drop fills these; with old and self each item therefore prints "none".
  std::vector<ULONG> flags(count, 0);
  if (mode == "old" || mode == "self") {
    POINTL probe = at;
    HWND client = editClientOf(WinWindowFromPoint(HWND_DESKTOP, &probe, TRUE));
    if (!client) {
      error = "no edit window under the point";
      return 0;
    }
    std::string list;
    for (size_t k = 0; k < count; k++) {
      if (k) list += "\n";
      list += store[3 * k + 1] + store[3 * k + 2];
    }
    PVOID block = nullptr;
    // The 9 extra bytes are the 8 zeroed header bytes and the final zero. With the limit of 65,520
    // the block is at most 65,529 bytes, so one 16-bit selector reaches all of it; MOBJ_TILE makes
    // that selector possible.
    if (list.size() > 0xFFF0 ||
        DosAllocMem(&block, (ULONG)(list.size() + 9), MOBJ_TILE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) != 0) {
      error = "no memory for the list of names";
      return 0;
    }
    memset(block, 0, 8);
    memcpy((char *)block + 8, list.c_str(), list.size() + 1);
    WinSendMsg(client, KM_DROPFILES, (MPARAM)DosFlatToSel((ULONG)(uintptr_t)block),
               mode == "self" ? (MPARAM)client : 0);
    // WinSendMsg returns only after the message is handled, so the block can go now.
    DosFreeMem(block);
  } else {
    std::vector<GXDROPITEM> items(count);
    // The items point into store, which must not grow or go away until the driver's call returns.
    for (size_t k = 0; k < count; k++) {
      const std::string &rmf = store[3 * k];
      items[k].pszRMF = rmf.empty() ? nullptr : rmf.c_str();
      items[k].pszContainer = store[3 * k + 1].c_str();
      items[k].pszSource = store[3 * k + 2].c_str();
    }
    ULONG id = GxDrvDrop(at.x, at.y, op, (ULONG)count, items.data());
    if (!id) {
      error = "no window under the point";
      return 0;
    }
    host_pump();
    if (!host_wait()) {
      error = "the edit windows did not become idle";
      return 0;
    }
    host_pump();
    GxDrvDropResults(id, flags.data(), (ULONG)count);
  }
  host_wait();
  printf("drop %zu\n", count);
  // Success is tested first, so an item with both flags set prints "ok".
  for (size_t k = 0; k < count; k++)
    printf("drop [%zu] %s\n", k + 1,
           flags[k] & DMFL_TARGETSUCCESSFUL ? "ok" : flags[k] & DMFL_TARGETFAIL ? "failed" : "none");
  fflush(stdout);
  return 1;
}

}  // namespace

// w must hold at least the command word, as w[0] is read unchecked.
int script_dndWords(const std::vector<std::string> &w, std::string &error, bool &) {
  const std::string &cmd = w[0];
  if (cmd == "dnd") return dndWord(w, error);
  if (cmd == "drop") return dropWord(w, error);
  if (cmd == "print" && w.size() == 2 && w[1] == "ring") {
    HWND client = host_active();
    if (!needWindow(client, error)) return 0;
    host_wait();
    int32_t n = 0;
    WinSendMsg(client, KM_QUERYINFO, INFO_RING, MP_FROMPTR(&n));
    printf("ring %d\n", (int)n);
    fflush(stdout);
    return 1;
  }
  return -1;
}
