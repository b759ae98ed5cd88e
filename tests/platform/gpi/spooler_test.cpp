// Printing in the layer: queues from $ARVOS_PRINTERS (or CUPS), their level-3
// records and the system profile's spooler entries, printer information
// contexts with their forms, job properties, and metafiles recorded through
// a presentation space and played under a view transform.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "gx.h"
#include "gx_prf.h"

namespace {

/* The queues given, and profiles in the test's own folder. */
struct Printers {
  // The environment belongs to the whole process, so the object must live as long as the calls
  // that depend on it. If the folder can't be read, ARVOS_PROFILES stays as it was. The destructor
  // removes both variables and does not bring back earlier values.
  explicit Printers(const char *v) {
    setenv("ARVOS_PRINTERS", v, 1);
    char dir[1024];
    if (getcwd(dir, sizeof dir)) setenv("ARVOS_PROFILES", dir, 1);
  }
  ~Printers() {
    unsetenv("ARVOS_PRINTERS");
    unsetenv("ARVOS_PROFILES");
  }
};

// Asks twice: first without a buffer to learn the size, then with one that large. An empty result
// can mean no queues or a failed second call, and the caller can't tell which.
std::vector<std::string> queueNames() {
  ULONG returned = 0, total = 0, needed = 0;
  SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr);
  std::vector<uint8_t> buf(needed + 1);
  std::vector<std::string> out;
  if (!needed || SplEnumQueue(nullptr, 3, buf.data(), needed, &returned, &total, &needed,
                              nullptr) != NO_ERROR)
    return out;
  auto *q = (PRQINFO3 *)buf.data();
  // The names are copied into strings because the records point into buf, which is gone when the
  // function returns.
  for (ULONG i = 0; i < returned; i++) out.push_back(q[i].name);
  return out;
}

// The driver name is a parameter so that a test can pass one that doesn't fit the queue. A context
// that opens is the caller's to close.
HDC infoDc(const char *queue, const char *driver = "GXPRINT") {
  DEVOPENSTRUC open{};
  open.logAddress = (PSZ)queue;
  open.driverName = (PSZ)driver;
  open.dataType = (PSZ) "GX_Q_STD";
  return DevOpenDC(0, OD_PRINTINFO, "*", 9, &open, 0);
}

TEST(Spooler, QueuesComeFromTheVariable) {
  // Semicolons part the entries and bars part name, description and form size. Three of them
  // count: Laser, Wide and Plain, which has a name alone. The empty entry, the size "12ab", the
  // missing name and the name with a backslash are all dropped without spoiling their neighbours.
  Printers p("Laser|Laser in room 2|210x297;;Wide|Wide plotter|420x297;NoSize|x|12ab;"
             "Plain;|no name|210x297;Back\\slash|b|210x297");
  // The counts start at 9 so that the checks below prove the call wrote them even though it had no
  // buffer.
  ULONG returned = 9, total = 9, needed = 0;
  EXPECT_EQ(SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr),
            (APIRET)ERROR_MORE_DATA);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(total, 3u);
  // The buffer also holds the strings and driver data the records point to, so it must be larger
  // than the three records.
  ASSERT_GT(needed, 3 * sizeof(PRQINFO3));
  std::vector<uint8_t> buf(needed);
  // one byte short is still too small, and nothing is written
  EXPECT_EQ(SplEnumQueue(nullptr, 3, buf.data(), needed - 1, &returned, &total, &needed, nullptr),
            (APIRET)ERROR_MORE_DATA);
  ASSERT_EQ(SplEnumQueue(nullptr, 3, buf.data(), needed, &returned, &total, &needed, nullptr),
            (APIRET)NO_ERROR);
  ASSERT_EQ(returned, 3u);
  auto *q = (PRQINFO3 *)buf.data();
  EXPECT_STREQ(q[0].name, "Laser");
  EXPECT_STREQ(q[0].description, "Laser in room 2");
  EXPECT_STREQ(q[0].driverName, "GXPRINT.Laser");
  EXPECT_STREQ(q[1].name, "Wide");
  EXPECT_EQ(q[1].driverData->formWidth, 420);
  EXPECT_STREQ(q[2].name, "Plain");
  EXPECT_STREQ(q[2].description, "");
  // Every string must lie inside the caller's buffer, so that its lifetime is that of the buffer
  // and nothing else has to be freed.
  for (ULONG i = 0; i < returned; i++) {
    for (const char *s : {q[i].name, q[i].description, q[i].driverName, q[i].processor}) {
      EXPECT_GE((const uint8_t *)s, buf.data());
      EXPECT_LT((const uint8_t *)s, buf.data() + needed);
    }
  }
  // The buffer is large enough here, so the two refusals come from the level and from the server
  // name, not from the size.
  EXPECT_EQ(SplEnumQueue(nullptr, 2, buf.data(), needed, &returned, &total, &needed, nullptr),
            (APIRET)ERROR_INVALID_LEVEL);
  EXPECT_EQ(SplEnumQueue("\\\\far", 3, buf.data(), needed, &returned, &total, &needed, nullptr),
            (APIRET)ERROR_INVALID_PARAMETER);
  ULONG one = 0;
  EXPECT_EQ(SplQueryQueue(nullptr, "Wide", 3, nullptr, 0, &one), (APIRET)ERROR_MORE_DATA);
  std::vector<uint8_t> b1(one);
  ASSERT_EQ(SplQueryQueue(nullptr, "Wide", 3, b1.data(), one, &one), (APIRET)NO_ERROR);
  EXPECT_STREQ(((PRQINFO3 *)b1.data())->description, "Wide plotter");
  // Names are matched with case: "wide" is not "Wide".
  EXPECT_EQ(SplQueryQueue(nullptr, "wide", 3, b1.data(), one, &one), (APIRET)ERROR_FILE_NOT_FOUND);
}

