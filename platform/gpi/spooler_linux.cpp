/* The spooler: the queues a user of this machine prints to. $ARVOS_PRINTERS
 * (set, even empty) lists them; otherwise they are the CUPS destinations,
 * asked through libcups (none when no CUPS server answers). Queue records,
 * the job-properties call and the system profile's spooler entries. */
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <mutex>

#include "arvos.h"
#include "spl_internal.h"

#ifdef ARVOS_HAVE_CUPS
#include <cups/cups.h>
#include <dlfcn.h>
#endif

namespace arvos_spl {

namespace {

const char kProcessor[] = "GXQPROC";

bool parseSize(const std::string &s, LONG &w, LONG &h) {
  char *end = nullptr;
  long a = strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || (*end != 'x' && *end != 'X')) return false;
  const char *second = end + 1;
  long b = strtol(second, &end, 10);
  if (end == second || *end) return false;
  if (a < 20 || b < 20 || a > 5000 || b > 5000) return false;   /* room for the 5 mm edges */
  w = (LONG)a;
  h = (LONG)b;
  return true;
}

/* "NAME|DESCRIPTION|WxH" entries separated by ';'; an entry without a name
 * or with a size that is no size is left out. */
std::vector<Queue> fromVariable(const char *v) {
  std::vector<Queue> out;
  std::string all(v);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    Queue q;
    size_t bar1 = entry.find('|');
    q.name = entry.substr(0, bar1);
    if (bar1 != std::string::npos) {
      size_t bar2 = entry.find('|', bar1 + 1);
      q.description = entry.substr(bar1 + 1, bar2 == std::string::npos ? std::string::npos
                                                                         : bar2 - bar1 - 1);
      if (bar2 != std::string::npos && !parseSize(entry.substr(bar2 + 1), q.widthMm, q.heightMm))
        continue;
    }
    if (q.name.empty() || q.name.find('\\') != std::string::npos) continue;
    out.push_back(q);
  }
  if (!out.empty()) out[0].isDefault = true;
  return out;
}

#ifdef ARVOS_HAVE_CUPS
/* libcups and what it loads cost every process of the layer more than the
 * rest of its start: it is loaded when the queues are first asked for. */
struct Cups {
  decltype(&cupsGetDests2) getDests2 = nullptr;
  decltype(&cupsGetNamedDest) getNamedDest = nullptr;
  decltype(&cupsGetOption) getOption = nullptr;
  decltype(&cupsCopyDestInfo) copyDestInfo = nullptr;
  decltype(&cupsGetDestMediaDefault) getDestMediaDefault = nullptr;
  decltype(&pwgMediaForPWG) mediaForPWG = nullptr;
  decltype(&pwgMediaForLegacy) mediaForLegacy = nullptr;
  decltype(&cupsFreeDestInfo) freeDestInfo = nullptr;
  decltype(&cupsFreeDests) freeDests = nullptr;
  bool ok = false;
};

template <typename F>
bool bind(void *dl, const char *name, F &f) {
  f = reinterpret_cast<F>(dlsym(dl, name));
  return f != nullptr;
}

/* NULL when libcups is not there: then no queue comes from it. */
const Cups *cups() {
  static Cups &c = *new Cups;
  static std::once_flag once;
  std::call_once(once, [] {
    void *dl = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!dl) return;
    c.ok = bind(dl, "cupsGetDests2", c.getDests2) && bind(dl, "cupsGetNamedDest", c.getNamedDest) &&
           bind(dl, "cupsGetOption", c.getOption) &&
           bind(dl, "cupsCopyDestInfo", c.copyDestInfo) &&
           bind(dl, "cupsGetDestMediaDefault", c.getDestMediaDefault) &&
           bind(dl, "pwgMediaForPWG", c.mediaForPWG) && bind(dl, "pwgMediaForLegacy", c.mediaForLegacy) &&
           bind(dl, "cupsFreeDestInfo", c.freeDestInfo) && bind(dl, "cupsFreeDests", c.freeDests);
  });
  return c.ok ? &c : nullptr;
}

