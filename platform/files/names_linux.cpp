/* Deleting, moving and copying files, making and removing directories. As on
 * Arvos, a read-only file cannot be deleted, a move never replaces an
 * existing target and never crosses drives, and a copy goes through handles
 * so that it respects the sharing modes of other handles. */
/* 64-bit file offsets (the registry locks sit far beyond 2 GB) and times
 * (dates run to 2107). */
#define _FILE_OFFSET_BITS 64
// Both macros have to come before the first include, because glibc picks the width of off_t and
// time_t while its headers are read, and it accepts 64-bit times only together with 64-bit file
// offsets.
#define _TIME_BITS 64
#include "files_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arvos_files {
namespace {

/* Maps name and answers 2/3 when it does not exist. */
APIRET existing(const char *name, std::string &lp, ArvosName *parsed, struct stat &st) {
  if (!name) return ERROR_INVALID_PARAMETER;
  // Wildcards are refused before the lookup, since Linux would take * and ? as ordinary characters
  // of a file name.
  if (hasWildcards(name)) return ERROR_INVALID_NAME;
  bool parentMissing = false;
  APIRET rc = mapArvos(name, lp, parsed, &parentMissing);
  if (rc) return rc;
  // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
  // existing, and st describes the link and not what it points to.
  if (lstat(lp.c_str(), &st) != 0) {
    // mapArvos succeeds for missing names too, so absence shows up only here. A directory missing
    // in the middle of the name gives path not found; if only the last component is missing,
    // missingError decides by looking at the parent.
    if (errno == ENOENT) return parentMissing ? (APIRET)ERROR_PATH_NOT_FOUND : missingError(lp);
    return errnoToArvos(errno, ERROR_PATH_NOT_FOUND);
  }
  return NO_ERROR;
}

// Works as best effort: it returns nothing, and an attribute that can't be read or set is skipped,
// so a target file system without extended attributes doesn't make the copy fail.
void copyAttributes(const std::string &from, const std::string &to) {
  ssize_t sz = listxattr(from.c_str(), nullptr, 0);
  if (sz <= 0) return;
  std::string names((size_t)sz, '\0');
  // The first call only asked for the size. The list may change before this second call: if it
  // grew, the call fails and nothing is copied; if it shrank, the resize below cuts off the unused
  // tail.
  sz = listxattr(from.c_str(), names.data(), names.size());
  if (sz <= 0) return;
  names.resize((size_t)sz);
  for (size_t i = 0; i < names.size();) {
    std::string n = names.c_str() + i;
    // The list is a run of NUL-terminated names. For "user.a" followed by "user.bc", i goes 0, 7,
    // 15 and the loop ends at the list size of 15.
    i += n.size() + 1;
    // Only the user namespace is copied; the other namespaces belong to the system or need
    // privileges.
    if (n.compare(0, 5, "user.") != 0) continue;
    ssize_t vs = getxattr(from.c_str(), n.c_str(), nullptr, 0);
    if (vs < 0) continue;
    std::string v((size_t)vs, '\0');
    vs = getxattr(from.c_str(), n.c_str(), v.data(), v.size());
    if (vs >= 0) setxattr(to.c_str(), n.c_str(), v.data(), (size_t)vs, 0);
  }
}

}  // namespace
}  // namespace arvos_files

using namespace arvos_files;

