/* Printing: the Print document dialog (8800) with its Print Options (8820)
 * and Printing layout (8850) dialogs, the printer access they share with
 * the preview, and the object window's code 8800 that opens it. The user's
 * settings live in a 244-byte record under "ZYP" / "PRINT_OPTS"; a job goes
 * to the macros as its address in decimal. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "dialogs/internal.h"
#include "dialogs/print.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_res.h"

namespace {

// The code does arithmetic on some of these ids: PL_LEFT + i reaches the four margin fields 8852
// to 8855, and PL_HEADC + i the four header and footer lists 8860 to 8863. Those runs must stay
// unbroken. The PO_ names here are control ids, while PO_COLOR, PO_RAW, PO_MM and the like are
// bits in the flags of PrintOptions; the two kinds must not be mixed.
enum : uint16_t {
  PD_SLIDER = 8801, PD_FORMATTED = 8804, PD_RAW = 8805, PD_LISTLABEL = 8806, PD_LIST = 8807,
  PD_OPTIONS = 8808, PD_MODE = 8809, PD_RANGE = 8810, PD_PREVIEW = 8811, PD_ABORT = 8812,
  PD_HELP = 8813,
  PO_DRAFT = 8821, PO_WYSIWYGBOX = 8822, PO_MONO = 8823, PO_COLORBOX = 8824,
  PO_PROPSBOX = 8825, PO_LAYOUT = 8827, PO_DRAFTONLY = 8828, PO_SAVEBOX = 8829, PO_UNDO = 8830,
  PO_HELP = 8831,
  PL_SPACING = 8851, PL_LEFT = 8852, PL_INCH = 8856, PL_MM = 8857, PL_WRAP = 8858,
  PL_DUPLEX = 8859, PL_HEADC = 8860, PL_S1 = 8864, PL_S2 = 8865, PL_UNDO = 8866, PL_HELP = 8867,
  PL_RIGHT1 = 8868, PL_RIGHT2 = 8869, PL_OUT1 = 8870, PL_OUT2 = 8871
};
enum : uint32_t { HELP_PRINT = 8899, HELP_OPTIONS = 8898 };
enum : uint16_t {
  STR_WYSIWYG = 680, STR_DRAFT = 681, STR_COLOR = 682, STR_MONO = 683, STR_QUEUE = 684,
  STR_PORT = 685, STR_SELECTED = 689, STR_MARKED = 690
};

const char kDefaultS1[] = "%f(%n) [%t, %d]";
const char kDefaultS2[] = "Ostrel Internal Use Only";
// The options record stores the index into this table, not the text, so reordering or inserting
// entries changes the meaning of saved settings. The count 10 is repeated in showLayout.
const char *const kSpacing[10] = {"1", "1.25", "1.5", "1.75", "2", "2.5", "3", "3.5", "4", "5"};
// Stored by index like the spacings: the default footer[1] = 1 shows as "page #". showLayout
// repeats the count 7.
const char *const kHeaderKinds[7] = {"none", "page #", "time", "date", "file", "S1", "S2"};

// Allocated in initPrintDlg, kept in the dialog's window pointer and freed in destroyPrintDlg
// together with the job and its options. A null window pointer means the dialog was never set up
// or is already torn down, and the message handlers test for it.
struct PrintDlgState {
  PrintDlgParams params;
  PrintJob *job;
  HAB hab;
  // Tells destination what the list still holds, so that it saves the old selection as a queue
  // name or as a port number before refilling.
  int listKind;        /* 0 empty, 1 queues, 2 ports */
  bool filling;        /* the list is being filled: its selections are ours */
};

void setText(HWND dlg, uint16_t id, uint16_t stringId) {
  char s[260];
  WinSetDlgItemText(dlg, id, LoadResString(WinQueryAnchorBlock(dlg), stringId, s));
}

void check(HWND dlg, uint16_t id, bool on) { WinSendDlgItemMsg(dlg, id, BM_SETCHECK, on ? 1 : 0, 0); }
bool checked(HWND dlg, uint16_t id) { return WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0) != 0; }
void enable(HWND dlg, uint16_t id, bool on) { WinEnableWindow(WinWindowFromID(dlg, id), on); }
void show(HWND dlg, uint16_t id, bool on) { WinShowWindow(WinWindowFromID(dlg, id), on); }

/* "WYSIWYG, color" and the like. */
void showMode(HWND dlg, const PrintOptions *o) {
  HAB hab = WinQueryAnchorBlock(dlg);
  // Two strings of up to 259 characters, the separator and the final zero need 521 bytes, so 530
  // is enough.
  char a[260], b[260], text[530];
  LoadResString(hab, (o->flags & PO_WYSIWYG) ? STR_WYSIWYG : STR_DRAFT, a);
  LoadResString(hab, (o->flags & PO_COLOR) ? STR_COLOR : STR_MONO, b);
  snprintf(text, sizeof text, "%s, %s", a, b);
  WinSetDlgItemText(dlg, PD_MODE, text);
}

/* A copy of the spooler's queue list, sized from its own answer. */
PRQINFO3 *enumQueues(ULONG *count) {
  ULONG returned = 0, total = 0, needed = 0;
  *count = 0;
  // The call without a buffer asks for the size; ERROR_MORE_DATA is the expected answer here, not
  // a failure.
  APIRET rc = SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr);
  if ((rc != NO_ERROR && rc != ERROR_MORE_DATA) || total == 0 || needed == 0) return nullptr;
  auto *buffer = (PRQINFO3 *)AllocMem(needed);
  if (!buffer) return nullptr;
  // If the list has grown since the size was asked, this call fails and the caller gets null, the
  // same as for no queues. On success the caller owns the block and must keep it while it uses the
  // names, because the records point to strings inside it.
  if (SplEnumQueue(nullptr, 3, buffer, needed, &returned, &total, &needed, nullptr) != NO_ERROR ||
      returned == 0) {
    FreeMem(buffer);
    return nullptr;
  }
  *count = returned;
  return buffer;
}

