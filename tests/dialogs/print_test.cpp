// The printer access of the print dialogs on queues of the test's own
// (ARVOS_PRINTERS): margins read and shown, options read over a damaged
// profile value, the job's rectangles from forms and margins, and a list of
// 2,000 queues.
#include <stdio.h>
#include <string.h>

#include <string>

#include "dialogs/print.h"
#include "dialogs_fixture.h"
#include "gx_dlg.h"

namespace {

class PrintAccess : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    setenv("ARVOS_PRINTERS", "Laser|Laser in room 2|210x297;Wide|Wide plotter|420x297", 1);
  }
  void TearDown() override {
    unsetenv("ARVOS_PRINTERS");
    DialogsTest::TearDown();
  }
  /* A window with a drop-down list of id 8807, as the dialog has. */
  HWND listHost() {
    HWND parent = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", 0, 0, 0, 400, 300, 0, HWND_TOP, 1,
                                  nullptr, nullptr);
    WinCreateWindow(parent, WC_COMBOBOX, "", WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 200, 120,
                    parent, HWND_TOP, 8807, nullptr, nullptr);
    made.push_back(parent);
    return parent;
  }
};

TEST_F(PrintAccess, MarginsAreReadAndShownThroughTwips) {
  struct Case {
    const char *text;
    uint32_t mm;
    int16_t want;
  } cases[] = {
      {"0.50", 0, 720},   {"12.7", PO_MM, 720},  {"25.4", PO_MM, 1440}, {"1", 0, 1440},
      {" 2.25 ", 0, 3240}, {"22.75", 0, 32760},  {"0", 0, 0},
      // 23 inches are 33,120 twips, more than the field holds: the old value
      {"23", 0, 99},      {"578", PO_MM, 99},     {"-1", 0, 99},
      {"abc", 0, 99},     {"", 0, 99},            {"1.5x", 0, 99}, {"1e30", 0, 99},
      {"nan", 0, 99},     {"0.5000000001", 0, 720}};
  for (const Case &c : cases)
    EXPECT_EQ(KRES(kres_readMargin)(c.text, c.mm, 99), c.want) << "'" << c.text << "'";
  char out[32];
  struct Shown {
    int16_t twips;
    uint32_t mm;
    const char *text;
  } shown[] = {{720, 0, "0.50"}, {720, PO_MM, "12.7"}, {1440, 0, "1.00"}, {1440, PO_MM, "25.4"},
               {32767, 0, "22.75"}, {0, PO_MM, "0.0"}};
  for (const Shown &s : shown) {
    KRES(kres_marginText)(s.twips, s.mm, out, sizeof out);
    EXPECT_STREQ(out, s.text) << s.twips;
  }
}

TEST_F(PrintAccess, FirstRunDefaultsAndADamagedStoredValue) {
  PrintOptions o;
  KRES(kres_readPrintOptions)(0, &o);
  EXPECT_EQ(o.flags, 0x98u);
  EXPECT_EQ(o.spacing, 100);
  EXPECT_EQ(o.margin[0], 720);
  EXPECT_EQ(o.margin[3], 720);
  EXPECT_EQ(o.footer[1], 1);
  EXPECT_STREQ(o.s1, "%f(%n) [%t, %d]");
  EXPECT_STREQ(o.s2, "Ostrel Internal Use Only");
  EXPECT_STREQ(o.queue, "");

  // a value without a single NUL: every text ends inside its own field
  HINI ini = PrfOpenProfile(hab, (dir + "/damaged.ini").c_str());
  ASSERT_NE(ini, 0u);
  std::string bad(244, 'A');
  ASSERT_TRUE(PrfWriteProfileData(ini, "ZYP", "PRINT_OPTS", bad.data(), (ULONG)bad.size()));
  KRES(kres_readPrintOptions)(ini, &o);
  EXPECT_EQ(strlen(o.queue), 127u);
  EXPECT_EQ(strlen(o.s1), 39u);
  EXPECT_EQ(strlen(o.s2), 39u);
  // a short value keeps the defaults behind it
  ASSERT_TRUE(PrfWriteProfileData(ini, "ZYP", "PRINT_OPTS", "Wide", 5));
  KRES(kres_readPrintOptions)(ini, &o);
  EXPECT_STREQ(o.queue, "Wide");
  EXPECT_EQ(o.flags, 0x98u);
  EXPECT_STREQ(o.s2, "Ostrel Internal Use Only");
  PrfCloseProfile(ini);
}

