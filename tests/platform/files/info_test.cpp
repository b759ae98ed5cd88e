/* File information: packed dates round trip, sizes, attributes (read-only
 * as write permission bits), the level-2 EA size, and extended attributes
 * through the EA levels and DosEnumAttribute. */
#include "files_fixture.h"

#include <cerrno>
#include <sys/xattr.h>
#include <vector>

namespace {

/* Builds a full EA list from (name, value) pairs; entries on 4-byte boundaries. */
std::vector<char> fullList(const std::vector<std::pair<std::string, std::string>> &eas) {
  // The list starts with a 4-byte word for its total length, filled in at the end, so an empty
  // list is 4 bytes long.
  std::vector<char> buf(4, 0);
  size_t lastAt = 0;
  for (auto &[name, value] : eas) {
    // Entries are found by index and not by a kept pointer, because the resize below may move the
    // buffer.
    size_t at = buf.size();
    // An entry is 8 fixed bytes, the name, its zero byte and the value. For GOOD with the value
    // "v" that is 8 + 4 + 1 + 1 = 14, which is rounded up to 16.
    size_t need = 8 + name.size() + 1 + value.size();
    buf.resize(at + ((need + 3) & ~size_t(3)), 0);
    EAFULL *e = (EAFULL *)&buf[at];
    e->nextOffset = 0;
    e->flags = 0;
    e->nameLength = (UCHAR)name.size();
    e->valueLength = (USHORT)value.size();
    memcpy(e->name, name.c_str(), name.size() + 1);
    memcpy(e->name + name.size() + 1, value.data(), value.size());
    // An entry's distance to the next is known once the next one is placed, so it is filled in one
    // round later. The first entry sits at 4, which lets 0 mean that there is none before; the
    // last keeps 0 as the end mark.
    if (lastAt) ((EAFULL *)&buf[lastAt])->nextOffset = (ULONG)(at - lastAt);
    lastAt = at;
  }
  *(ULONG *)buf.data() = (ULONG)buf.size();
  return buf;
}

// Builds the list of names to ask for, in the same way as fullList: a total length, then entries
// on 4-byte boundaries chained by offsets. No values are stored.
std::vector<char> requestList(const std::vector<std::string> &names) {
  std::vector<char> buf(4, 0);
  size_t lastAt = 0;
  for (auto &name : names) {
    size_t at = buf.size();
    // The fixed part is 5 bytes, the offset and the name length. For ".type" that makes 5 + 5 + 1
    // = 11, rounded up to 12.
    size_t need = 5 + name.size() + 1;
    buf.resize(at + ((need + 3) & ~size_t(3)), 0);
    EAREQ *e = (EAREQ *)&buf[at];
    e->nameLength = (UCHAR)name.size();
    memcpy(e->name, name.c_str(), name.size() + 1);
    if (lastAt) ((EAREQ *)&buf[lastAt])->nextOffset = (ULONG)(at - lastAt);
    lastAt = at;
  }
  *(ULONG *)buf.data() = (ULONG)buf.size();
  return buf;
}

/* (name, value) pairs of a returned full list, walked by offsets. */
std::vector<std::pair<std::string, std::string>> entries(const char *list) {
  std::vector<std::pair<std::string, std::string>> r;
  ULONG total = *(const ULONG *)list;
  size_t pos = 4;
  // The fixed 8 bytes of an entry must lie inside the total before they are read, so a list of
  // just the 4-byte length gives no pairs.
  while (pos + 8 <= total) {
    const EAFULL *e = (const EAFULL *)(list + pos);
    // The stored lengths and not the zero byte decide where name and value end, so values with
    // zero bytes inside come back whole.
    r.emplace_back(std::string(e->name, e->nameLength), std::string(e->name + e->nameLength + 1, e->valueLength));
    if (!e->nextOffset) break;
    pos += e->nextOffset;
  }
  return r;
}

}  // namespace

