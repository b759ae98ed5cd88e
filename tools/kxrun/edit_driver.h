/* kxrun --edit: an edit instance without an interpreter thread, driven by
 * lines of standard input (see README.md). */
#pragma once
#include <string>
#include <vector>

int kxrun_edit(const char *spec, const char *modulePath, std::vector<std::string> &shown);