TEST_F(PrintAccess, TheJobsRectanglesComeFromTheFormAndTheMargins) {
  struct Case {
    const char *queue;
    int32_t w, h;
  } cases[] = {{"Laser", 210, 297}, {"Wide", 420, 297}};
  for (const Case &c : cases) {
    PrintOptions o;
    KRES(kres_defaultPrintOptions)(&o);
    strcpy(o.queue, c.queue);
    o.margin[0] = 720;
    o.margin[1] = 1440;
    o.margin[2] = 360;
    o.margin[3] = 2880;
    PrintJob job{};
    job.size = sizeof job;
    job.options = &o;
    ASSERT_EQ(KRES(PreparePrintJob)(hab, &job), 1u) << c.queue;
    const int32_t W = c.w * 14400 / 254, H = c.h * 14400 / 254, edge = 5 * 14400 / 254;
    const int32_t right = (c.w - 5) * 14400 / 254, top = (c.h - 5) * 14400 / 254;
    EXPECT_EQ(job.page[0], 0);
    EXPECT_EQ(job.page[1], 0);
    EXPECT_EQ(job.page[2], W);
    EXPECT_EQ(job.page[3], H);
    EXPECT_EQ(job.printable[0], edge);
    EXPECT_EQ(job.printable[1], edge);
    EXPECT_EQ(job.printable[2], right);
    EXPECT_EQ(job.printable[3], top);
    EXPECT_EQ(job.text[0], 720);
    EXPECT_EQ(job.text[1], 2880);
    EXPECT_EQ(job.text[2], W - 1440);
    EXPECT_EQ(job.text[3], H - 360);
    ASSERT_NE(job.driverData, nullptr);
    auto *dd = (DRIVDATA *)job.driverData;
    EXPECT_EQ(dd->size, (LONG)sizeof(DRIVDATA));
    EXPECT_STREQ(dd->device, c.queue);
    KRES(FreeMem)(job.driverData);
  }
  // a queue that is gone cannot be prepared, and says so with a beep
  PrintOptions o;
  KRES(kres_defaultPrintOptions)(&o);
  strcpy(o.queue, "Gone");
  PrintJob job{};
  job.options = &o;
  arvos_testBeeps(nullptr, 0, 1);
  EXPECT_EQ(KRES(PreparePrintJob)(hab, &job), 0u);
  ArvosBeep b{};
  ASSERT_GE(arvos_testBeeps(&b, 1, 0), 1u);
  EXPECT_EQ(b.frequency, 220u);
  EXPECT_EQ(b.duration, 100u);
}

TEST_F(PrintAccess, TheDefaultQueueAndNetworkNames) {
  PrintOptions o;
  KRES(kres_defaultPrintOptions)(&o);
  KRES(QueryDefaultQueue)(&o);
  EXPECT_STREQ(o.queue, "Laser");
  // \\server\queue asks that server, which this system has not
  EXPECT_EQ(KRES(QueryQueueInfo)("\\\\far\\Laser"), nullptr);
  PRQINFO3 *q = KRES(QueryQueueInfo)("Wide");
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q->description, "Wide plotter");
  EXPECT_STREQ(q->driverName, "GXPRINT.Wide");
  KRES(FreeMem)(q);
  setenv("ARVOS_PRINTERS", "", 1);
  strcpy(o.queue, "");
  KRES(QueryDefaultQueue)(&o);
  EXPECT_STREQ(o.queue, "");
}

TEST_F(PrintAccess, TwoThousandQueuesAreListed) {
  std::string all;
  for (int i = 1; i <= 2000; i++) {
    char e[80];
    snprintf(e, sizeof e, "%sQueue%04d|Printer number %d on floor %d|210x297", i > 1 ? ";" : "",
             i, i, i % 7);
    all += e;
  }
  setenv("ARVOS_PRINTERS", all.c_str(), 1);
  HWND w = listHost();
  PrintOptions o;
  KRES(kres_defaultPrintOptions)(&o);
  strcpy(o.queue, "Queue1999");
  EXPECT_EQ(KRES(FillQueueList)(w, 8807, &o), 2000u);
  EXPECT_EQ((LONG)WinSendDlgItemMsg(w, 8807, LM_QUERYITEMCOUNT, 0, 0), 2000);
  EXPECT_EQ((LONG)WinSendDlgItemMsg(w, 8807, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0), 1998);
  char text[80] = "";
  WinSendDlgItemMsg(w, 8807, LM_QUERYITEMTEXT, MP_FROM2SHORT(1999, sizeof text), MP_FROMPTR(text));
  EXPECT_STREQ(text, "Printer number 2000 on floor 5");
  // the selection's name comes back by position
  WinSendDlgItemMsg(w, 8807, LM_SELECTITEM, (MPARAM)1499, TRUE);
  KRES(QueueNameFromList)(w, 8807, &o);
  EXPECT_STREQ(o.queue, "Queue1500");
  // a name that is no queue takes the first
  strcpy(o.queue, "Nowhere");
  KRES(FillQueueList)(w, 8807, &o);
  EXPECT_STREQ(o.queue, "Queue0001");
}

}  // namespace
