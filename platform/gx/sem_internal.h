/* Event semaphores inside the layer: the record behind an HEV, shared by
 * the Dos calls (thread.cpp) and the message-answering wait of the window
 * core, which registers a watcher so that a post also wakes its queue.
 * Lock order: the window core's lock may be held when a semaphore's own
 * mutex is taken, never the other way round; watchers are called with no
 * semaphore mutex held. */
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "arvos_thread.h"

namespace arvos_sem {

struct Sem {
  std::mutex m;
  std::condition_variable cv;
  bool posted = false;
  ULONG posts = 0;
  int waiters = 0;                 /* threads inside a wait (close is refused meanwhile) */
  std::vector<ULONG> watchers;     /* queue ids of message-answering waiters */
};

/* The semaphore of a handle, or null when it is not open. */
std::shared_ptr<Sem> find(HEV hev);

/* Called (without any semaphore mutex held) for each watcher after a post. */
using WatchFn = void (*)(ULONG queueId);
void setWatchNotifier(WatchFn fn);

}  // namespace arvos_sem