// Gives the tests a query by relative name and a probe for extended attributes. The tests change a
// file through one route, such as the Arvos calls, a handle or Linux itself, and then read it
// through another.
class Info : public FilesTest {
 protected:
  std::string name(const std::string &rel) { return arvos(at(rel)); }
  FILEINFO1 query(const std::string &rel, APIRET expect = NO_ERROR) {
    FILEINFO1 fi;
    // The filler makes a field that the call leaves unset stand out, where zeros could pass for a
    // real answer.
    memset(&fi, 0xCC, sizeof fi);
    EXPECT_EQ(DosQueryPathInfo(name(rel).c_str(), INFO_LEVEL_STANDARD, &fi, sizeof fi), expect);
    return fi;
  }
  bool xattrsWork() {
    write("probe", "");
    if (setxattr(at("probe").c_str(), "user.probe", "1", 1, 0) == 0) return true;
    // Just ENOTSUP counts as missing support and skips a test. With another error the test runs on
    // and fails visibly.
    return errno != ENOTSUP;
  }
};

TEST_F(Info, DatesRoundTripThroughThePackedForms) {
  write("f.txt", "12345");
  // The rows cover a leap day and both ends of the range: 1980 is year 0 of the packed form and
  // 2107 is 1980 + 127, the most that 7 bits hold. The 2107 date also lies beyond what 32 bits of
  // seconds since 1970 can count. Seconds are even because they are stored in steps of two.
  struct Case {
    int y, mo, d, h, mi, s;
  } cases[] = {
      {2024, 2, 29, 13, 45, 58}, {1980, 1, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58},
      {1999, 12, 31, 23, 59, 58}, {2026, 7, 4, 12, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
    FILEINFO1 set = {};
    set.lastWriteDate = FDATE_PACK(c.y, c.mo, c.d);
    set.lastWriteTime = FTIME_PACK(c.h, c.mi, c.s);
    set.lastAccessDate = FDATE_PACK(c.y, c.mo, c.d);
    set.lastAccessTime = FTIME_PACK(c.h, c.mi, c.s);
    ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &set, sizeof set, 0), NO_ERROR);
    // One file is used for each row, so the new stamps must replace those of the row before.
    FILEINFO1 got = query("f.txt");
    EXPECT_EQ(got.lastWriteDate, set.lastWriteDate);
    EXPECT_EQ(got.lastWriteTime, set.lastWriteTime);
    EXPECT_EQ(got.lastAccessDate, set.lastAccessDate);
    EXPECT_EQ(got.lastAccessTime, set.lastAccessTime);
    EXPECT_EQ(FDATE_YEAR(got.lastWriteDate), c.y);
    EXPECT_EQ(FDATE_MONTH(got.lastWriteDate), c.mo);
    EXPECT_EQ(FDATE_DAY(got.lastWriteDate), c.d);
    EXPECT_EQ(FTIME_HOURS(got.lastWriteTime), c.h);
    EXPECT_EQ(FTIME_MINUTES(got.lastWriteTime), c.mi);
    EXPECT_EQ(FTIME_SECONDS(got.lastWriteTime), c.s);
  }
}

TEST_F(Info, PackedFieldsSitWhereTheLayoutSays) {
  /* 21 Dec 2026 4:10:38: day 21, month 12, year 46; 19 two-seconds, minute 10, hour 4 */
  EXPECT_EQ(FDATE_PACK(2026, 12, 21), (46 << 9) | (12 << 5) | 21);
  EXPECT_EQ(FTIME_PACK(4, 10, 38), (4 << 11) | (10 << 5) | 19);
}

TEST_F(Info, AZeroDateLeavesThatStampAlone) {
  write("f.txt", "x");
  FILEINFO1 set = {};
  set.lastWriteDate = FDATE_PACK(2001, 5, 6);
  set.lastWriteTime = FTIME_PACK(7, 8, 10);
  // The access time stays 0 here, which is a real time, midnight; it is a zero date that means
  // leave the stamp alone.
  set.lastAccessDate = FDATE_PACK(2002, 1, 1);
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &set, sizeof set, 0), NO_ERROR);
  FILEINFO1 only = {};
  // The write date is 0 in this call, so the write stamp of the first call must still be there
  // afterwards.
  only.lastAccessDate = FDATE_PACK(2010, 10, 10);
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &only, sizeof only, 0), NO_ERROR);
  FILEINFO1 got = query("f.txt");
  EXPECT_EQ(got.lastWriteDate, set.lastWriteDate);
  EXPECT_EQ(got.lastWriteTime, set.lastWriteTime);
  EXPECT_EQ(got.lastAccessDate, only.lastAccessDate);
}

