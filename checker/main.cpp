/* VOSKAR9: checks executable files and dynamic-link libraries for 16-bit
 * code and references to it. See docs/checker.md. */
#include <stdio.h>
#include "checker/checker.h"

int main(int argc, char **argv, char **envp) {
  (void)envp;
  setvbuf(stdout, nullptr, _IONBF, 0);
  return vk::runChecker(argc, argv);
}
