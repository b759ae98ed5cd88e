/* GX printing: the spooler's queues, printer information and metafile
 * device contexts, a device's forms, job properties, metafiles played under
 * a view transform. Headless: nothing reaches paper. Queues are the CUPS
 * destinations, or the entries of $ARVOS_PRINTERS ("NAME|DESCRIPTION|WxH"
 * separated by ';', the form W x H mm); docs/gx-print.md. Records are pinned
 * by the checks at the end (32-bit build). */
#pragma once
#include "arvos_types.h"
#include "gx_gpi.h"

ARVOS_BEGIN_DECLS

typedef ULONG HMF;   /* metafile */

/* Driver data of a queue: the device's block the printer driver reads. */
typedef struct DRIVDATA {
  LONG size;          /* of the whole block */
  LONG version;
  CHAR device[32];    /* the device name, NUL-ended */
  LONG formWidth;     /* mm */
  LONG formHeight;    /* mm */
} DRIVDATA;

/* Level 3 of a queue: the strings and the driver data lie in the same
 * buffer, after the records. */
typedef struct PRQINFO3 {
  PSZ name;
  PSZ description;
  PSZ driverName;     /* "DRIVER.DEVICE" */
  PSZ processor;      /* queue processor */
  PSZ processorParams;
  DRIVDATA *driverData;
} PRQINFO3;

/* Both return NO_ERROR, ERROR_MORE_DATA (the buffer too small: nothing is
 * written, *needed is the size of all), ERROR_INVALID_LEVEL (not 3) or
 * ERROR_INVALID_PARAMETER; SplQueryQueue also 2 (no such queue). computer
 * NULL or empty: this machine. */
ARVOS_API APIRET SplEnumQueue(PCSZ computer, ULONG level, PVOID buffer, ULONG size,
                              ULONG *returned, ULONG *total, ULONG *needed, PVOID reserved);
ARVOS_API APIRET SplQueryQueue(PCSZ computer, PCSZ queue, ULONG level, PVOID buffer, ULONG size,
                               ULONG *needed);

/* Device context kinds of printing. */
#define OD_QUEUED 2
#define OD_DIRECT 5
#define OD_PRINTINFO 6
#define OD_METAFILE 7

/* The open data of a printer context: nine fields (count 9). */
typedef struct DEVOPENSTRUC {
  PSZ logAddress;     /* the queue name */
  PSZ driverName;
  DRIVDATA *driverData;
  PSZ dataType;
  PSZ comment;
  PSZ processor;
  PSZ processorParams;
  PSZ spoolerParams;
  PSZ networkParams;
} DEVOPENSTRUC;

/* One form of a device; sizes and clip limits in whole millimetres. */
#define HCAPS_CURRENT 0x0001
typedef struct HCINFO {
  CHAR name[32];
  LONG cx;
  LONG cy;
  LONG xLeftClip;
  LONG yBottomClip;
  LONG xRightClip;
  LONG yTopClip;
  LONG xPels;
  LONG yPels;
  LONG attributes;    /* HCAPS_CURRENT on the current form */
} HCINFO;

/* count 0: the number of forms; else up to count forms from index start
 * and the number written. GPI_ALTERROR on a context without forms. */
ARVOS_API LONG DevQueryHardcaps(HDC hdc, LONG start, LONG count, HCINFO *forms);
/* Job properties: headless, the data comes back unchanged. With no data
 * out: the size the device needs. DEV_OK, or DEV_ERROR for a driver or
 * device not known. */
#define DEV_ERROR 0
#define DEV_OK 1
#define DPDM_POSTJOBPROP 0
ARVOS_API LONG DevPostDeviceModes(HAB hab, DRIVDATA *data, PCSZ driver, PCSZ device, PCSZ queue,
                                  ULONG options);

/* Metafiles: a presentation space on an OD_METAFILE context records what is
 * drawn (boxes, lines, filled rectangles, text) in its own units;
 * DevCloseDC of that context returns the metafile's handle. Playing draws it through
 * the target's default view matrix. */
ARVOS_API LONG GpiPlayMetaFile(HPS hps, HMF hmf, LONG count, const LONG *options, LONG *segs,
                               LONG descLength, PSZ desc);
ARVOS_API BOOL32 GpiDeleteMetaFile(HMF hmf);
ARVOS_API LONG arvos_metafileOps(HMF hmf);   /* recorded operations; -1 not a metafile */

/* 3 x 3 transform: x' = x M11 + y M21 + M31, y' = x M12 + y M22 + M32
 * (M11, M12, M21, M22 16.16 fixed point). */
typedef struct MATRIXLF {
  FIXED fxM11;
  FIXED fxM12;
  LONG lM13;
  FIXED fxM21;
  FIXED fxM22;
  LONG lM23;
  LONG lM31;
  LONG lM32;
  LONG lM33;
} MATRIXLF;
#define TRANSFORM_REPLACE 0
ARVOS_API BOOL32 GpiSetDefaultViewMatrix(HPS hps, LONG count, const MATRIXLF *matrix,
                                         LONG options);
ARVOS_API BOOL32 GpiQueryDefaultViewMatrix(HPS hps, LONG count, MATRIXLF *matrix);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(DRIVDATA) == 48 && sizeof(PRQINFO3) == 24, "spooler records");
static_assert(sizeof(DEVOPENSTRUC) == 36 && sizeof(HCINFO) == 68, "device records");
static_assert(sizeof(MATRIXLF) == 36, "transform");
#endif