TEST_F(Info, ImpossibleDatesAreRefused) {
  write("f.txt", "x");
  FILEINFO1 before = query("f.txt");
  // Month 13 fits the 4-bit month field, so packing does not stop it and the set call must. In the
  // other two just the month or the day is 0; the whole word is not, so they do not count as a
  // stamp to leave alone.
  for (USHORT date : {(USHORT)FDATE_PACK(2020, 13, 1), (USHORT)FDATE_PACK(2020, 0, 1), (USHORT)FDATE_PACK(2020, 1, 0)}) {
    FILEINFO1 set = {};
    set.lastWriteDate = date;
    EXPECT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &set, sizeof set, 0),
              ERROR_INVALID_PARAMETER);
  }
  FILEINFO1 set = {};
  set.lastWriteDate = FDATE_PACK(2020, 1, 1);
  // The hour field has 5 bits and could hold up to 31, so 24 has to be refused by value.
  set.lastWriteTime = (USHORT)((24 << 11));
  EXPECT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &set, sizeof set, 0), ERROR_INVALID_PARAMETER);
  FILEINFO1 after = query("f.txt");
  // A refused set must change nothing, not even the valid date that came with the bad hour.
  EXPECT_EQ(after.lastWriteDate, before.lastWriteDate);
  EXPECT_EQ(after.lastWriteTime, before.lastWriteTime);
}

TEST_F(Info, SizesAndAttributes) {
  write("f.txt", std::string(5000, 'a'));
  write(".hidden", "h");
  fs::create_directories(at("dir"));
  FILEINFO1 f = query("f.txt");
  EXPECT_EQ(f.fileSize, 5000u);
  // The space on disk comes in whole blocks, so it is checked as a lower bound and not as an exact
  // number.
  EXPECT_GE(f.allocSize, 5000u);
  EXPECT_EQ(f.attributes, FILE_ATTR_ARCHIVED);
  // The hidden attribute comes from the leading dot of the Linux name; nothing was set on the
  // file.
  EXPECT_EQ(query(".hidden").attributes, FILE_ATTR_ARCHIVED | FILE_ATTR_HIDDEN);
  FILEINFO1 d = query("dir");
  EXPECT_EQ(d.attributes, FILE_ATTR_DIRECTORY);
  // A directory reports size 0, whatever size Linux gives for it.
  EXPECT_EQ(d.fileSize, 0u);
  FILEINFO1 r;
  ASSERT_EQ(DosQueryPathInfo("C:\\", INFO_LEVEL_STANDARD, &r, sizeof r), NO_ERROR);
  // Just the directory bit is tested, since the root belongs to the machine and may carry other
  // attributes.
  EXPECT_TRUE(r.attributes & FILE_ATTR_DIRECTORY);
}

TEST_F(Info, ReadOnlyIsTheAbsenceOfWriteBits) {
  write("f.txt", "x");
  chmod(at("f.txt").c_str(), 0664);
  FILEINFO1 fi = query("f.txt");
  // Starting from a queried record sends the file's own dates back with the changed attribute, so
  // the permission bits are the change under test.
  fi.attributes |= FILE_ATTR_READONLY;
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &fi, sizeof fi, 0), NO_ERROR);
  struct stat st;
  ASSERT_EQ(stat(at("f.txt").c_str(), &st), 0);
  // Setting read-only clears the write bits of owner, group and others: 0664 becomes 0444.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_TRUE(query("f.txt").attributes & FILE_ATTR_READONLY);
  fi.attributes &= ~FILE_ATTR_READONLY;
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &fi, sizeof fi, 0), NO_ERROR);
  ASSERT_EQ(stat(at("f.txt").c_str(), &st), 0);
  // Going back promises write permission for the owner; the test leaves open what group and others
  // get.
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_FALSE(query("f.txt").attributes & FILE_ATTR_READONLY);
}