TEST(Spooler, SetButEmptyMeansNoQueue) {
  // An empty value still counts as set and gives no queues. The CUPS test has to remove the
  // variable instead.
  Printers p("");
  EXPECT_TRUE(queueNames().empty());
  char name[64] = "x";
  // The returned length counts the terminator: ";" and the zero byte make 2.
  EXPECT_EQ(PrfQueryProfileString(HINI_PROFILE, "GX_SPOOLER", "QUEUE", ";", name, sizeof name), 2u);
  EXPECT_STREQ(name, ";");
}

TEST(Spooler, TheSystemProfileNamesTheDefaultQueueAndItsDriverData) {
  Printers p("First|one|210x297;Second|two|216x279");
  char name[64] = "";
  // The first queue listed is the default, and its name is given with a closing semicolon.
  PrfQueryProfileString(HINI_PROFILE, "GX_SPOOLER", "QUEUE", ";", name, sizeof name);
  EXPECT_STREQ(name, "First;");
  ULONG size = 0;
  ASSERT_TRUE(PrfQueryProfileSize(HINI_SYSTEMPROFILE, "GX_SPOOLER_QUEUE_DDDATA", "Second", &size));
  ASSERT_EQ(size, sizeof(DRIVDATA));
  DRIVDATA dd{};
  // The size came through the system profile's handle and the data comes through HINI_PROFILE, so
  // both must reach the same entry. The size also goes in as the room available in dd.
  ASSERT_TRUE(PrfQueryProfileData(HINI_PROFILE, "GX_SPOOLER_QUEUE_DDDATA", "Second", &dd, &size));
  EXPECT_STREQ(dd.device, "Second");
  EXPECT_EQ(dd.formHeight, 279);
  EXPECT_FALSE(PrfQueryProfileSize(HINI_PROFILE, "GX_SPOOLER_QUEUE_DDDATA", "Third", &size));
  // job properties give the data back as it was
  DRIVDATA before = dd;
  EXPECT_EQ(DevPostDeviceModes(0, &dd, "GXPRINT", "Second", "Second", DPDM_POSTJOBPROP), DEV_OK);
  EXPECT_EQ(memcmp(&before, &dd, sizeof dd), 0);
  // Without a data block the call answers the size to allocate.
  EXPECT_EQ(DevPostDeviceModes(0, nullptr, "GXPRINT", "Second", "Second", 0), (LONG)sizeof dd);
  EXPECT_EQ(DevPostDeviceModes(0, &dd, "OTHER", "Second", "Second", 0), DEV_ERROR);
}

