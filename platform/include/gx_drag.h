/* Direct manipulation (drag and drop) between windows of the process: drag
 * information with its items, string handles, rendering mechanism and
 * format texts (RMF), transfer records and the transfer messages. A drag is
 * modal on the thread that starts it; while it runs, the input driver's
 * mouse input belongs to it (docs/gx-dnd.md). */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

typedef ULONG HSTR;   /* string handle, 0 = none */

/* Messages (source: discard, print, render prepare, render, end of
 * conversation; target: rendering complete, drop help, drag leave, drag
 * over, drop). */
#define DM_DISCARDOBJECT 0x031F
#define DM_PRINTOBJECT 0x0320
#define DM_RENDERPREPARE 0x0327
#define DM_RENDERCOMPLETE 0x0328
#define DM_RENDER 0x0329
#define DM_ENDCONVERSATION 0x032B
#define DM_DROPHELP 0x032C
#define DM_DRAGLEAVE 0x032D
#define DM_DRAGOVER 0x032E
#define DM_DROP 0x032F

/* Operations. */
#define DO_COPY 0x0010
#define DO_MOVE 0x0020
#define DO_DEFAULT 0xBFFE
#define DO_UNKNOWN 0xBFFF
#define DO_COPYABLE 0x0001
#define DO_MOVEABLE 0x0002

/* Drag-over answers (low word; the high word is the operation). */
#define DOR_NODROP 0x0000
#define DOR_DROP 0x0001
#define DOR_NODROPOP 0x0002
#define DOR_NEVERDROP 0x0003

/* DRAGITEM.fsControl */
#define DC_OPEN 0x0001
#define DC_REF 0x0002
#define DC_GROUP 0x0004
#define DC_CONTAINER 0x0008
#define DC_PREPARE 0x0010
#define DC_REMOVEABLEMEDIA 0x0020

/* End-of-conversation flags (mp2) and transfer replies. */
#define DMFL_TARGETSUCCESSFUL 0x0001
#define DMFL_TARGETFAIL 0x0002
#define DMFL_RENDERRETRY 0x0008
#define DMFL_RENDEROK 0x0010
#define DMFL_RENDERFAIL 0x0020

/* Pointer images of a drag (only kept: nothing is drawn). */
#define DRG_ICON 0x0001
#define DRG_BITMAP 0x0002

typedef struct DRAGITEM {
  HWND hwndItem;            /* the source window that renders and is told the end */
  ULONG ulItemID;
  HSTR hstrType;
  HSTR hstrRMF;
  HSTR hstrContainerName;
  HSTR hstrSourceName;
  HSTR hstrTargetName;
  SHORT cxOffset;
  SHORT cyOffset;
  USHORT fsControl;
  USHORT fsSupportedOps;
} DRAGITEM, *PDRAGITEM;

typedef struct DRAGINFO {
  ULONG cbDraginfo;         /* the whole block with its items */
  USHORT cbDragitem;        /* sizeof(DRAGITEM) */
  USHORT usOperation;       /* DO_ of the keys held */
  HWND hwndSource;
  SHORT xDrop;              /* desktop point of the last drag-over or the drop */
  SHORT yDrop;
  USHORT cditem;
  USHORT usReserved;
  /* cditem DRAGITEMs follow */
} DRAGINFO, *PDRAGINFO;

typedef struct DRAGIMAGE {
  USHORT cb;
  USHORT cptl;
  ULONG hImage;             /* a pointer with DRG_ICON */
  SHORT cx, cy;
  SHORT cxOffset, cyOffset;
  ULONG fl;
} DRAGIMAGE, *PDRAGIMAGE;

typedef struct DRAGTRANSFER {
  ULONG cb;
  HWND hwndClient;          /* the target */
  PDRAGITEM pditem;
  HSTR hstrSelectedRMF;
  HSTR hstrRenderToName;
  ULONG ulTargetInfo;
  USHORT usOperation;
  USHORT fsReply;
} DRAGTRANSFER, *PDRAGTRANSFER;

/* ---- string handles ---- */
ARVOS_API HSTR DrgAddStrHandle(PCSZ psz);
ARVOS_API BOOL32 DrgDeleteStrHandle(HSTR hstr);
/* Copies at most cbBuffer - 1 characters and a NUL; answers the length
 * copied (0 for an unknown handle, buffer emptied). */
ARVOS_API ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pszBuffer);
ARVOS_API ULONG DrgQueryStrNameLen(HSTR hstr);

