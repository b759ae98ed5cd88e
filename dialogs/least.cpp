/* Least forms of the parts built later: a shown message is written to
 * stderr until the Messages dialog lands. */
#include <stdio.h>

#include "dialogs/internal.h"

extern "C" void ShowMessagesDialog(char *text, KResStruct *k) {
  (void)k;
  fprintf(stderr, "%s\n", text ? text : "");
  if (text) FreeMem(text);
}
