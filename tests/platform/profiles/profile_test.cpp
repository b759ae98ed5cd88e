// Profiles in the layer's own format: every byte of names and values comes
// back after a reopen; lists, sizes, deletion; creation and refusal; the
// user profile's folder; help instances recorded and failing on request;
// the icon system values.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gx.h"
#include "gx_prf.h"

namespace {

// Exercises the profile calls on real files in the working directory, then the help instance calls
// and two system values. File and folder names carry the process id, so runs side by side do not
// share them. The first test writes through one handle, closes it and reads through a second, so
// that what it reads has passed through the file. The tests of the user profile and of help change
// state of the whole process, an environment variable and a creation counter. They therefore undo
// the change or compare with a count taken beforehand.
std::string here() {
  char b[1024];
  return getcwd(b, sizeof b) ? b : ".";
}

TEST(Profile, EveryByteOfNamesAndValuesRoundTrips) {
  std::string path = here() + "/rt" + std::to_string(getpid()) + ".INI";
  std::string bin;
  // The value starts with a NUL byte, so the test passes it with an explicit size; read as a C
  // string it would be empty.
  for (int i = 0; i < 256; i++) bin += (char)i;
  std::string app = "A p=[x]%\n", key = "k\te=y";
  {
    HINI h = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(PrfWriteProfileData(h, app.c_str(), key.c_str(), bin.data(), bin.size()));
    EXPECT_TRUE(PrfWriteProfileString(h, "S", "name", "value with blanks"));
    EXPECT_TRUE(PrfWriteProfileData(h, "S", "empty", "", 0));
    EXPECT_TRUE(PrfCloseProfile(h));
  }
  HINI h = PrfOpenProfile(0, path.c_str());
  ASSERT_NE(h, 0u);
  char buf[300];
  // cb goes in as the room in the buffer and comes back as the number of bytes stored, here 256 of
  // the 300 offered.
  ULONG cb = sizeof buf;
  ASSERT_TRUE(PrfQueryProfileData(h, app.c_str(), key.c_str(), buf, &cb));
  EXPECT_EQ(std::string(buf, cb), bin);
  cb = 10;
  EXPECT_FALSE(PrfQueryProfileData(h, app.c_str(), key.c_str(), buf, &cb));   // too small
  // The refused call still reports the size it needs: 10 went in, 256 comes out, so a caller can
  // allocate and ask again.
  EXPECT_EQ(cb, 256u);
  // The count includes the closing NUL: 17 characters plus one. The default below is counted in
  // the same way, 4 plus one.
  EXPECT_EQ(PrfQueryProfileString(h, "S", "name", "d", buf, sizeof buf), 18u);
  EXPECT_STREQ(buf, "value with blanks");
  EXPECT_EQ(PrfQueryProfileString(h, "S", "none", "dflt", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "dflt");
  // Preset to 99 so that the 0 must come from the call. An empty value counts as present; a
  // missing key makes the query fail.
  ULONG size = 99;
  EXPECT_TRUE(PrfQueryProfileSize(h, "S", "empty", &size));
  EXPECT_EQ(size, 0u);
  // key list and application list, each name NUL-ended, the list by a second NUL
  ULONG n = PrfQueryProfileString(h, "S", nullptr, nullptr, buf, sizeof buf);
  // The explicit length 12 keeps the embedded NULs: 4 + 1 for name, 5 + 1 for empty, and 1 to end
  // the list.
  EXPECT_EQ(std::string(buf, n), std::string("name\0empty\0\0", 12));
  EXPECT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
  // The application name has 9 characters, so the list takes 9 + 1, then 2 for S and its NUL, then
  // the final NUL: 13 bytes.
  EXPECT_EQ(size, app.size() + 1 + 2 + 1);
  // deletion of a key, then of an application
  EXPECT_TRUE(PrfWriteProfileString(h, "S", "name", nullptr));
  EXPECT_FALSE(PrfQueryProfileSize(h, "S", "name", &size));
  EXPECT_TRUE(PrfWriteProfileString(h, app.c_str(), nullptr, nullptr));
  EXPECT_FALSE(PrfQueryProfileSize(h, app.c_str(), key.c_str(), &size));
  PrfCloseProfile(h);
}

TEST(Profile, MissingFileIsCreatedMissingFolderAndDamagedFileRefused) {
  std::string dir = here();
  std::string path = dir + "/new" + std::to_string(getpid()) + ".ini";
  // Removes a leftover, so the file found below can only come from the open call.
  unlink(path.c_str());
  HINI h = PrfOpenProfile(0, path.c_str());
  ASSERT_NE(h, 0u);
  struct stat st;
  // The file must exist as soon as the open returns, before any write or close.
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  PrfCloseProfile(h);
  EXPECT_EQ(PrfOpenProfile(0, (dir + "/no/such/dir/x.ini").c_str()), 0u);
  EXPECT_EQ(PrfOpenProfile(0, dir.c_str()), 0u);   // a folder is no profile
  std::string bad = dir + "/bad" + std::to_string(getpid()) + ".ini";
  std::ofstream(bad) << "not a profile\n";
  EXPECT_EQ(PrfOpenProfile(0, bad.c_str()), 0u);
  std::ifstream in(bad);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "not a profile");   // left as it was
  EXPECT_FALSE(PrfCloseProfile(0x7777));
}

TEST(Profile, UserAndSystemProfilesLiveInTheProfilesFolder) {
  std::string dir = here() + "/prf" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  setenv("ARVOS_PROFILES", dir.c_str(), 1);
  EXPECT_EQ(std::string(GxProfilePath(HINI_USERPROFILE)), dir + "/ARVOS.INI");
  EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", "/x/ZYP.INI"));
  EXPECT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "Q", "k", "sys"));
  char buf[64];
  EXPECT_GT(PrfQueryProfileString(HINI_USERPROFILE, "ZYP", "ZYPIniPath", nullptr, buf, 64), 0u);
  EXPECT_STREQ(buf, "/x/ZYP.INI");
  // Q was written to the system profile alone, so finding it through HINI_PROFILE shows that this
  // handle searches there as well.
  EXPECT_GT(PrfQueryProfileString(HINI_PROFILE, "Q", "k", nullptr, buf, 64), 0u);   // system too
  EXPECT_STREQ(buf, "sys");
  HINI h = PrfOpenProfile(0, (dir + "/ARVOS.INI").c_str());   // the same file
  ASSERT_NE(h, 0u);
  EXPECT_EQ(PrfQueryProfileInt(h, "ZYP", "none", 7), 7);
  PrfCloseProfile(h);
  // Later tests in the same process must not inherit this folder.
  unsetenv("ARVOS_PROFILES");
}

