/* The dialog library's interface: the host's shared record KResStruct, the
 * entry table it gets back, the edit-window list, the creation records it
 * hands to the engine (the engine's layouts, byte for byte), the KRM_
 * messages of its object window and its exports. The host includes this
 * header only for the layouts; it reaches the functions by name. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "arvos.h"
#include "gx.h"
#include "gx_prf.h"

/* Fixes the binary contract between the host, this library and the engine: record layouts, message
   numbers and exported functions. The host keeps one KResStruct, and the object window and the
   edit windows each reach it through a pointer in their window data. Opening an edit window fills
   the creation records, which the engine reads while it creates the frame. Size and offset
   assertions stop the build when a layout moves, so a field may change only together with whoever
   else uses the record. */
#define KRES_API extern "C" __attribute__((visibility("default")))
#define KRES_MODULE_NAME "WOLQD31"
#define NEW_EDIT_CLASS "NewEditWndClass"

/* One edit window, held by its client handle and not its frame. Nodes come from AllocMem and go
   back through FreeMem, and a null next ends the list. */
struct WndListNode {
  uint32_t window;
  WndListNode *next;
};
static_assert(sizeof(WndListNode) == 8, "list nodes are 8 bytes");

/* A history list's room in KResStruct (its contents are the history part's). */
struct RetrieveListRoom {
  /* Plain bytes keep the offsets of KResStruct independent of the history code: 288 + 176 = 464,
     464 + 176 = 640 and 640 + 176 = 816. */
  uint8_t bytes[176];
};

typedef void (*KResVersionFn)(char *buffer);

/* Packed so that no padding can creep in. The offsets also need 4-byte pointers, since hostRecord
   at 1112 must end at 1116. */
struct __attribute__((packed)) KResStruct {
  uint32_t reserved0;
  uint32_t hab;                 /* +4 */
  uint32_t appFrame;            /* +8 */
  uint32_t objectWindow;        /* +12 */
  /* Client window that last reported its activation. The handle may outlive the window, so users
     test it with WinIsWindow first; when this window closes, the head of wndList takes its place,
     or 0 when the list is empty. */
  uint32_t activeEdit;          /* +16 */
  /* Zero when no search dialog is up. It is cleared when the dialog reports its closing under code
     5300, when its owner frame is minimized and when the last edit window goes. */
  uint32_t searchDlg;           /* +20 */
  uint32_t commandDlg;          /* +24 */
  /* Used for a new edit window when its file specification carries no profile option. */
  char defaultProfile[260];     /* +28 */
  RetrieveListRoom commandList; /* +288 */
  RetrieveListRoom messageList; /* +464 */
  RetrieveListRoom fileList;    /* +640 */
  uint32_t gap816;
  char appName[20];             /* +820 */
  char pathVars[260];           /* +840 */
  uint32_t profile;             /* +1100 */
  uint32_t module;              /* +1104 */
  uint32_t gap1108;
  /* May be null. Its 16-bit word at byte 4 counts pending requests, which the object window counts
     down as it serves them. */
  void *hostRecord;             /* +1112 */
  uint32_t gap1116;
  /* These four fields hold the place and size of the window opened last; kres_cascade derives the
     next one from them, so they must survive between calls. */
  int32_t cascadeHeight;        /* +1120 */
  int32_t cascadeWidth;         /* +1124 */
  int32_t cascadeY;             /* +1128 */
  int32_t cascadeX;             /* +1132 */
  uint8_t gap1136[16];
  /* Runs from 1 to 4 and then starts again at 1, which puts the next window back at the first
     place. */
  uint16_t cascadeStep;         /* +1152 */
  char lastSpec[256];           /* +1154 */
  /* The engine's own client class. It is only looked up to build NEW_EDIT_CLASS, and new frames
     are given that class instead. */
  char clientClass[32];         /* +1410 */
  char frameClass[34];          /* +1442 */
  uint32_t helpInstance;        /* +1476 */
  HELPINIT helpInit;            /* +1480 */
  /* Tells the edit windows of one host instance from those of another: with id 5 a window must
     answer 0x15080005. */
  uint16_t instanceId;          /* +1524 */
  char product[22];             /* +1526 */
  uint32_t flags1;              /* +1548 */
  char home[264];               /* +1552 */
  uint32_t flags2;              /* +1816 */
  uint32_t gap1820;
  KResVersionFn versionFn;      /* +1824 */
  uint8_t gap1828[8];
  /* Zero means not asked yet; the first open fills it from the object window's message queue. */
  uint16_t codePage;            /* +1836 */
  uint16_t gap1838;
  uint32_t dbcs;                /* +1840 */
  void *helpTable;              /* +1844 */
  uint32_t hookReleased;        /* +1848 */
  void *inputHook;              /* +1852 */
  /* Windows are appended at the end, so the head is the one that has been listed longest. */
  WndListNode *wndList;         /* +1856 */
  uint32_t memStatusWindow;     /* +1860 */
  uint32_t classRegistered;     /* +1864 */
};
static_assert(sizeof(KResStruct) == 1868, "KResStruct is 1,868 bytes");
static_assert(offsetof(KResStruct, defaultProfile) == 28 && offsetof(KResStruct, messageList) == 464 &&
                  offsetof(KResStruct, appName) == 820 && offsetof(KResStruct, pathVars) == 840 &&
                  offsetof(KResStruct, profile) == 1100 && offsetof(KResStruct, hostRecord) == 1112 &&
                  offsetof(KResStruct, cascadeHeight) == 1120 &&
                  offsetof(KResStruct, cascadeStep) == 1152 && offsetof(KResStruct, lastSpec) == 1154 &&
                  offsetof(KResStruct, clientClass) == 1410 &&
                  offsetof(KResStruct, frameClass) == 1442 &&
                  offsetof(KResStruct, helpInstance) == 1476 &&
                  offsetof(KResStruct, instanceId) == 1524 && offsetof(KResStruct, product) == 1526 &&
                  offsetof(KResStruct, flags1) == 1548 && offsetof(KResStruct, home) == 1552 &&
                  offsetof(KResStruct, flags2) == 1816 && offsetof(KResStruct, versionFn) == 1824 &&
                  offsetof(KResStruct, codePage) == 1836 && offsetof(KResStruct, dbcs) == 1840 &&
                  offsetof(KResStruct, helpTable) == 1844 && offsetof(KResStruct, inputHook) == 1852 &&
                  offsetof(KResStruct, wndList) == 1856 &&
                  offsetof(KResStruct, memStatusWindow) == 1860 &&
                  offsetof(KResStruct, classRegistered) == 1864,
              "KResStruct offsets");

