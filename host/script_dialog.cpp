/* zyp's dialog words. */
#include "host/script_words.h"

int script_dialogWords(const std::vector<std::string> &, std::string &, bool &) { return -1; }

bool script_atEnd(std::string &) { return true; }
