// Message display: a message with a record-only code goes into the Messages
// history (every one, equal texts too) and its block is freed; a fatal one
// with an active edit window shows its warning box and carries on.
#include "dialogs/history.h"
#include "dialogs_fixture.h"
#include "gx_res.h"

namespace {

using MessageDisplay = DialogsTest;

char *handedOver(const std::string &s) {
  char *b = (char *)KRES(AllocMem)((uint32_t)s.size() + 1);
  memcpy(b, s.c_str(), s.size() + 1);
  return b;
}

TEST_F(MessageDisplay, RecordOnlyMessagesGoToTheHistoryAndAreFreed) {
  RetrieveList *l = kres_list(&k->messageList);
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  for (const char *m : {"String not found", "Other", "String not found"}) {
    char *text = handedOver(m);
    KRES(ShowMessageText)(text, 0x10000, k);
    ULONG size = 0, flags = 0;
    EXPECT_NE(DosQueryMem(text, &size, &flags), 0u) << "freed";
  }
  ASSERT_EQ(l->count, 3);
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 0), "String not found");
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 1), "Other");
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 2), "String not found");
  KRES(ShowMessageText)(handedOver(std::string(3000, 'm')), 0xFFFF0000u, k);
  EXPECT_EQ(l->count, 3) << "too long for the pool: not recorded";
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), boxes) << "no box, no dialog";
  while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
}

TEST_F(MessageDisplay, FatalWithAnActiveWindowWarnsAndGoesOn) {
  k->activeEdit = recorder();
  char text[] = "Cannot open edit window.";
  KRES(ShowMessageText)(text, 0xFFFF, k);   /* the caller's own storage: not freed */
  char caption[64] = {}, shown[100] = {};
  ULONG style = 0;
  GxDrvLastMessageBox(caption, sizeof caption, shown, sizeof shown, &style);
  EXPECT_STREQ(caption, "ZYP- Warning");
  EXPECT_STREQ(shown, text);
  EXPECT_EQ(style, 0x4026u);
  EXPECT_EQ(kres_list(&k->messageList)->count, 0);
}

}  // namespace