extern "C" {

ARVOS_API APIRET DosDelete(const char *name) {
  std::string lp;
  struct stat st;
  APIRET rc = existing(name, lp, nullptr, st);
  if (rc) return rc;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Linux checks the directory's permissions on unlink, not those of the file, so the read-only
  // rule has to be enforced here: a regular file with no write bit for owner, group or others is
  // refused.
  if (S_ISREG(st.st_mode) && !(st.st_mode & 0222)) return ERROR_ACCESS_DENIED;
  if (unlink(lp.c_str()) != 0) return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  return NO_ERROR;
}

ARVOS_API APIRET DosMove(const char *oldName, const char *newName) {
  std::string from, to;
  ArvosName a, b;
  struct stat st;
  APIRET rc = existing(oldName, from, &a, st);
  if (rc) return rc;
  if (!newName) return ERROR_INVALID_PARAMETER;
  if (hasWildcards(newName)) return ERROR_INVALID_NAME;
  bool parentMissing = false;
  rc = mapArvos(newName, to, &b, &parentMissing);
  if (rc) return rc;
  // The drives are compared by letter, because two drives can have roots on one Linux file system,
  // where rename would succeed.
  if (a.drive != b.drive) return ERROR_NOT_SAME_DEVICE;
  if (parentMissing) return ERROR_PATH_NOT_FOUND;
  struct stat tst;
  // rename silently replaces an existing file, so the target is looked up first.
  if (lstat(to.c_str(), &tst) == 0) {
    /* Only a change of letter case may land on an existing name: itself. */
    bool same = tst.st_dev == st.st_dev && tst.st_ino == st.st_ino;
    if (!same) return ERROR_ACCESS_DENIED;
    /* The case-insensitive lookup found the old name: use the new spelling. */
    size_t slash = to.rfind('/');
    // Moving "a.txt" to "A.TXT" maps both names to "/data/a.txt". The part up to the last slash is
    // kept and the typed last component added, giving "/data/A.TXT"; without this, rename would
    // get the same path twice and change nothing.
    to = to.substr(0, slash + 1) + b.comps.back();
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    // ENOENT is caught first because errnoToArvos would turn it into file not found.
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosCopy(const char *source, const char *target, ULONG options) {
  if (options & ~(COPY_REPLACE | COPY_APPEND)) return ERROR_INVALID_PARAMETER;
  std::string from, to;
  struct stat st;
  APIRET rc = existing(source, from, nullptr, st);
  if (rc) return rc;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (!target) return ERROR_INVALID_PARAMETER;
  if (hasWildcards(target)) return ERROR_INVALID_NAME;
  bool parentMissing = false;
  rc = mapArvos(target, to, nullptr, &parentMissing);
  if (rc) return rc;
  if (parentMissing) return ERROR_PATH_NOT_FOUND;
  struct stat tst;
  bool targetExists = stat(to.c_str(), &tst) == 0;
  if (targetExists) {
    if (S_ISDIR(tst.st_mode)) return ERROR_ACCESS_DENIED;
    // Compares device and inode, so a second spelling or a hard link of the source is caught too,
    // before the replacing open below could touch it.
    if (tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) return ERROR_SHARING_VIOLATION;
    if (!(options & (COPY_REPLACE | COPY_APPEND))) return ERROR_ACCESS_DENIED;
  }
  HFILE in, out;
  ULONG action;
  // The source must exist already, as OPENF_NEW_FAIL rules out creating it, and OPENM_DENY_WRITE
  // asks for writers to be kept out while it is read.
  rc = DosOpen(source, &in, &action, 0, 0, OPENF_EXISTING_OPEN | OPENF_NEW_FAIL,
               OPENM_ACCESS_READ | OPENM_DENY_WRITE | OPENM_NOINHERIT, nullptr);
  if (rc) return rc == ERROR_OPEN_FAILED ? (APIRET)ERROR_FILE_NOT_FOUND : rc;
  // COPY_APPEND wins when both options are set. With no target there is nothing to append to, so
  // the copy runs as a fresh one and also takes over attributes, times and mode.
  bool append = targetExists && (options & COPY_APPEND);
  rc = DosOpen(target, &out, &action, 0, 0,
               (append ? OPENF_EXISTING_OPEN : OPENF_EXISTING_REPLACE) | OPENF_NEW_CREATE,
               OPENM_ACCESS_WRITE | OPENM_DENY_READWRITE | OPENM_NOINHERIT, nullptr);
  if (rc) {
    DosClose(in);
    return rc;
  }
  if (append) DosSetFilePtr(out, 0, FILEPTR_END, nullptr);
  static const ULONG kChunk = 64 * 1024;
  std::string buf(kChunk, '\0');
  for (;;) {
    ULONG got = 0, put = 0;
    rc = DosRead(in, buf.data(), kChunk, &got);
    if (rc || got == 0) break;
    rc = DosWrite(out, buf.data(), got, &put);
    // A write that succeeds but takes fewer bytes than were read is reported as a full disk.
    if (!rc && put < got) rc = ERROR_DISK_FULL;
    if (rc) break;
  }
  DosClose(in);
  DosClose(out);
  // The loop's result is kept in rc across both closes, so a read or write error reaches the
  // caller and the steps below are skipped.
  if (rc) return rc;
  // An appended file keeps its own attributes, times and mode. For a new or replaced one the order
  // matters: the times are set after the last write, which would change them again, and the mode
  // comes last, because a read-only mode could block setting user attributes.
  if (!append) {
    copyAttributes(from, to);
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), ts, 0);
    chmod(to.c_str(), st.st_mode & 07777);
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosCreateDir(const char *name, PVOID eaop) {
  if (!name) return ERROR_INVALID_PARAMETER;
  if (hasWildcards(name)) return ERROR_INVALID_NAME;
  std::string lp;
  bool parentMissing = false;
  APIRET rc = mapArvos(name, lp, nullptr, &parentMissing);
  if (rc) return rc;
  if (parentMissing) return ERROR_PATH_NOT_FOUND;
  // The process umask still reduces 0777. An existing name fails with EEXIST, which errnoToArvos
  // turns into access denied.
  if (mkdir(lp.c_str(), 0777) != 0) {
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  }
  if (eaop && ((EAOP *)eaop)->fullList) {
    EAOP *op = (EAOP *)eaop;
    rc = eaSet(-1, lp, op->fullList, &op->errorOffset);
    if (rc) {
      // The directory was made just above, so it is taken away again and a failed call doesn't
      // leave one without its attributes.
      rmdir(lp.c_str());
      return rc;
    }
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosDeleteDir(const char *name) {
  std::string lp;
  struct stat st;
  APIRET rc = existing(name, lp, nullptr, st);
  // For a directory, a missing last component is reported as path not found too.
  if (rc) return rc == ERROR_FILE_NOT_FOUND ? (APIRET)ERROR_PATH_NOT_FOUND : rc;
  if (!S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Linux would let an empty working directory be removed, so this test has to come before rmdir.
  if (isCurrentDirectory(lp)) return ERROR_CURRENT_DIRECTORY;
  if (rmdir(lp.c_str()) != 0) return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  return NO_ERROR;
}

}  // extern "C"