TEST(Spooler, APrinterContextListsItsFormsWithTheCurrentOne) {
  Printers p("Letter|l|216x279;Odd|o|100x150");
  // Both a usual paper size and 100 by 150 must turn up among the forms as the current one.
  for (const char *queue : {"Letter", "Odd"}) {
    HDC dc = infoDc(queue);
    ASSERT_NE(dc, HDC_ERROR) << queue;
    // A count of zero asks how many forms there are, and the second call then fetches that many.
    LONG n = DevQueryHardcaps(dc, 0, 0, nullptr);
    ASSERT_GE(n, 3);
    std::vector<HCINFO> forms(n);
    ASSERT_EQ(DevQueryHardcaps(dc, 0, n, forms.data()), n);
    int current = 0;
    for (const HCINFO &f : forms) {
      if (!(f.attributes & HCAPS_CURRENT)) continue;
      current++;
      EXPECT_EQ(f.cx, strcmp(queue, "Odd") == 0 ? 100 : 216);
      // The printable area leaves 5 at the left and at the top: a form 279 high is clipped at 274.
      EXPECT_EQ(f.xLeftClip, 5);
      EXPECT_EQ(f.yTopClip, f.cy - 5);
    }
    EXPECT_EQ(current, 1);
    // The second argument is the form to start from, so this fetches one form after skipping the
    // first.
    EXPECT_EQ(DevQueryHardcaps(dc, 1, 1, forms.data()), 1);
    EXPECT_EQ(DevCloseDC(dc), 0u);
  }
  // An unknown queue, a driver that isn't the queue's and missing open data each fail at opening,
  // before there is a context to query.
  EXPECT_EQ(infoDc("Missing"), HDC_ERROR);
  EXPECT_EQ(infoDc("Letter", "OTHER"), HDC_ERROR);
  EXPECT_EQ(DevOpenDC(0, OD_PRINTINFO, "*", 9, nullptr, 0), HDC_ERROR);
  // A memory context opens, but it has no forms, and the query answers with an error value instead
  // of a count of zero.
  HDC memory = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
  EXPECT_EQ(DevQueryHardcaps(memory, 0, 0, nullptr), GPI_ALTERROR);
  DevCloseDC(memory);
}

TEST(Metafile, IsRecordedAndPlayedUnderTheViewMatrix) {
  HDC mdc = DevOpenDC(0, OD_METAFILE, "*", 0, nullptr, 0);
  ASSERT_NE(mdc, HDC_ERROR);
  SIZEL page{10000, 10000};
  HPS rec = GpiCreatePS(0, mdc, &page, GPIA_ASSOC);
  RECTL block{1000, 1000, 3000, 2000};
  ASSERT_TRUE(WinFillRect(rec, &block, CLR_RED));
  POINTL a{5000, 5000}, b{9000, 9000};
  GpiSetColor(rec, CLR_BLUE);
  GpiMove(rec, &a);
  ASSERT_EQ(GpiBox(rec, DRO_OUTLINE, &b, 0, 0), GPI_OK);
  GpiSetColor(rec, CLR_BLACK);
  // The character box is in 16.16 fixed point: 100 wide and 200 high in page units, so 10 by 20
  // pixels when played at a tenth.
  SIZEF box{100 << 16, 200 << 16};
  GpiSetCharBox(rec, &box);
  POINTL at{1000, 7000};
  ASSERT_EQ(GpiCharStringAt(rec, &at, 5, "ab cd"), GPI_OK);
  GpiDestroyPS(rec);
  // Closing the metafile context is what yields the metafile handle. The presentation space
  // associated with it is destroyed first.
  HMF mf = (HMF)DevCloseDC(mdc);
  ASSERT_NE(mf, 0u);
  // The fill, the box and the string count. Setting colours, moving and setting the character box
  // do not.
  EXPECT_EQ(arvos_metafileOps(mf), 3);

  // played at a tenth, moved 10 pixels right and 20 up
  HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
  SIZEL none{0, 0};
  HPS ps = GpiCreatePS(0, dc, &none, PU_PELS | GPIA_ASSOC);
  // The bitmap is larger than the scaled picture needs, so that a block played without the matrix
  // would be seen at 1100, 1100.
  BITMAPINFOHEADER2 h{sizeof h, 1200, 1200, 1, 24};
  HBITMAP bmp = GpiCreateBitmap(ps, &h, 0, nullptr, nullptr);
  GpiSetBitmap(ps, bmp);
  RECTL all{0, 0, 1200, 1200};
  WinFillRect(ps, &all, CLR_WHITE);
  // The scales are 16.16 fixed point while the offsets are whole pixels. 65536 / 10 rounds down to
  // 6553, so x 1000 becomes 99.99 + 10, just under 110.
  MATRIXLF m{65536 / 10, 0, 0, 0, 65536 / 10, 0, 10, 20, 1};
  ASSERT_TRUE(GpiSetDefaultViewMatrix(ps, 9, &m, TRANSFORM_REPLACE));
  MATRIXLF back{};
  ASSERT_TRUE(GpiQueryDefaultViewMatrix(ps, 9, &back));
  EXPECT_EQ(memcmp(&m, &back, sizeof m), 0);
  ASSERT_EQ(GpiPlayMetaFile(ps, mf, 0, nullptr, nullptr, 0, nullptr), GPI_OK);
  auto pel = [&](LONG x, LONG y) {
    POINTL p{x, y};
    return GpiQueryPel(ps, &p);
  };
  EXPECT_EQ(pel(150, 150), 0xFF0000);    // inside the block: 110..310 x 120..220
  EXPECT_EQ(pel(320, 150), 0xFFFFFF);
  EXPECT_EQ(pel(1100, 1100), 0xFFFFFF);  // where the unscaled block would lie
  // the box's left edge near x 510 (the tenth is 6,553 / 65,536)
  EXPECT_TRUE(pel(509, 700) == 0x0000FF || pel(510, 700) == 0x0000FF);
  // The middle of the box stays white because it was recorded as an outline.
  EXPECT_EQ(pel(700, 700), 0xFFFFFF);
  EXPECT_EQ(pel(115, 721), 0x000000);    // "ab": a bar from x 109 to 129 at y 719
  EXPECT_EQ(pel(133, 721), 0xFFFFFF);    // the blank between the words
  EXPECT_EQ(pel(150, 721), 0x000000);    // "cd"
  EXPECT_EQ(pel(150, 740), 0xFFFFFF);    // half the character box high
  // the metafile plays again, and is gone once deleted
  EXPECT_EQ(GpiPlayMetaFile(ps, mf, 0, nullptr, nullptr, 0, nullptr), GPI_OK);
  EXPECT_TRUE(GpiDeleteMetaFile(mf));
  EXPECT_EQ(GpiPlayMetaFile(ps, mf, 0, nullptr, nullptr, 0, nullptr), GPI_ERROR);
  EXPECT_FALSE(GpiDeleteMetaFile(mf));
  EXPECT_EQ(arvos_metafileOps(mf), -1);
  // The bitmap is taken out of the space before it is deleted, and the space goes before the
  // context it is associated with.
  GpiSetBitmap(ps, 0);
  GpiDeleteBitmap(bmp);
  GpiDestroyPS(ps);
  DevCloseDC(dc);
}

