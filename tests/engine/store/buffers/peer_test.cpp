// A buffer between two programs: a second process opens by name what the
// engine wrote and finds it at the same address; the engine opens and
// reads what the second process wrote, believing its used word only as far
// as the object reaches.
#include "buffer_fixture.h"
#include "../../../platform/core/child.h"

namespace {

// The peer program with pipes on its stdin and stdout.
class Peer : public Child {
 public:
  explicit Peer(std::vector<std::string> args) : Child(std::move(args), {}, Program{"buffer_peer"}) {}
  void go() { writeLine("go"); }
};

std::string hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

class BufferPeer : public BufferTest {};

TEST_F(BufferPeer, ASecondProcessReadsWhatTheEngineWrote) {
  // the longest name a buffer may have, so the layer's limit is met too
  std::string name = prefix + "w" + std::string(253 - prefix.size() - 1, 'q');
  std::string h = buffer({"0", name, "500"});
  ASSERT_NE(h, "0");
  EXPECT_EQ(buffer({"4", h}), "3");
  Peer p({"read", "\\SHAREMEM\\" + name, std::to_string(std::stoul(h) * 65536u)});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.readLine(), "20 3 19");
  EXPECT_EQ(p.readLine(), hex("alpha\r\nbeta\r\ngamma\r\n"));
  EXPECT_EQ(p.wait(), 0);
  release(h);
}

TEST_F(BufferPeer, TheEngineReadsWhatASecondProcessWrote) {
  struct Row {
    const char *what;
    std::string text;
    uint32_t used;   // the peer's used word
    std::vector<std::string> got;
  } rows[] = {
      {"honest", "one\r\ntwo", 8, {"one", "two"}},
      // the object is one page: 4,064 bytes of text, the rest of it zeros
      {"used beyond the object", "one\r\ntwo\r\n", 60000,
       {"one", "two", std::string(1600, '\0'), std::string(1600, '\0'),
        std::string(4096 - 32 - 10 - 3200, '\0')}},
  };
  int n = 0;
  for (const Row &r : rows) {
    std::string name = prefix + "peer" + std::to_string(n++);
    Peer p({"write", "\\SHAREMEM\\" + name, hex(r.text), std::to_string(r.used)});
    ASSERT_TRUE(p.started());
    std::string at = p.readLine();
    ASSERT_FALSE(at.empty()) << r.what;
    std::string code;
    std::string h = buffer({"1", name}, &code);
    EXPECT_EQ(code, "0") << r.what;
    ASSERT_NE(h, "0") << r.what;
    EXPECT_EQ(std::stoul(h) * 65536u, std::stoul(at)) << r.what;   // the same address
    p.go();
    EXPECT_EQ(p.wait(), 0) << r.what;
    // the engine's hold keeps the object after the peer has gone
    setLines(fid, {});
    EXPECT_EQ(buffer({"3", h}), std::to_string(r.got.size())) << r.what;
    EXPECT_EQ(lines(fid), r.got) << r.what;
    release(h);
  }
}

}  // namespace