void queueFailed() { DosBeep(220, 100); }

}  // namespace

/* ---- the options record ---- */

extern "C" void kres_defaultPrintOptions(PrintOptions *o) {
  // The margins are twips, 1440 to the inch, so 720 is half an inch. Spacing 100 lies outside the
  // table of ten, so the layout dialog shows no selection for it. The texts and the queue name
  // stay empty here: kres_readPrintOptions fills in the texts, initPrintDlg the queue.
  memset(o, 0, sizeof *o);
  o->flags = PO_COLOR | PO_WRAP | PO_SAVE;
  o->spacing = 100;
  for (int i = 0; i < 4; i++) o->margin[i] = 720;
  o->footer[1] = 1;
}

extern "C" void kres_readPrintOptions(HINI profile, PrintOptions *o) {
  // The defaults go in first because the profile read overwrites just the bytes it finds: with no
  // profile, no entry or a shorter record, the remaining fields keep usable values.
  kres_defaultPrintOptions(o);
  ULONG size = sizeof *o;
  if (profile) PrfQueryProfileData(profile, "ZYP", "PRINT_OPTS", o, &size);
  /* a damaged value may leave a text without its end */
  o->queue[sizeof o->queue - 1] = 0;
  o->s1[sizeof o->s1 - 1] = 0;
  o->s2[sizeof o->s2 - 1] = 0;
  // An empty text counts as unset, so a user who clears S1 or S2 and saves gets the default back
  // at the next read.
  if (!o->s1[0]) strcpy(o->s1, kDefaultS1);
  if (!o->s2[0]) strcpy(o->s2, kDefaultS2);
}

/* ---- margins ---- */

extern "C" void kres_marginText(int16_t twips, uint32_t millimetres, char *out, uint32_t size) {
  // The division is done in integers and cuts off, then the result is scaled for display: 720
  // twips give 720 * 254 / 1440 = 127, shown as "12.7" mm, or 720 * 1000 / 1440 = 500, shown as
  // "0.50" inch. Any nonzero millimetres value selects mm, so callers may pass the PO_MM bit
  // itself.
  if (millimetres) snprintf(out, size, "%.1f", (twips * 254 / 1440) * 0.1);
  else snprintf(out, size, "%.2f", (twips * 1000 / 1440) * 0.001);
}

/* The margin a text gives in twips; a text that is no number, or a value
 * outside 0 to 32,767 twips, keeps the previous one. */
extern "C" int16_t kres_readMargin(const char *text, uint32_t millimetres, int16_t previous) {
  char buf[10];
  StrCopyBounded(buf, text ? text : "", sizeof buf);
  char *end = nullptr;
  double v = strtod(buf, &end);
  // When strtod consumed nothing there is no number; the isfinite test turns away "inf" and "nan",
  // which strtod accepts.
  if (end == buf || !isfinite(v)) return previous;
  while (*end == ' ') end++;
  if (*end) return previous;
  // Bounding the value before llround keeps the conversion and the multiplication by 1440 within
  // 64 bits.
  if (fabs(v) > 1e6) return previous;
  // This reverses kres_marginText: "12.7" mm becomes 127 * 1440 / 254 = 720 and "0.50" inch
  // becomes 500 * 1440 / 1000 = 720. At the upper end 22.755 inch gives 32767 and is kept, while
  // 22.76 gives 32774 and is refused.
  int64_t twips = millimetres ? (int64_t)llround(v * 10) * 1440 / 254
                              : (int64_t)llround(v * 1000) * 1440 / 1000;
  if (twips < 0 || twips > 32767) return previous;
  return (int16_t)twips;
}

/* ---- printer access ---- */

extern "C" void QueryDefaultQueue(PrintOptions *o) {
  char name[128];
  // The default string ";" makes a missing entry look like an entry without a name, so the one
  // test below covers both and leaves o->queue as it was. Otherwise the name ends at the first
  // semicolon.
  ULONG n = PrfQueryProfileString(HINI_PROFILE, "GX_SPOOLER", "QUEUE", ";", name, sizeof name);
  if (n == 0 || name[0] == ';') return;
  char *semi = strchr(name, ';');
  if (semi) *semi = 0;
  StrCopyBounded(o->queue, name, sizeof o->queue);
}

// Lists the queues in the order the spooler returns them, which QueueNameFromList relies on to
// turn a position back into a name. Returns the number of queues; on 0 the list is empty and
// o->queue is unchanged. The selection made here notifies the dialog, so destination sets the
// filling flag around the call.
extern "C" uint32_t FillQueueList(HWND dlg, uint16_t id, PrintOptions *o) {
  WinSendDlgItemMsg(dlg, id, LM_DELETEALL, 0, 0);
  ULONG count = 0;
  PRQINFO3 *q = enumQueues(&count);
  if (!q) return 0;
  LONG chosen = -1;
  for (ULONG i = 0; i < count; i++) {
    // The user sees the description where there is one, but the saved choice is compared by queue
    // name.
    const char *shown = q[i].description && q[i].description[0] ? q[i].description : q[i].name;
    WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, (MPARAM)LIT_END, MP_FROMPTR(shown));
    if (chosen < 0 && strcmp(q[i].name, o->queue) == 0) chosen = (LONG)i;
  }
  // The saved queue is not in the list: the first one is selected and also written to the options,
  // so that the screen and the record agree.
  if (chosen < 0) {
    chosen = 0;
    StrCopyBounded(o->queue, q[0].name, sizeof o->queue);
  }
  WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, (MPARAM)chosen, TRUE);
  FreeMem(q);
  return count;
}

