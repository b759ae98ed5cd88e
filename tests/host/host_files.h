// What the host's tests share: the test's own folder and whole files read
// and written there.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

struct ZypRun {
  int rc;
  std::string out, err;
};

/* zyp runs the script file PATH (relative to the test's folder) with ARGS
 * after it, the environment settings ENV ("NAME=VALUE ...", or an `env`
 * command line) and the test's own profiles folder; stdout and stderr go
 * to STEM-out.txt and STEM-err.txt. */
inline ZypRun runZypFile(const std::string &stem, const std::string &path,
                         const std::string &args = "", const std::string &env = "") {
  std::string dir = cwd();
  mkdir((dir + "/profiles").c_str(), 0700);
  std::string cmd = "cd '" + dir + "' && " + env + " ARVOS_PROFILES='" + dir +
                    "/profiles' timeout 120 '" + WOLQ_BIN_DIR + "/zyp' --script '" + path + "' " +
                    args + " >" + stem + "-out.txt 2>" + stem + "-err.txt";
  int st = system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, readFile(dir + "/" + stem + "-out.txt"),
          readFile(dir + "/" + stem + "-err.txt")};
}

/* The same for SCRIPT, written to STEM.zyp in the test's folder first. */
inline ZypRun runZyp(const std::string &stem, const std::string &script,
                     const std::string &args = "", const std::string &env = "") {
  writeFile(cwd() + "/" + stem + ".zyp", script);
  return runZypFile(stem, stem + ".zyp", args, env);
}
