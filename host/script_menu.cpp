/* zyp's menu words. */
#include "host/script_words.h"

int script_menuWords(const std::vector<std::string> &, std::string &, bool &) { return -1; }