// The list may show descriptions, so the real name is found by enumerating the queues again and
// taking the entry at the selected position. No selection clears the name; a failed enumeration or
// a position past the end keeps the old one.
extern "C" void QueueNameFromList(HWND dlg, uint16_t id, PrintOptions *o) {
  LONG sel = (LONG)WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
  if (sel < 0) {
    o->queue[0] = 0;
    return;
  }
  ULONG count = 0;
  PRQINFO3 *q = enumQueues(&count);
  if (!q) return;
  if ((ULONG)sel < count) StrCopyBounded(o->queue, q[sel].name, sizeof o->queue);
  FreeMem(q);
}

// The index counts from 0 while the port names count from 1: index 2 selects LPT3. An index
// outside 0 to 5 falls back to LPT1.
extern "C" void FillPortList(HWND dlg, uint16_t id, int32_t index) {
  WinSendDlgItemMsg(dlg, id, LM_DELETEALL, 0, 0);
  for (int i = 1; i <= 6; i++) {
    char port[8];
    snprintf(port, sizeof port, "LPT%d", i);
    WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, (MPARAM)LIT_END, MP_FROMPTR(port));
  }
  if (index < 0 || index > 5) index = 0;
  WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, (MPARAM)index, TRUE);
}

/* The queue's level-3 record in a block of its own (FreeMem), or 0. */
extern "C" PRQINFO3 *QueryQueueInfo(const char *name) {
  char server[128] = "", queue[128];
  StrCopyBounded(queue, name ? name : "", sizeof queue);
  if (queue[0] == '\\') {
    /* \\server\queue */
    char copy[128];
    StrCopyBounded(copy, queue, sizeof copy);
    char *fields[4] = {};
    int n = 0;
    char *p = copy;
    // Splitting at the backslashes gives two empty fields before the server: \\srv\laser becomes
    // "", "", "srv" and "laser". The server is therefore field 2, which gets its two backslashes
    // back below, and the queue is field 3. A name without a leading backslash skips this and is
    // asked for with an empty server.
    while (n < 4) {
      fields[n++] = p;
      char *b = strchr(p, '\\');
      if (!b) break;
      *b = 0;
      p = b + 1;
    }
    snprintf(server, sizeof server, "\\\\%s", n > 2 ? fields[2] : "");
    StrCopyBounded(queue, n > 3 ? fields[3] : "", sizeof queue);
  }
  ULONG needed = 0;
  // Asks for the size alone, as in enumQueues. The failures in this function beep and return null,
  // so callers need no sound of their own.
  APIRET rc = SplQueryQueue(server, queue, 3, nullptr, 0, &needed);
  if ((rc != NO_ERROR && rc != ERROR_MORE_DATA) || needed == 0) {
    queueFailed();
    return nullptr;
  }
  auto *info = (PRQINFO3 *)AllocMem(needed);
  if (!info) {
    queueFailed();
    return nullptr;
  }
  if (SplQueryQueue(server, queue, 3, info, needed, &needed) != NO_ERROR) {
    FreeMem(info);
    queueFailed();
    return nullptr;
  }
  return info;
}

// Returns the caller's data, or if there is none, a copy of the queue's stored data in a new block
// that the caller frees with FreeMem. Nonzero ask then lets the user edit that block in the
// driver's job properties dialog. If nothing is stored, the function returns null before it gets
// to asking.
extern "C" DRIVDATA *QueryDriverData(HAB hab, const char *queue, uint32_t ask, DRIVDATA *data) {
  if (!data) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(HINI_PROFILE, "GX_SPOOLER_QUEUE_DDDATA", queue, &size) ||
        size < sizeof(LONG))
      return nullptr;
    data = (DRIVDATA *)AllocMem(size);
    if (!data) return nullptr;
    if (!PrfQueryProfileData(HINI_PROFILE, "GX_SPOOLER_QUEUE_DDDATA", queue, data, &size)) {
      FreeMem(data);
      return nullptr;
    }
  }
  if (ask) {
    PRQINFO3 *info = QueryQueueInfo(queue);
    if (info) {
      char driver[128];
      StrCopyBounded(driver, info->driverName ? info->driverName : "", sizeof driver);
      // The driver name has the form driver.device and is split at the first dot: "LASER.Model A"
      // gives driver "LASER" and device "Model A". Without a dot the device is empty.
      char *dot = strchr(driver, '.');
      const char *device = "";
      if (dot) {
        *dot = 0;
        device = dot + 1;
      }
      DevPostDeviceModes(hab, data, driver, device, queue, DPDM_POSTJOBPROP);
      FreeMem(info);
    }
  }
  return data;
}

extern "C" HDC OpenPrinterInfoDC(HAB hab, PrintOptions *o, DRIVDATA *data, LONG kind) {
  PRQINFO3 *info = QueryQueueInfo(o->queue);
  if (!info) return HDC_ERROR;
  char driver[128];
  StrCopyBounded(driver, info->driverName ? info->driverName : "", sizeof driver);
  if (char *dot = strchr(driver, '.')) *dot = 0;
  DEVOPENSTRUC open{};
  open.logAddress = o->queue;
  open.driverName = driver;
  // Without job data the queue's own driver data is used. It lies inside the info block, as does
  // the processor name, so info may not be freed until DevOpenDC has returned.
  open.driverData = data ? data : info->driverData;
  open.dataType = (PSZ) "GX_Q_STD";
  open.comment = (PSZ) "ZYP";
  open.processor = info->processor;
  open.processorParams = (PSZ) "COL=C";
  open.spoolerParams = (PSZ) "";
  open.networkParams = (PSZ) "";
  // The 9 is the number of DEVOPENSTRUC fields supplied, from logAddress to networkParams; it must
  // change if a field is added or dropped above.
  HDC dc = DevOpenDC(hab, kind, "*", 9, &open, 0);
  FreeMem(info);
  return dc;
}

