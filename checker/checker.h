/* VOSKAR9, the executable checker: the whole interface of its layer. The
 * program (main.cpp) and the tests see only this header. One run state per
 * process holds the switches, the run-wide lists and the output streams;
 * the driver, loader, scanner, debug reader and hand-off all work on it.
 * Failures are return codes; nothing here throws. */
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "arvos_types.h"
#include "checker/guarded.h"

namespace vk {

/* ---- run state -------------------------------------------------------- */

struct ProblemCall {
  std::string file;     /* source file name */
  std::string dir;      /* directory recorded for it */
  bool hasFile = false, hasDir = false;
  uint32_t line = 0;
  uint16_t kind = 0;    /* 1 16-bit fixup, 2 IOPL, 3 DosLoadModule, 4 DosQueryProcAddr */
};

/* Names compare exactly (case-sensitive, whole string). */
struct NameList {
  std::vector<std::string> names;
  void append(const std::string &n) { names.push_back(n); }
  bool find(const std::string &n) const;
  void remove(const std::string &n);  /* the first node holding it */
  void clear() { names.clear(); }
};

struct DebugFile;
struct DllListEntry;

struct RunState {
  uint16_t optEditor = 0, optFullPath = 0, optBanner = 0, optVerbose = 0;
  bool bannerShown = false;
  NameList checkedModules, moduleQueue;
  /* Checked modules that had a problem or could not be examined, and the
   * non-system libraries each checked module imports: a module skipped as
   * already checked still counts against the file that reaches it. */
  std::set<std::string> troubledModules;
  std::map<std::string, std::vector<std::string>> importsOf;
  std::vector<ProblemCall> problemList;
  std::vector<std::unique_ptr<DllListEntry>> dllList;
  std::string libpathCache;
  bool haveLibpath = false;
  int failures = 0;        /* modules that could not be examined */
  int fatalStatus = -1;    /* >= 0: the run must end with this status */
  FILE *out = stdout, *err = stderr;
  std::vector<std::unique_ptr<DebugFile>> debugFiles;
  uint32_t nextGlobalModule = 1;
};

RunState &rs();          /* the process's run state */
void resetRunState();    /* fresh state (tests run several checks per process) */

void outf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void errf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- driver ----------------------------------------------------------- */

/* Parses the command line; on a usage error prints the usage and gives
 * status 1 through `status` (the file list is then meaningless). */
std::vector<std::string> parseCommandLine(int argc, char **argv, int *status);
bool parseSwitches(const char *text);  /* false: invalid option (reported) */
void printUsage();
void printBanner();
void reportError(int number, ...);
/* Text of a message of "voskar9.msg" without its 9-character id; empty
 * with fatalStatus set when the lookup failed. */
std::string getMessageText(int number);
/* The whole run: parse, check, hand off. Gives the exit status. */
int runChecker(int argc, char **argv);

void addProblemCall(const char *file, const char *dir, uint32_t line, uint16_t kind);

/* ---- file access (buffered window over the current file) ------------- */

enum ExeError : uint16_t {
  EXE_OK = 0, EXE_NOT_OPEN = 1, EXE_OPEN = 2, EXE_READ = 3, EXE_PARAM = 4,
  EXE_ALLOC = 5, EXE_NOT_EXE = 6, EXE_NO_SIG = 7, EXE_BAD_SIG = 8,
  EXE_NO_DEBUG = 9, EXE_NOT_FOUND = 10,
};

constexpr uint32_t kWindow = 32768;
constexpr uint32_t kCarry = 128;

struct BufferedFile {
  uint8_t buffer[kWindow + kCarry];
  uint32_t windowStart = 0, windowEnd = 0, position = 0, fileSize = 0;
  uint32_t filePointer = 0;   /* where the system's file pointer stands */
  HFILE handle = 0;
  uint16_t lastRc = 0;
  uint32_t seeks = 0, refills = 0;  /* observed by tests */
};
static_assert(sizeof(((BufferedFile *)0)->buffer) == 32896, "32 KB window plus 128 carried bytes");

BufferedFile *bufferedOpen(const char *name, char mode);
BufferedFile *currentBufferedFile();
void bufferedSetPosition(BufferedFile *f, uint32_t offset);
const uint8_t *bufferedGetPointer(BufferedFile *f, uint32_t offset, uint32_t length);
uint16_t bufferedRead(BufferedFile *f, void *dest, uint32_t length);
uint16_t bufferedClose(BufferedFile *f);

struct ExeHeaders {
  HFILE handle = 0;
  uint8_t mz[64] = {};
  char signature[2] = {};
  uint8_t lx[196] = {};
  uint32_t lxValid = 0;       /* bytes of the LX header copy that the file held */
  uint8_t debugHeader[8] = {};
  bool haveDebugHeader = false;
  uint32_t newHeader() const;
};

uint16_t exeOpen(ExeHeaders &h, const char *path);
/* 0 when all `length` bytes were read, EXE_NOT_OPEN without a handle,
 * EXE_READ when the bytes are not all in the file (destination zeroed). */
uint16_t exeRead(HFILE handle, uint32_t offset, void *dest, uint32_t length);
uint16_t exeReadHeaders(ExeHeaders &h);
uint16_t exeReadObjectTable(ExeHeaders &h, void *dest, uint32_t destSize);
uint16_t exeGetDebugHeader(ExeHeaders &h, uint8_t dest[8]);
void exeClose(ExeHeaders &h);
void printExeError(uint16_t code);
uint32_t exeFileSize();      /* size of the current buffered file */

/* LX header fields (offsets into the 196-byte copy). */
namespace lxh {
enum : uint32_t {
  SIG = 0x00, MODFLAGS = 0x10, EIP = 0x1C, PAGESIZE = 0x28, PAGESHIFT = 0x2C,
  FIXUPSIZE = 0x30, OBJTAB = 0x40, OBJCNT = 0x44, OBJPAGE = 0x48, ENTTAB = 0x5C,
  DIRTAB = 0x60, FPAGETAB = 0x68, FRECTAB = 0x6C, IMPMOD = 0x70, IMPMODCNT = 0x74,
  IMPPROC = 0x78, AUTODS = 0x94, DEBUGINFO = 0x98, DEBUGLEN = 0x9C, SIZE = 196,
};
}
constexpr uint32_t kObjEntry = 24;
constexpr uint32_t kNeHeader = 64;
constexpr uint32_t kMaxPages = 1000;

/* ---- loader ------------------------------------------------------------ */

struct DllListEntry {
  std::string name, fullPath;
  char sig[2] = {};
  uint8_t header[196] = {};
  GBuf entryTable;
  GBuf objectTable;
  uint32_t numObjects = 0;
  GBuf pageTable;
  std::vector<std::string> importNames;
  GBuf importProcs;
  DebugFile *debug = nullptr;
  uint32_t numPages = 0;       /* fixup pages */
  std::vector<GBuf> fixupBlocks;
  bool system = false;
  bool damaged = false;        /* a table did not fit the file */
  /* Entries by ordinal (index 0 unused), made on the first call-gate test:
   * {kind, object, offset of the entry's bytes in entryTable}. */
  struct EntryRef { uint8_t kind; uint16_t object; uint32_t at; };
  std::vector<EntryRef> byOrdinal;
  bool indexed = false;
  bool indexCut = false;       /* the index stops at kMaxIndexed; later ordinals are in `tail` */
  /* The bundles past a cut index, in table order (unused ones left out):
   * the first ordinal, the number of whole entries, kind, object and the
   * offset of the first entry's bytes. Found by binary search, so a huge
   * damaged table costs one walk, not one per call into it. */
  struct Bundle { uint64_t first; uint32_t count; uint8_t kind; uint16_t object; uint32_t at; };
  std::vector<Bundle> tail;
  bool isLX() const { return (sig[0] == 'L' && (sig[1] == 'X' || sig[1] == 'E')); }
  uint32_t hdr32(uint32_t off) const;
};

void loadModule(const std::string &name, bool isSystem);
DllListEntry *findModule(const std::string &name);
void removeModule(const std::string &name);
bool searchLibpath(const char *name, char result[256]);
int validateDebugInfo(HFILE handle, uint32_t debugOffset);
/* 0 and the full path, or the code to print (already mapped to the table). */
APIRET searchEnv(const char *var, const char *name, char result[256]);

/* ---- scanner ----------------------------------------------------------- */

int checkModule(const std::string &name, int *exeFound, int *noProblems);
bool isSystemLibrary(const std::string &name);
int isCallGateEntry(uint32_t ordinal, const std::string &module, int depth);
int followForwarder(uint32_t ordinal, const std::string &module, int depth);
int warnDynamicLoading(uint32_t ordinal, const std::string &module, const std::string &caller);
void copyLengthPrefixedName(const uint8_t *src, size_t avail, char buffer[256]);
constexpr int kMaxForwarderDepth = 1024;
/* Ordinals an entry index holds at most (8 MB); a damaged table can number
 * far more with its unused bundles. */
constexpr uint32_t kMaxIndexed = 1u << 20;

/* ---- editor hand-off --------------------------------------------------- */

struct HandoffOps;   /* handoff.h: the system calls, replaceable in tests */
std::string buildEditorCommand();
void launchEditor();

}  // namespace vk
