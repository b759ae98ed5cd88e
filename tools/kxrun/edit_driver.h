/* kxrun --edit: an edit window without an interpreter thread, driven by
 * lines of standard input (see README.md). */
#pragma once

int kxrun_edit(const char *spec, const char *modulePath);