// Finds the form marked as current and gives its size and printable area in twips, as left,
// bottom, right, top. Returns 0 and leaves both arrays untouched if the device reports no forms,
// memory runs out or no form is current.
extern "C" uint32_t QueryCurrentForm(HDC dc, int32_t *page, int32_t *printable) {
  // With a null buffer and a count of 0 the call returns the number of forms.
  LONG n = DevQueryHardcaps(dc, 0, 0, nullptr);
  if (n <= 0) return 0;
  auto *forms = (HCINFO *)AllocMem((uint32_t)n * sizeof(HCINFO));
  if (!forms) return 0;
  uint32_t found = 0;
  if (DevQueryHardcaps(dc, 0, n, forms) > 0) {
    for (LONG i = n - 1; i >= 0; i--) {
      if (!(forms[i].attributes & HCAPS_CURRENT)) continue;
      // Millimetres to twips, cutting off the fraction: 210 mm gives 210 * 14400 / 254 = 11905 and
      // 297 mm gives 16837. The 64-bit step keeps the product from overflowing.
      auto tw = [](LONG mm) { return (int32_t)((int64_t)mm * 14400 / 254); };
      page[0] = 0;
      page[1] = 0;
      page[2] = tw(forms[i].cx);
      page[3] = tw(forms[i].cy);
      printable[0] = tw(forms[i].xLeftClip);
      printable[1] = tw(forms[i].yBottomClip);
      printable[2] = tw(forms[i].xRightClip);
      printable[3] = tw(forms[i].yTopClip);
      found = 1;
      break;
    }
  }
  FreeMem(forms);
  return found;
}

// Fills the job's page, printable and text rectangles for both Print and Preview. The driver data
// is kept in the job, so a second call does not load it or ask for job properties again until
// freeDriverData has cleared it.
extern "C" uint32_t PreparePrintJob(HAB hab, PrintJob *job) {
  PrintOptions *o = job->options;
  if (!job->driverData)
    job->driverData = QueryDriverData(hab, o->queue, (o->flags & PO_JOBPROPS) != 0, nullptr);
  HDC dc = OpenPrinterInfoDC(hab, o, (DRIVDATA *)job->driverData, OD_PRINTINFO);
  if (dc == HDC_ERROR) return 0;
  uint32_t ok = QueryCurrentForm(dc, job->page, job->printable);
  DevCloseDC(dc);
  if (!ok) return 0;
  // The margins are stored as left, right, top, bottom, but the rectangle runs left, bottom,
  // right, top with its origin at the bottom, hence the crossed indexes. A page of 11905 by 16837
  // with margins of 720 gives 720, 720, 11185, 16117.
  job->text[0] = o->margin[0];
  job->text[1] = o->margin[3];
  job->text[2] = job->page[2] - o->margin[1];
  job->text[3] = job->page[3] - o->margin[2];
  return 1;
}

// The list is taken off the job before its nodes go, so job->pages never points to freed memory,
// and an empty list is fine. Each node owns its metafile; the next pointer has to be read before
// the node is freed.
extern "C" void FreePageList(PrintJob *job) {
  PageNode *n = job->pages;
  job->pages = nullptr;
  while (n) {
    PageNode *next = n->next;
    if (n->metafile) GpiDeleteMetaFile(n->metafile);
    FreeMem(n);
    n = next;
  }
}

