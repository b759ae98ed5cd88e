/* EditInstance: the engine's per-edit-window record, 20,492 bytes.
 * It is assembled from regions, in record order; each region is a struct
 * owned by the folder that owns its fields (inst_regions.h of store, interp,
 * editing and display). Default member initialisers are the static template:
 * a new instance is a copy of `EditInstance{}`. The tail pads the record to
 * its fixed size, so a region may grow without changing the record's size. */
#pragma once
#include <stdint.h>
#include "engine/store/inst_regions.h"
#include "engine/interp/inst_regions.h"
#include "engine/editing/inst_regions.h"
#include "engine/display/inst_regions.h"

struct EditInstanceRegions {
  InstSettings settings;          /* interp */
  FindState findState;            /* store */
  InstMark mark;                  /* store, editing */
  InstOptions options;            /* interp */
  InstStores stores;              /* display: menu and accelerator stores */
  InstHandles handles;            /* store */
  InstSearchRepaint searchRepaint;/* editing (locate/change) and display (repaint range) */
  InstOutput output;              /* store: output buffer, text-block chain */
  InstCurLine curline;            /* editing */
  InstFileTexts fileTexts;        /* display: top and bottom texts */
  InstFonts fonts;                /* display */
  InstLineTable lineTable;        /* store */
  InstWindowSide window;          /* display */
  InstDisplayRegs displayRegs;    /* display */
  InstStatus status;              /* display */
  InstInterp interp;              /* interp */
  InstDirsDbcs dirs;              /* editing */
  InstWindowBuffers windowBuffers;/* display */
  InstWindowIds windowIds;        /* display */
  InstRegex regex;                /* editing */
  InstAttached attached;          /* display */
};

enum { EDIT_INSTANCE_SIZE = 20492 };
static_assert(sizeof(EditInstanceRegions) <= EDIT_INSTANCE_SIZE,
              "the regions must fit the fixed instance size");

struct EditInstance : EditInstanceRegions {
  uint8_t tail[EDIT_INSTANCE_SIZE - sizeof(EditInstanceRegions)] = {};
};
static_assert(sizeof(EditInstance) == EDIT_INSTANCE_SIZE, "EditInstance is 20,492 bytes");

/* The template a new instance is copied from (its none-markers set). */
extern const EditInstance g_editInstanceTemplate;
