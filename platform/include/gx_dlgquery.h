/* Driver view of how dialogs ended: the last WinDismissDlg value of each
 * template (a dialog's window id is its template id), for tests and the
 * host's scripts. WinDismissDlg reports every dismissal here. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

/* Called by WinDismissDlg with the value the dialog ends with. */
ARVOS_API void GxDlgNoteDismissed(HWND hwndDlg, ULONG ulResult);
/* TRUE with the value the last dismissed dialog of template idTemplate
 * ended with; FALSE before one of that template ended. */
ARVOS_API BOOL32 GxDrvDialogResult(ULONG idTemplate, PULONG pulResult);

ARVOS_END_DECLS
