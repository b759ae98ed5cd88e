/* Inside the dialog library: printing's dialogs and printer access, shared
 * by the print dialogs, the preview and the tests. */
#pragma once
#include "dialogs/internal.h"
#include "dialogs/printrec.h"

KRES_API MRESULT KRESPrintDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_INTERNAL MRESULT PrintOptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_INTERNAL MRESULT PrintLayoutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_INTERNAL MRESULT PrintPreviewDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

KRES_INTERNAL void QueryDefaultQueue(PrintOptions *o);
KRES_INTERNAL uint32_t FillQueueList(HWND dlg, uint16_t id, PrintOptions *o);
KRES_INTERNAL void QueueNameFromList(HWND dlg, uint16_t id, PrintOptions *o);
KRES_INTERNAL void FillPortList(HWND dlg, uint16_t id, int32_t index);
KRES_INTERNAL PRQINFO3 *QueryQueueInfo(const char *name);
KRES_INTERNAL DRIVDATA *QueryDriverData(HAB hab, const char *queue, uint32_t ask, DRIVDATA *data);
KRES_INTERNAL HDC OpenPrinterInfoDC(HAB hab, PrintOptions *o, DRIVDATA *data, LONG kind);
KRES_INTERNAL uint32_t QueryCurrentForm(HDC dc, int32_t *page, int32_t *printable);
KRES_INTERNAL uint32_t PreparePrintJob(HAB hab, PrintJob *job);
KRES_INTERNAL void FreePageList(PrintJob *job);

/* The options as the dialog starts with them: defaults, then the profile's
 * value over them, texts ended inside their fields, empty S1/S2 filled. */
KRES_INTERNAL void kres_defaultPrintOptions(PrintOptions *o);
KRES_INTERNAL void kres_readPrintOptions(HINI profile, PrintOptions *o);
/* A margin in twips as the layout dialog shows it, and read back. */
KRES_INTERNAL void kres_marginText(int16_t twips, uint32_t millimetres, char *out, uint32_t size);
KRES_INTERNAL int16_t kres_readMargin(const char *text, uint32_t millimetres, int16_t previous);
KRES_INTERNAL void kres_printDialog(uint32_t flags, KResStruct *k);
