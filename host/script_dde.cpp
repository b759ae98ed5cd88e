/* zyp's DDE words: partners of the edit windows' command servers (one
 * window per connect), a build environment for a window in link mode, and
 * print dde. The partners and the build environment are object windows of
 * the window thread; what they are sent is kept here until printed. */
#include <stdio.h>
#include <string.h>

#include <map>

#include "gx_dde.h"
#include "host/script_words.h"

namespace {

// Plays the far side of the edit windows' DDE talks. script_ddeWords passes a dde line to ddeWord,
// which builds blocks with makeBlock and posts them from object windows. What comes back reaches
// partnerProc or buildEnvProc, which update the shared Partner and BuildEnv records and keep the
// data in received(), shown and emptied by "print dde". Replies arrive only while messages are
// handled, so the words pump or wait. A connect has to come before execute, and buildenv before an
// edit window can link.
constexpr ULONG kLinkQueryLine = 0x1544;
constexpr ULONG kDdeSendData = 0x1566;
constexpr size_t kQueryBuffer = 64482;
constexpr const char kLinkApp[] = "RV Editor";

// One entry is added per connect and stays in the list after the talk ends; a server of 0 then
// marks it as having no one to talk to.
struct Partner {
  HWND self = 0;
  HWND server = 0;     /* the first window that answered */
  // Counts every window that answered, though only the first is kept as server.
  int answers = 0;
  bool acked = false;
};

// There is one build environment, linked to at most one edit window at a time. Its answers stay
// for later requests, even after a link ends.
struct BuildEnv {
  HWND self = 0;
  HWND link = 0;                           /* the edit window connected */
  std::string topic;
  std::map<uint32_t, std::string> answers;   /* SendGoto id -> its text */
  // Ids asked for before their text was known; "dde message" answers and removes them, and a new
  // query drops them.
  std::vector<uint32_t> unanswered;
};

// Allocated once and never deleted, so that a window procedure can still use the list however late
// it is called. The three accessors below do the same.
std::vector<Partner> &partners() {
  static auto *p = new std::vector<Partner>;
  return *p;
}
BuildEnv &env() {
  static auto *e = new BuildEnv;
  return *e;
}
std::vector<std::pair<std::string, std::string>> &received() {
  static auto *r = new std::vector<std::pair<std::string, std::string>>;
  return *r;
}
std::vector<char> &queryBuffer() {
  static auto *b = new std::vector<char>;
  return *b;
}

// The pointer goes into a vector and may be stale after the next connect, so callers that pump
// messages look the partner up again by its window.
Partner *partnerOf(HWND h) {
  for (auto &p : partners())
    if (p.self == h) return &p;
  return nullptr;
}

/* A block of the system's form: the item, its NUL, the data; pad bytes
 * (non-zero) lie past the stated size, inside the object. */
PDDESTRUCT makeBlock(const std::string &item, const std::string &data, size_t pad = 0) {
  // The 12 is the length of the fixed fields, up to offabData. For the item "Goto" with 21 bytes
  // of data the size is 12 + 4 + 1 + 21 = 38 and the data begins at 17.
  size_t size = 12 + item.size() + 1 + data.size();
  // The offsets are 16-bit fields; this limit keeps offabData from being cut short.
  if (size > 0xFFFF) return nullptr;
  PVOID p = nullptr;
  // Giveable shared memory, because the receiver of the block may be another process.
  if (DosAllocSharedMem(&p, nullptr, (ULONG)(size + pad),
                        MOBJ_GIVEABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) != NO_ERROR)
    return nullptr;
  auto *b = (PDDESTRUCT)p;
  b->cbData = (ULONG)size;
  b->fsStatus = 0;
  b->usFormat = DDEFMT_TEXT;
  b->offszItemName = 12;
  b->offabData = (USHORT)(12 + item.size() + 1);
  memcpy((char *)p + 12, item.c_str(), item.size() + 1);
  // Copied by length, since the data may hold NUL bytes of its own.
  memcpy((char *)p + b->offabData, data.data(), data.size());
  memset((char *)p + size, 'X', pad);
  return b;
}

// The offsets come from the sender and are tested against the stated size before use. The data may
// begin exactly at the end, which means none, and strnlen keeps an item without a NUL inside the
// block. A pair is added in every case, which buildEnvProc relies on when it reads back().
void keepData(PDDESTRUCT b) {
  uint32_t n = b->cbData;
  std::string item, data;
  if (b->offszItemName >= 12 && b->offszItemName < n) {
    const char *s = (const char *)b + b->offszItemName;
    item.assign(s, strnlen(s, n - b->offszItemName));
  }
  if (b->offabData >= 12 && b->offabData <= n) data.assign((const char *)b + b->offabData, n - b->offabData);
  received().push_back({item, data});
}

// p is null for messages that arrive before connect has put the window in the list. Received
// blocks belong to this side and are freed whether or not a partner was found.
MRESULT partnerProc(HWND h, ULONG m, MPARAM mp1, MPARAM mp2) {
  Partner *p = partnerOf(h);
  switch (m) {
    case WM_DDE_INITIATEACK:
      if (p) {
        if (!p->answers) p->server = (HWND)mp1;
        p->answers++;
      }
      return 1;
    case WM_DDE_ACK:
      // An ack from any window but the connected server does not count as the answer to an
      // execute.
      if (p && (HWND)mp1 == p->server) p->acked = true;
      if (mp2) DosFreeMem(MP_TOPTR(mp2));
      return 1;
    case WM_DDE_DATA:
      if (mp2) {
        keepData((PDDESTRUCT)MP_TOPTR(mp2));
        DosFreeMem(MP_TOPTR(mp2));
      }
      return 1;
    case WM_DDE_TERMINATE:
      /* the answer to ours, or the server's end: never answered again */
      if (p && (HWND)mp1 == p->server) p->server = 0;
      return 1;
    default:
      return WinDefWindowProc(h, m, mp1, mp2);
  }
}

// Appends the 32-bit values as raw bytes in the machine's own order, four each, with no count in
// front.
std::string u32s(std::initializer_list<uint32_t> v) {
  std::string s;
  for (uint32_t x : v) s.append((const char *)&x, 4);
  return s;
}

// Five 32-bit values, then the text with its NUL: an empty text gives 20 + 1 = 21 bytes.
std::string gotoData(uint32_t line, uint32_t column, uint32_t number, const std::string &text) {
  return u32s({line, column, number, 0, 0}) + text + std::string(1, '\0');
}

// Both windows have to be known here; the words that come this way call needLink first.
void executeToLink(const std::string &item, const std::string &data) {
  BuildEnv &e = env();
  PDDESTRUCT b = makeBlock(item, data);
  if (b) WinDdePostMsg(e.link, e.self, WM_DDE_EXECUTE, b, 0);
}

// Answers at once when the text is known, otherwise notes the id so that a later "dde message" can
// answer. The reply is a Goto with line and column 0 and the id in the third value.
void answerSendGoto(uint32_t id) {
  BuildEnv &e = env();
  auto it = e.answers.find(id);
  if (it == e.answers.end()) {
    e.unanswered.push_back(id);
    return;
  }
  executeToLink("Goto", gotoData(0, 0, id, it->second));
}

MRESULT buildEnvProc(HWND h, ULONG m, MPARAM mp1, MPARAM mp2) {
  BuildEnv &e = env();
  switch (m) {
    case WM_DDE_INITIATE: {
      auto *d = (PDDEINIT)MP_TOPTR(mp2);
      // Reacts only to the exact application name and only while nothing is linked. The reply is
      // an initiate of its own with the topic from "dde buildenv"; the link is made when that one
      // is acknowledged.
      if (d && d->pszAppName && !strcmp(d->pszAppName, kLinkApp) && !e.link)
        WinDdeInitiate(h, kLinkApp, e.topic.c_str(), nullptr);
      return 0;
    }
    case WM_DDE_INITIATEACK:
      // Only the first window to answer is linked; later answers are ignored until the link ends.
      if (!e.link) e.link = (HWND)mp1;
      return 1;
    case WM_DDE_ACK:
      if (mp2) DosFreeMem(MP_TOPTR(mp2));
      return 1;
    case WM_DDE_DATA:
      if (mp2) {
        auto *b = (PDDESTRUCT)MP_TOPTR(mp2);
        keepData(b);
        const std::string &data = received().back().second;
        // The id is the first four bytes of the data, so shorter data is kept for printing but not
        // answered. memcpy is used because a string's bytes need not be aligned for a uint32_t.
        if (received().back().first == "SendGoto" && data.size() >= 4) {
          uint32_t id;
          memcpy(&id, data.data(), 4);
          answerSendGoto(id);
        }
        DosFreeMem(b);
      }
      return 1;
    case WM_DDE_TERMINATE:
      // Frees the place, so that another edit window can link.
      if ((HWND)mp1 == e.link) e.link = 0;
      return 1;
    default:
      return WinDefWindowProc(h, m, mp1, mp2);
  }
}

bool registerClasses() {
  // The static runs the registration on the first call only; later calls return the same result, a
  // failure included.
  static bool done = WinRegisterClass(g_host.hab, "ZypDdePartner", partnerProc, 0, 0) &&
                     WinRegisterClass(g_host.hab, "ZypDdeBuildEnv", buildEnvProc, 0, 0);
  return done;
}

// A child of HWND_OBJECT is never shown and serves only to receive messages.
HWND objectWindow(const char *cls) {
  return WinCreateWindow(HWND_OBJECT, cls, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
}

// Negative numbers are allowed and wrap to 32 bits: -1 becomes 4294967295.
bool number(const std::string &t, uint32_t &out, std::string &error) {
  long v;
  if (!script_number(t, v)) {
    error = "bad number '" + t + "'";
    return false;
  }
  out = (uint32_t)v;
  return true;
}

/* A column counted from 1 goes over 0-based. */
bool column(const std::string &t, uint32_t &out, std::string &error) {
  if (!number(t, out, error)) return false;
  // Tested before the subtraction, because out is unsigned and 0 - 1 would wrap to 4294967295.
  if (out < 1) {
    error = "columns count from 1, not '" + t + "'";
    return false;
  }
  out -= 1;
  return true;
}

// link is 0 both before an edit window has connected and after either side has ended the talk.
bool needLink(std::string &error) {
  if (!env().self) {
    error = "no build environment: 'dde buildenv TOPIC' first";
    return false;
  }
  if (!env().link) {
    error = "no edit window is linked to the build environment";
    return false;
  }
  return true;
}

bool hexBytes(const std::string &hex, std::string &out, std::string &error) {
  if (hex.size() % 2) {
    error = "'" + hex + "' is no even number of hex digits";
    return false;
  }
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char *end;
    long v = strtol(pair, &end, 16);
    // strtol would accept a blank or a sign as the first character, as in "+5", so that one is
    // tested separately; *end catches a bad second digit.
    if (*end || !isxdigit((unsigned char)pair[0])) {
      error = "'" + hex + "' is not hex";
      return false;
    }
    out += (char)v;
  }
  return true;
}

/* Pumps until done() or ms pass. */
template <typename F> bool pumpUntil(F done, int ms) {
  // The condition is tested first, so one that already holds costs no pumping. The limit is
  // counted in rounds of 10 and not by a clock: 2000 allows 200 rounds.
  for (int waited = 0; !done(); waited += 10) {
    if (waited >= ms) return false;
    host_pump();
    if (!done()) GxDrvWaitMsg(10);
  }
  return true;
}

bool ddeWord(const std::vector<std::string> &w, std::string &error) {
  // The caller has made sure that w holds "dde" and a second word; otherwise this unsigned
  // subtraction would wrap.
  auto argc = w.size() - 2;
  const std::string &sub = w[1];
  auto want = [&](size_t lo, size_t hi) {
    if (argc >= lo && argc <= hi) return true;
    error = "'dde " + sub + "' takes " +
            (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
            " argument(s)";
    return false;
  };
  if (!registerClasses()) {
    error = "the DDE windows could not be registered";
    return false;
  }
  if (sub == "connect") {
    if (!want(2, 2)) return false;
    Partner p;
    p.self = objectWindow("ZypDdePartner");
    if (!p.self) {
      error = "no partner window could be made";
      return false;
    }
    // In the list before the initiate goes out, because the answers come in during that call and
    // partnerProc has to find the entry. p itself is only a copy, so the count is read through
    // partnerOf.
    partners().push_back(p);
    WinDdeInitiate(p.self, w[2].c_str(), w[3].c_str(), nullptr);
    printf("dde answers %d\n", partnerOf(p.self)->answers);
    return true;
  }
  if (sub == "execute") {
    if (!want(2, 3)) return false;
    bool noNul = argc == 3;
    if (noNul && w[4] != "nonul") {
      error = "'dde execute ITEM TEXT' takes only 'nonul' after the text, not '" + w[4] + "'";
      return false;
    }
    Partner *p = nullptr;
    // Searches from the newest connect back and takes the first partner that still has a server.
    for (auto it = partners().rbegin(); it != partners().rend() && !p; ++it)
      if (it->server) p = &*it;
    if (!p) {
      error = "no DDE partner was answered";
      return false;
    }
    HWND self = p->self, server = p->server;
    // Cleared before the post, so that an ack from an earlier execute is not taken for this one.
    p->acked = false;
    // Normally the NUL is part of the stated size. With "nonul" the size ends with the text and 16
    // other bytes follow, so only the size tells where the text stops.
    PDDESTRUCT b = makeBlock(w[2], noNul ? w[3] : w[3] + std::string(1, '\0'), noNul ? 16 : 0);
    if (!b || !WinDdePostMsg(server, self, WM_DDE_EXECUTE, b, 0)) {
      error = "the execute could not be posted";
      return false;
    }
    // A missing ack is a result to print, not an error: the script goes on after "dde noack".
    bool acked = pumpUntil([&] { return partnerOf(self)->acked; }, 2000);
    printf(acked ? "dde ack\n" : "dde noack\n");
    return true;
  }
  if (sub == "senddata") {
    if (!want(2, 2)) return false;
    HWND active = host_active();
    if (!needWindow(active, error)) return false;
    // Sent, not posted, so the strings in w need to last only for the call.
    WinSendMsg(active, kDdeSendData, MP_FROMPTR(w[2].c_str()), MP_FROMPTR(w[3].c_str()));
    host_pump();
    return true;
  }
  if (sub == "terminate") {
    if (!want(0, 0)) return false;
    // server is not cleared here; partnerProc does that when the other side's terminate arrives.
    for (auto &p : partners())
      if (p.server) WinDdePostMsg(p.server, p.self, WM_DDE_TERMINATE, nullptr, 0);
    host_pump();
    return true;
  }
  if (sub == "buildenv") {
    if (!want(1, 1)) return false;
    BuildEnv &e = env();
    // The window is made once. A further buildenv changes only the topic, which the next link
    // uses; an existing link stays as it is.
    if (!e.self) e.self = objectWindow("ZypDdeBuildEnv");
    if (!e.self) {
      error = "no build-environment window could be made";
      return false;
    }
    e.topic = w[2];
    return true;
  }
  if (sub == "errors") {
    // After the help text the words have to come in threes: one error gives argc = 4, and (4 - 1)
    // / 3 = 1 is the count sent.
    if (argc < 1 || (argc - 1) % 3) {
      error = "'dde errors' takes a help text and triples of line, column and message id";
      return false;
    }
    if (!needLink(error)) return false;
    // The data is the count, four values for each error, a zero and the help text with its NUL.
    // One error with the text "help" makes 4 + 16 + 4 + 5 = 29 bytes. Nothing is sent unless every
    // triple is valid.
    std::string data = u32s({(uint32_t)((argc - 1) / 3)});
    for (size_t i = 3; i + 2 < w.size(); i += 3) {
      uint32_t line, col, id;
      if (!number(w[i], line, error) || !column(w[i + 1], col, error) ||
          !number(w[i + 2], id, error))
        return false;
      data += u32s({line, col, 0, id});
    }
    data += u32s({0}) + w[2] + std::string(1, '\0');
    executeToLink("Initialize", data);
    host_pump();
    return true;
  }
  if (sub == "goto") {
    if (!want(2, 2)) return false;
    uint32_t line, col;
    // The line goes over as written and the column one lower: "dde goto 12 5" sends 12 and 4.
    if (!number(w[2], line, error) || !column(w[3], col, error) || !needLink(error)) return false;
    executeToLink("Goto", gotoData(line, col, 0, ""));
    host_pump();
    return true;
  }
  if (sub == "message") {
    if (!want(2, 2)) return false;
    uint32_t id;
    if (!number(w[2], id, error) || !needLink(error)) return false;
    BuildEnv &e = env();
    // Stored first, so that later requests for this id are answered at once; the loop then serves
    // those already waiting. An id that was asked for twice gets two replies.
    e.answers[id] = w[3];
    for (auto it = e.unanswered.begin(); it != e.unanswered.end();) {
      if (*it == id) {
        executeToLink("Goto", gotoData(0, 0, id, w[3]));
        it = e.unanswered.erase(it);
      } else {
        ++it;
      }
    }
    host_pump();
    return true;
  }
  if (sub == "raw") {
    if (!want(2, 2)) return false;
    std::string bytes;
    // The bytes are the whole data; no NUL is added.
    if (!hexBytes(w[3], bytes, error) || !needLink(error)) return false;
    executeToLink(w[2], bytes);
    host_pump();
    return true;
  }
  if (sub == "query") {
    if (!want(1, 1)) return false;
    uint32_t line;
    HWND active = host_active();
    if (!number(w[2], line, error) || !needWindow(active, error)) return false;
    std::vector<char> &buf = queryBuffer();
    // Zero-filled so that the text has an end even if nothing is written. The buffer outlives this
    // call, since the window holds its address and the text is read only after the two waits.
    buf.assign(kQueryBuffer, 0);
    // Requests left from an earlier query are dropped, so a following "dde message" answers only
    // those of this one.
    env().unanswered.clear();
    WinSendMsg(active, kLinkQueryLine, (MPARAM)line, MP_FROMPTR(buf.data()));
    host_wait();
    host_wait();
    std::string text(buf.data(), strnlen(buf.data(), buf.size()));
    printf("dde buffer %s\n", script_escaped(text).c_str());
    return true;
  }
  if (sub == "endlink") {
    if (!want(0, 0) || !needLink(error)) return false;
    // The link counts as open until the window's own terminate reaches buildEnvProc.
    WinDdePostMsg(env().link, env().self, WM_DDE_TERMINATE, nullptr, 0);
    host_pump();
    return true;
  }
  error = "unknown word 'dde " + sub + "'";
  return false;
}

}  // namespace

// Returns -1 for a word of another area, 0 for a failure with error set and 1 for success, as
// runCommand expects.
int script_ddeWords(const std::vector<std::string> &w, std::string &error, bool &stop) {
  (void)stop;
  if (w.empty()) return -1;
  // Only this exact form of print is taken; the other forms go on to the areas and commands after
  // this one.
  if (w[0] == "print" && w.size() == 2 && w[1] == "dde") {
    host_wait();
    auto &r = received();
    printf("dde data %zu\n", r.size());
    for (size_t i = 0; i < r.size(); i++)
      printf("dde data [%zu] %s %s\n", i + 1, script_escaped(r[i].first).c_str(),
             script_escaped(r[i].second).c_str());
    // Emptied once printed, so the next "print dde" shows only what came in since.
    r.clear();
    fflush(stdout);
    return 1;
  }
  if (w[0] != "dde") return -1;
  if (w.size() < 2) {
    error = "'dde' wants a word: connect, execute, senddata, terminate, buildenv, errors, goto, "
            "message, raw, query or endlink";
    return 0;
  }
  bool ok = ddeWord(w, error);
  fflush(stdout);
  return ok ? 1 : 0;
}