enum : uint32_t {
  /* The KRF1_ bits belong to flags1 and the KRF2_ bits to flags2. The values overlap: 0x20 drops
     the minimize and maximize controls in one word and keeps the host running in the other. */
  KRF1_POST_OPENED_HELP = 0x04, KRF1_NO_SYSMENU = 0x10, KRF1_NO_MINMAX = 0x20,
  KRF1_LINK_MODE = 0x40, KRF1_DDE_SERVER = 0x80,
  KRF2_FILE_DIALOG = 0x04, KRF2_KEEP_RUNNING = 0x20
};

/* The 17 entries KRESInitKresGlob writes. */
struct KResEntryTable {
  void *entry[17];
};
static_assert(sizeof(KResEntryTable) == 68, "KResEntryTable is 68 bytes");

/* One entry of the help table (packed 8 bytes). */
struct __attribute__((packed)) HelpTableEntry {
  /* Without packing, subtable would move from offset 2 to 4 and the entry would grow to 12 bytes;
     37 entries of 8 bytes give the 296 of HELP_TABLE_SIZE. */
  uint16_t windowId;
  uint32_t subtable;
  uint16_t extendedPanel;
};
static_assert(sizeof(HelpTableEntry) == 8, "help-table entries are 8 bytes");
enum { HELP_TABLE_ENTRIES = 37, HELP_TABLE_SIZE = 296 };

/* The engine's creation records (its layouts). */
struct KresEditCreateRecord {
  /* Stays 32 although the record has 36 bytes: kres at offset 32 lies behind the part that the
     length covers, and NewEditWndProc reads it at WM_CREATE. */
  uint16_t length;              /* 32 */
  /* Read after a failed creation: 103 and 104 select the two profile messages, 105 the window
     message, and other values the general one. */
  uint16_t result;
  const char *fileSpec;
  uint32_t modeFlags;
  const char *profileName;
  const char *topText;
  const char *bottomText;
  const char *macroPathVars;
  const char *homeDirectory;
  KResStruct *kres;
};
static_assert(sizeof(KresEditCreateRecord) == 36 && offsetof(KresEditCreateRecord, kres) == 32,
              "the edit window's creation record");
struct KresFrameOptions {
  uint32_t length, frameCreateFlags, engineFrameFlags, icon;
};
struct KresFrameCreateData {
  uint32_t length;
  KresFrameOptions *options;
  KresEditCreateRecord *createRecord;
  const char *clientClass;
};
static_assert(sizeof(KresFrameOptions) == 16 && sizeof(KresFrameCreateData) == 16,
              "frame creation records");

struct WindowPosRecord {
  int32_t check;
  int16_t x, y;
  uint16_t width, height;
};
static_assert(sizeof(WindowPosRecord) == 12, "WindowPosRecord is 12 bytes");

