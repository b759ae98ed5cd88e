/* The print dialog's records: its creation record, the user's print
 * options (kept whole in the profile), the job it hands to the macros by
 * address, and the page nodes of a preview. The host includes this header
 * for the layouts only. */
#pragma once
#include <stddef.h>
#include <stdint.h>

struct PrintDlgParams {
  uint32_t size;          /* 20 */
  uint32_t profile;
  uint32_t helpWindow;    /* receives KRM_HELP: the object window */
  uint32_t editWindow;    /* receives the commands */
  uint32_t flags;         /* PDP_MARKED */
};
enum : uint32_t { PDP_MARKED = 0x01 };

struct PrintOptions {
  char queue[128];
  int32_t port;           /* 0 LPT1 .. 5 LPT6 */
  uint32_t flags;         /* PO_ */
  int32_t spacing;        /* index into the line-spacing list, -1 none */
  int16_t margin[4];      /* left, right, top, bottom; twips */
  uint16_t header[2];     /* centre, right/outside */
  uint16_t footer[2];
  uint8_t zero[8];
  char s1[40];
  char s2[40];
};
enum : uint32_t {
  PO_RAW = 0x01, PO_JOBPROPS = 0x02, PO_WYSIWYG = 0x04, PO_COLOR = 0x08, PO_WRAP = 0x10,
  PO_MM = 0x20, PO_DUPLEX = 0x40, PO_SAVE = 0x80
};

struct PageNode {
  uint16_t firstLine;
  uint16_t firstColumn;
  uint16_t lastLine;
  uint16_t zero;
  uint32_t print;         /* 1: print this page */
  uint32_t metafile;
  PageNode *next;
};

struct PrintJob {
  uint16_t size;          /* 88 */
  uint16_t zero;
  uint32_t answerWindow;  /* the print dialog, or the preview while it previews */
  uint32_t editWindow;
  uint32_t objectWindow;
  PrintOptions *options;
  uint32_t marked;
  uint32_t preview;
  void *driverData;
  int32_t page[4];        /* twips: 0, 0, width, height */
  int32_t printable[4];   /* left, bottom, right, top */
  int32_t text[4];
  PageNode *pages;
  uint32_t running;
};

enum : uint32_t { PJ_PROGRESS = 100, PJ_DONE = 101, PJ_FAILED = 102 };

static_assert(sizeof(PrintDlgParams) == 20, "PrintDlgParams is 20 bytes");
static_assert(sizeof(PrintOptions) == 244 && offsetof(PrintOptions, port) == 128 &&
                  offsetof(PrintOptions, margin) == 140 && offsetof(PrintOptions, header) == 148 &&
                  offsetof(PrintOptions, s1) == 164 && offsetof(PrintOptions, s2) == 204,
              "PrintOptions is 244 bytes");
static_assert(sizeof(PageNode) == 20, "page nodes are 20 bytes");
static_assert(sizeof(PrintJob) == 88 && offsetof(PrintJob, answerWindow) == 4 &&
                  offsetof(PrintJob, driverData) == 28 && offsetof(PrintJob, page) == 32 &&
                  offsetof(PrintJob, printable) == 48 && offsetof(PrintJob, text) == 64 &&
                  offsetof(PrintJob, pages) == 80 && offsetof(PrintJob, running) == 84,
              "PrintJob is 88 bytes");
