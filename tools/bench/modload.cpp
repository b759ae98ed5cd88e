/* Module loading benchmarks on a 60 KB module image: a load that reads the
 * file into new named shared memory (the first window), a load that finds
 * the image already shared (every further window: attach, header checks,
 * symbol-table copy, unlink), and a link by name along a macro path of five
 * folders. Prints figures; asserts nothing. Runs with an arena of its own. */
#include "engine/interp/interp.h"
#include "arvos.h"
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_check.h"

namespace {

using benchutil::Clock;
using benchutil::put16;
using benchutil::putHeader;
using benchutil::seconds;

/* 61,440 bytes: a header, a main procedure that returns, filler code, a pool
 * of 200 names and a symbol table of 200 procedure symbols. */
std::vector<uint8_t> image60k() {
  const size_t total = 61440;
  std::vector<uint8_t> img(188, 0);
  const uint8_t proc[] = {0, 1, 1, 0, 36};  /* header: 0 locals, 1 argument; return */
  img.insert(img.end(), proc, proc + sizeof proc);
  const int symbols = 200;
  std::vector<uint8_t> pool;
  std::vector<uint16_t> names;
  for (int i = 0; i < symbols; i++) {
    char n[16];
    int len = snprintf(n, sizeof n, "PROC%03d", i);
    names.push_back((uint16_t)pool.size());
    pool.push_back((uint8_t)len);
    pool.push_back(0);
    pool.insert(pool.end(), n, n + len);
  }
  size_t symBytes = (size_t)(symbols + 1) * 6;
  img.resize(total - pool.size() - symBytes, 36);
  uint16_t poolPos = (uint16_t)img.size();
  img.insert(img.end(), pool.begin(), pool.end());
  uint16_t symPos = (uint16_t)img.size();
  img.resize(total, 0);
  for (int i = 0; i < symbols; i++) {
    size_t at = symPos + (size_t)(i + 1) * 6;
    img[at] = 9;
    put16(img, at + 2, 188);
    put16(img, at + 4, names[i]);
  }
  putHeader(img, 188, poolPos, symPos, (uint16_t)(symbols + 1));
  return img;
}

struct Window {
  std::unique_ptr<EditInstance> inst{new EditInstance(g_editInstanceTemplate)};
  Window() {
    linestore_init(inst.get());
    vm_prepare(inst.get());
  }
  ~Window() {
    vm_freeAll(inst.get());
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
  }
};

struct Name {
  uint16_t length = 0;
  char text[LSTR_MAX];
  explicit Name(const std::string &s) {
    length = (uint16_t)s.size();
    memcpy(text, s.data(), s.size());
  }
  lstring *ls() { return reinterpret_cast<lstring *>(this); }
};

/* Reads the module (search: along the macro path), registers its image as
 * held in shared memory, then unlinks it; false on a failure. */
bool loadAndUnlink(EditInstance *inst, const std::string &given, int16_t search) {
  Name name(given), fullName("");
  const uint8_t *image = nullptr;
  uint32_t size = 0;
  uint8_t linked;
  if (mod_readFile(inst, fullName.ls(), name.ls(), &image, &size, &linked, search) != 0)
    return false;
  uint8_t idx;
  if (mod_registerSized(inst, image, size, fullName.ls(), &idx) == 0xFF) {
    DosFreeMem((PVOID)image);
    return false;
  }
  mod_record(inst, idx)->sharedImage = 1;
  mod_unlinkIndex(inst, idx);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string arena = "/dev/shm/arvos-benchmod-" + std::to_string(getuid()) + "-" +
                      std::to_string(getpid());
  const char *have = getenv("ARVOS_ARENA");
  if (!have || arena != have) {
    setenv("ARVOS_ARENA", arena.c_str(), 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  (void)argc;

  std::string root = "/tmp/bench_modload_" + std::to_string(getpid());
  std::string path;
  for (int d = 0; d < 5; d++) {
    std::string dir = root + "/d" + std::to_string(d);
    mkdir(root.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    char a[300];
    arvos_fromLinuxPath(dir.c_str(), a, sizeof a);
    path += (path.empty() ? "" : ";") + std::string(a);
  }
  setenv("ZYPPATH", path.c_str(), 1);
  std::vector<uint8_t> img = image60k();
  std::string file = root + "/d4/BENCH60.KX";
  FILE *f = fopen(file.c_str(), "wb");
  if (!f || fwrite(img.data(), 1, img.size(), f) != img.size()) {
    benchcheck::fail("cannot write %s", file.c_str());
    return 1;
  }
  fclose(f);
  char full[300];
  arvos_fromLinuxPath(file.c_str(), full, sizeof full);

  Window w;
  /* 1: nothing shared yet: every load reads the file into a new image */
  const int readLoops = 2000;
  auto t0 = Clock::now();
  int failures = 0;
  for (int i = 0; i < readLoops; i++) {
    Name name(full), fullName("");
    const uint8_t *image = nullptr;
    uint32_t size = 0;
    uint8_t linked;
    if (mod_readFile(w.inst.get(), fullName.ls(), name.ls(), &image, &size, &linked, 0) != 0) {
      failures++;
      continue;
    }
    DosFreeMem((PVOID)image);
  }
  double tRead = seconds(t0, Clock::now());

  /* 2: another window holds the image: attach, check, copy the symbols */
  Name keepName(full), keepFull("");
  const uint8_t *kept = nullptr;
  uint32_t keptSize = 0;
  uint8_t linked;
  mod_readFile(w.inst.get(), keepFull.ls(), keepName.ls(), &kept, &keptSize, &linked, 0);
  Window other;
  const int attachLoops = 20000;
  t0 = Clock::now();
  for (int i = 0; i < attachLoops; i++)
    if (!loadAndUnlink(other.inst.get(), full, 0)) failures++;
  double tAttach = seconds(t0, Clock::now());

  /* 3: link by name: the version-tested search along five folders, attach,
   * register, then unlink */
  const int linkLoops = 5000;
  t0 = Clock::now();
  for (int i = 0; i < linkLoops; i++)
    if (!loadAndUnlink(other.inst.get(), "BENCH60", 1)) failures++;
  double tLink = seconds(t0, Clock::now());
  DosFreeMem((PVOID)kept);

  double mb = (double)img.size() * readLoops / (1024.0 * 1024.0);
  printf("module image: %zu bytes, %d symbols\n", img.size(), 200);
  printf("load, file read into new shared memory: %.1f us per load (%.0f MB/s)\n",
         tRead / readLoops * 1e6, mb / tRead);
  printf("load, image already shared (attach, checks, symbol copy, unlink): %.1f us\n",
         tAttach / attachLoops * 1e6);
  printf("link by name along 5 folders (search, attach, register, unlink): %.1f us\n",
         tLink / linkLoops * 1e6);
  benchcheck::check(failures == 0, "%d loads or links failed", failures);

  std::string rm = "rm -rf " + root;
  if (system(rm.c_str()) != 0) return 1;
  return benchcheck::status();
}