TEST(Help, InstancesAreRecordedAndFailOnRequest) {
  HAB hab = WinInitialize(0);
  HMQ q = WinCreateMsgQueue(hab, 0);
  HELPINIT hi{};
  hi.cb = sizeof hi;
  // The counter runs for the whole process, so only the difference is tested. It rises by 2
  // because the creation that fails is counted like the one that succeeds.
  ULONG before = GxDrvHelpCreations();
  GxDrvFailHelpCreation(1);
  EXPECT_EQ(WinCreateHelpInstance(hab, &hi), 0u);
  EXPECT_EQ(hi.ulReturnCode, 1u);
  HWND h = WinCreateHelpInstance(hab, &hi);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GxDrvHelpCreations(), before + 2);
  WinSendMsg(h, HM_DISPLAY_HELP, (MPARAM)8099, 0);
  MPARAM mp1 = 0;
  EXPECT_EQ(GxDrvLastHelpMessage(nullptr, &mp1, nullptr), (ULONG)HM_DISPLAY_HELP);
  EXPECT_EQ(mp1, (MPARAM)8099);
  HWND w = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, 0, 0);
  EXPECT_TRUE(WinAssociateHelpInstance(h, w));
  EXPECT_EQ(WinQueryHelpInstance(w), h);
  // Objects go in the reverse order of their creation: window, help instance, queue, anchor.
  WinDestroyWindow(w);
  EXPECT_TRUE(WinDestroyHelpInstance(h));
  WinDestroyMsgQueue(q);
  WinTerminate(hab);
}

TEST(SysValues, IconSize) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXICON), 32);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYICON), 32);
}

}  // namespace
