/* Internal state of the GX window core: windows, classes, queues, timers,
 * focus and input state, all behind one process-wide lock (State::m).
 * Invariants:
 *  - a window procedure is never called with the lock held, and only on the
 *    thread that owns the window's queue;
 *  - the desktop and object roots are HWND_DESKTOP and HWND_OBJECT
 *    themselves, so a parent compares equal to them;
 *  - a window handle is (generation << 16 | slot) | 0x80000000, and a freed
 *    slot goes to the back of a long free list, so a handle value comes back
 *    only after very many windows;
 *  - every waiting thread waits on its queue's condition variable under the
 *    lock, so one notify reaches it whatever it waits for (a send, a post, a
 *    reply, a timer, a semaphore it answers on).
 * Other parts of the layer reach windows only through gx_win.h. */
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "../gpi/raster.h"
#include "gx_ids.h"
#include "gx_win.h"

namespace gx {

/* Window-core private messages (never reach a window procedure). */
constexpr ULONG GXM_DESTROY = 0x01FF;   /* destroy on the owner's thread */

struct Queue;

/* A send waiting to be answered on the receiver's thread. */
struct SendRec {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  MRESULT result = 0;
  bool done = false;
  Queue *sender = nullptr;            /* null when the sender has no queue */
  std::condition_variable *cv = nullptr;  /* the sender's own wait when it has no queue */
  TID fromTid = 0;
};

struct Timer {
  HWND hwnd;
  ULONG id;
  ULONG period;
  uint64_t due;   /* GX clock; a tick is pending once the clock reaches it */
};

struct Queue {
  HMQ h = 0;
  ULONG id = 0;           /* key for semaphore watchers */
  TID tid = 0;
  HAB hab = 0;
  size_t cap = GX_DEFAULT_QUEUE_SIZE;
  std::deque<QMSG> posted;
  std::deque<SendRec *> sends;
  std::vector<Timer> timers;
  std::vector<HWND> dirty;   /* windows that may have an update region, oldest first */
  POINTL takenPos = {0, 0};  /* pointer when the last message was taken (WinQueryMsgPos) */
  std::condition_variable cv;
  bool dead = false;
};

struct Class {
  std::string name;
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cb = 0;
  bool system = false;
};

struct Window {
  HWND h = 0;
  std::string cls;
  ULONG clsStyle = 0;
  PFNWP proc = nullptr;
  HWND parent = 0, owner = 0;
  std::vector<HWND> children;   /* z-order: front() is the top */
  ULONG id = 0;
  std::string text;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  ULONG style = 0;
  std::vector<uint8_t> words;
  USHORT restore[4] = {0, 0, 0, 0};
  Queue *q = nullptr;           /* null for the desktop and object roots */
  TID tid = 0;
  arvos_gpi::Region update;
  PVOID aux[GXAUX_SLOTS] = {};
  bool destroying = false;
  bool root = false;
};

struct MousePress {
  ULONG button = 0;
  uint64_t time = 0;
  LONG x = 0, y = 0;
  bool wasDouble = false;
};

struct State {
  std::mutex m;
  std::vector<Window *> slots;
  std::vector<uint16_t> gens;
  std::deque<uint16_t> freeSlots;
  std::map<std::string, Class> classes;
  std::unordered_map<TID, Queue *> queues;   /* by thread */
  std::unordered_map<HMQ, Queue *> queueByHandle;
  std::unordered_map<ULONG, Queue *> queueById;
  ULONG nextQueueId = 1;
  std::unordered_map<HAB, ULONG> lastError;
  HWND desktop = HWND_DESKTOP, object = HWND_OBJECT;   /* the roots' handles are the pseudo ones */
  Window *desktopW = nullptr, *objectW = nullptr;
  HWND focus = 0, active = 0, capture = 0;
  uint8_t keyDown[VK_MAX] = {};
  uint8_t keyToggled[VK_MAX] = {};
  POINTL pointer = {0, 0};
  MousePress lastPress;
  LONG sysValues[SV_CSYSVALUES + 1] = {};
  bool manualClock = false;
  uint64_t manualNow = 0;
  ULONG failPosts = 0;
  std::vector<GXWINDOWHOOK> hooks;
  Queue *dragQueue = nullptr;   /* while a drag runs: the queue all mouse input goes to */
};

/* The one state of the process (never destroyed). Creates the desktop and
 * object roots on first use. */
State &st();

/* ---- helpers; "L" means: call with st().m held ---- */
bool queueReferencedL(Queue *q);   /* some window still has q as its queue */
Window *winL(HWND h);              /* resolves HWND_DESKTOP/HWND_OBJECT; null if invalid */
Queue *myQueueL();                 /* the calling thread's queue or null */
void setErrorL(ULONG err);         /* on the calling thread's anchor block */
void setError(ULONG err);
HAB habOf(TID tid);
uint64_t nowL();
ULONG clockMs();
void notifyAllQueuesL();
bool isAncestorL(HWND anc, HWND h);   /* anc == h or anc above h */
HWND topLevelL(HWND h);               /* the ancestor whose parent is a root */
void invalidateL(Window *w, const arvos_gpi::Rect *r, bool children);
bool visibleL(Window *w);
void dropWindowMessagesL(HWND h);
bool postL(Window *w, HWND hwnd, Queue *q, ULONG msg, MPARAM mp1, MPARAM mp2);
void traceRecord(ULONG kind, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, TID from, TID to);
bool traceOn();

/* A drag on the calling thread begins (the driver's mouse input is then
 * posted to its queue) or ends. */
void setDragQueue(bool on);

/* Calls a window procedure on this thread with the depth guard; the lock is
 * released while the procedure runs and held again on return. */
MRESULT callProc(std::unique_lock<std::mutex> &lk, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2,
                 bool traceSend, TID from);
/* Answers one waiting send of q; false when none waits. */
bool serveOneSend(std::unique_lock<std::mutex> &lk, Queue *q);
/* WinSendMsg with the lock held on entry and exit. */
MRESULT sendL(std::unique_lock<std::mutex> &lk, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
void runHooks(std::unique_lock<std::mutex> &lk, HWND h, ULONG event, ULONG a, ULONG b);
/* Destroys a window owned by the calling thread. */
void destroyOnThreadL(std::unique_lock<std::mutex> &lk, HWND h);

}  // namespace gx