/* Messages: the object window's and those of the edit window it uses. */
enum : uint32_t {
  KRM_OPENFILE = 0x1402, KRM_COMMANDDLG = 0x1404, KRM_MESSAGESDLG = 0x1405, KRM_OPENDLG = 0x1406,
  KRM_SEARCHDLG = 0x1408, KRM_SETTINGSDLG = 0x1409, KRM_STYLEDLG = 0x140A, KRM_UNDODLG = 0x140B,
  KRM_HELPWINDOW = 0x140C, KRM_HELP = 0x140D, KRM_SAVELISTS = 0x140F, KRM_LOADLISTS = 0x1410,
  KRM_QUIT = 0x1411, KRM_CODE6020 = 0x1412, KRM_DIALOGCLOSED = 0x1414, KRM_RINGDLG = 0x1415,
  KRM_RAISEAPP = 0x1416, KRM_CODE207 = 0x1417, KRM_PRINTDLG = 0x1418, KRM_SETTINGSDLGSAVE = 0x141B,
  KRM_OPENDLGPENDING = 0x141D, KRM_OPENWINDOW = 0x150A, KRM_DIALOGHELP = 0x1515,
  KRM_WINDOWOPENED = 0x151A, KRM_PROFILEDLG = 0x1533, KRM_HELPCREATED = 0x1543,
  KRM_QUERYSTATE = 0x1546, KRM_FREEFILELIST = 0x156E, KRM_OPENWINDOWLIST = 0x156F,
  KM_ADDFILEHISTORY = 0x141C,
  KRES_KM_COMMAND = 0x1501, KRES_KM_MESSAGETEXT = 0x1502, KRES_KM_ACTIVATED = 0x1506,
  KRES_KM_QUERYFIELD = 0x1507, KRES_KM_QUERYINSTANCEID = 0x1508, KRES_KM_CLOSED = 0x150B,
  KRES_KM_CLOSEQUERY = 0x1513, KRES_KM_ASKSAVE = 0x1516, KRES_KM_ASKSAVEONCLOSE = 0x1517,
  KRES_KM_SAVEREPLY = 0x1518, KRES_KM_ASKSAVEAGAIN = 0x1519, KRES_KM_MEMORYSTATUS = 0x1529,
  KRES_KM_QUERYHELPINSTANCE = 0x1535, KRES_KM_STARTLINK = 0x153C,
  KRES_KM_QUERYHELPTABLE = 0x1540, KRES_KM_QUERYHASHELP = 0x1547,
  KRES_KM_HELPAVAILABLE = 0x154C, KRES_KM_QUERYPROFILE = 0x156B,
  KRES_KFM_SETSWITCHTITLE = 0x1711
};
enum : uint32_t { KRES_INSTANCE_ID_BASE = 0x15080000u };
enum { KRES_MAX_LISTED = 32 };

/* ---- exports ---- */
KRES_API KResEntryTable *KRESInitKresGlob(KResStruct *k, KResEntryTable *t);
KRES_API void KRESInitKResStruct(HWND objectWindow, KResStruct *k);
KRES_API int16_t KRESCheckVersion(KResStruct *k, char *version);
KRES_API uint32_t KRESShutDown(KResStruct *k);
KRES_API MRESULT KRESCommonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API uint32_t KRESProcessCommands(uint16_t code, uint32_t a, uint32_t b, KResStruct *k);
/* A spec with a profile option is rewritten in place, so it must point to writable memory and not
   to a literal. */
KRES_API HWND KRESOpenEditWindow(char *spec, KResStruct *k, uint16_t countCheck, uint32_t flags,
                                 uint32_t fileList);
KRES_API void KRESShowWndList(HWND owner, WndListNode *head);
KRES_API uint32_t KRESIsAnEditWin(HWND w, KResStruct *k);
KRES_API uint32_t KRESKwindowValid(KResStruct *k);
KRES_API uint32_t KRESDlgBoxValid(KResStruct *k);
KRES_API HINI KRESQueryHini(HWND editClient);
KRES_API uint32_t KRESAddToWndList(WndListNode **head, uint32_t item);
KRES_API uint32_t KRESDeleteFromWndList(WndListNode **head, uint32_t item);
KRES_API uint16_t KRESCountWndList(WndListNode *head);
KRES_API uint32_t KRESFreeMem(void *p);
KRES_API void KRESCenterWindow(HINI profile, uint16_t dialogId, HWND dialog, BOOL32 positionOnly);
KRES_API uint32_t KRESResolveIniPath(char *path, const char *application, const char *variables,
                                     HWND owner, HAB hab);
KRES_API uint32_t KRESRetrieveLists(KResStruct *k);
KRES_API uint32_t KRESSaveLists(KResStruct *k);
KRES_API MRESULT KRESQuitDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT KRESHelp(int32_t code, KResStruct *k);
KRES_API void ShowMessageText(char *text, uint32_t code, KResStruct *k);
