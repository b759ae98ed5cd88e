/* The text store's whole interface: other folders include this header, never
 * the finer ones below it. */
#pragma once
#include "engine/store/memory.h"     /* process memory blocks, block movers */
#include "engine/store/lstring.h"    /* counted strings, number texts */
#include "engine/store/log.h"        /* log, trace ring, consistency hooks */
#include "engine/store/heap.h"       /* movable-block heap */
#include "engine/store/linestore.h"  /* line table, text blocks, line records, bulk loader */
#include "engine/store/instance.h"   /* the EditInstance record */
#include "engine/store/fileutil.h"   /* file handles, full names, file searches */
#include "engine/store/registry.h"   /* files, views and windows by handle; the ring */
#include "engine/store/lineprim.h"   /* line primitives and column blocks */
#include "engine/store/modlookup.h"  /* procedures of other modules by name, 16:16 */
#include "engine/store/nls.h"        /* case tables, double-byte helpers */
#include "engine/store/curline.h"    /* current-line buffer, current file and view */
#include "engine/store/marks.h"      /* the mark */
#include "engine/store/fileio.h"     /* line splitter, loading, EDIT, saving, packing */
#include "engine/store/attrline.h"   /* attribute lines and tracked positions */
#include "engine/store/attrsearch.h" /* attribute searches, the search cache, attribute state */
#include "engine/store/undo.h"       /* undo store, line-level undo */