/* The queue of one destination; its name is empty when it has none. */
Queue queueOf(const Cups &C, cups_dest_t &d) {
  Queue q;
  q.name = d.name ? d.name : "";
  if (d.instance) q.name += std::string("/") + d.instance;
  if (q.name.empty()) return q;
  const char *info = C.getOption("printer-info", d.num_options, d.options);
  q.description = info ? info : "";
  q.isDefault = d.is_default != 0;
  cups_dinfo_t *di = C.copyDestInfo(CUPS_HTTP_DEFAULT, &d);
  cups_size_t size{};
  if (di && C.getDestMediaDefault(CUPS_HTTP_DEFAULT, &d, di, 0, &size) && size.width > 0 &&
      size.length > 0) {
    /* hundredths of a millimetre */
    q.widthMm = (size.width + 50) / 100;
    q.heightMm = (size.length + 50) / 100;
    q.leftMm = (size.left + 50) / 100;
    q.rightMm = (size.right + 50) / 100;
    q.bottomMm = (size.bottom + 50) / 100;
    q.topMm = (size.top + 50) / 100;
  } else if (const char *media = C.getOption("media", d.num_options, d.options)) {
    pwg_media_t *pm = C.mediaForPWG(media);
    if (!pm) pm = C.mediaForLegacy(media);
    if (pm && pm->width > 0 && pm->length > 0) {
      q.widthMm = (pm->width + 50) / 100;
      q.heightMm = (pm->length + 50) / 100;
    }
  }
  if (di) C.freeDestInfo(di);
  return q;
}

std::vector<Queue> fromCups() {
  std::vector<Queue> out;
  const Cups *lib = cups();
  if (!lib) return out;
  cups_dest_t *dests = nullptr;
  int n = lib->getDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; i++) {
    Queue q = queueOf(*lib, dests[i]);
    if (!q.name.empty()) out.push_back(q);
  }
  lib->freeDests(n, dests);
  return out;
}

/* One destination asked for by its queue name ("printer" or
 * "printer/instance"), found only where the list would show it by that
 * very name. */
bool namedFromCups(const std::string &name, Queue &out) {
  const Cups *lib = cups();
  size_t bar = name.find('/');
  std::string printer = name.substr(0, bar);
  std::string instance = bar == std::string::npos ? "" : name.substr(bar + 1);
  /* no name would ask for the default destination */
  if (!lib || printer.empty() || (bar != std::string::npos && instance.empty())) return false;
  cups_dest_t *d = lib->getNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(),
                                     instance.empty() ? nullptr : instance.c_str());
  if (!d) return false;
  Queue q = queueOf(*lib, *d);
  lib->freeDests(1, d);
  if (q.name != name) return false;
  out = q;
  return true;
}
#endif

}  // namespace

std::vector<Queue> queues() {
  if (const char *v = getenv("ARVOS_PRINTERS")) return fromVariable(v);
#ifdef ARVOS_HAVE_CUPS
  return fromCups();
#else
  return {};
#endif
}

bool findQueue(const std::string &name, Queue &out) {
  if (const char *v = getenv("ARVOS_PRINTERS")) {
    for (const Queue &q : fromVariable(v))
      if (q.name == name) {
        out = q;
        return true;
      }
    return false;
  }
#ifdef ARVOS_HAVE_CUPS
  return namedFromCups(name, out);
#else
  return false;
#endif
}

DRIVDATA driverData(const Queue &q) {
  DRIVDATA d{};
  d.size = sizeof d;
  d.version = 1;
  strncpy(d.device, q.name.c_str(), sizeof d.device - 1);
  d.formWidth = q.widthMm;
  d.formHeight = q.heightMm;
  return d;
}

bool profileValue(const char *app, const char *key, std::string &value) {
  if (!app || !key) return false;
  if (strcmp(app, "GX_SPOOLER") == 0 && strcmp(key, "QUEUE") == 0) {
    std::vector<Queue> all = queues();
    if (all.empty()) return false;
    const Queue *pick = &all[0];
    for (const Queue &q : all)
      if (q.isDefault) {
        pick = &q;
        break;
      }
    value = pick->name + ";";
    value += '\0';
    return true;
  }
  if (strcmp(app, "GX_SPOOLER_QUEUE_DDDATA") == 0) {
    Queue q;
    if (!findQueue(key, q)) return false;
    DRIVDATA d = driverData(q);
    value.assign((const char *)&d, sizeof d);
    return true;
  }
  return false;
}

}  // namespace arvos_spl