TEST_F(Info, QueriesByHandleMatchQueriesByName) {
  write("f.txt", "hello");
  HFILE h;
  ASSERT_EQ(DosOpen(name("f.txt").c_str(), &h, nullptr, 0, 0, OPENF_EXISTING_OPEN, OPENM_ACCESS_READWRITE, nullptr),
            NO_ERROR);
  ULONG n;
  // The write starts at the beginning and takes the file from 5 to 12 bytes. The handle stays
  // open, so the query by name must already see the new size.
  ASSERT_EQ(DosWrite(h, "hello, world", 12, &n), NO_ERROR);
  FILEINFO2 byHandle, byName;
  ASSERT_EQ(DosQueryFileInfo(h, INFO_LEVEL_EASIZE, &byHandle, sizeof byHandle), NO_ERROR);
  ASSERT_EQ(DosQueryPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &byName, sizeof byName), NO_ERROR);
  EXPECT_EQ(byHandle.info.fileSize, 12u);
  EXPECT_EQ(byName.info.fileSize, 12u);
  EXPECT_EQ(byHandle.info.lastWriteDate, byName.info.lastWriteDate);
  EXPECT_EQ(byHandle.info.attributes, byName.info.attributes);
  EXPECT_EQ(byHandle.eaListSize, 4u);  /* no EAs: just the size word */
  FILEINFO1 set = byHandle.info;
  set.lastWriteDate = FDATE_PACK(2011, 11, 11);
  set.lastWriteTime = FTIME_PACK(11, 11, 10);
  ASSERT_EQ(DosSetFileInfo(h, INFO_LEVEL_STANDARD, &set, sizeof set), NO_ERROR);
  DosClose(h);
  // The date was set through a handle that had written data. It is read after the close, which
  // must not stamp the file again.
  EXPECT_EQ(query("f.txt").lastWriteDate, set.lastWriteDate);
}