/* ---- drag information ---- */
ARVOS_API PDRAGINFO DrgAllocDraginfo(ULONG cditem);
ARVOS_API BOOL32 DrgFreeDraginfo(PDRAGINFO pdinfo);
/* Deletes the string handles of every item. */
ARVOS_API BOOL32 DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);
ARVOS_API BOOL32 DrgAccessDraginfo(PDRAGINFO pdinfo);
ARVOS_API BOOL32 DrgSetDragitem(PDRAGINFO pdinfo, const DRAGITEM *pditem, ULONG cbBuffer,
                                ULONG iItem);
ARVOS_API PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG iItem);
ARVOS_API ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
/* Whether the item's type text holds the type (comma-separated). */
ARVOS_API BOOL32 DrgVerifyType(const DRAGITEM *pditem, PCSZ pszType);
/* Whether the item's RMF text offers the mechanism and format (either may
 * be NULL: any). RMF texts are lists of "<MECH,FMT>" pairs and
 * "(M1,M2)X(F1,F2)" cross products, separated by commas. */
ARVOS_API BOOL32 DrgVerifyRMF(const DRAGITEM *pditem, PCSZ pszMech, PCSZ pszFmt);

/* ---- the drag ---- */
/* Modal until button 2 is released or 5 s pass without mouse input: each
 * pointer move sends DM_DRAGOVER to the window under it (DM_DRAGLEAVE to
 * the one it left); a release where the last drag-over answered DOR_DROP
 * sends DM_DROP there with the operation that answer gave. Answers the
 * window dropped on, 0 when nothing was dropped. A drag begun while button
 * 2 is up (and no release of it is waiting) ends at once. */
ARVOS_API HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, const DRAGIMAGE *pdimg, ULONG cdimg,
                       LONG vkTerminate, PVOID reserved);

/* ---- transfers ---- */
/* cdxfer records in one block; each is freed with DrgFreeDragtransfer, the
 * block with the last. */
ARVOS_API PDRAGTRANSFER DrgAllocDragtransfer(ULONG cdxfer);
ARVOS_API BOOL32 DrgFreeDragtransfer(PDRAGTRANSFER pdxfer);
ARVOS_API MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Posts msg with mp1 = the transfer after setting its fsReply; with fRetry
 * a failed post is tried again. */
ARVOS_API BOOL32 DrgPostTransferMsg(HWND hwnd, ULONG msg, PDRAGTRANSFER pdxfer, ULONG fsReply,
                                    ULONG reserved, BOOL32 fRetry);

/* ---- input driver ---- */
/* The window the driver's items name as their source: sends of transfer
 * messages to it are answered by the driver (render refused) and their ends
 * of conversation recorded. */
#define GXDRV_DROPSOURCE ((HWND)0x7FFF0D01u)
typedef struct GXDROPITEM {
  PCSZ pszRMF;              /* NULL: "<DRM_ARVOSFILE,DRF_UNKNOWN>" */
  PCSZ pszContainer;        /* folder with its separator */
  PCSZ pszSource;
  PCSZ pszType;             /* NULL: "Plain Text" */
} GXDROPITEM;
/* Drops the items on the window under the desktop point as another program
 * would (drag-over, then DM_DROP when it answered DOR_DROP, with the
 * operation it gave); usOperation is what the keys would ask (DO_DEFAULT,
 * DO_COPY, DO_MOVE, DO_UNKNOWN). Answers a drop number (from 1), 0 when no
 * window is under the point. */
ARVOS_API ULONG GxDrvDrop(LONG x, LONG y, USHORT usOperation, ULONG citem,
                          const GXDROPITEM *items);
/* Each item's end of conversation so far: 0 none yet (or not dropped),
 * DMFL_TARGETSUCCESSFUL, DMFL_TARGETFAIL. Answers the item count, 0 for an
 * unknown drop. */
ARVOS_API ULONG GxDrvDropResults(ULONG idDrop, PULONG pulFlags, ULONG cMax);
/* Objects alive (tests): drag informations, string handles, transfer
 * blocks. Any pointer may be NULL. */
ARVOS_API void GxDrvDragCounts(PULONG pcInfos, PULONG pcStrings, PULONG pcTransfers);
/* Drags ended so far in the process; *phwnd (may be NULL) the window the
 * last one dropped on, 0 when it dropped nothing. */
ARVOS_API ULONG GxDrvDragsEnded(HWND *phwnd);
/* Whether a drag runs now (on any thread). */
ARVOS_API BOOL32 GxDrvDragging(void);

ARVOS_END_DECLS