using namespace arvos_spl;

namespace {

std::string driverNameOf(const Queue &q) {
  return std::string(kDriver) + "." + q.name.substr(0, 31);
}

/* Bytes one queue takes after its record. */
ULONG extraOf(const Queue &q) {
  return (ULONG)(q.name.size() + 1 + q.description.size() + 1 + driverNameOf(q).size() + 1 +
                 sizeof kProcessor + 1 + 3) & ~3u;
}

/* Writes the records of qs into buffer (room checked by the caller). */
void writeRecords(const std::vector<Queue> &qs, uint8_t *buffer, ULONG records) {
  auto *rec = (PRQINFO3 *)buffer;
  /* the driver data first (4-aligned), then the strings */
  uint8_t *p = buffer + records * sizeof(PRQINFO3);
  for (ULONG i = 0; i < records; i++) {
    const Queue &q = qs[i];
    DRIVDATA d = driverData(q);
    memcpy(p, &d, sizeof d);
    rec[i].driverData = (DRIVDATA *)p;
    p += sizeof d;
  }
  auto put = [&](const std::string &s) {
    PSZ at = (PSZ)p;
    memcpy(p, s.c_str(), s.size() + 1);
    p += s.size() + 1;
    return at;
  };
  for (ULONG i = 0; i < records; i++) {
    const Queue &q = qs[i];
    rec[i].name = put(q.name);
    rec[i].description = put(q.description);
    rec[i].driverName = put(driverNameOf(q));
    rec[i].processor = put(kProcessor);
    rec[i].processorParams = put("");
  }
}

ULONG sizeOf(const std::vector<Queue> &qs) {
  ULONG n = 0;
  for (const Queue &q : qs) n += sizeof(PRQINFO3) + sizeof(DRIVDATA) + extraOf(q);
  return n;
}

bool local(PCSZ computer) { return !computer || !*computer; }

}  // namespace

APIRET SplEnumQueue(PCSZ computer, ULONG level, PVOID buffer, ULONG size, ULONG *returned,
                    ULONG *total, ULONG *needed, PVOID) {
  if (!returned || !total || !needed || (size && !buffer)) return ERROR_INVALID_PARAMETER;
  *returned = *total = *needed = 0;
  if (level != 3) return ERROR_INVALID_LEVEL;
  if (!local(computer)) return ERROR_INVALID_PARAMETER;
  std::vector<Queue> qs = queues();
  *total = (ULONG)qs.size();
  *needed = sizeOf(qs);
  if (*needed > size) return qs.empty() ? NO_ERROR : ERROR_MORE_DATA;
  writeRecords(qs, (uint8_t *)buffer, (ULONG)qs.size());
  *returned = (ULONG)qs.size();
  return NO_ERROR;
}

APIRET SplQueryQueue(PCSZ computer, PCSZ queue, ULONG level, PVOID buffer, ULONG size,
                     ULONG *needed) {
  if (!needed || !queue || (size && !buffer)) return ERROR_INVALID_PARAMETER;
  *needed = 0;
  if (level != 3) return ERROR_INVALID_LEVEL;
  if (!local(computer)) return ERROR_INVALID_PARAMETER;
  Queue q;
  if (!findQueue(queue, q)) return ERROR_FILE_NOT_FOUND;
  std::vector<Queue> one{q};
  *needed = sizeOf(one);
  if (*needed > size) return ERROR_MORE_DATA;
  writeRecords(one, (uint8_t *)buffer, 1);
  return NO_ERROR;
}

LONG DevPostDeviceModes(HAB, DRIVDATA *data, PCSZ driver, PCSZ device, PCSZ, ULONG) {
  if (!driver || strcmp(driver, kDriver) != 0 || !device) return DEV_ERROR;
  if (!data) return (LONG)sizeof(DRIVDATA);
  return DEV_OK;
}
