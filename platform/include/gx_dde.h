/* Dynamic data exchange between windows of the process: the initiate
 * broadcast, the answer to it, and the posting of data blocks. The records
 * keep the system's layouts; a DDESTRUCT travels as a giveable memory object
 * whose ownership passes with the post (the receiver frees it). */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

/* The answer to WM_DDE_INITIATE: mp1 the server, mp2 its DDEINIT. */
#define WM_DDE_INITIATEACK 0x01B9

/* Status bits of DDESTRUCT.fsStatus. */
#define DDE_FACK 0x0001
#define DDE_FBUSY 0x0002
#define DDE_FNODATA 0x0004
#define DDE_FACKREQ 0x0008
#define DDE_FRESPONSE 0x0010
#define DDE_NOTPROCESSED 0x0020
#define DDE_FAPPSTATUS 0xFF00

/* Formats. */
#define DDEFMT_TEXT 0x0001

typedef struct CONVCONTEXT {
  ULONG cb;          /* 24 */
  ULONG fsContext;
  ULONG idCountry;
  ULONG usCodepage;
  ULONG usLangID;
  ULONG usSubLangID;
} CONVCONTEXT, *PCONVCONTEXT;

/* A block of its own per receiver: the record, then the application name,
 * the topic and the conversation context at offConvContext. */
typedef struct DDEINIT {
  ULONG cb;
  PSZ pszAppName;
  PSZ pszTopic;
  ULONG offConvContext;
} DDEINIT, *PDDEINIT;

/* The data block: the item name at offszItemName, the data at offabData,
 * both from the start of the block. */
typedef struct __attribute__((packed)) DDESTRUCT {
  ULONG cbData;
  USHORT fsStatus;
  USHORT usFormat;
  USHORT offszItemName;
  USHORT offabData;
} DDESTRUCT, *PDDESTRUCT;

#ifdef __cplusplus
static_assert(sizeof(CONVCONTEXT) == 24, "CONVCONTEXT is 24 bytes");
static_assert(sizeof(DDEINIT) == 16, "DDEINIT is 16 bytes");
static_assert(sizeof(DDESTRUCT) == 12, "DDESTRUCT is 12 bytes");
#endif

/* Sends WM_DDE_INITIATE (mp1 hwndClient, mp2 a DDEINIT) to every top-level
 * window, every object window and every frame's client but hwndClient,
 * one after the other. Each receiver gets a DDEINIT of its own that it may
 * free with DosFreeMem; the layer frees those left. A NULL name is sent as
 * "" (any). pcc NULL: a zeroed context of 24 bytes. FALSE when hwndClient
 * is no window or no block could be made. */
ARVOS_API BOOL32 WinDdeInitiate(HWND hwndClient, PCSZ pszAppName, PCSZ pszTopicName,
                                const CONVCONTEXT *pcc);
/* Sends WM_DDE_INITIATEACK (mp1 hwndServer, mp2 a DDEINIT the receiver may
 * free) to hwndClient at once; its answer. */
ARVOS_API MRESULT WinDdeRespond(HWND hwndClient, HWND hwndServer, PCSZ pszAppName,
                                PCSZ pszTopicName, const CONVCONTEXT *pcc);
/* Posts a WM_DDE_ message (mp1 hwndFrom, mp2 the block) to hwndTo. The block
 * (a giveable or private memory object, or NULL) passes to the receiver,
 * who frees it; a refused post frees it here. flOptions is not used. */
ARVOS_API BOOL32 WinDdePostMsg(HWND hwndTo, HWND hwndFrom, ULONG wm, PDDESTRUCT pddest,
                               ULONG flOptions);

/* The item name and the data of a block (the layer's own helpers); NULL when
 * an offset lies outside cbData. */
ARVOS_API PSZ GxDdeItemName(PDDESTRUCT pddes);
ARVOS_API PVOID GxDdeData(PDDESTRUCT pddes);

ARVOS_END_DECLS
