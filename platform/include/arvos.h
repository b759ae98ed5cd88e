/* The whole Arvos control program as the libraries see it. Code outside
 * platform/ includes this (and gx.h for the window system), nothing finer. */
#pragma once
#include "arvos_types.h"
#include "arvos_mem.h"     /* memory objects, named shared and giveable memory */
#include "arvos_sys.h"     /* critical section, sleep, beep, date/time, ids, environment, 16:16 */
#include "arvos_module.h"  /* module loading and procedure lookup */
#include "arvos_file.h"    /* the Arvos file namespace and file handles */
#include "arvos_thread.h"  /* threads, event semaphores, atomics */
#include "arvos_proc.h"    /* message files, queues, sessions, child processes */
