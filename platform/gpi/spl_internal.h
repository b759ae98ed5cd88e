/* Inside the layer: the spooler's queues, for the printer contexts and the
 * system profile's spooler entries. */
#pragma once
#include <string>
#include <vector>

#include "gx_spl.h"

namespace arvos_spl {

/* The one printer driver: a queue's driver is "GXPRINT.<queue>". */
constexpr char kDriver[] = "GXPRINT";

struct Queue {
  std::string name, description;
  LONG widthMm = 210, heightMm = 297;
  LONG leftMm = 5, bottomMm = 5, rightMm = 5, topMm = 5;   /* unprintable edges */
  bool isDefault = false;
};

/* The queues as they stand now ($ARVOS_PRINTERS, else CUPS). */
std::vector<Queue> queues();
bool findQueue(const std::string &name, Queue &out);
/* The driver data block a queue starts with. */
DRIVDATA driverData(const Queue &q);
/* The system profile's view of the spooler: "GX_SPOOLER"/"QUEUE" and
 * "GX_SPOOLER_QUEUE_DDDATA"/queue; false for any other entry. */
bool profileValue(const char *app, const char *key, std::string &value);

}  // namespace arvos_spl
