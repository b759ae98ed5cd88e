/* External commands: a compiled macro module linked, run and unlinked; a
 * program started and waited for; a command for the command processor run
 * through COMSPEC with " /c ". */
#include <ctype.h>
#include <string.h>
#include <string>
#include "arvos.h"
#include "engine/editing/commands.h"
#include "engine/interp/interp.h"

namespace {

int g_outsideExternal = 0;

// The search stores the finder's fs.kind here as it comes, except that FIND_KIND_CMD becomes
// KIND_SHELL. The module, COM and EXE numbers must therefore agree with the finder's.
enum : uint16_t { KIND_NONE = 0, KIND_MODULE = 2, KIND_COM = 3, KIND_EXE = 4, KIND_SHELL = 6 };

/* The processor's line may hold this much before its two closing NULs. */
const size_t kShellLineMax = 255;

inline bool isSep(char c) { return c == '\\' || c == '/'; }

std::string text(const lstring *s) { return std::string(s->text, s->length); }

// Text beyond LSTR_MAX is cut without notice and no NUL is added, so readers must go by length.
void put(lstring *s, const std::string &t) {
  size_t n = t.size() > LSTR_MAX ? (size_t)LSTR_MAX : t.size();
  memcpy(s->text, t.data(), n);
  s->length = (uint16_t)n;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

/* Starts the program synchronously with the argument string
 * (name, NUL, arguments, NUL, NUL); its exit code, or the mapped failure. */
int16_t runProgram(const std::string &program, const std::string &args, int16_t *raise) {
  std::string block = program;
  block += '\0';
  block += args;
  block += '\0';
  block += '\0';
  RESULTCODES res = {0, 0};
  char failName[CCHMAXPATH] = {};
  APIRET r = DosExecPgm(failName, sizeof failName, EXEC_SYNC, block.data(), nullptr, &res,
                        program.c_str());
  // raise tells the two kinds of result apart: with 1 the number is a mapped start failure, with 0
  // it is the program's own exit code, which may happen to be the same number.
  if (r != NO_ERROR) {
    *raise = 1;
    return mapdoserror(r, -2);
  }
  *raise = 0;
  return (int16_t)res.codeResult;
}

}  // namespace

void cmd_allowOutsideExternal(int allow) { g_outsideExternal = allow ? 1 : 0; }
int cmd_outsideExternalAllowed() { return g_outsideExternal; }

// The word is stored inverted, so a zeroed state reads as 1. Any non-zero value that was set also
// reads back as 1.
int16_t cmd_externalSearchWord(EditInstance *inst) {
  return filecmd_state(inst)->externalOff ? 0 : 1;
}
void cmd_setExternalSearchWord(EditInstance *inst, int16_t value) {
  filecmd_state(inst)->externalOff = value ? 0 : 1;
}

// Settles on a kind first and then starts it. notRun stays 1 until a start is attempted, which
// lets cmd_shell tell an unknown command from one that failed or returned a code. The caller's
// textArg is changed: it loses its leading blanks.
int16_t runExternalCommand(EditInstance *inst, lstring *textArg, int16_t mode, int16_t *raise,
                           int16_t *notRun) {
  FindState &fs = inst->findState;
  fs.rejectedCount = 1;
  *raise = 1;
  *notRun = 1;
  /* Leading blanks go before anything is parsed. */
  std::string all = text(textArg);
  size_t lead = all.find_first_not_of(' ');
  all = lead == std::string::npos ? std::string() : all.substr(lead);
  // Written back so that the offsets parseargpos finds in textArg also fit the string all.
  put(textArg, all);
  int16_t b = 0, e, r;
  parseargpos(textArg, &b, &e, &r);
  std::string word = all.substr((size_t)b, (size_t)(e - b));
  std::string rest = all.substr((size_t)r);
  uint16_t kind = KIND_NONE;
  std::string found, command;

  // Redirection and pipes are the command processor's work, so such a line goes to it without a
  // file search and without regard to mode.
  if (rest.find_first_of("<>|") != std::string::npos) {
    kind = KIND_SHELL;
    command = all.substr(0, (size_t)e);
  } else {
    /* Directory part, name and extension. */
    size_t p = 0;
    // Skips a network or drive prefix before looking for the name. In c:\bin\a.exe, p goes to 2
    // and then 3, and nameStart ends at 7. A bare drive, as in c:a, also counts as a directory
    // part and so rules out the path searches.
    if (word.size() >= 2 && word[0] == '\\' && word[1] == '\\') p = 1;
    else if (word.size() >= 2 && word[1] == ':') p = 2;
    if (p < word.size() && isSep(word[p])) p++;
    size_t nameStart = p;
    for (size_t i = p; i < word.size(); i++)
      if (isSep(word[i])) nameStart = i + 1;
    bool hasDir = nameStart > 0;
    size_t dot = word.rfind('.');
    // A dot inside a directory name, as in c:\v1.2\tool, is not an extension.
    bool hasExt = dot != std::string::npos && dot >= nameStart;
    std::string ext = hasExt ? upper(word.substr(dot)) : std::string();
    uint16_t extKind = KIND_NONE, extFlags = FIND_EXT_PROGRAMS;
    if (ext == ".KX") extKind = KIND_MODULE, extFlags = FIND_EXT_KX;
    else if (ext == ".EXE") extKind = KIND_EXE, extFlags = FIND_EXT_EXE;
    else if (ext == ".CMD") extKind = KIND_SHELL, extFlags = FIND_EXT_CMD;
    else if (ext == ".COM") extKind = KIND_COM, extFlags = FIND_EXT_COM;
    bool explicitExt = extKind != KIND_NONE;
    // An extension that mode does not allow leaves accepted at 0, so none of the searches below
    // runs.
    uint16_t accepted = (uint16_t)(mode & extFlags);
    std::string base = explicitExt ? word.substr(0, dot) : word;
    std::string name = word.substr(nameStart);

    // A bare word that icsearch knows goes to the processor before any file is looked for, so it
    // wins over a program file of the same name.
    if (!hasDir && !hasExt && name.size() <= 10) {
      lstring w;
      put(&w, word);
      if (icsearch(&w)) {
        kind = KIND_SHELL;
        command = word;
      }
    }
    if (kind == KIND_NONE) {
      if (!explicitExt && all.size() + 4 > 1598) return -2;
      lstring cand;
      // Records a finder's result. The later searches run only while kind is KIND_NONE, so the
      // first hit wins: the name as given, then modules on the macro path, programs on PATH, and
      // modules in the home directory.
      auto hit = [&](const lstring &c) {
        found = text(&c);
        kind = fs.kind == FIND_KIND_CMD ? (uint16_t)KIND_SHELL : fs.kind;
      };
      if (accepted) {
        put(&cand, base);
        if (findfile_ext(&cand, FU_MAX_FULLNAME, accepted, &fs) == 0) hit(cand);
      }
      if (kind == KIND_NONE && !hasDir && (extKind == KIND_NONE || extKind == KIND_MODULE) &&
          (accepted & FIND_EXT_KX)) {
        const char *var = inst->window.macroPathName ? inst->window.macroPathName : "ZYPPATH";
        lstring nm;
        put(&nm, base);
        if (findfile_path(&cand, &nm, var, FIND_EXT_KX, FU_MAX_FULLNAME, &fs) == 0) hit(cand);
      }
      uint16_t programs = (uint16_t)(accepted & ~FIND_EXT_KX);
      if (kind == KIND_NONE && !hasDir && extKind != KIND_MODULE && programs) {
        lstring nm;
        put(&nm, base);
        if (findfile_path(&cand, &nm, "PATH", programs, FU_MAX_FULLNAME, &fs) == 0) hit(cand);
      }
      if (kind == KIND_NONE && !hasDir && (extKind == KIND_NONE || extKind == KIND_MODULE) &&
          (accepted & FIND_EXT_KX) && inst->window.homeDirLength) {
        /* The edit window's home directory last. */
        std::string home(inst->window.homeDir,
                         inst->window.homeDirLength > sizeof inst->window.homeDir
                             ? sizeof inst->window.homeDir
                             : inst->window.homeDirLength);
        if (!home.empty() && !isSep(home.back())) home += '\\';
        put(&cand, home + base);
        // The length is tested on the uncut strings, since put may have shortened cand.
        if (home.size() + base.size() <= FU_MAX_FULLNAME &&
            findfile_ext(&cand, FU_MAX_FULLNAME, FIND_EXT_KX, &fs) == 0)
          hit(cand);
      }
      if (kind == KIND_SHELL) {
        /* A found batch file: its name in double quotes, so that blanks and
         * & | < > in it stay part of the name. */
        if (found.find('"') != std::string::npos) kind = KIND_NONE;
        else command = "\"" + found + "\"";
      }
    }
  }

  switch (kind) {
    case KIND_MODULE: {
      *notRun = 0;
      // Once ctx_push has succeeded, each way out must call ctx_pop, the failed link included. A
      // failed push is returned without one.
      int16_t c = ctx_push(inst, 0);
      if (c != 0) {
        *raise = 1;
        return c;
      }
      lstring nm, arg;
      put(&nm, found);
      put(&arg, rest);
      int16_t idx = mod_link(inst, &nm, 1, 1, 1, &arg);
      if (idx < 0) {
        ctx_pop(inst);
        *raise = 1;
        return idx;
      }
      // The context is told which module to unlink before the module runs. The result is then 0,
      // whatever the module did.
      ctx_setUnlinkModule(inst, (uint8_t)idx);
      vm_runPending(inst);
      ctx_pop(inst);
      *raise = 0;
      return 0;
    }
    case KIND_COM:
    case KIND_EXE: {
      *notRun = 0;
      /* The arguments are never cut: the argument string is as long as they are. */
      return runProgram(found, rest, raise);
    }
    case KIND_SHELL: {
      std::string processor = comspecname();
      std::string line = " /c " + command + " " + rest;
      // The 1 is the NUL between name and arguments. A processor path of 18 characters leaves 236
      // for the line, of which " /c " and the joining blank take 5. A longer line is refused while
      // notRun is still 1, so cmd_shell reports it as unknown.
      if (processor.size() + 1 + line.size() > kShellLineMax) return -2;
      *notRun = 0;
      return runProgram(processor, line, raise);
    }
    default:
      // The count started at 1, so 2 or more means the finders turned down at least one module.
      return fs.rejectedCount >= 2 ? (int16_t)-290 : (int16_t)-2;
  }
}

int16_t cmd_shell(EditInstance *inst, const lstring *textIn, int16_t mode, int16_t *raise) {
  linestore_trim(inst);
  if (inst->interp.slots) vstore_compact(inst);
  *raise = 1;
  int16_t rc = 0;
  bool blank = true;
  for (uint16_t i = 0; i < textIn->length; i++)
    if (textIn->text[i] != ' ') blank = false;
  if (!blank) {
    if (mode == 0) {
      rc = -2;
    } else {
      /* The first module rejected for its version is named in the -290 message. */
      static thread_local lstring rejectedName;
      if (!inst->findState.rejectedName) inst->findState.rejectedName = &rejectedName;
      // Emptied before each run, so a name left by an earlier command cannot appear in this one's
      // message.
      inst->findState.rejectedName->length = 0;
      // Works on a copy, because runExternalCommand strips blanks in place.
      lstring t = *textIn;
      int16_t notRun = 1;
      rc = runExternalCommand(inst, &t, mode, raise, &notRun);
      if (rc == -290) {
        static thread_local lstring rejected;
        if (inst->findState.rejectedName && inst->findState.rejectedName->length) {
          // The instance keeps a pointer to this text after the return, hence the static buffer;
          // the next rejection on the same thread overwrites it.
          rejected = *inst->findState.rejectedName;
        } else if (makefilename(&rejected, textIn) != 0) {
          rejected.length = 0;
        }
        inst->interp.rejectedModule = &rejected;
      }
      // Tested before rc, so that a program which ran and returned -2 is not reported as unknown.
      if (!notRun) return rc;
      if (rc != -2) return rc;
    }
  }
  static thread_local lstring subject;
  // Blank text, mode 0 and commands not found all end here. The message needs the text after the
  // return, so it is copied to static storage that lasts until the next such failure on this
  // thread.
  subject = *textIn;
  inst->interp.messageObject = &subject;
  *raise = 1;
  return CMD_RC_UNKNOWN;
}
