/* DosGetMessage over the layer's text message files. A message file is
 *   ARVOSMSG <CMP>          first line that is not a comment; CMP = 3 letters
 *   <number> <text>         one message per line; "\n" in text is a line end
 *   # ...                   comment
 * The answer is "<CMP><nnnn>: " (9 characters) followed by the text with
 * %1..%9 replaced by the insertion strings. A name without a directory is
 * looked for in the current directory, then along DPATH, then beside the
 * running program. */
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include "arvos_file.h"
#include "arvos_proc.h"

namespace {

bool hasDirectory(const char *n) { return strpbrk(n, "\\/:") != nullptr; }

/* The Linux path of the message file, or "" when it cannot be found. */
std::string locate(const char *file) {
  char out[PATH_MAX];
  if (hasDirectory(file))
    return arvos_toLinuxPath(file, out, sizeof out) == NO_ERROR && access(out, R_OK) == 0 ? out : "";
  char found[CCHMAXPATH];
  if (DosSearchPath(SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT | SEARCH_IGNORE_NET_ERRS, "DPATH", file,
                    found, sizeof found) == NO_ERROR &&
      arvos_toLinuxPath(found, out, sizeof out) == NO_ERROR)
    return out;
  /* DPATH unset: still the current directory */
  if (DosSearchPath(SEARCH_CUR_DIRECTORY, "", file, found, sizeof found) == NO_ERROR &&
      arvos_toLinuxPath(found, out, sizeof out) == NO_ERROR)
    return out;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    char *slash = strrchr(self, '/');
    if (slash) {
      *slash = 0;
      char arvosDir[CCHMAXPATH];
      if (arvos_fromLinuxPath(self, arvosDir, sizeof arvosDir) == NO_ERROR &&
          DosSearchPath(0, arvosDir, file, found, sizeof found) == NO_ERROR &&
          arvos_toLinuxPath(found, out, sizeof out) == NO_ERROR)
        return out;
    }
  }
  return "";
}

}  // namespace

extern "C" ARVOS_API APIRET DosGetMessage(char **table, ULONG tableCount, char *buf, ULONG bufLen,
                                          ULONG number, const char *file, ULONG *msgLen) {
  if (msgLen) *msgLen = 0;
  if (!buf || !file || !msgLen || tableCount > 9 || (tableCount && !table))
    return ERROR_INVALID_PARAMETER;
  std::string path = locate(file);
  if (path.empty()) return ERROR_MR_UN_ACC_MSGF;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ERROR_MR_UN_ACC_MSGF;
  std::string line, component;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (component.empty()) {
      if (line.compare(0, 9, "ARVOSMSG ") != 0 || line.size() != 12) return ERROR_MR_INV_MSGF_FORMAT;
      component = line.substr(9, 3);
      continue;
    }
    size_t i = 0;
    ULONG n = 0;
    while (i < line.size() && isdigit((unsigned char)line[i]) && i < 9) n = n * 10 + (ULONG)(line[i++] - '0');
    if (i == 0 || i >= line.size() || line[i] != ' ') return ERROR_MR_INV_MSGF_FORMAT;
    if (n != number) continue;
    std::string text = line.substr(i + 1), outText;
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == 'n') { outText += '\n'; ++k; continue; }
      if (text[k] == '%' && k + 1 < text.size() && text[k + 1] >= '1' && text[k + 1] <= '9') {
        ULONG ix = (ULONG)(text[k + 1] - '1');
        if (ix < tableCount && table[ix]) { outText += table[ix]; ++k; continue; }
      }
      outText += text[k];
    }
    char id[16];
    snprintf(id, sizeof id, "%s%04lu: ", component.c_str(), (unsigned long)(number % 10000));
    std::string whole = std::string(id) + outText;
    ULONG len = (ULONG)whole.size();
    if (len > bufLen) {
      memcpy(buf, whole.data(), bufLen);
      *msgLen = bufLen;
      return ERROR_MR_MSG_TOO_LONG;
    }
    memcpy(buf, whole.data(), len);
    *msgLen = len;
    return NO_ERROR;
  }
  return component.empty() ? ERROR_MR_INV_MSGF_FORMAT : ERROR_MR_MID_NOT_FOUND;
}