TEST_F(Info, InformationErrors) {
  write("f.txt", "x");
  FILEINFO2 fi;
  // A buffer one byte short already fails, and a level-2 query does not fit into a level-1 record.
  // A wrong level, a wildcard and an unknown drive each have their own code.
  struct Case {
    std::string name;
    ULONG level, len;
    APIRET rc;
  } cases[] = {
      {name("missing.txt"), INFO_LEVEL_STANDARD, sizeof(FILEINFO1), ERROR_FILE_NOT_FOUND},
      {name("nodir") + "\\f.txt", INFO_LEVEL_STANDARD, sizeof(FILEINFO1), ERROR_PATH_NOT_FOUND},
      {name("f.txt"), INFO_LEVEL_STANDARD, sizeof(FILEINFO1) - 1, ERROR_BUFFER_OVERFLOW},
      {name("f.txt"), INFO_LEVEL_EASIZE, sizeof(FILEINFO1), ERROR_BUFFER_OVERFLOW},
      {name("f.txt"), 9, sizeof fi, ERROR_INVALID_LEVEL},
      {name("f*.txt"), INFO_LEVEL_STANDARD, sizeof fi, ERROR_INVALID_NAME},
      {"Q:\\f.txt", INFO_LEVEL_STANDARD, sizeof fi, ERROR_INVALID_DRIVE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosQueryPathInfo(c.name.c_str(), c.level, &fi, c.len), c.rc);
  }
  HFILE h;
  ASSERT_EQ(DosOpen(name("f.txt").c_str(), &h, nullptr, 0, 0, OPENF_EXISTING_OPEN, OPENM_ACCESS_READ, nullptr),
            NO_ERROR);
  FILEINFO1 set = {};
  // Setting information needs write access on the handle, and this one was opened for reading.
  EXPECT_EQ(DosSetFileInfo(h, INFO_LEVEL_STANDARD, &set, sizeof set), ERROR_ACCESS_DENIED);
  // The full name level is not offered for a query by handle.
  EXPECT_EQ(DosQueryFileInfo(h, INFO_LEVEL_FULLNAME, &fi, sizeof fi), ERROR_INVALID_LEVEL);
  DosClose(h);
  EXPECT_EQ(DosQueryFileInfo(h, INFO_LEVEL_STANDARD, &fi, sizeof fi), ERROR_INVALID_HANDLE);
  // A record too short to set gives insufficient buffer, while one too short to query gives buffer
  // overflow.
  EXPECT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_STANDARD, &set, 10, 0), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(DosSetPathInfo(name("gone.txt").c_str(), INFO_LEVEL_STANDARD, &set, sizeof set, 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(Info, ExtendedAttributesRoundTrip) {
  if (!xattrsWork()) GTEST_SKIP() << "file system without extended attributes";
  write("f.txt", "text");
  // The value holds a zero byte, so its length of 8 is given outright. The literal is split
  // because a, b, c and d are hex digits and would otherwise become part of the escape before
  // them.
  std::string bin("\xFD\xFF\x04\x00" "abcd", 8);
  auto list = fullList({{".TYPE", bin}, {".LONGNAME", "A long name"}});
  EAOP op = {nullptr, (EAFULLLIST *)list.data(), 0};
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &op, sizeof op, 0), NO_ERROR);

  /* enumerate the names, one call for all */
  char enumBuf[512];
  // The largest count asks for as many entries as fit the buffer, and the call replaces it with
  // the number found.
  ULONG count = 0xFFFFFFFFu;
  ASSERT_EQ(DosEnumAttribute(ENUMEA_REF_PATH, name("f.txt").c_str(), 1, enumBuf, sizeof enumBuf, &count,
                             ENUMEA_LEVEL_NAMES),
            NO_ERROR);
  ASSERT_EQ(count, 2u);
  const EAENUM *e1 = (const EAENUM *)enumBuf;
  // The names come back sorted, with .LONGNAME first, although .TYPE was first in the list that
  // was set.
  EXPECT_STREQ(e1->name, ".LONGNAME");
  EXPECT_EQ(e1->valueLength, 11u);
  ASSERT_NE(e1->nextOffset, 0u);
  EXPECT_EQ(e1->nextOffset % 4, 0u);
  const EAENUM *e2 = (const EAENUM *)(enumBuf + e1->nextOffset);
  EXPECT_STREQ(e2->name, ".TYPE");
  EXPECT_EQ(e2->nextOffset, 0u);
  /* page by page from a start entry, by handle */
  HFILE h;
  ASSERT_EQ(DosOpen(name("f.txt").c_str(), &h, nullptr, 0, 0, OPENF_EXISTING_OPEN, OPENM_ACCESS_READ, nullptr),
            NO_ERROR);
  count = 1;
  // Start entries count from 1, so 2 gives the second name.
  ASSERT_EQ(DosEnumAttribute(ENUMEA_REF_HANDLE, &h, 2, enumBuf, sizeof enumBuf, &count, ENUMEA_LEVEL_NAMES), NO_ERROR);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(((const EAENUM *)enumBuf)->name, ".TYPE");
  count = 5;
  // Starting past the last entry is a success with count 0, which is how a page-by-page caller
  // finds the end.
  ASSERT_EQ(DosEnumAttribute(ENUMEA_REF_HANDLE, &h, 3, enumBuf, sizeof enumBuf, &count, ENUMEA_LEVEL_NAMES), NO_ERROR);
  EXPECT_EQ(count, 0u);

  /* the level-2 size is exactly the room a full query needs */
  FILEINFO2 fi;
  ASSERT_EQ(DosQueryFileInfo(h, INFO_LEVEL_EASIZE, &fi, sizeof fi), NO_ERROR);
  auto req = requestList({".type", ".LONGNAME", "MISSING"});
  // In fullList's layout .TYPE takes 24 bytes and .LONGNAME 32, so with the length word the size
  // is 60. MISSING adds 8 + 7 + 1 = 16 bytes for its name without a value.
  std::vector<char> out(fi.eaListSize + 16);  /* MISSING answers with an empty value */
  *(ULONG *)out.data() = (ULONG)out.size();
  EAOP q = {(EAREQLIST *)req.data(), (EAFULLLIST *)out.data(), 0};
  ASSERT_EQ(DosQueryFileInfo(h, INFO_LEVEL_EALIST, &q, sizeof q), NO_ERROR);
  auto got = entries(out.data());
  ASSERT_EQ(got.size(), 3u);
  // The answer carries the name as it was asked for, .type, and not as it was stored.
  EXPECT_EQ(got[0], std::make_pair(std::string(".type"), bin));  /* found ignoring case */
  EXPECT_EQ(got[1], std::make_pair(std::string(".LONGNAME"), std::string("A long name")));
  EXPECT_EQ(got[2], std::make_pair(std::string("MISSING"), std::string()));
  EXPECT_EQ(*(ULONG *)out.data(), fi.eaListSize + 16);

  auto req2 = requestList({".TYPE", ".LONGNAME"});
  std::vector<char> exact(fi.eaListSize);
  *(ULONG *)exact.data() = fi.eaListSize;
  EAOP q2 = {(EAREQLIST *)req2.data(), (EAFULLLIST *)exact.data(), 0};
  EXPECT_EQ(DosQueryFileInfo(h, INFO_LEVEL_EALIST, &q2, sizeof q2), NO_ERROR);
  *(ULONG *)exact.data() = fi.eaListSize - 4;
  // Four bytes less than the reported size must fail, so that size holds no room to spare.
  EXPECT_EQ(DosQueryFileInfo(h, INFO_LEVEL_EALIST, &q2, sizeof q2), ERROR_BUFFER_OVERFLOW);
  DosClose(h);

  /* a zero-length value removes the attribute */
  auto del = fullList({{".type", ""}});
  EAOP d = {nullptr, (EAFULLLIST *)del.data(), 0};
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &d, sizeof d, 0), NO_ERROR);
  count = 0xFFFFFFFFu;
  ASSERT_EQ(DosEnumAttribute(ENUMEA_REF_PATH, name("f.txt").c_str(), 1, enumBuf, sizeof enumBuf, &count,
                             ENUMEA_LEVEL_NAMES),
            NO_ERROR);
  EXPECT_EQ(count, 1u);
  /* they live as user extended attributes with the value bytes unchanged */
  char raw[64];
  // The Linux name is "user." followed by the Arvos name, which gives two dots when that name
  // starts with one.
  ssize_t len = getxattr(at("f.txt").c_str(), "user..LONGNAME", raw, sizeof raw);
  ASSERT_EQ(len, 11);
  EXPECT_EQ(std::string(raw, len), "A long name");
}

