/* Text blocks of every line store of the process, carved side by side out
 * of larger tiled memory objects (regions), so that a block costs no memory
 * object, no system call and no page beyond its own 30,728 bytes. Any
 * thread may take and give blocks. */
#pragma once
#include "engine/store/linestore.h"

/* A block with its link and bytes used cleared; NULL without memory (the
 * platform's injected allocation and commit failures count here as well). */
TextBlock *textblock_take();
/* Gives back every block of the chain from `first` on (NULL: none). */
void textblock_giveChain(TextBlock *first);
