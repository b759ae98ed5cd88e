// What the host's tests share: the test's own folder and whole files read
// and written there.
#pragma once
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string cwd() {
  char b[1024];
  return getcwd(b, sizeof b) ? b : ".";
}

inline std::string readFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}
