/* zyp's mouse words. */
#include "host/script_words.h"

int script_mouseWords(const std::vector<std::string> &, std::string &, bool &) { return -1; }