// What Linux holds apart and Arvos cannot say: twins differing in case and
// an empty value. A list set over such a file keeps them as they are.
TEST_F(Info, TwinsAndEmptyValuesOfLinuxSurviveASetOfTheirOwnList) {
  if (!xattrsWork()) GTEST_SKIP() << "file system without extended attributes";
  write("f.txt", "text");
  // The twins are made through Linux because the Arvos calls treat both spellings as one name.
  ASSERT_EQ(setxattr(at("f.txt").c_str(), "user.note", "lower", 5, 0), 0);
  ASSERT_EQ(setxattr(at("f.txt").c_str(), "user.NOTE", "UPPER", 5, 0), 0);
  if (setxattr(at("f.txt").c_str(), "user.flag", "", 0, 0) != 0) GTEST_SKIP() << "no empty xattr values";
  // Each entry equals what the file already holds. Handled one by one, NOTE would replace note and
  // the empty flag would be removed, so entries that match exactly must be left alone.
  auto list = fullList({{"note", "lower"}, {"NOTE", "UPPER"}, {"flag", ""}});
  EAOP op = {nullptr, (EAFULLLIST *)list.data(), 0};
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &op, sizeof op, 0), NO_ERROR);
  char raw[16];
  ASSERT_EQ(getxattr(at("f.txt").c_str(), "user.note", raw, sizeof raw), 5);
  EXPECT_EQ(std::string(raw, 5), "lower");
  ASSERT_EQ(getxattr(at("f.txt").c_str(), "user.NOTE", raw, sizeof raw), 5);
  EXPECT_EQ(std::string(raw, 5), "UPPER");
  // A length of 0 means that the attribute is there and empty; a missing one would give a negative
  // result.
  EXPECT_EQ(getxattr(at("f.txt").c_str(), "user.flag", raw, sizeof raw), 0);
  // a list naming one of the twins still replaces the other, and an empty
  // value still removes one that holds a value
  auto one = fullList({{"Note", "mixed"}, {"flag", ""}});
  // The flag gets a value first, so the empty entry in the list is now a real change and removes
  // it.
  ASSERT_EQ(setxattr(at("f.txt").c_str(), "user.flag", "v", 1, 0), 0);
  EAOP op2 = {nullptr, (EAFULLLIST *)one.data(), 0};
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &op2, sizeof op2, 0), NO_ERROR);
  EXPECT_LT(getxattr(at("f.txt").c_str(), "user.note", raw, sizeof raw), 0);
  EXPECT_LT(getxattr(at("f.txt").c_str(), "user.NOTE", raw, sizeof raw), 0);
  // Both twins are gone and one attribute in the spelling of the list has taken their place, with
  // the 5 bytes of "mixed".
  EXPECT_EQ(getxattr(at("f.txt").c_str(), "user.Note", raw, sizeof raw), 5);
  EXPECT_LT(getxattr(at("f.txt").c_str(), "user.flag", raw, sizeof raw), 0);
}

