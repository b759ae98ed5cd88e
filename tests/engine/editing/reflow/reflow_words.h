// Helpers shared by the reflow tests.
#pragma once
#include <sstream>
#include <string>
#include <vector>

namespace reflowtest {

// The words of the lines, in order.
inline std::vector<std::string> words(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &s : lines) {
    std::istringstream is(s);
    for (std::string w; is >> w;) out.push_back(w);
  }
  return out;
}

}  // namespace reflowtest
