/* Editor hand-off: the problem locations of the run are gathered per source
 * file into one text, published in named shared memory, and the editor is
 * started in a child session with the argument that makes it fetch them;
 * the checker waits for the session's end on its termination queue. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "checker/checker.h"
#include "checker/handoff.h"

namespace vk {

const char kEditorProgram[] = "ZYP.EXE";
const char kEditorQueue[] = "\\QUEUES\\VOSKAR9.QUE";
const char kEditorShared[] = "\\SHAREMEM\\VOSKAR9.DAT";
const char kEditorArgument[] = "'voskar9_cmd'";

static const HandoffOps kSystemOps = {DosSearchPath,   DosCreateQueue, DosAllocSharedMem,
                                      DosStartSession, DosReadQueue,   DosStopSession};
static const HandoffOps *g_ops = &kSystemOps;

void setHandoffOps(const HandoffOps *ops) { g_ops = ops ? ops : &kSystemOps; }

/* Arvos names are case-insensitive; the base name is what follows the last
 * separator. */
static std::string baseName(const std::string &p) {
  size_t s = p.find_last_of("\\/:");
  return s == std::string::npos ? p : p.substr(s + 1);
}

static bool sameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i])) return false;
  return true;
}

struct Group {
  std::string path;
  std::vector<std::pair<uint32_t, uint16_t>> entries;
};

static bool locateSource(const ProblemCall &p, std::string &path) {
  char buf[256];
  const char *name = p.file.c_str();
  if (p.hasDir && !p.dir.empty()) {
    memset(buf, 0, sizeof buf);
    if (g_ops->searchPath(SEARCH_IGNORE_NET_ERRS, p.dir.c_str(), name, buf, sizeof buf) == NO_ERROR) {
      path = buf;
      return true;
    }
  }
  memset(buf, 0, sizeof buf);
  if (g_ops->searchPath(SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT | SEARCH_IGNORE_NET_ERRS,
                        "VOSKAR9PATH", name, buf, sizeof buf) == NO_ERROR) {
    path = buf;
    return true;
  }
  memset(buf, 0, sizeof buf);
  if (g_ops->searchPath(SEARCH_ENVIRONMENT | SEARCH_IGNORE_NET_ERRS, "DPATH", name, buf,
                        sizeof buf) == NO_ERROR) {
    path = buf;
    return true;
  }
  return false;
}

std::string buildEditorCommand() {
  std::vector<Group> groups;
  for (const ProblemCall &p : rs().problemList) {
    if (!p.hasFile || p.file.empty()) continue;
    Group *g = nullptr;
    for (Group &cand : groups)
      if (sameName(baseName(cand.path), baseName(p.file))) { g = &cand; break; }
    if (!g) {
      std::string path;
      if (!locateSource(p, path)) continue;
      groups.push_back(Group{path, {}});
      g = &groups.back();
    }
    g->entries.emplace_back(p.line, p.kind);
  }
  std::string text;
  for (const Group &g : groups) {
    /* The count says how many pairs follow: a line 0 ends the group's list. */
    size_t written = 0;
    while (written < g.entries.size() && g.entries[written].first != 0) ++written;
    text += g.path;
    text += ' ';
    text += std::to_string(written);
    for (size_t i = 0; i < written; ++i) {
      text += ' ';
      text += std::to_string(g.entries[i].first);
      text += ' ';
      text += std::to_string(g.entries[i].second);
    }
    text += " * ";
  }
  return text;
}

void launchEditor() {
  RunState &s = rs();
  if (s.problemList.empty()) return;
  char editor[256] = {};
  if (g_ops->searchPath(SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT | SEARCH_IGNORE_NET_ERRS, "PATH",
                        kEditorProgram, editor, sizeof editor) != NO_ERROR)
    return;
  HQUEUE queue = 0;
  APIRET rc = g_ops->createQueue(&queue, QUE_FIFO, kEditorQueue);
  if (rc != NO_ERROR) {
    outf("DosCreateQueue error: rc = %d\n", (int)rc);
    return;
  }
  std::string text = buildEditorCommand();
  PVOID shared = nullptr;
  rc = g_ops->allocShared(&shared, kEditorShared, (ULONG)text.size() + 1,
                          MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE);
  if (rc != NO_ERROR || !shared) {
    outf("DosAllocSharedMem error.\n");
    return;
  }
  memcpy(shared, text.c_str(), text.size() + 1);

  static char title[] = "Sample Program";
  static char argument[sizeof kEditorArgument];
  static char queueName[sizeof kEditorQueue];
  memcpy(argument, kEditorArgument, sizeof argument);
  memcpy(queueName, kEditorQueue, sizeof queueName);
  char objectBuffer[100] = {};
  STARTDATA sd;
  memset(&sd, 0, sizeof sd);
  sd.length = sizeof(STARTDATA);
  sd.related = SSF_RELATED_CHILD;
  sd.fgbg = SSF_FGBG_FORE;
  sd.traceOpt = 0;
  sd.pgmTitle = title;
  sd.pgmName = editor;
  sd.pgmInputs = argument;
  sd.termQ = queueName;
  sd.environment = nullptr;
  sd.inheritOpt = SSF_INHERTOPT_PARENT;
  sd.sessionType = SSF_TYPE_GX;
  sd.iconFile = nullptr;
  sd.pgmHandle = 0;
  sd.pgmControl = SSF_CONTROL_MAXIMIZE;
  sd.initXPos = 30;
  sd.initYPos = 40;
  sd.initXSize = 200;
  sd.initYSize = 140;
  sd.reserved = 0;
  sd.objectBuffer = objectBuffer;
  sd.objectBuffLen = sizeof objectBuffer;
  ULONG session = 0;
  PID pid = 0;
  rc = g_ops->startSession(&sd, &session, &pid);
  /* Started in the background is started: asking again would open a
   * second editor. */
  if (rc != NO_ERROR && rc != ERROR_SMG_START_IN_BACKGROUND) {
    outf("DosStartSession error: return code = %ld\n", (long)rc);
    return;
  }
  REQUESTDATA req;
  ULONG len = 0;
  PVOID data = nullptr;
  BYTE prio = 0;
  g_ops->readQueue(queue, &req, &len, &data, 0, DCWW_WAIT, &prio, 0);
  g_ops->stopSession(STOP_SESSION_ALL, session);
}

}  // namespace vk