TEST_F(Info, ExtendedAttributeListsAreCheckedBeforeUse) {
  if (!xattrsWork()) GTEST_SKIP() << "file system without extended attributes";
  write("f.txt", "text");
  // Each entry takes 16 bytes, so the second starts at 4 + 16 = 20 and the list ends at 36. A
  // value of 500 bytes there cannot fit.
  auto list = fullList({{"GOOD", "v"}, {"ALSO", "w"}});
  /* the second entry's value runs past the list's end */
  ((EAFULL *)&list[4 + ((EAFULL *)&list[4])->nextOffset])->valueLength = 500;
  EAOP op = {nullptr, (EAFULLLIST *)list.data(), 0};
  EXPECT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &op, sizeof op, 0), ERROR_EA_LIST_INCONSISTENT);
  // The offset started at 0, so any other value shows that the call reported a place in the list.
  EXPECT_NE(op.errorOffset, 0u);
  // This list is well formed until its total is set to 2, which is less than the 4 bytes of the
  // length word itself.
  auto bad = fullList({{"X", "y"}});
  *(ULONG *)bad.data() = 2;
  EAOP op2 = {nullptr, (EAFULLLIST *)bad.data(), 0};
  EXPECT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &op2, sizeof op2, 0), ERROR_EA_LIST_INCONSISTENT);
  // Eight bytes are enough here because no entry is expected; with count 0 nothing has to fit.
  char buf[8];
  ULONG count = 0xFFFFFFFFu;
  ASSERT_EQ(DosEnumAttribute(ENUMEA_REF_PATH, name("f.txt").c_str(), 1, buf, sizeof buf, &count, ENUMEA_LEVEL_NAMES),
            NO_ERROR);
  EXPECT_EQ(count, 0u);  /* GOOD before the bad entry was not written either */
  auto good = fullList({{"GOOD", "v"}});
  EAOP op3 = {nullptr, (EAFULLLIST *)good.data(), 0};
  ASSERT_EQ(DosSetPathInfo(name("f.txt").c_str(), INFO_LEVEL_EASIZE, &op3, sizeof op3, 0), NO_ERROR);
  count = 0xFFFFFFFFu;
  // GOOD is now stored and 4 bytes cannot hold its entry, so this is an overflow and not a success
  // with count 0.
  EXPECT_EQ(DosEnumAttribute(ENUMEA_REF_PATH, name("f.txt").c_str(), 1, buf, 4, &count, ENUMEA_LEVEL_NAMES),
            ERROR_BUFFER_OVERFLOW);
  // Start entry 0 is refused because counting begins at 1.
  EXPECT_EQ(DosEnumAttribute(ENUMEA_REF_PATH, name("f.txt").c_str(), 0, buf, sizeof buf, &count, ENUMEA_LEVEL_NAMES),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosEnumAttribute(ENUMEA_REF_PATH, name("gone").c_str(), 1, buf, sizeof buf, &count, ENUMEA_LEVEL_NAMES),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Info, CreatingAFileWithAttributesInOneCall) {
  if (!xattrsWork()) GTEST_SKIP() << "file system without extended attributes";
  auto list = fullList({{".SUBJECT", "notes"}});
  EAOP op = {nullptr, (EAFULLLIST *)list.data(), 0};
  HFILE h;
  // The attribute list goes in with the open, so the file has its attributes without a later set
  // call.
  ASSERT_EQ(DosOpen(name("new.txt").c_str(), &h, nullptr, 0, 0, OPENF_NEW_CREATE, OPENM_ACCESS_WRITE, &op), NO_ERROR);
  DosClose(h);
  char raw[16];
  EXPECT_EQ(getxattr(at("new.txt").c_str(), "user..SUBJECT", raw, sizeof raw), 5);
  // The same list is used again for the directory, which must end up with the same 5-byte value as
  // the file.
  ASSERT_EQ(DosCreateDir(name("newdir").c_str(), &op), NO_ERROR);
  EXPECT_EQ(getxattr(at("newdir").c_str(), "user..SUBJECT", raw, sizeof raw), 5);
}