namespace {

// Clearing the pointer is what makes the next PreparePrintJob load the data anew, so this is
// called whenever the queue or the options may have changed.
void freeDriverData(PrintJob *job) {
  if (job->driverData) FreeMem(job->driverData);
  job->driverData = nullptr;
}

/* ---- Print document dialog ---- */

void destination(HWND dlg, PrintDlgState *s) {
  PrintOptions *o = s->job->options;
  bool formatted = checked(dlg, PD_FORMATTED);
  enable(dlg, PD_PREVIEW, formatted);
  enable(dlg, PD_OPTIONS, formatted);
  if (formatted) o->flags &= ~PO_RAW;
  else o->flags |= PO_RAW;
  setText(dlg, PD_LISTLABEL, formatted ? STR_QUEUE : STR_PORT);
  s->filling = true;
  if (formatted) {
    if (s->listKind == 2) {
      LONG sel = (LONG)WinSendDlgItemMsg(dlg, PD_LIST, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
      if (sel >= 0) o->port = sel;
    }
    uint32_t n = FillQueueList(dlg, PD_LIST, o);
    s->listKind = n ? 1 : 0;
    // Without queues formatted printing is impossible. The click on the raw button comes back
    // through WM_CONTROL and runs this function again for the ports; listKind is 0 by then, so the
    // saved queue name is not overwritten from the empty list.
    if (!n) {
      s->filling = false;
      enable(dlg, PD_FORMATTED, false);
      WinSendDlgItemMsg(dlg, PD_RAW, BM_CLICK, 0, 0);
      return;
    }
    showMode(dlg, o);
  } else {
    if (s->listKind == 1) QueueNameFromList(dlg, PD_LIST, o);
    FillPortList(dlg, PD_LIST, o->port);
    s->listKind = 2;
    WinSetDlgItemText(dlg, PD_MODE, "");
  }
  s->filling = false;
}

void sendCommand(PrintDlgState *s, const char *text) {
  // Sent rather than posted: the text is a local buffer of printPressed and has to exist until the
  // receiver is done with it.
  WinSendMsg(s->params.editWindow, KRES_KM_COMMAND, MP_FROMPTR(text), 0);
}

// A page list in the job takes precedence over the marked area. Call this after the list changes,
// or the label goes stale.
void rangeText(HWND dlg, PrintDlgState *s) {
  if (s->job->pages) setText(dlg, PD_RANGE, STR_SELECTED);
  else if (s->job->marked) setText(dlg, PD_RANGE, STR_MARKED);
  else WinSetDlgItemText(dlg, PD_RANGE, "");
}

void printPressed(HWND dlg, PrintDlgState *s) {
  PrintJob *job = s->job;
  char command[300];
  // A formatted job leaves the dialog open to show progress until PJ_PROGRESS or PJ_FAILED closes
  // it; a raw one is handed over as a command and the dialog closes at once.
  if (!(job->options->flags & PO_RAW)) {
    // The job uses the options and the driver data while it runs, so the controls that could
    // change them are disabled first.
    for (uint16_t id : {(uint16_t)DID_OK, (uint16_t)PD_PREVIEW, (uint16_t)PD_OPTIONS,
                        (uint16_t)PD_LIST, (uint16_t)PD_FORMATTED, (uint16_t)PD_RAW})
      enable(dlg, id, false);
    show(dlg, PD_ABORT, true);
    SWP slider{}, me{};
    WinQueryWindowPos(WinWindowFromID(dlg, PD_SLIDER), &slider);
    WinQueryWindowPos(dlg, &me);
    // Window coordinates count from the bottom, so slider.y + slider.cy is the slider's upper
    // edge. The dialog grows until that edge and two title bar heights fit, and it is never made
    // smaller.
    LONG height = slider.y + slider.cy + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    if (height > me.cy) WinSetWindowPos(dlg, 0, me.x, me.y, me.cx, height, SWP_SIZE);
    WinSendDlgItemMsg(dlg, PD_SLIDER, SLM_SETTICKSIZE, MP_FROM2SHORT(SMA_SETALLTICKS, 5), 0);
    WinSendDlgItemMsg(dlg, PD_SLIDER, SLM_SETSCALETEXT, 1, MP_FROMPTR("0%"));
    WinSendDlgItemMsg(dlg, PD_SLIDER, SLM_SETSCALETEXT, 50, MP_FROMPTR("50%"));
    WinSendDlgItemMsg(dlg, PD_SLIDER, SLM_SETSCALETEXT, 99, MP_FROMPTR("100%"));
    WinSendDlgItemMsg(dlg, PD_SLIDER, SLM_SETSLIDERINFO,
                      MP_FROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0);
    show(dlg, PD_SLIDER, true);
    if (!PreparePrintJob(s->hab, job)) {
      WinAlarm(HWND_DESKTOP, WA_ERROR);
      WinDismissDlg(dlg, 0);
      return;
    }
    snprintf(command, sizeof command, "PROCESS_QPRINT %lu", (unsigned long)(uintptr_t)job);
    // These are set before the command goes out, because WinSendMsg runs the receiver at once and
    // progress may be reported before it returns. Abort, Cancel and the system menu's Close all go
    // by running.
    job->answerWindow = dlg;
    job->running = 1;
  } else {
    char port[16] = "";
    LONG sel = (LONG)WinSendDlgItemMsg(dlg, PD_LIST, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
    if (sel >= 0)
      WinSendDlgItemMsg(dlg, PD_LIST, LM_QUERYITEMTEXT, MP_FROM2SHORT(sel, sizeof port),
                        MP_FROMPTR(port));
    // With port LPT2 this gives "PRINT LPT2" for a marked area and "PRINTFILE LPT2" otherwise.
    snprintf(command, sizeof command, "%s%s", job->marked ? "PRINT " : "PRINTFILE ", port);
  }
  job->preview = 0;
  sendCommand(s, command);
  if (job->options->flags & PO_RAW) WinDismissDlg(dlg, 1);
}

void initPrintDlg(HWND dlg, PrintDlgParams *params) {
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
  auto *s = (PrintDlgState *)AllocMem(sizeof(PrintDlgState));
  auto *job = (PrintJob *)AllocMem(sizeof(PrintJob));
  auto *o = (PrintOptions *)AllocMem(sizeof(PrintOptions));
  // The three blocks are obtained together or not at all. On failure the window pointer stays
  // null, so WM_DESTROY has nothing to clean up.
  if (!s || !job || !o) {
    if (s) FreeMem(s);
    if (job) FreeMem(job);
    if (o) FreeMem(o);
    WinDismissDlg(dlg, 0);
    return;
  }
  memset(s, 0, sizeof *s);
  memcpy(&s->params, params, sizeof s->params);
  s->hab = WinQueryAnchorBlock(dlg);
  memset(job, 0, sizeof *job);
  job->size = sizeof(PrintJob);
  job->editWindow = params->editWindow;
  job->objectWindow = params->helpWindow;
  job->marked = (params->flags & PDP_MARKED) ? 1 : 0;
  job->options = o;
  s->job = job;
  // The state must be attached before the radio button is clicked below, since WM_CONTROL ignores
  // messages while the pointer is null.
  WinSetWindowPtr(dlg, 0, s);
  kres_readPrintOptions(params->profile, o);
  KRESCenterWindow(params->profile, 8800, dlg, TRUE);
  DlgCopyImeMode(WinQueryWindow(dlg, QW_OWNER), dlg);
  if (job->marked) setText(dlg, PD_RANGE, STR_MARKED);
  if (!o->queue[0]) QueryDefaultQueue(o);
  show(dlg, PD_ABORT, false);
  show(dlg, PD_SLIDER, false);
  // The click, not a plain check mark, is what gets destination called, and that fills the list
  // and sets the labels for the saved mode.
  WinSendDlgItemMsg(dlg, (o->flags & PO_RAW) ? PD_RAW : PD_FORMATTED, BM_CLICK, 0, 0);
  if (o->flags & PO_RAW) {
    /* raw text was chosen before: formatted printing still needs a queue */
    ULONG returned = 0, total = 0, needed = 0;
    // The total alone is wanted, so no buffer is passed; it starts at 0 and a failed call counts
    // as no queues.
    SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr);
    if (total == 0) enable(dlg, PD_FORMATTED, false);
  }
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

// Saves what is to be kept and then frees everything the dialog owns, the options last but for
// their holders because both the flag test and the profile write read them. With PO_SAVE off the
// stored record stays entirely as it was, that flag included; the window position is saved either
// way.
void destroyPrintDlg(HWND dlg, PrintDlgState *s) {
  PrintJob *job = s->job;
  freeDriverData(job);
  FreePageList(job);
  if (s->params.profile) {
    if (job->options->flags & PO_SAVE)
      PrfWriteProfileData(s->params.profile, "ZYP", "PRINT_OPTS", job->options,
                          sizeof(PrintOptions));
    SaveDlgPosition(s->params.profile, 8800, dlg);
  }
  FreeMem(job->options);
  FreeMem(job);
  FreeMem(s);
  WinSetWindowPtr(dlg, 0, nullptr);
}

}  // namespace

KRES_API MRESULT KRESPrintDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (PrintDlgState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG:
      // The size field shows that the caller uses the same layout of the parameter block; without
      // a match nothing is allocated.
      if (!mp2 || ((PrintDlgParams *)MP_TOPTR(mp2))->size != sizeof(PrintDlgParams)) {
        WinDismissDlg(hwnd, 0);
        return 0;
      }
      initPrintDlg(hwnd, (PrintDlgParams *)MP_TOPTR(mp2));
      return 0;
    case WM_CONTROL: {
      if (!s) return 0;
      uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
      if ((id == PD_FORMATTED || id == PD_RAW) && code == BN_CLICKED) {
        // Acts on the button that ended up checked, which is the mode to switch to.
        if (checked(hwnd, id)) destination(hwnd, s);
      } else if (id == PD_LIST && code == CBN_LBSELECT && !s->filling) {
        // Driver data and prepared pages belong to the previous destination and are dropped before
        // the new one is stored.
        freeDriverData(s->job);
        if (s->job->pages) {
          FreePageList(s->job);
          rangeText(hwnd, s);
        }
        if (s->job->options->flags & PO_RAW) {
          LONG sel = (LONG)WinSendDlgItemMsg(hwnd, PD_LIST, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
          if (sel >= 0) s->job->options->port = sel;
        } else {
          QueueNameFromList(hwnd, PD_LIST, s->job->options);
        }
      }
      return 0;
    }
    case WM_COMMAND: {
      if (!s) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      PrintJob *job = s->job;
      switch ((uint16_t)(mp1 & 0xFFFF)) {
        case DID_OK:
          printPressed(hwnd, s);
          return 0;
        // Progress arrives as a command with the percentage in mp2. Zero is ignored, other values
        // move the slider arm, and 100 closes the dialog with result 1.
        case PJ_PROGRESS:
          if (mp2) {
            DosBeep(880, 20);
            WinSendDlgItemMsg(hwnd, PD_SLIDER, SLM_SETSLIDERINFO,
                              MP_FROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), mp2);
            if (mp2 == 100) WinDismissDlg(hwnd, 1);
          }
          return 0;
        case PJ_FAILED:
          WinDismissDlg(hwnd, 0);
          return 0;
        case PD_ABORT:
          // Abort just clears running and leaves the dialog open; from then on Cancel and Close
          // work again.
          if (job->running) {
            DosBeep(220, 100);
            job->running = 0;
          }
          return 0;
        case DID_CANCEL:
          if (job->running) DosBeep(440, 50);
          else WinDismissDlg(hwnd, 0);
          return 0;
        case PD_OPTIONS:
          WinDlgBox(HWND_DESKTOP, hwnd, PrintOptionsDlgProc, kres_module(), 8820, job);
          /* what was prepared for the old options is prepared again */
          freeDriverData(job);
          if (job->pages) {
            FreePageList(job);
            rangeText(hwnd, s);
          }
          showMode(hwnd, job->options);
          return 0;
        case PD_PREVIEW:
          if (!PreparePrintJob(s->hab, job)) {
            WinAlarm(HWND_DESKTOP, WA_ERROR);
            WinDismissDlg(hwnd, 0);
            return 0;
          }
          WinDlgBox(HWND_DESKTOP, hwnd, PrintPreviewDlgProc, kres_module(), 8840, job);
          job->answerWindow = hwnd;
          rangeText(hwnd, s);
          return 0;
        case PD_HELP:
          WinPostMsg(s->params.helpWindow, KRM_HELP, HELP_PRINT, 0);
          return 0;
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      // Closing from the system menu follows the same rule as Cancel: refused with a beep while a
      // job runs, since destroying the dialog would free the job in use.
      if ((mp1 & 0xFFFF) == SC_CLOSE && s && s->job->running) {
        DosBeep(440, 50);
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_DRAWITEM:
      if ((mp1 & 0xFFFF) == PD_SLIDER && mp2) {
        // The slider parts drawn by the owner are filled in red; TRUE tells the control that the
        // drawing is done, FALSE leaves it to the control.
        auto *item = (OWNERITEM *)MP_TOPTR(mp2);
        WinFillRect(item->hps, &item->rclItem, CLR_RED);
        return TRUE;
      }
      return FALSE;
    case WM_HELP:
      if (s) WinPostMsg(s->params.helpWindow, KRM_HELP, HELP_PRINT, 0);
      return 0;
    case WM_DESTROY:
      if (s) destroyPrintDlg(hwnd, s);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* ---- Print Options dialog ---- */

namespace {

// Both buttons of a pair are set explicitly, so the function works for the first display and
// equally for Undo, whatever was checked before.
void showOptions(HWND dlg, const PrintOptions *o) {
  check(dlg, (o->flags & PO_WYSIWYG) ? PO_WYSIWYGBOX : PO_DRAFT, true);
  check(dlg, (o->flags & PO_WYSIWYG) ? PO_DRAFT : PO_WYSIWYGBOX, false);
  check(dlg, (o->flags & PO_COLOR) ? PO_COLORBOX : PO_MONO, true);
  check(dlg, (o->flags & PO_COLOR) ? PO_MONO : PO_COLORBOX, false);
  check(dlg, PO_PROPSBOX, (o->flags & PO_JOBPROPS) != 0);
  check(dlg, PO_SAVEBOX, (o->flags & PO_SAVE) != 0);
}

void applyOptions(HWND dlg, PrintOptions *o) {
  // Clears just the four bits this dialog shows. The raw mode, units, wrap and duplex bits belong
  // to other dialogs and must survive.
  o->flags &= ~(PO_JOBPROPS | PO_WYSIWYG | PO_COLOR | PO_SAVE);
  if (checked(dlg, PO_WYSIWYGBOX)) o->flags |= PO_WYSIWYG;
  if (checked(dlg, PO_COLORBOX)) o->flags |= PO_COLOR;
  if (checked(dlg, PO_PROPSBOX)) o->flags |= PO_JOBPROPS;
  if (checked(dlg, PO_SAVEBOX)) o->flags |= PO_SAVE;
}

}  // namespace

extern "C" MRESULT PrintOptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *job = (PrintJob *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG:
      job = (PrintJob *)MP_TOPTR(mp2);
      WinSetWindowPtr(hwnd, 0, job);
      if (job) showOptions(hwnd, job->options);
      return 0;
    case WM_CONTROL: {
      uint16_t id = (uint16_t)(mp1 & 0xFFFF);
      if ((id == PO_DRAFT || id == PO_WYSIWYGBOX) && (mp1 >> 16) == BN_CLICKED)
        enable(hwnd, PO_DRAFTONLY, id == PO_DRAFT);
      return 0;
    }
    case WM_COMMAND:
      if (!job) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      switch ((uint16_t)(mp1 & 0xFFFF)) {
        case PO_LAYOUT:
          WinDlgBox(HWND_DESKTOP, hwnd, PrintLayoutDlgProc, kres_module(), 8850, job);
          return 0;
        case PO_UNDO:
          // The options are not written until the dialog closes, so showing them again discards
          // the user's clicks. Changes from the layout dialog are not undone, as that writes to
          // the options when it closes.
          showOptions(hwnd, job->options);
          return 0;
        case PO_DRAFTONLY:
          DosBeep(440, 50);
          return 0;
        case PO_HELP:
          WinPostMsg(job->objectWindow, KRM_HELP, HELP_OPTIONS, 0);
          return 0;
        case DID_CANCEL:
          /* closing applies: there is no OK button */
          applyOptions(hwnd, job->options);
          WinDismissDlg(hwnd, 1);
          return 0;
      }
      return 0;
    case WM_HELP:
      if (job) WinPostMsg(job->objectWindow, KRM_HELP, HELP_OPTIONS, 0);
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* ---- Printing layout dialog ---- */

namespace {

// The copy carries the margins and the unit in which they are displayed while the dialog is open;
// the job's options change only in applyLayout. The job is borrowed, not owned.
struct LayoutState {
  PrintJob *job;
  PrintOptions copy;
};

void showMargins(HWND dlg, const PrintOptions *o) {
  for (int i = 0; i < 4; i++) {
    char text[32];
    kres_marginText(o->margin[i], o->flags & PO_MM, text, sizeof text);
    WinSetDlgItemText(dlg, PL_LEFT + i, text);
  }
}

// The mm argument is the unit the texts are written in, which may differ from the radio button
// just clicked. A field that cannot be read keeps the margin already in o.
void readMargins(HWND dlg, PrintOptions *o, uint32_t mm) {
  for (int i = 0; i < 4; i++) {
    char text[10];
    WinQueryDlgItemText(dlg, PL_LEFT + i, sizeof text, text);
    o->margin[i] = kres_readMargin(text, mm, o->margin[i]);
  }
}

void duplexLabels(HWND dlg, bool duplex) {
  show(dlg, PL_RIGHT1, !duplex);
  show(dlg, PL_RIGHT2, !duplex);
  show(dlg, PL_OUT1, duplex);
  show(dlg, PL_OUT2, duplex);
}

void selectIndex(HWND dlg, uint16_t id, LONG index, LONG count) {
  if (index >= 0 && index < count) {
    WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, (MPARAM)index, TRUE);
  } else {
    // An index outside the table leaves the list with no selection and an empty field. With the
    // default spacing of 100, selection then returns a negative value and applyLayout leaves the
    // 100 in place instead of replacing it with a table entry.
    LONG sel = (LONG)WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
    if (sel >= 0) WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, (MPARAM)sel, FALSE);
    WinSetDlgItemText(dlg, id, "");
  }
}

void showLayout(HWND dlg, const PrintOptions *o) {
  check(dlg, (o->flags & PO_MM) ? PL_MM : PL_INCH, true);
  check(dlg, (o->flags & PO_MM) ? PL_INCH : PL_MM, false);
  check(dlg, PL_WRAP, (o->flags & PO_WRAP) != 0);
  check(dlg, PL_DUPLEX, (o->flags & PO_DUPLEX) != 0);
  duplexLabels(dlg, (o->flags & PO_DUPLEX) != 0);
  showMargins(dlg, o);
  selectIndex(dlg, PL_SPACING, o->spacing, 10);
  const uint16_t kinds[4] = {o->header[0], o->header[1], o->footer[0], o->footer[1]};
  for (int i = 0; i < 4; i++) selectIndex(dlg, PL_HEADC + i, kinds[i], 7);
  WinSetDlgItemText(dlg, PL_S1, o->s1);
  WinSetDlgItemText(dlg, PL_S2, o->s2);
  // EM_QUERYCHANGED also resets the changed state, so the texts just set do not count as edits and
  // applyLayout reads back only what the user typed.
  WinSendDlgItemMsg(dlg, PL_S1, EM_QUERYCHANGED, 0, 0);
  WinSendDlgItemMsg(dlg, PL_S2, EM_QUERYCHANGED, 0, 0);
}

LONG selection(HWND dlg, uint16_t id) {
  return (LONG)WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
}

void applyLayout(HWND dlg, LayoutState *s) {
  PrintOptions *o = s->job->options;
  uint32_t mm = checked(dlg, PL_MM) ? (uint32_t)PO_MM : 0u;
  /* a margin that cannot be read keeps the value the dialog last showed */
  for (int i = 0; i < 4; i++) o->margin[i] = s->copy.margin[i];
  o->flags = (o->flags & ~PO_MM) | mm;
  readMargins(dlg, o, mm);
  o->flags = (o->flags & ~(PO_WRAP | PO_DUPLEX)) | (checked(dlg, PL_WRAP) ? (uint32_t)PO_WRAP : 0u) |
             (checked(dlg, PL_DUPLEX) ? (uint32_t)PO_DUPLEX : 0u);
  LONG sp = selection(dlg, PL_SPACING);
  if (sp >= 0) o->spacing = sp;
  // The order must match the kinds array in showLayout, or headers and footers change places when
  // the dialog closes.
  uint16_t *kinds[4] = {&o->header[0], &o->header[1], &o->footer[0], &o->footer[1]};
  for (int i = 0; i < 4; i++) {
    LONG k = selection(dlg, PL_HEADC + i);
    if (k >= 0) *kinds[i] = (uint16_t)k;
  }
  if (WinSendDlgItemMsg(dlg, PL_S1, EM_QUERYCHANGED, 0, 0))
    WinQueryDlgItemText(dlg, PL_S1, sizeof o->s1, o->s1);
  if (WinSendDlgItemMsg(dlg, PL_S2, EM_QUERYCHANGED, 0, 0))
    WinQueryDlgItemText(dlg, PL_S2, sizeof o->s2, o->s2);
  o->s1[sizeof o->s1 - 1] = 0;
  o->s2[sizeof o->s2 - 1] = 0;
}

}  // namespace

extern "C" MRESULT PrintLayoutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (LayoutState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      auto *job = (PrintJob *)MP_TOPTR(mp2);
      s = job ? (LayoutState *)AllocMem(sizeof(LayoutState)) : nullptr;
      if (!s) {
        WinDismissDlg(hwnd, 0);
        return 0;
      }
      s->job = job;
      memcpy(&s->copy, job->options, sizeof s->copy);
      WinSetWindowPtr(hwnd, 0, s);
      // The lists have to be filled before showLayout, which selects entries by index.
      for (const char *v : kSpacing)
        WinSendDlgItemMsg(hwnd, PL_SPACING, LM_INSERTITEM, (MPARAM)LIT_END, MP_FROMPTR(v));
      for (int i = 0; i < 4; i++)
        for (const char *v : kHeaderKinds)
          WinSendDlgItemMsg(hwnd, PL_HEADC + i, LM_INSERTITEM, (MPARAM)LIT_END, MP_FROMPTR(v));
      WinSendDlgItemMsg(hwnd, PL_S1, EM_SETTEXTLIMIT, 39, 0);
      WinSendDlgItemMsg(hwnd, PL_S2, EM_SETTEXTLIMIT, 39, 0);
      showLayout(hwnd, &s->copy);
      return 0;
    }
    case WM_CONTROL: {
      if (!s) return 0;
      uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
      if ((id == PL_INCH || id == PL_MM) && code == BN_CLICKED) {
        uint32_t mm = checked(hwnd, PL_MM) ? (uint32_t)PO_MM : 0u;
        // A click on the unit already in use changes nothing. Otherwise the order matters: read
        // the fields in the old unit, flip the bit, then show them in the new one. So "0.50" inch
        // is read as 720 twips and reappears as "12.7" mm.
        if (mm != (s->copy.flags & PO_MM)) {
          readMargins(hwnd, &s->copy, s->copy.flags & PO_MM);
          s->copy.flags ^= PO_MM;
          showMargins(hwnd, &s->copy);
        }
      } else if (id == PL_DUPLEX && code == BN_CLICKED) {
        duplexLabels(hwnd, checked(hwnd, PL_DUPLEX));
      }
      return 0;
    }
    case WM_COMMAND:
      if (!s) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      switch ((uint16_t)(mp1 & 0xFFFF)) {
        case PL_UNDO:
          // The job's options still hold the values from when the dialog opened, so copying them
          // again restores margins, unit and texts together.
          memcpy(&s->copy, s->job->options, sizeof s->copy);
          showLayout(hwnd, &s->copy);
          return 0;
        case PL_HELP:
          WinPostMsg(s->job->objectWindow, KRM_HELP, HELP_OPTIONS, 0);
          return 0;
        case DID_CANCEL:
          // Closing applies the layout here too; the print dialog then drops its prepared driver
          // data and pages when the options dialog returns.
          applyLayout(hwnd, s);
          WinDismissDlg(hwnd, 1);
          return 0;
      }
      return 0;
    case WM_HELP:
      if (s) WinPostMsg(s->job->objectWindow, KRM_HELP, HELP_OPTIONS, 0);
      return 0;
    case WM_DESTROY:
      if (s) FreeMem(s);
      WinSetWindowPtr(hwnd, 0, nullptr);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* The object window's code 8800: the Print document dialog over the active
 * edit window; mp1 bit 0 prints the marked area only. */
extern "C" void kres_printDialog(uint32_t flags, KResStruct *k) {
  if (!KRESKwindowValid(k)) return;
  // A local block is enough: WinDlgBox does not return until the dialog is closed, and
  // initPrintDlg takes its own copy.
  PrintDlgParams p{sizeof(PrintDlgParams), OpenProfile(k), k->objectWindow, k->activeEdit,
                   flags & PDP_MARKED};
  WinDlgBox(HWND_DESKTOP, k->activeEdit, KRESPrintDlgProc, kres_module(), 8800, &p);
}