// With a CUPS server the queues are its destinations, as lpstat lists them.
TEST(Spooler, CupsDestinationsAreTheQueues) {
  unsetenv("ARVOS_PRINTERS");
  // The pipeline's status is grep's, so a machine without lpstat is skipped in the same way as one
  // whose server is stopped.
  if (system("lpstat -r 2>/dev/null | grep -q 'is running'") != 0)
    GTEST_SKIP() << "no CUPS server runs here";
  FILE *f = popen("lpstat -e 2>/dev/null", "r");
  ASSERT_NE(f, nullptr);
  std::set<std::string> want;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) want.insert(s);
  }
  pclose(f);
  std::vector<std::string> got = queueNames();
  // Sets are compared because the order of the two lists does not matter here.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
  // each is found on its own by its listed name, and by no near miss
  for (const std::string &name : got) {
    SCOPED_TRACE(name);
    ULONG needed = 0;
    EXPECT_EQ(SplQueryQueue(nullptr, name.c_str(), 3, nullptr, 0, &needed), (APIRET)ERROR_MORE_DATA);
    std::vector<uint8_t> b(needed);
    ASSERT_EQ(SplQueryQueue(nullptr, name.c_str(), 3, b.data(), needed, &needed), (APIRET)NO_ERROR);
    EXPECT_EQ(std::string(((PRQINFO3 *)b.data())->name), name);
    for (const std::string &miss : {name + "/", name + "/no-such-instance", "/" + name})
      EXPECT_EQ(SplQueryQueue(nullptr, miss.c_str(), 3, b.data(), needed, &needed),
                (APIRET)ERROR_FILE_NOT_FOUND)
          << miss;
  }
  ULONG needed = 0;
  // An empty name is refused as not found and does not stand for the default queue.
  EXPECT_EQ(SplQueryQueue(nullptr, "", 3, nullptr, 0, &needed), (APIRET)ERROR_FILE_NOT_FOUND);
}

}  // namespace
